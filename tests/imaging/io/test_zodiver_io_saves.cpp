// A save never destroys the file it was to replace. Every writer the library carries, made to
// fail in each way a save can fail (a full disk, an abort from the progress event, an exception,
// the codec's own refusal), leaves an existing target byte for byte as it was and nothing else
// in its folder, and its reason names the file and the cause; a save that works replaces the
// target and keeps its permissions, and a target its user may not write is refused untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "imaging/formats/codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "tests/imaging/io/io_test_util.h"
#include "tests/support/full_disk.h"
#include "tests/support/ordinary_user.h"

using namespace ietest;
using namespace iotest;
using testsupport::ShellQuote;

namespace {

constexpr Integer kTestRowType = 94;

// A registered format whose writer is ours to break: it refuses an empty image and writes
// 3 bytes a pixel, one row at a time, reporting progress after each.
void WriteTestRow(TStream* S, TIEBitmap* B, TIOParamsVals&, TIECodecProgress& P) {
  if (B->GetWidth() == 0 || B->GetHeight() == 0) return IEFail(P, "an empty image cannot be saved in the test format");
  TIERowStepper Step(P, B->GetHeight());
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    const Integer Len = B->GetWidth() * 3;
    if (S->Write(B->GetScanline(y), Len) != Len) return IEFail(P, "the test format could not be written");
    if (!Step.Next()) return;
  }
}

struct TTestRow {
  TTestRow() {
    EnsureIOUnit();
    auto* Row = new TIEFileFormatInfo;
    Row->FileType = kTestRowType;
    Row->FullName = "Save test format";
    Row->Extensions = "SVT";
    Row->WriteFunction = WriteTestRow;
    IEFileFormatAdd(Row);
  }
  ~TTestRow() { IEFileFormatRemove(kTestRowType); }
};

// Noise compresses badly, so no writer's file of it fits in the room a full disk has left.
void Noise(TIEBitmap& B, Integer W, Integer H) {
  B.Allocate(W, H, ie24RGB);
  UInt64 Seed = 88172645463325252ull;
  for (Integer y = 0; y < H; ++y) {
    Byte* Row = static_cast<Byte*>(B.GetScanline(y));
    for (Integer i = 0; i < W * 3; ++i) {
      Seed ^= Seed << 13, Seed ^= Seed >> 7, Seed ^= Seed << 17;
      Row[i] = Byte(Seed);
    }
  }
}

// Each writer, by the extension that chooses it and the parameters that choose its kind.
struct TWriter {
  std::string Ext;
  Integer Bits, Samples;
};
const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> W = {{"png", 8, 3}, {"jpg", 8, 3}, {"bmp", 8, 3}, {"ppm", 8, 3},
                                         {"pgm", 8, 1}, {"pbm", 1, 1}, {"svt", 8, 3},
                                         {"pcx", 8, 3}, {"tga", 8, 3},
                                         {"jp2", 8, 3}, {"j2k", 8, 1},
                                         {"gif", 8, 1}, {"dcx", 8, 3}, {"psd", 8, 3},
                                         {"ico", 8, 3}, {"wbmp", 1, 1}};
  return W;
}

const std::vector<Byte> kOldBytes = [] {
  std::vector<Byte> D;
  for (int i = 0; i < 900; ++i) D.push_back(Byte("the user's picture "[i % 19]));
  return D;
}();

mode_t ModeOf(const std::string& Path) {
  struct stat St {};
  EXPECT_EQ(::stat(Path.c_str(), &St), 0) << Path;
  return St.st_mode & 07777;
}

std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

enum TFault { fFullDisk, fAbort, fException, fRefusal };

