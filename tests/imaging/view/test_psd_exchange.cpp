// Photoshop files through the I/O component: their layers go into an attached view (replacing
// or following its layers, with a transparent canvas under an offset first layer), a single
// layer's transparency lands at its place in the merged image, the view's layers are saved as
// the file's layers, and files and streams are recognised by their content.
#include <gtest/gtest.h>

#include <sstream>

#include "imaging/formats/psd/ie_psd.h"
#include "imaging/io/ie_format_detection.h"
#include "imaging/view/ie_layer.h"
#include "imaging/core/ie_limits.h"
#include "tests/imaging/io/io_test_util.h"
#include "tests/imaging/support/measured_read.h"
#include "tests/imaging/view/view_test_fixture.h"

using namespace ietest;
using testsupport::Fixture;
using testsupport::ShellQuote;

namespace {

std::string Png(const std::string& Name, const std::string& Recipe) { return Fixture(Name, "convert " + Recipe + "{out}"); }

// A composite and three layers; the first at (0, 0) when Flush, else at (10, 20).
std::string ThreeLayers(bool Flush) {
  const std::string base = Png("psdx-base.png", "-size 16x8 gradient:red-blue -depth 8 PNG24:");
  const std::string half = Png("psdx-half.png", "-size 5x4 gradient:'rgba(0,255,0,0.5)'-'rgba(9,9,9,0.9)' -depth 8 PNG32:");
  const std::string solid = Png("psdx-solid.png", "-size 6x3 xc:yellow -depth 8 PNG24:");
  const std::string first = Flush ? ShellQuote(base) : "\\( " + ShellQuote(solid) + " -repage +10+20 \\)";
  return Fixture(Flush ? "psdx-three-flush.psd" : "psdx-three-offset.psd",
                 "convert " + ShellQuote(base) + " " + first + " \\( " + ShellQuote(half) + " -repage +3+2 \\) \\( " +
                     ShellQuote(solid) + " -repage +9+4 \\) PSD:{out}");
}

TPam ToolLayer(const std::string& File, Integer Index) {
  return PamFromCommand("convert " + ShellQuote(File) + "[" + std::to_string(Index) + "] -depth 8 PAM:-");
}

struct PsdExchange : viewtest::ViewTest {
  TZodivErIO* IO = nullptr;
  void SetUp() override {
    viewtest::ViewTest::SetUp();
    IERegisterViewFormats();
    iotest::EnsureIOUnit();
    IO = View->IOComponent();
  }
  void Load(const std::string& File, bool Layers, bool Replace) {
    IO->IOParams()->PsdLoadLayers = Layers;
    IO->IOParams()->PsdReplaceLayers = Replace;
    IO->LoadFromFile(AnsiToWide(File));
    ASSERT_FALSE(IO->Aborting.load()) << IO->FailureReason();
  }
  void ExpectLayer(Integer ViewIndex, const std::string& File, Integer ToolIndex, Integer X, Integer Y) {
    SCOPED_TRACE(ViewIndex);
    TIELayer* l = View->LayerAt(ViewIndex);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->PosX, X);
    EXPECT_EQ(l->PosY, Y);
    const TPam pam = ToolLayer(File, ToolIndex);
    EXPECT_EQ(MaxDifference(*l->Bitmap, pam, pam.Depth == 4), 0);
  }
};

TEST_F(PsdExchange, LayersReplaceOrFollowTheViewsLayers) {
  const std::string flush = ThreeLayers(true);
  ShowPlain(30, 20, clRed);
  View->AddLayer();
  Load(flush, true, true);
  ASSERT_EQ(View->LayerCount(), 3);
  ExpectLayer(0, flush, 1, 0, 0);
  ExpectLayer(1, flush, 2, 3, 2);
  ExpectLayer(2, flush, 3, 9, 4);
  EXPECT_EQ(IO->IOParams()->FileType, ioPSD);

  // Appended: the view's two layers stay first.
  while (View->LayerCount() > 1) View->RemoveLayer(View->LayerCount() - 1);
  View->SetCurrentLayer(0);
  ShowPlain(30, 20, clRed);
  View->AddLayer();
  Load(flush, true, false);
  ASSERT_EQ(View->LayerCount(), 5);
  EXPECT_EQ(View->LayerAt(0)->Bitmap->GetWidth(), 30);
  ExpectLayer(2, flush, 1, 0, 0);
  ExpectLayer(4, flush, 3, 9, 4);

  // An offset first layer gets a transparent canvas of the file's size beneath it.
  const std::string offset = ThreeLayers(false);
  Load(offset, true, true);
  ASSERT_EQ(View->LayerCount(), 4);
  TIELayer* canvas = View->LayerAt(0);
  EXPECT_EQ(canvas->Bitmap->GetWidth(), 16);
  EXPECT_EQ(canvas->Bitmap->GetHeight(), 8);
  EXPECT_TRUE(canvas->NoResize);
  ASSERT_TRUE(canvas->Bitmap->HasAlphaChannel());
  EXPECT_EQ(canvas->Bitmap->GetAlphaValue(7, 3), 0);
  ExpectLayer(1, offset, 1, 10, 20);

  // Without layer loading the merged image is what the view shows.
  Load(offset, false, true);
  EXPECT_EQ(MaxDifference(*View->IEBitmap(), ToolLayer(offset, 0)), 0);
}

