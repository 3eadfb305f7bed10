// The table of built-in formats: a format added as one row (with its codec) is loaded, saved,
// detected and listed by every entry point of the I/O component; the registry's answers for the
// built-in formats are what the component does; the save-parameter dialog is reached through the
// hook the program sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/io/ie_format_detection.h"
#include "imaging/io/ie_format_table.h"
#include "platform/rtl/files.h"
#include "tests/imaging/io/io_test_util.h"
#include "tests/support/fixtures.h"

using namespace ietest;
using namespace iotest;

namespace {

// A made-up format: "QQ", the width and the height as one byte each, then the pixels as R, G, B.
constexpr Integer ioQQ = 60;

bool IsQQ(TStream* S) {
  Byte Head[2] = {};
  return S->Read(Head, 2) == 2 && Head[0] == 'Q' && Head[1] == 'Q';
}

void ReadQQ(TIEReadJob& J) {
  Byte Head[4] = {};
  if (J.Stream->Read(Head, 4) != 4 || Head[0] != 'Q' || Head[1] != 'Q') return IEFail(J.Progress, "not a QQ picture");
  J.Params.Width = Head[2];
  J.Params.Height = Head[3];
  if (J.Preview) return;
  if (IEAllocateImage(J.Progress, J.Image, Head[2], Head[3], ie24RGB) == ieNull) return;
  for (Integer Y = 0; Y < Head[3]; ++Y)
    for (Integer X = 0; X < Head[2]; ++X) {
      Byte P[3];
      if (J.Stream->Read(P, 3) != 3) return IEFail(J.Progress, "the QQ picture is cut short");
      J.Image->SetPixelRGB(X, Y, TRGB{P[2], P[1], P[0]});
    }
}

void WriteQQ(TIEWriteJob& J) {
  const Byte Head[4] = {'Q', 'Q', Byte(J.Image->GetWidth()), Byte(J.Image->GetHeight())};
  J.Stream->WriteBuffer(Head, 4);
  for (Integer Y = 0; Y < J.Image->GetHeight(); ++Y)
    for (Integer X = 0; X < J.Image->GetWidth(); ++X) {
      const TRGB C = J.Image->GetPixelRGB(X, Y);
      const Byte P[3] = {C.r, C.g, C.b};
      J.Stream->WriteBuffer(P, 3);
    }
}

std::vector<Byte> QQBytes() {
  std::vector<Byte> B = {'Q', 'Q', 3, 2};
  for (Integer I = 0; I < 6; ++I) B.insert(B.end(), {Byte(10 * I), Byte(100 + I), Byte(250 - I)});
  return B;
}

void ExpectQQPicture(TIEBitmap& Image) {
  ASSERT_EQ(Image.GetWidth(), 3);
  ASSERT_EQ(Image.GetHeight(), 2);
  for (Integer I = 0; I < 6; ++I) EXPECT_EQ(Image.GetPixelRGB(I % 3, I / 3), (TRGB{Byte(250 - I), Byte(100 + I), Byte(10 * I)}));
}

TEST(FormatTable, ANewFormatIsOneRowAndItsCodec) {
  EnsureIOUnit();
  IERegisterFormatRow({.FileType = ioQQ, .FullName = "QQ picture", .Extensions = "QQP", .SaveExtensions = ".qqp.",
                       .Read = ReadQQ, .Write = WriteQQ, .FileSteps = lsDefaultDPI, .StreamSteps = lsDefaultDPI,
                       .Probes = {{25, IsQQ}}});
  // The registry is the process's: the row leaves it again, so tests after this one in the same
  // process see the rows they expect.
  struct TRemoveRow {
    ~TRemoveRow() { IEUnregisterFormatRow(ioQQ); }
  } RemoveRow;
  TIEFileFormatInfo* Row = IEFileFormatGetInfo(ioQQ);
  ASSERT_NE(Row, nullptr);
  EXPECT_EQ(Row->FullName, "QQ picture");
  EXPECT_EQ(IEFileTypeFromExt("qqp"), ioQQ);
  EXPECT_TRUE(Row->InternalFormat && Row->ReadFunction && Row->WriteFunction);

  const std::string Dir = testsupport::MakeTempDir("qq");
  const std::string File = Dir + "/p.qqp";
  WriteFileBytes(File, QQBytes());
  TMemoryStream Bytes;
  FillStream(Bytes, QQBytes());
  EXPECT_EQ(FindFileFormat(W(File), true), ioQQ);
  EXPECT_EQ(FindStreamFormat(&Bytes), ioQQ);

  const struct {
    const char* Name;
    std::function<void(TZodivErIO&)> Load;
  } Loads[] = {
      {"by name", [&](TZodivErIO& IO) { IO.LoadFromFile(W(File)); }},
      {"by content", [&](TZodivErIO& IO) { IO.LoadFromFileAuto(W(File)); }},
      {"by id", [&](TZodivErIO& IO) { IO.LoadFromFileFormat(W(File), ioQQ); }},
      {"from a stream", [&](TZodivErIO& IO) { Bytes.SetPosition(0); IO.LoadFromStream(&Bytes); }},
      {"from a stream by id", [&](TZodivErIO& IO) { Bytes.SetPosition(0); IO.LoadFromStreamFormat(&Bytes, ioQQ); }},
  };
  for (const auto& L : Loads) {
    SCOPED_TRACE(L.Name);
    TRecordedIO R;
    L.Load(R.IO);
    ASSERT_FALSE(R.IO.Aborting) << R.IO.FailureReason();
    R.ExpectEndedOnce();
    EXPECT_EQ(R.IO.IOParams()->FileType, ioQQ);
    ExpectQQPicture(*R.IO.IEBitmap());
  }

  TRecordedIO Params;
  Params.IO.ParamsFromFile(W(File));
  EXPECT_FALSE(Params.IO.Aborting) << Params.IO.FailureReason();
  EXPECT_EQ(Params.IO.IOParams()->Width, 3);
  EXPECT_TRUE(Params.IO.IEBitmap()->IsEmpty());

  TRecordedIO Saver;
  Saver.IO.LoadFromFile(W(File));
  Saver.IO.SaveToFile(W(Dir + "/again.qqp"));
  ASSERT_FALSE(Saver.IO.Aborting) << Saver.IO.FailureReason();
  EXPECT_EQ(ReadWholeFile(Dir + "/again.qqp"), QQBytes());
  TMemoryStream Saved;
  Saver.IO.SaveToStream(&Saved, ioQQ);
  ASSERT_FALSE(Saver.IO.Aborting) << Saver.IO.FailureReason();
  EXPECT_EQ(std::vector<Byte>(static_cast<Byte*>(Saved.Memory()), static_cast<Byte*>(Saved.Memory()) + Saved.Size()),
            QQBytes());
  testsupport::RemoveTree(Dir);
}

// What the registry says a built-in format can do is what the component does with it: a format
// that can be written is written into a stream by its id, one that can also be read comes back
// from it, and the others are refused as the registry says.
TEST(FormatTable, TheRegistryAnswersWhatTheComponentDoes) {
  EnsureIOUnit();
  ASSERT_GT(IEFileFormatCount(), 0);
  for (Integer I = 0; I < IEFileFormatCount(); ++I) {
    const TIEFileFormatInfo* Row = IEFileFormatAt(I);
    SCOPED_TRACE(Row->FullName);
    TIEBitmap Picture(4, 4, ie24RGB);
    Picture.Fill(static_cast<double>(0x3366CC));
    TZodivErIO IO(nullptr);
    IO.SetAttachedIEBitmap(&Picture);
    TMemoryStream Stream;
    IO.SaveToStream(&Stream, Row->FileType);
    EXPECT_EQ(IO.Aborting.load(), Row->WriteFunction == nullptr) << IO.FailureReason();
    if (!Row->WriteFunction) {
      EXPECT_NE(IO.FailureReason().find("cannot be written"), std::string::npos) << IO.FailureReason();
      continue;
    }
    TIEBitmap Back;
    IO.SetAttachedIEBitmap(&Back);
    Stream.SetPosition(0);
    IO.LoadFromStreamFormat(&Stream, Row->FileType);
    EXPECT_EQ(IO.Aborting.load(), Row->ReadFunction == nullptr) << IO.FailureReason();
    if (Row->ReadFunction) EXPECT_FALSE(Back.IsEmpty());
    else EXPECT_NE(IO.FailureReason().find("cannot be read"), std::string::npos) << IO.FailureReason();
    IO.SetAttachedIEBitmap(nullptr);
  }
}

bool Shown = false;
TZodivErIO* ShownFor = nullptr;
TPreviewParams ShownPages = 0;
bool PretendDialog(TZodivErIO* IO, TPreviewParams Pages) {
  Shown = true;
  ShownFor = IO;
  ShownPages = Pages;
  return true;
}

// The dialog is the program's to hand over: without one the component answers that nothing was
// confirmed; with one it is shown for the component and the pages asked for, unless
// OnDoPreviews answers first.
TEST(FormatTable, TheSaveParameterDialogIsReachedThroughItsHook) {
  TZodivErIO IO(nullptr);
  IESetPreviewsDialog(nullptr);
  EXPECT_FALSE(IO.DoPreviews(IEPreviewPage(ppJPEG)));
  IESetPreviewsDialog(PretendDialog);
  EXPECT_TRUE(IO.DoPreviews(IEPreviewPage(ppJPEG)));
  EXPECT_TRUE(Shown);
  EXPECT_EQ(ShownFor, &IO);
  EXPECT_EQ(ShownPages, IEPreviewPage(ppJPEG));
  Shown = false;
  IO.OnDoPreviews = [](TObject*, bool& Handled) { Handled = true; };
  EXPECT_TRUE(IO.DoPreviews(IEPreviewPage(ppALL)));
  EXPECT_FALSE(Shown);
  IESetPreviewsDialog(nullptr);
}

}  // namespace