TEST(ZodivErIOSaves, AFailedSaveLeavesTheTargetAsItWas) {
  TTestRow Row;
  const struct {
    TFault Fault;
    const char* Name;
  } Faults[] = {{fFullDisk, "full disk"}, {fAbort, "abort from the progress event"},
                {fException, "exception"}, {fRefusal, "codec refusal"}};
  for (const auto& F : Faults)
    for (const TWriter& Writer : Writers()) {
      SCOPED_TRACE(std::string(F.Name) + ", " + Writer.Ext);
      // Only the full disk is a small one: the other faults must be the only cause of failure.
      std::unique_ptr<testsupport::TFullDisk> Disk;
      if (F.Fault == fFullDisk) Disk = std::make_unique<testsupport::TFullDisk>();
      const std::string Dir = Disk ? Disk->Path() : testsupport::MakeTempDir("saves");
      const std::string Target = Dir + "/picture." + Writer.Ext;
      WriteFileBytes(Target, kOldBytes);
      ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
      TRecordedIO r;
      r.IO.IOParams()->BitsPerSample = Writer.Bits;
      r.IO.IOParams()->SamplesPerPixel = Writer.Samples;
      if (F.Fault == fRefusal) r.IO.IEBitmap()->Allocate(0, 0, ie24RGB);
      else Noise(*r.IO.IEBitmap(), 400, 300);
      bool Reported = false;
      r.IO.OnProgress = [&](TObject*, Integer Percent) {
        if (Percent >= 100 || Reported) return;
        Reported = true;
        if (F.Fault == fAbort) r.IO.Aborting = true;
        if (F.Fault == fException) throw Exception("injected fault");
      };
      std::string Cause;
      switch (F.Fault) {
        case fFullDisk:
          Disk->Fill(4096);
          Cause = Disk->Cause();
          break;
        case fAbort: Cause = "stopped"; break;
        case fException: Cause = "injected fault"; break;
        case fRefusal: Cause = "empty image"; break;
      }
      if (F.Fault == fException) EXPECT_THROW(r.IO.SaveToFile(W(Target)), Exception);
      else r.IO.SaveToFile(W(Target));
      EXPECT_TRUE(r.IO.Aborting);
      EXPECT_EQ(r.AbortingAtFinish, std::vector<bool>{true});
      EXPECT_EQ(ReadWholeFile(Target), kOldBytes);
      EXPECT_EQ(ModeOf(Target), mode_t(0640));
      EXPECT_EQ(Disk ? Disk->Entries() : Entries(Dir), std::vector<std::string>{"picture." + Writer.Ext});
      const std::string Reason = r.IO.FailureReason();
      EXPECT_NE(Reason.find("\"" + Target + "\""), std::string::npos) << Reason;
      EXPECT_NE(Reason.find(Cause), std::string::npos) << Reason;
      if (!Disk) testsupport::RemoveTree(Dir);
    }
}

// A file its user marked read-only, in a folder the user may write to: the folder would let a
// finished save be renamed over it, but the file itself may not be opened for writing, so every
// writer's save is refused before it writes anything, as the file's creation fails. The user
// is not root (root may write any file); a new file beside it saves, so the folder is no cause.
TEST(ZodivErIOSaves, AReadOnlyTargetIsRefusedBeforeAnythingIsWritten) {
  TTestRow Row;
  std::vector<TWriter> All = Writers();
  All.insert(All.end(), {{"tif", 8, 3}, {"ps", 8, 3}, {"pdf", 8, 3}});
  const testsupport::TOrdinaryUser User = testsupport::OrdinaryUser();
  for (const TWriter& Writer : All) {
    SCOPED_TRACE(Writer.Ext);
    const std::string Dir = testsupport::MakeTempDir("readonly");
    const std::string Target = Dir + "/picture." + Writer.Ext, Fresh = Dir + "/fresh." + Writer.Ext;
    WriteFileBytes(Target, kOldBytes);
    ASSERT_EQ(::chown(Dir.c_str(), User.Uid, User.Gid), 0);
    ASSERT_EQ(::chown(Target.c_str(), User.Uid, User.Gid), 0);
    ASSERT_EQ(::chmod(Target.c_str(), 0444), 0);
    const std::string Answer = testsupport::RunAsOrdinaryUser([&] {
      TRecordedIO r;
      r.IO.IOParams()->BitsPerSample = Writer.Bits;
      r.IO.IOParams()->SamplesPerPixel = Writer.Samples;
      Noise(*r.IO.IEBitmap(), 40, 30);
      r.IO.SaveToFile(W(Fresh));
      std::string Out = r.IO.Aborting ? "fresh failed: " + r.IO.FailureReason() : std::string("fresh saved");
      r.Clear();
      try {
        r.IO.SaveToFile(W(Target));
        Out += "; saved";
      } catch (const EFCreateError& E) {
        Out += "; EFCreateError: " + E.Message;
      } catch (const std::exception& E) {
        Out += std::string("; other exception: ") + E.what();
      }
      Out += r.IO.Aborting ? "; Aborting" : "; not Aborting";
      Out += "; finishes " + std::to_string(r.Finishes());
      return Out;
    });
    EXPECT_EQ(Answer, "fresh saved; EFCreateError: Cannot create file \"" + Target +
                          "\". Permission denied; Aborting; finishes 1");
    EXPECT_EQ(ReadWholeFile(Target), kOldBytes);
    EXPECT_EQ(ModeOf(Target), mode_t(0444));
    EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"fresh." + Writer.Ext, "picture." + Writer.Ext}));
    testsupport::RemoveTree(Dir);
  }
}