TEST_F(PsdExchange, ReplacingAnUpperCurrentLayerLeavesNoStaleImage) {
  // ImageMagick always writes a layer section; the copy has it emptied, its merged image kept.
  const std::string flush = ThreeLayers(true);
  const std::string layerless = Fixture(
      "psdx-layerless.psd",
      "python3 -c 'import struct,sys\n"
      "d=open(sys.argv[1],\"rb\").read()\n"
      "o=26\n"
      "o+=4+struct.unpack(\">I\",d[o:o+4])[0]\n"
      "o+=4+struct.unpack(\">I\",d[o:o+4])[0]\n"
      "n=struct.unpack(\">I\",d[o:o+4])[0]\n"
      "open(sys.argv[2],\"wb\").write(d[:o]+bytes(4)+d[o+4+n:])' " +
          ShellQuote(flush) + " {out}");
  ASSERT_EQ(ToolLayer(layerless, 0).Width, 16);

  // The view's current layer is the upper one, which the replacing load frees.
  ShowPlain(30, 20, clRed);
  View->AddLayer();
  Load(layerless, true, true);
  ASSERT_EQ(View->LayerCount(), 1);
  EXPECT_EQ(MaxDifference(*View->IEBitmap(), ToolLayer(layerless, 0)), 0);
  EXPECT_EQ(IO->IEBitmap(), View->IEBitmap());

  // A file that breaks off inside its layers is reported and leaves the view's layers alone.
  View->AddLayer();
  const std::string dir = testsupport::MakeTempDir("psdx");
  const std::string cut = dir + "/cut.psd";
  std::vector<Byte> head = ReadWholeFile(flush);
  head.resize(300);
  WriteFileBytes(cut, head);
  IO->IOParams()->PsdReplaceLayers = true;
  IO->LoadFromFile(AnsiToWide(cut));
  EXPECT_TRUE(IO->Aborting.load());
  EXPECT_EQ(View->LayerCount(), 2);
  EXPECT_EQ(View->LayerAt(0)->Bitmap->GetWidth(), 16);
  EXPECT_EQ(IO->IEBitmap(), View->IEBitmap());
  testsupport::RemoveTree(dir);
}

TEST_F(PsdExchange, OneLayersTransparencyLandsAtItsPlace) {
  // A merged image of 8 x 6 and its only layer, 3 x 2 at Place, transparent in its first column.
  const std::string dir = testsupport::MakeTempDir("psdx");
  for (const TPoint place : {TPoint{2, 3}, TPoint{6, 5}, TPoint{-2, -1}, TPoint{40, 40}}) {
    SCOPED_TRACE(std::to_string(place.X) + "," + std::to_string(place.Y));
    TIEBitmap merged(8, 6, ie24RGB);
    merged.Fill(0x336699);
    TIEPSDLayers layers;
    layers.push_back(std::make_unique<TIEPSDLayer>());
    TIEPSDLayer& l = *layers.back();
    l.Owned = std::make_unique<TIEBitmap>(3, 2, ie24RGB);
    l.Bitmap = l.Owned.get();
    l.Bitmap->Fill(0x00FF00);
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 3; ++x) l.Bitmap->GetAlphaChannel()->SetPixelByte(x, y, x == 0 ? 0 : 200);
    l.PosX = place.X;
    l.PosY = place.Y;
    TIOParamsVals params(nullptr);
    TProgressProbe probe;
    TMemoryStream m;
    WritePSDStream(&m, params, probe.Progress, &merged, layers);
    ASSERT_FALSE(probe.Failed()) << probe.Reason;
    const std::string file = dir + "/one.psd";
    WriteFileBytes(file, StreamBytes(m));
    Load(file, false, true);
    TIEBitmap* image = View->IEBitmap();
    ASSERT_EQ(image->GetWidth(), 8);
    ASSERT_TRUE(image->HasAlphaChannel());
    for (Integer y = 0; y < 6; ++y)
      for (Integer x = 0; x < 8; ++x) {
        const bool inside = x >= place.X && x < place.X + 3 && y >= place.Y && y < place.Y + 2;
        const Integer expected = inside ? (x == place.X ? 0 : 200) : 0;
        ASSERT_EQ(image->GetAlphaValue(x, y), expected) << x << "," << y;
      }
  }
  testsupport::RemoveTree(dir);
}