TEST(ZodivErIOSaves, ASaveThatWorksReplacesTheTargetAndKeepsItsMode) {
  TTestRow Row;
  for (const TWriter& Writer : Writers()) {
    SCOPED_TRACE(Writer.Ext);
    const std::string Dir = testsupport::MakeTempDir("saves");
    const std::string Target = Dir + "/picture." + Writer.Ext, Fresh = Dir + "/fresh." + Writer.Ext;
    WriteFileBytes(Target, kOldBytes);
    ASSERT_EQ(::chmod(Target.c_str(), 0604), 0);
    TRecordedIO r;
    r.IO.IOParams()->BitsPerSample = Writer.Bits;
    r.IO.IOParams()->SamplesPerPixel = Writer.Samples;
    Noise(*r.IO.IEBitmap(), 40, 30);
    r.IO.SaveToFile(W(Target));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    r.ExpectEndedOnce();
    const mode_t OldMask = ::umask(027);
    r.IO.SaveToFile(W(Fresh));
    ::umask(OldMask);
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    // The same image written anew and over the old file: the same bytes, in place of the old.
    EXPECT_EQ(ReadWholeFile(Target), ReadWholeFile(Fresh));
    EXPECT_EQ(ModeOf(Target), mode_t(0604));
    EXPECT_EQ(ModeOf(Fresh), mode_t(0640));
    EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"fresh." + Writer.Ext, "picture." + Writer.Ext}));
    // Icons are stored at the icon sizes.
    if (Writer.Ext != "svt" && Writer.Ext != "ico") {
      EXPECT_EQ(testsupport::RunOk("identify -format '%w %h' " + ShellQuote(Target + "[0]")), "40 30");
    }
    testsupport::RemoveTree(Dir);
  }
}

// The folder a save writes into changes under it while the codec runs: another program renames
// it, or its owner takes away the right to write in it. The save fails, the file that was there
// stays as it was, nothing is left beside it (a picture of 6000 x 6000 left 108 MB), and the
// reason says which step failed: not the creation of the target, which was never reached.
// The read-only folder is the work of a user who is not root, whom folder permissions bind.
TEST(ZodivErIOSaves, AFolderChangedDuringTheSaveFailsItAndKeepsNothingOfIt) {
  TTestRow Row;
  const std::string Old(kOldBytes.begin(), kOldBytes.end());
  auto Listing = [&](const std::string& Folder) {
    std::string Out;
    for (const std::string& Name : Entries(Folder)) {
      std::error_code Error;
      const auto Size = std::filesystem::file_size(Folder + "/" + Name, Error);
      Out += Name + (Error ? "" : (ReadWholeFile(Folder + "/" + Name) == kOldBytes ? " (as it was)" : " " + std::to_string(Size) + " bytes")) + ";";
    }
    return Out;
  };
  // The save of a 400 x 300 picture, with Change run at its first progress report; answers what
  // the user learns of it.
  auto Save = [&](const TWriter& Writer, const std::string& Target, const std::function<void()>& Change) {
    TRecordedIO r;
    r.IO.IOParams()->BitsPerSample = Writer.Bits;
    r.IO.IOParams()->SamplesPerPixel = Writer.Samples;
    Noise(*r.IO.IEBitmap(), 400, 300);
    bool Changed = false;
    r.IO.OnProgress = [&](TObject*, Integer Percent) {
      if (Percent < 100 && !Changed) Change();
      Changed = true;
    };
    try {
      r.IO.SaveToFile(W(Target));
    } catch (const std::exception& E) {
      return std::string("raised: ") + E.what();
    }
    return std::string(r.IO.Aborting ? "failed: " : "saved: ") + r.IO.FailureReason();
  };
  const testsupport::TOrdinaryUser User = testsupport::OrdinaryUser();
  for (const TWriter& Writer : std::vector<TWriter>{{"png", 8, 3}, {"tif", 8, 3}, {"svt", 8, 3}}) {
    SCOPED_TRACE(Writer.Ext);
    const std::string Name = "picture." + Writer.Ext;
    const std::string Dir = testsupport::MakeTempDir("changedfolder");
    ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);  // the way to the folder is open to the other user
    {
      SCOPED_TRACE("folder renamed");
      const std::string Folder = Dir + "/pictures", Moved = Dir + "/moved";
      ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
      WriteFileBytes(Folder + "/" + Name, kOldBytes);
      const std::string Said = Save(Writer, Folder + "/" + Name, [&] { ASSERT_EQ(::rename(Folder.c_str(), Moved.c_str()), 0); });
      // The finished file cannot take the name it was to have: that folder is gone.
      const std::string Start = "failed: Cannot rename file \"" + Moved + "/." + Name + ".";
      const std::string End = ".tmp\" to \"" + Folder + "/" + Name + "\". No such file or directory";
      EXPECT_TRUE(Said.rfind(Start, 0) == 0 && Said.size() == Start.size() + 8 + End.size() &&
                  Said.compare(Said.size() - End.size(), End.size(), End) == 0)
          << Said;
      EXPECT_EQ(Listing(Moved), Name + " (as it was);");
      EXPECT_FALSE(std::filesystem::exists(Folder));
    }
    {
      SCOPED_TRACE("folder made read-only");
      const std::string Folder = Dir + "/mine";
      ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
      WriteFileBytes(Folder + "/" + Name, kOldBytes);
      ASSERT_EQ(::chown(Folder.c_str(), User.Uid, User.Gid), 0);
      ASSERT_EQ(::chown((Folder + "/" + Name).c_str(), User.Uid, User.Gid), 0);
      const std::string Answer = testsupport::RunAsOrdinaryUser([&] {
        const std::string Said = Save(Writer, Folder + "/" + Name, [&] { ::chmod(Folder.c_str(), 0555); });
        try {
          return Said + " | " + Listing(Folder);
        } catch (const std::exception& E) {
          return Said + " | " + E.what();
        }
      });
      // No file of the save's ever had a name in the folder: the one it would have made first
      // is what the folder refused.
      const std::string Start = "failed: Cannot create file \"" + Folder + "/." + Name + ".";
      const std::string End = ".tmp\". Permission denied | " + Name + " (as it was);";
      EXPECT_TRUE(Answer.rfind(Start, 0) == 0 && Answer.size() == Start.size() + 8 + End.size() &&
                  Answer.compare(Answer.size() - End.size(), End.size(), End) == 0)
          << Answer;
    }
    testsupport::RemoveTree(Dir);
  }
}