TEST_F(PsdExchange, SavesWriteTheViewsLayersOrTheImage) {
  const std::string dir = testsupport::MakeTempDir("psds");
  const std::string flush = ThreeLayers(true);
  Load(flush, true, true);
  // A layer shown larger than its bitmap is written at its shown size, and the merged picture
  // grows to hold it; the view keeps its own bitmap.
  View->LayerAt(2)->WidthOverride = 12;
  View->LayerAt(2)->HeightOverride = 6;
  const std::string saved = dir + "/saved.psd";
  IO->SaveToFile(AnsiToWide(saved));
  ASSERT_FALSE(IO->Aborting.load()) << IO->FailureReason();
  EXPECT_EQ(View->LayerAt(2)->Bitmap->GetWidth(), 6);
  EXPECT_EQ(testsupport::RunOk("identify -format '%wx%h%X%Y;' " + ShellQuote(saved)),
            "21x10+0+0;16x8+0+0;5x4+3+2;12x6+9+4;");
  TIEBitmap drawn;
  View->DrawLayersTo(&drawn);
  EXPECT_EQ(MaxDifference(drawn, ToolLayer(saved, 0)), 0);
  EXPECT_EQ(MaxDifference(*View->LayerAt(1)->Bitmap, ToolLayer(saved, 2)), 0);

  // Without a view: the component's image as the only layer.
  iotest::TRecordedIO plain;
  plain.IO.LoadFromFile(AnsiToWide(iotest::SourcePPM()));
  const std::string flat = dir + "/flat.psd";
  plain.IO.SaveToFile(AnsiToWide(flat));
  ASSERT_FALSE(plain.IO.Aborting.load()) << plain.IO.FailureReason();
  EXPECT_EQ(testsupport::RunOk("identify -format '%wx%h;' " + ShellQuote(flat)), "23x13;23x13;");
  EXPECT_EQ(MaxDifference(*plain.IO.IEBitmap(), ToolLayer(flat, 0)), 0);

  // Recognised by content, from a file of another name and from a stream.
  const std::string renamed = dir + "/photo.bin";
  WriteFileBytes(renamed, ReadWholeFile(flat));
  EXPECT_EQ(FindFileFormat(AnsiToWide(renamed), false), ioPSD);
  TMemoryStream m;
  FillStream(m, ReadWholeFile(flat));
  iotest::TRecordedIO fromStream;
  fromStream.IO.LoadFromStream(&m);
  ASSERT_FALSE(fromStream.IO.Aborting.load()) << fromStream.IO.FailureReason();
  EXPECT_EQ(MaxDifference(*fromStream.IO.IEBitmap(), *plain.IO.IEBitmap()), 0);
  fromStream.IO.ParamsFromFile(AnsiToWide(flat));
  EXPECT_EQ(fromStream.IO.IOParams()->Width, 23);
  EXPECT_EQ(fromStream.IO.IOParams()->FileType, ioPSD);
  testsupport::RemoveTree(dir);
}