// A save under the name of a symbolic link writes the file the link points at and keeps the
// link. A link that points at nothing, or at itself, has no file to write: the save is refused
// with the reason, as cp refuses it, and the link stays the link it was.
TEST(ZodivErIOSaves, ASymbolicLinkIsWrittenThroughOrRefusedButNeverReplaced) {
  const struct {
    const char* Link;
    const char* PointsAt;
    const char* Cause;  // empty: the save works
  } Cases[] = {{"link.png", "real.png", ""},
               {"link.tif", "real.tif", ""},
               {"dangling.png", "missing.png", "The symbolic link points at \"missing.png\", which does not exist"},
               {"dangling.tif", "gone/missing.tif", "The symbolic link points at \"gone/missing.tif\", which does not exist"},
               {"loop.png", "loop.png", "Too many levels of symbolic links"},
               {"loop.tif", "other.tif", "Too many levels of symbolic links"}};
  const std::string Dir = testsupport::MakeTempDir("links");
  std::filesystem::create_symlink("loop.tif", Dir + "/other.tif");
  WriteFileBytes(Dir + "/real.png", kOldBytes);
  WriteFileBytes(Dir + "/real.tif", kOldBytes);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Link);
    const std::string Link = Dir + "/" + C.Link;
    std::filesystem::create_symlink(C.PointsAt, Link);
    TRecordedIO r;
    Noise(*r.IO.IEBitmap(), 40, 30);
    std::string Said;
    try {
      r.IO.SaveToFile(W(Link));
      Said = r.IO.Aborting ? "failed: " + r.IO.FailureReason() : "saved";
    } catch (const EFCreateError& E) {
      Said = "EFCreateError: " + E.Message;
    }
    const std::string Real = Dir + "/" + C.PointsAt;
    if (*C.Cause == 0) {
      EXPECT_EQ(Said, "saved");
      EXPECT_EQ(testsupport::RunOk("identify -format '%w %h' " + ShellQuote(Real)), "40 30");
    } else {
      EXPECT_EQ(Said, "EFCreateError: Cannot create file \"" + Link + "\". " + C.Cause);
      EXPECT_TRUE(r.IO.Aborting);
      EXPECT_EQ(r.Finishes(), 1);
    }
    std::error_code Error;
    EXPECT_EQ(std::filesystem::read_symlink(Link, Error).string(), C.PointsAt) << "no longer a link: " << Error.message();
  }
  EXPECT_EQ(Entries(Dir), (std::vector<std::string>{"dangling.png", "dangling.tif", "link.png", "link.tif", "loop.png",
                                                    "loop.tif", "other.tif", "real.png", "real.tif"}));
  testsupport::RemoveTree(Dir);
}

// The save behind the reported loss: a 16-bit grey PNG loaded, one pixel painted red, and saved
// over an existing PNG. Parameters saying 16-bit single sample are no PNG palette for colours.
TEST(ZodivErIOSaves, SixteenBitGreyParametersWithColourPixelsGiveAValidPng) {
  const std::string Grey16 = testsupport::Fixture(
      "saves-grey16.png", "convert -size 12x8 gradient:black-white -depth 16 -define png:color-type=0 PNG:{out}");
  const std::string Dir = testsupport::MakeTempDir("saves");
  for (bool Native : {false, true}) {
    SCOPED_TRACE(Native ? "loaded natively" : "loaded as RGB");
    const std::string Target = Dir + "/painted.png";
    WriteFileBytes(Target, ReadWholeFile(Grey16));
    TRecordedIO r;
    r.IO.SetNativePixelFormat(Native);
    r.IO.LoadFromFile(W(Target));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    ASSERT_EQ(r.IO.IOParams()->BitsPerSample, 16);
    ASSERT_EQ(r.IO.IOParams()->SamplesPerPixel, 1);
    TIEBitmap* B = r.IO.IEBitmap();
    if (B->GetPixelFormat() != ie24RGB) B->ConvertPixelFormat(ie24RGB);
    static_cast<TRGB*>(B->GetScanline(3))[5] = TRGB{0, 0, 255};  // blue, green, red
    r.IO.SaveToFile(W(Target));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    testsupport::RunOk("pngcheck -q " + ShellQuote(Target));
    EXPECT_EQ(MaxDifference(*B, PamFromCommand("convert " + ShellQuote(Target) + " -depth 8 PAM:-")), 0);
  }
  // An 8-bit palette image under the same parameters keeps its palette, at 8 bits.
  TRecordedIO r;
  TIEBitmap* B = r.IO.IEBitmap();
  B->Allocate(6, 4, ie8p);
  for (Integer i = 0; i < 4; ++i) B->SetPaletteEntry(i, TRGB{Byte(60 * i), Byte(255 - 60 * i), Byte(i & 1 ? 200 : 10)});
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) static_cast<Byte*>(B->GetScanline(y))[x] = Byte((x + y) % 4);
  r.IO.IOParams()->BitsPerSample = 16;
  r.IO.IOParams()->SamplesPerPixel = 1;
  const std::string Target = Dir + "/palette.png";
  r.IO.SaveToFile(W(Target));
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  testsupport::RunOk("pngcheck -q " + ShellQuote(Target));
  EXPECT_EQ(testsupport::RunOk("identify -format '%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]' " +
                               ShellQuote(Target)),
            "8 3");
  EXPECT_EQ(MaxDifference(*B, PamFromCommand("convert " + ShellQuote(Target) + " -depth 8 PAM:-")), 0);
  testsupport::RemoveTree(Dir);
}

// A 16-bit picture saved as an anymap keeps every bit: netpbm reads back the very samples the
// source held, at maximum value 65535 (grey as P5, colour as P6), whichever of the anymap names
// the file takes. The grey source is a 16-bit PNG, the colour one a 16-bit PPM (read natively,
// each gives a 16-bit picture). An 8-bit picture is written at 255 as before.
// pamfile names the kind by the file's content: a grey picture saved as .ppm is a PGM.
TEST(ZodivErIOSaves, SixteenBitPicturesKeepEveryBitInAnAnymap) {
  const std::string Make = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_netpbm.py ";
  struct TCase {
    std::string Name, Recipe;
    TIEPixelFormat Loaded;
    Integer MaxVal;
    const char* PamFile;  // what pamfile says of the saved file
  };
  const std::string Dir = testsupport::MakeTempDir("saves16");
  for (const TCase& c :
       {TCase{"grey16.png", Make + "grey 17 9 65535 0 {out}.pnm && pnmtopng {out}.pnm > {out}", ie16g, 65535,
              "PGM raw, 17 by 9  maxval 65535"},
        TCase{"rgb16.ppm", Make + "rgb 17 9 65535 0 {out}", ieRGB48, 65535, "PPM raw, 17 by 9  maxval 65535"},
        TCase{"rgb8.ppm", Make + "rgb 17 9 255 0 {out}", ie24RGB, 255, "PPM raw, 17 by 9  maxval 255"}}) {
    SCOPED_TRACE(c.Name);
    const std::string Source = testsupport::Fixture("anymap16-" + c.Name, c.Recipe);
    const TPam Want = PamFromCommand((c.Name.find(".png") != std::string::npos ? "pngtopam " : "pamtopnm ") +
                                     ShellQuote(Source));
    ASSERT_EQ(Want.MaxVal, c.MaxVal);
    for (const char* Ext : {"pgm", "ppm"}) {
      SCOPED_TRACE(Ext);
      TRecordedIO r;
      r.IO.SetNativePixelFormat(true);
      r.IO.LoadFromFile(W(Source));
      ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      ASSERT_EQ(r.IO.IEBitmap()->GetPixelFormat(), c.Loaded);
      const std::string Target = Dir + "/saved." + Ext;
      r.IO.SaveToFile(W(Target));
      ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      const std::string Kind = testsupport::RunOk("pamfile " + ShellQuote(Target));
      EXPECT_NE(Kind.find(c.PamFile), std::string::npos) << Kind;
      const TPam Got = PamFromCommand("pamtopnm " + ShellQuote(Target));
      EXPECT_EQ(Got.MaxVal, Want.MaxVal);
      EXPECT_EQ(Got.Depth, Want.Depth);
      EXPECT_TRUE(Got.Samples == Want.Samples);
    }
  }
  testsupport::RemoveTree(Dir);
}

}  // namespace