// A header's size and the layers' places are claims like any other. Kept among the fuzzing
// reproducers (written by tests/fuzz/make_hostile_files.py): a 123-byte file of 30000 x 30000
// pixels whose one layer is a pixel at (1, 1) would put a transparent canvas of 30000 x 30000
// beneath it; seven one-pixel layers from one corner of 8192 x 8192 to the other make a picture
// of that size with no canvas beneath them; seven layers claim 67 to 84 million pixels each with
// no channel behind them. Each is refused at once with the blank-canvas limit or the missing
// data, and the view keeps its layers; with the limit raised past the canvas, a load goes through.
TEST_F(PsdExchange, ACanvasItsLayersLeaveBlankIsHeldToTheLimit) {
  struct TCase {
    const char* Name;
    const char* Expect;  // part of the reason
  } const cases[] = {
      {"one-pixel-layer-under-30000.psd",
       "30000 x 30000 pixels of the Photoshop canvas beneath its layers is above the limit of 16777216 pixels"},
      {"seven-pixels-spread-over-8192.psd",
       "8192 x 8192 pixels of the picture the Photoshop layers make is above the limit of 16777216 pixels"},
      {"seven-empty-layers-of-84-million.psd", "too few for 9170 x 9170 pixels"},
  };
  IO->IOParams()->PsdLoadLayers = true;
  IO->IOParams()->PsdReplaceLayers = false;
  const Integer before = View->LayerCount();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string File = std::string(CLAVORNE_SOURCE_DIR) + "/tests/fuzz/regressions/psd/" + c.Name;
    const TMeasuredRead read = Measure([&] {
      IO->LoadFromFile(AnsiToWide(File));
      return IO->Aborting ? IO->FailureReason() + " " : std::string();
    });
    ExpectRefusedAtOnce(read);
    EXPECT_NE(std::string(read.Reason).find(c.Expect), std::string::npos) << read.Reason;
    IO->LoadFromFile(AnsiToWide(File));
    EXPECT_TRUE(IO->Aborting.load());
    EXPECT_EQ(View->LayerCount(), before);
  }

  // A canvas of 4200 x 4100 is past the limit too, and loads once a program raises it.
  TMemoryStream small;
  const std::string psd = testsupport::RunOk("python3 -c \"import sys; sys.path.insert(0, '" CLAVORNE_SOURCE_DIR
                                             "/tests/fuzz'); import make_hostile_files as m; "
                                             "sys.stdout.buffer.write(m.psd_one_layer(4200, 4100, 7, 9))\"");
  small.WriteBuffer(psd.data(), Integer(psd.size()));
  small.SetPosition(0);
  IO->LoadFromStream(&small);
  EXPECT_TRUE(IO->Aborting.load());
  const Int64 limit = IESparseImageMaxPixels;
  IESparseImageMaxPixels = Int64(1) << 25;
  small.SetPosition(0);
  IO->LoadFromStream(&small);
  IESparseImageMaxPixels = limit;
  ASSERT_FALSE(IO->Aborting.load()) << IO->FailureReason();
  ASSERT_EQ(View->LayerCount(), before + 2);
  EXPECT_EQ(View->LayerAt(before)->Bitmap->GetWidth(), 4200);
  EXPECT_EQ(View->LayerAt(before + 1)->PosX, 7);
  EXPECT_EQ(View->LayerAt(before + 1)->Bitmap->GetPixelRGB(0, 0), IECreateRGB(200, 100, 50));
}

}  // namespace

namespace {

// A view that counts the layers its updates pass over: bringing the view up to date visits
// every layer it holds at that moment.
class TCountingView : public viewtest::TTestView {
 public:
  using TTestView::TTestView;
  Int64 LayersPassed = 0;
  void Update() override {
    if (UpdateSuspension() == 0) LayersPassed += LayerCount();
    TTestView::Update();
  }
};

}  // namespace

// A file of 500 layers (written by a short script, read by ImageMagick) loads into a view with
// work in proportion to its layers: the view is brought up to date a few times in all, not
// once for every layer added (or removed, when the file's layers replace the 500 it holds).
// Each layer's pixel is the one ImageMagick reads.
TEST_F(PsdExchange, ManyLayersLoadWithWorkInProportionToTheirNumber) {
  constexpr Integer kLayers = 500;
  const std::string file = Fixture("psdx-layers-500.psd", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                                              "/tests/imaging/formats/psd/damaged.py layers-500 {out}");
  std::istringstream tool(testsupport::RunOk("identify -format '%[pixel:p{0,0}]\\n' " + ShellQuote(file)));
  std::vector<std::string> pixels;
  for (std::string line; std::getline(tool, line);) pixels.push_back(line);
  ASSERT_EQ(pixels.size(), size_t(kLayers) + 1);  // the merged image, then the layers

  auto* view = new TCountingView(Form);
  view->SetParent(Form);
  view->SetBounds(0, 0, 160, 120);
  TZodivErIO* io = view->IOComponent();
  io->IOParams()->PsdLoadLayers = true;
  io->IOParams()->PsdReplaceLayers = true;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "into a view of one layer" : "over the 500 layers of the first load");
    view->LayersPassed = 0;
    io->LoadFromFile(AnsiToWide(file));
    ASSERT_FALSE(io->Aborting.load()) << io->FailureReason();
    ASSERT_EQ(view->LayerCount(), kLayers);
    EXPECT_LE(view->LayersPassed, 4 * kLayers);
  }
  for (Integer i = 0; i < kLayers; ++i) {
    const TRGB p = view->LayerAt(i)->Bitmap->GetPixelAsRGB(0, 0);
    ASSERT_EQ("srgb(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")",
              pixels[size_t(i) + 1])
        << "layer " << i;
  }
}
