// Drawing the vector objects: shapes against ImageMagick's -draw, the drawing rules (hidden
// objects, the draw events, highlighting, zoomed pen widths, arrows, empty bitmaps and
// polylines), and the objects in the real window following the zoom.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "imaging/core/ie_canvas.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/gui/application.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sync.h"
#include "tests/imaging/formats/codec_test_util.h"
#include "tests/imaging/view/vect_test_fixture.h"

using namespace vecttest;

namespace {
constexpr Integer kW = 200, kH = 150;

// At least half covered by a stroke of blue, red or black over white.
bool Ink(const TRGB& c) { return (255 - c.r) + (255 - c.g) + (255 - c.b) > 255; }

struct TInk {
  std::vector<bool> M;
  Integer Count = 0;
  bool At(Integer X, Integer Y) const { return X >= 0 && Y >= 0 && X < kW && Y < kH && M[size_t(Y) * kW + X]; }
  bool Near(Integer X, Integer Y) const {
    for (Integer dy = -1; dy <= 1; ++dy)
      for (Integer dx = -1; dx <= 1; ++dx)
        if (At(X + dx, Y + dy)) return true;
    return false;
  }
};

TInk InkOf(TIEBitmap& B) {
  TInk I;
  I.M.resize(size_t(kW) * kH);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      if (Ink(B.GetPixelAsRGB(x, y))) I.M[size_t(y) * kW + x] = true, ++I.Count;
  return I;
}

TInk InkOf(const ietest::TPam& P) {
  TInk I;
  I.M.resize(size_t(kW) * kH);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      if (Ink(TRGB{Byte(P.At8(x, y, 2)), Byte(P.At8(x, y, 1)), Byte(P.At8(x, y, 0))}))
        I.M[size_t(y) * kW + x] = true, ++I.Count;
  return I;
}

// Share of A's ink that has ink of B within one pixel.
double Covered(const TInk& A, const TInk& B) {
  Integer n = 0;
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      if (A.At(x, y) && B.Near(x, y)) ++n;
  return A.Count ? double(n) / A.Count : 1.0;
}
}  // namespace

struct VectDrawTest : VectTest {
  std::unique_ptr<TIEBitmap> DrawOnWhite(Integer Handle) {
    auto B = std::make_unique<TIEBitmap>();
    B->Allocate(kW, kH, ie24RGB);
    B->Fill(static_cast<double>(0xFFFFFF));
    View->DrawObjectsToImage(B.get(), false, Handle);
    return B;
  }
};

TEST_F(VectDrawTest, ShapesMatchImageMagickDrawings) {
  struct Case {
    const char* What;
    Byte Kind;
    TRect Box;
    Integer Pen;
    bool Filled;
    std::string Magick;
  } Cases[] = {
      {"line", ievkLine, {10, 20, 180, 130}, 3, false, "-strokewidth 3 -fill none -draw 'line 10,20 180,130'"},
      {"steep line", ievkLine, {150, 5, 120, 140}, 1, false, "-strokewidth 1 -fill none -draw 'line 150,5 120,140'"},
      {"box", ievkBox, {20, 20, 150, 100}, 3, false, "-strokewidth 3 -fill none -draw 'rectangle 20,20 150,100'"},
      {"filled box", ievkBox, {30, 40, 120, 90}, 1, true, "-strokewidth 1 -fill red -draw 'rectangle 30,40 120,90'"},
      {"ellipse", ievkEllipse, {30, 30, 170, 120}, 2, false,
       "-strokewidth 2 -fill none -draw 'ellipse 100.5,75.5 70,45 0,360'"},
      {"filled ellipse", ievkEllipse, {50, 20, 110, 130}, 1, true,
       "-strokewidth 1 -fill red -draw 'ellipse 80.5,75.5 30,55 0,360'"},
      {"polygon", ievkPolyline, {20, 10, 180, 140}, 2, false,
       "-strokewidth 2 -fill none -draw 'polygon 20,140 100,10 180,140'"},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    View->ClearObjects();
    TIEVObjectRec R = Rec(c.Kind, c.Box.Left, c.Box.Top, c.Box.Right, c.Box.Bottom);
    R.PenColor = 0xFF0000;  // blue
    R.PenWidth = c.Pen;
    R.BrushColor = 0x0000FF;  // red
    R.BrushStyle = c.Filled ? bsSolid : bsClear;
    if (c.Kind == ievkPolyline) {
      R.PolyPoints = {{0, 130}, {80, 0}, {160, 130}};
      R.PolyBaseRect = TRect{0, 0, 160, 130};
      R.PolyClosed = true;
    }
    const Integer h = View->AppendObject(R);
    auto Ours = DrawOnWhite(h);
    const auto Ref = ietest::PamFromCommand("convert -size 200x150 xc:white -stroke blue " + c.Magick + " ppm:-");
    const TInk A = InkOf(*Ours), B = InkOf(Ref);
    ASSERT_GT(B.Count, 50);
    EXPECT_GE(Covered(A, B), 0.97) << A.Count << " vs " << B.Count;
    EXPECT_GE(Covered(B, A), 0.97) << A.Count << " vs " << B.Count;
    EXPECT_NEAR(double(A.Count), double(B.Count), 0.2 * B.Count);
    if (c.Filled) {
      const TRGB Mid = Ours->GetPixelAsRGB((c.Box.Left + c.Box.Right) / 2, (c.Box.Top + c.Box.Bottom) / 2);
      EXPECT_EQ(Mid, (TRGB{0, 0, 255}));
    }
  }
}

TEST_F(VectDrawTest, TextInkMatchesImageMagickText) {
  TIEVObjectRec R = Rec(ievkText, 20, 40, 190, 90);
  R.Text = "Vector 42";
  TIELogFont F;
  F.SetHeight(-30);
  F.SetFaceName("DejaVu Sans");
  R.Font = F;
  R.PenColor = 0x000000;
  R.PenStyle = psClear;
  const Integer h = View->AppendObject(R);
  auto Ours = DrawOnWhite(h);
  const auto Ref = ietest::PamFromCommand(
      "convert -size 200x150 xc:white -font DejaVu-Sans -pointsize 30 -fill black -annotate +0+60 'Vector 42' ppm:-");
  auto Box = [](const TInk& I) {
    TRect R{kW, kH, -1, -1};
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x)
        if (I.At(x, y)) R.Left = std::min(R.Left, x), R.Top = std::min(R.Top, y), R.Right = std::max(R.Right, x),
                        R.Bottom = std::max(R.Bottom, y);
    return R;
  };
  const TInk A = InkOf(*Ours), B = InkOf(Ref);
  const TRect a = Box(A), b = Box(B);
  // The same font at the same size: the same ink extent, wherever each tool puts it.
  EXPECT_NEAR(a.Width(), b.Width(), 4);
  EXPECT_NEAR(a.Height(), b.Height(), 3);
  EXPECT_NEAR(double(A.Count), double(B.Count), 0.2 * B.Count);
  // Left-aligned, vertically centred in the box.
  EXPECT_LE(std::abs(a.Left - 20), 4);
  EXPECT_NEAR((a.Top + a.Bottom) / 2.0, 65, 6);
}

// Arcs of each sweep against ImageMagick's arc of the same ellipse. An arc runs from the point
// of its start angle to the point of its end angle against the way the angles grow (y
// downwards), so ImageMagick draws it from the end angle to the start angle; equal angles, and
// angles a whole turn apart, draw the whole ellipse, as the arc of a new object does. (An arc's
// ellipse is one pixel wider and higher than the filled ellipse of the same box.)
TEST_F(VectDrawTest, ArcsOfEverySweepMatchImageMagick) {
  constexpr double Pi = 3.14159265358979323846;
  struct Case {
    const char* What;
    double Start, End;
    const char* Degrees;  // ImageMagick's start,end (clockwise)
  } Cases[] = {
      {"quarter", 3 * Pi / 2, 2 * Pi, "0,270"},
      {"half", 0, Pi, "180,360"},
      {"three quarters", Pi / 2, 2 * Pi, "0,90"},
      {"whole", 0, 2 * Pi, "0,360"},
      {"none", 1, 1, "0,360"},
      {"negative", -Pi / 2, 0, "0,270"},
      {"a quarter", 0, Pi / 2, "90,360"},
  };
  for (const bool Smooth : {true, false}) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(std::string(c.What) + (Smooth ? " smoothed" : " aliased"));
      View->ClearObjects();
      View->SetObjAntialias(Smooth);
      TIEVObjectRec R = Rec(ievkArc, 30, 20, 170, 130);
      R.PenColor = 0xFF0000, R.PenWidth = 2;
      R.ArcStartAngle = c.Start, R.ArcEndAngle = c.End;
      const Integer h = View->AppendObject(R);
      auto Ours = std::make_unique<TIEBitmap>();
      Ours->Allocate(kW, kH, ie24RGB);
      Ours->Fill(static_cast<double>(0xFFFFFF));
      View->DrawObjectsToImage(Ours.get(), Smooth, h);
      const auto Ref = ietest::PamFromCommand(std::string("convert -size 200x150 xc:white -stroke blue -strokewidth 2 "
                                                          "-fill none -draw 'ellipse 101.5,76.5 71,56 ") +
                                              c.Degrees + "' ppm:-");
      const TInk A = InkOf(*Ours), B = InkOf(Ref);
      ASSERT_GT(B.Count, 50);
      EXPECT_GE(Covered(A, B), 0.95) << A.Count << " vs " << B.Count;
      EXPECT_GE(Covered(B, A), 0.95) << A.Count << " vs " << B.Count;
      EXPECT_NEAR(double(A.Count), double(B.Count), 0.2 * B.Count);
    }
  }
}

// Wider lines end in half circles whether they are smoothed or not: a thick horizontal line
// reaches half its width past each end, and its ends are round, not square.
TEST_F(VectDrawTest, WideLinesHaveRoundEndsInBothModes) {
  for (const bool Smooth : {true, false}) {
    SCOPED_TRACE(Smooth ? "smoothed" : "aliased");
    View->ClearObjects();
    View->SetObjAntialias(Smooth);
    TIEVObjectRec R = Rec(ievkLine, 50, 75, 150, 75);
    R.PenColor = 0x000000, R.PenWidth = 20;
    const Integer h = View->AppendObject(R);
    auto B = std::make_unique<TIEBitmap>();
    B->Allocate(kW, kH, ie24RGB);
    B->Fill(static_cast<double>(0xFFFFFF));
    View->DrawObjectsToImage(B.get(), Smooth, h);
    const TInk I = InkOf(*B);
    EXPECT_TRUE(I.At(42, 75) && I.At(157, 75));    // past both ends along the middle
    EXPECT_FALSE(I.At(42, 67) || I.At(157, 83));   // but not in the corners a square end fills
    EXPECT_FALSE(I.At(38, 75) || I.At(162, 75));
  }
}

// A memo keeps the formats of its characters when it is drawn: a bold red word 32 pixels high
// among plain black text shows red and tall, at every zoom, in the view and in the image the
// objects are burnt into; the line breaks at the same word at every zoom.
TEST_F(VectDrawTest, FormattedMemoShowsItsCharacterFormats) {
  auto Format = [](const char* Face, Integer Height, Byte Style, TColor Colour) {
    TIETextCharFormatRec F;
    const size_t n = std::strlen(Face);
    F.Bytes[4] = Byte(n);
    std::memcpy(&F.Bytes[5], Face, n);
    std::memcpy(&F.Bytes[260], &Height, 4);
    F.Bytes[264] = Style;
    std::memcpy(&F.Bytes[268], &Colour, 4);
    const TColor White = 0xFFFFFF;
    std::memcpy(&F.Bytes[272], &White, 4);
    F.Bytes[276] = bsClear;
    return F;
  };
  const std::string Text = "Plain words BIG then plain again";
  TIEVObjectRec M = Rec(ievkMemo, 10, 10, 189, 120);
  M.Text = Text;
  M.MemoFormats = std::vector<TIETextCharFormatRec>{Format("DejaVu Sans", -14, 0, 0x000000),
                                                   Format("DejaVu Sans", -32, 1, 0x0000FF)};
  std::vector<Integer> Index(Text.size(), 0);
  for (size_t i = Text.find("BIG"); i < Text.find("BIG") + 3; ++i) Index[i] = 1;
  M.MemoCharFormats = Index;
  M.UniformFormat = false;
  M.BrushStyle = bsClear, M.MemoBorderColor = 0xC0C0C0;
  const Integer h = View->AppendObject(M);

  // The red ink's box, and whether black ink is there too.
  auto Look = [](auto&& Pixel, Integer W, Integer H, TRect& Red, Integer& Black) {
    Red = TRect{W, H, -1, -1};
    Black = 0;
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) {
        const TRGB c = Pixel(x, y);
        if (c.r > 160 && c.g < 90 && c.b < 90)
          Red.Left = std::min(Red.Left, x), Red.Top = std::min(Red.Top, y), Red.Right = std::max(Red.Right, x),
          Red.Bottom = std::max(Red.Bottom, y);
        else if (c.r < 80 && c.g < 80 && c.b < 80)
          ++Black;
      }
  };
  // Burnt in at 100 %: the capitals are about 23 pixels high (the cap height of a 32 pixel font).
  auto Burnt = std::make_unique<TIEBitmap>();
  Burnt->Allocate(kW, kH, ie24RGB);
  Burnt->Fill(static_cast<double>(0xFFFFFF));
  View->DrawObjectsToImage(Burnt.get(), true, h);
  TRect Red;
  Integer Black = 0;
  Look([&](Integer x, Integer y) { return Burnt->GetPixelAsRGB(x, y); }, kW, kH, Red, Black);
  ASSERT_GE(Red.Right, Red.Left) << "no red ink";
  EXPECT_NEAR(Red.Height(), 23, 4);
  EXPECT_GT(Black, 100);
  const TRect At100{Red.Left - 10, Red.Top - 10, Red.Right, Red.Bottom};

  // In the view at 50, 100 and 200 %: the word scales with the zoom and stays where the zoomed
  // layout puts it.
  Form->SetBounds(0, 0, 480, 360);
  View->SetBounds(0, 0, 460, 340);
  for (const Integer Zoom : {50, 100, 200}) {
    SCOPED_TRACE(Zoom);
    View->SetZoom(Zoom);
    View->Update();
    View->Paint();
    TBitmap* Back = View->BackBufferBitmap();
    Look([&](Integer x, Integer y) { return IETColorToTRGB(Back->Canvas()->Pixels(x, y)); }, Back->Width(),
         Back->Height(), Red, Black);
    ASSERT_GE(Red.Right, Red.Left) << "no red ink";
    EXPECT_NEAR(Red.Height(), 23 * Zoom / 100.0, 2 + 3 * Zoom / 100.0);
    EXPECT_NEAR(Red.Left - View->BitmapToScreenX(0), (At100.Left + 10) * Zoom / 100.0, 3 + 3 * Zoom / 100.0);
    EXPECT_NEAR(Red.Top - View->BitmapToScreenY(0), (At100.Top + 10) * Zoom / 100.0, 3 + 3 * Zoom / 100.0);
    EXPECT_GT(Black, 20);
  }
  // The memo keeps its text and formats.
  EXPECT_EQ(*View->GetObjectRec(h)->Text, Text);
  ASSERT_TRUE(View->GetObjectRec(h)->MemoCharFormats.has_value());
  EXPECT_EQ((*View->GetObjectRec(h)->MemoCharFormats)[size_t(Text.find("BIG"))], 1);
}

// A see-through memo is laid over the picture at its own strength, whether it is drawn straight
// with the smoothing canvas or through the twice-sized route without it: black 16-pixel text at
// Transparency 255, 128 and 0, burnt in after objects of other colours whose coverage went onto
// the same work surfaces (a blue text with a shadow, a white text over a red box), is as dark as
// its strength says, and no darker.
TEST_F(VectDrawTest, SeeThroughMemosKeepTheirStrength) {
  TIELogFont F;
  F.SetHeight(-16);
  F.SetFaceName("DejaVu Sans");
  struct TMeasure {
    Integer Darkest = 255;
    double Darkness = 0;
  };
  auto Burn = [&](bool Smoothing, Integer Transparency) {
    View->ClearObjects();
    TIEVObjectRec S = Rec(ievkText, 10, 5, 190, 28);
    S.Text = "Shadowed", S.Font = F, S.PenColor = 0xFF0000, S.PenStyle = psClear;
    S.Shadow.Enabled = true, S.Shadow.OffsetX = 3, S.Shadow.OffsetY = 3, S.Shadow.Radius = 2;
    View->AppendObject(S);
    TIEVObjectRec B = Rec(ievkBox, 10, 115, 190, 145);
    B.BrushStyle = bsSolid, B.BrushColor = 0x0000FF, B.PenColor = 0x0000FF;
    View->AppendObject(B);
    TIEVObjectRec Wt = Rec(ievkText, 20, 118, 180, 142);
    Wt.Text = "White", Wt.Font = F, Wt.PenColor = 0xFFFFFF, Wt.PenStyle = psClear, Wt.Transparency = 200;
    View->AppendObject(Wt);
    TIEVObjectRec M = Rec(ievkMemo, 10, 45, 190, 105);
    M.Text = "A memo seen through, over white", M.Font = F, M.PenColor = 0x000000;
    M.Transparency = Transparency;
    View->AppendObject(M);
    auto Img = std::make_unique<TIEBitmap>();
    Img->Allocate(kW, kH, ie24RGB);
    Img->Fill(static_cast<double>(0xFFFFFF));
    IEGDIPAllowed = Smoothing;
    View->DrawObjectsToImage(Img.get(), true, -1);
    IEGDIPAllowed = true;
    TMeasure R;
    for (Integer y = 46; y < 105; ++y)
      for (Integer x = 11; x < 190; ++x) {
        const TRGB c = Img->GetPixelAsRGB(x, y);
        const Integer Grey = (c.r + c.g + c.b) / 3;
        R.Darkest = std::min(R.Darkest, Grey);
        R.Darkness += 255 - Grey;
      }
    return R;
  };
  for (const bool Smoothing : {true, false}) {
    SCOPED_TRACE(Smoothing ? "smoothing canvas" : "twice-sized route");
    const TMeasure Full = Burn(Smoothing, 255), Half = Burn(Smoothing, 128), None = Burn(Smoothing, 0);
    EXPECT_LE(Full.Darkest, 40);
    EXPECT_GT(Full.Darkness, 255 * 100);
    // Half strength: the darkest ink is half grey, and the text as a whole half as dark.
    EXPECT_NEAR(Half.Darkest, 127, 25);
    EXPECT_NEAR(Half.Darkness / Full.Darkness, 128 / 255.0, 0.1);
    EXPECT_EQ(None.Darkness, 0);
  }
}

// A memo whose characters stand on cells of its fill (the default) casts its soft shadow the
// same through both routes: drawn at twice the size and scaled down, the cells still meet, so no
// slit between two characters or two lines lets the shadow through as a grey bar across a line.
// Where the supersampled picture is darker than the direct one it is by the glyphs' smoothing
// only, in runs shorter than a line is high, and the two pictures agree on the whole.
TEST_F(VectDrawTest, AShadowedMemoShowsNoSeamsBetweenItsCharacters) {
  for (const Integer Height : {-14, -18, -24}) {
    SCOPED_TRACE(Height);
    TIELogFont F;
    F.SetHeight(Height);
    F.SetFaceName("DejaVu Sans");
    TBitmap Measure;
    F.ToFont(Measure.Canvas()->Font(), Height);
    const Integer LineHeight = Measure.Canvas()->TextHeight("W");
    View->ClearObjects();
    TIEVObjectRec M = Rec(ievkMemo, 10, 10, 190, 110);
    M.Text = "shadow\nWWW", M.Font = F, M.PenColor = 0x000000;
    M.Shadow.Enabled = true, M.Shadow.OffsetX = 2, M.Shadow.OffsetY = 2, M.Shadow.Radius = 3;
    ASSERT_EQ(M.MemoFillStyle, bsSolid);
    View->AppendObject(M);
    auto Burn = [&](bool Smoothing) {
      auto Img = std::make_unique<TIEBitmap>();
      Img->Allocate(kW, kH, ie24RGB);
      Img->Fill(static_cast<double>(0xFFFFFF));
      IEGDIPAllowed = Smoothing;
      View->DrawObjectsToImage(Img.get(), true, -1);
      IEGDIPAllowed = true;
      return Img;
    };
    const auto Direct = Burn(true), Super = Burn(false);
    auto Grey = [](TIEBitmap& B, Integer X, Integer Y) {
      const TRGB c = B.GetPixelAsRGB(X, Y);
      return (c.r + c.g + c.b) / 3;
    };
    const TRect Inside{11, 11, 190, 110};
    auto Darker = [&](Integer X, Integer Y) { return Grey(*Super, X, Y) < Grey(*Direct, X, Y) - 40; };
    // The longest run of such pixels down each column and along each row.
    Integer Column = 0, ColumnAt = -1, Row = 0, RowAt = -1;
    double Difference = 0;
    for (Integer x = Inside.Left; x < Inside.Right; ++x)
      for (Integer y = Inside.Top, Run = 0; y < Inside.Bottom; ++y) {
        Run = Darker(x, y) ? Run + 1 : 0;
        if (Run > Column) Column = Run, ColumnAt = x;
        Difference += std::abs(Grey(*Super, x, y) - Grey(*Direct, x, y));
      }
    for (Integer y = Inside.Top; y < Inside.Bottom; ++y)
      for (Integer x = Inside.Left, Run = 0; x < Inside.Right; ++x) {
        Run = Darker(x, y) ? Run + 1 : 0;
        if (Run > Row) Row = Run, RowAt = y;
      }
    EXPECT_LT(Column, LineHeight - 3) << "a grey bar down column " << ColumnAt << ", lines " << LineHeight << " high";
    EXPECT_LT(Row, LineHeight - 3) << "a grey bar along row " << RowAt;
    EXPECT_LT(Difference / (Inside.Width() * Inside.Height()), 12.0);
  }
}

// The text quality chooses how glyph edges are drawn: the antialiased and both ClearType
// qualities (0, 1, 2) smooth them in many greys; default, draft, non-antialiased and proof (3 to
// 6) draw every pixel as text or not, black on white and nothing between.
TEST_F(VectDrawTest, TextQualityChoosesSmoothOrCrispGlyphs) {
  TIELogFont F;
  F.SetHeight(-30);
  F.SetFaceName("DejaVu Sans");
  for (Byte Quality = 0; Quality <= 6; ++Quality) {
    SCOPED_TRACE(int(Quality));
    View->ClearObjects();
    TIEVObjectRec R = Rec(ievkText, 10, 40, 190, 90);
    R.Text = "Quality 42", R.Font = F, R.PenColor = 0x000000, R.PenStyle = psClear;
    R.TextQuality = Quality;
    auto B = DrawOnWhite(View->AppendObject(R));
    std::set<Integer> Greys;
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) {
        const TRGB c = B->GetPixelAsRGB(x, y);
        ASSERT_TRUE(c.r == c.g && c.g == c.b);
        Greys.insert(c.r);
      }
    if (Quality <= 2)
      EXPECT_GT(Greys.size(), 16u);
    else
      EXPECT_EQ(Greys, (std::set<Integer>{0, 255}));
  }
}

// A labelled line's label turned by its font's escapement is placed in its box as a text
// object's text is: turned a quarter and centred, it stands in the middle of the box instead of
// running up out of it, where the box's clip would hide it.
TEST_F(VectDrawTest, ATurnedLabelStandsInItsBox) {
  TIELogFont F;
  F.SetHeight(-20);
  F.SetFaceName("DejaVu Sans");
  const int32_t QuarterTurn = 900;
  std::memcpy(&F.Bytes[8], &QuarterTurn, 4);
  TIEVObjectRec L = Rec(ievkLineLabel, 20, 130, 60, 120);
  L.Text = "Label", L.Font = F, L.PenColor = 0x000000, L.LabelShape = 0, L.TextAlign = 2;
  const Integer h = View->AppendObject(L);
  auto B = DrawOnWhite(h);
  // The box lies left of and above the line's second end, the text's unturned size (what the
  // label records of it, at 100 %).
  const TRect Recorded = View->GetObjectRec(h)->LabelBox;
  const TRect Box{60, 120 - Recorded.Height(), 60 + Recorded.Width(), 120};
  ASSERT_GT(Box.Width(), Box.Height());
  // The ink inside the box (a pixel in from its edges, away from the line's end).
  TRect Inked{kW, kH, -1, -1};
  for (Integer y = Box.Top + 1; y < Box.Bottom - 1; ++y)
    for (Integer x = Box.Left + 1; x < Box.Right - 1; ++x)
      if (Ink(B->GetPixelAsRGB(x, y)))
        Inked.Left = std::min(Inked.Left, x), Inked.Top = std::min(Inked.Top, y), Inked.Right = std::max(Inked.Right, x),
        Inked.Bottom = std::max(Inked.Bottom, y);
  ASSERT_GE(Inked.Right, Inked.Left) << "no ink in the label box";
  // A column as wide as the text is high, about the box's middle.
  EXPECT_LE(Inked.Width(), Box.Height());
  EXPECT_NEAR((Inked.Left + Inked.Right) / 2.0, (Box.Left + Box.Right) / 2.0, 4);
}

// Where the system speaks Greek, rulers and angles write their figures in the Greek character
// set; elsewhere in the default one.
TEST_F(VectDrawTest, MeasurementsUseTheGreekCharacterSetOnAGreekSystem) {
  struct TSavedVar {
    const char* Name;
    std::optional<std::string> Value;
  };
  std::vector<TSavedVar> Saved;
  for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(Name);
    Saved.push_back({Name, v ? std::optional<std::string>(v) : std::nullopt});
    unsetenv(Name);
  }
  TFontCharset Seen = 0;
  View->OnAfterDrawObject = [&](TObject*, Integer, TBitmap* Dest, TRect, bool, bool&) {
    Seen = Dest->Canvas()->Font()->Metrics().tmCharSet;
  };
  for (const Byte Kind : {ievkRuler, ievkAngle}) {
    View->ClearObjects();
    TIEVObjectRec R = Rec(Kind, 20, 70, 180, 70);
    R.AnglePoints[0] = {20, 20}, R.AnglePoints[1] = {100, 100}, R.AnglePoints[2] = {180, 40};
    const Integer h = View->AppendObject(R);
    for (const char* Lang : {"el_GR.UTF-8", "en_GB.UTF-8"}) {
      SCOPED_TRACE(std::string(Lang) + (Kind == ievkRuler ? " ruler" : " angle"));
      setenv("LANG", Lang, 1);
      DrawOnWhite(h);
      EXPECT_EQ(Seen, std::string(Lang) == "el_GR.UTF-8" ? GREEK_CHARSET : DEFAULT_CHARSET);
    }
  }
  View->OnAfterDrawObject = nullptr;
  for (const TSavedVar& V : Saved)
    if (V.Value) setenv(V.Name, V.Value->c_str(), 1);
    else unsetenv(V.Name);
}

// Soft shadows: an object with its shadow enabled casts a dark, blurred copy of its shape at its
// offsets, in the view and burnt in (also without the smoothing canvas, through the twice-sized
// route); the object itself stays on top.
TEST_F(VectDrawTest, SoftShadowsAreDrawnAtTheirOffsets) {
  TIEVObjectRec R = Rec(ievkBox, 40, 30, 100, 80);
  R.BrushStyle = bsSolid, R.BrushColor = 0x00C0FF, R.PenColor = 0x000080;
  R.Shadow.Enabled = true, R.Shadow.OffsetX = 12, R.Shadow.OffsetY = 9, R.Shadow.Radius = 3;
  R.Shadow.Color = TRGB{0, 0, 0}, R.Shadow.Intensity = 100;
  const Integer h = View->AppendObject(R);
  auto Grey = [](const TRGB& c) { return (c.r + c.g + c.b) / 3; };
  for (const bool Smoothing : {true, false}) {
    SCOPED_TRACE(Smoothing ? "smoothing canvas" : "no smoothing canvas");
    IEGDIPAllowed = Smoothing;
    auto B = std::make_unique<TIEBitmap>();
    B->Allocate(kW, kH, ie24RGB);
    B->Fill(static_cast<double>(0xFFFFFF));
    View->DrawObjectsToImage(B.get(), true, h);
    IEGDIPAllowed = true;
    // The fill is on top; right of and below the box, inside the offsets, lies the shadow, and it
    // fades out beyond them; the side towards the light has none.
    EXPECT_EQ(B->GetPixelAsRGB(70, 55), (TRGB{0, 192, 255}));
    EXPECT_LT(Grey(B->GetPixelAsRGB(106, 60)), 140);
    EXPECT_LT(Grey(B->GetPixelAsRGB(70, 85)), 140);
    EXPECT_GT(Grey(B->GetPixelAsRGB(119, 60)), Grey(B->GetPixelAsRGB(106, 60)));
    EXPECT_EQ(B->GetPixelAsRGB(30, 55), (TRGB{255, 255, 255}));
    EXPECT_EQ(B->GetPixelAsRGB(70, 20), (TRGB{255, 255, 255}));
  }
  View->Update();
  View->Paint();
  TBitmap* Back = View->BackBufferBitmap();
  const TRGB Under = IETColorToTRGB(Back->Canvas()->Pixels(View->BitmapToScreenX(106), View->BitmapToScreenY(60)));
  EXPECT_LT(Grey(Under), 140);
}

// While the left button is held (a drag), a repaint draws fast: no shadow and no smoothing; the
// redraw timer draws everything in full once the button is up again. A polyline being edited
// shows its points as red dots.
TEST_F(VectDrawTest, ADragRedrawsFastAndTheReleaseInFull) {
  TIEVObjectRec R = Rec(ievkBox, 40, 30, 100, 80);
  R.BrushStyle = bsSolid, R.BrushColor = 0x00C0FF;
  R.Shadow.Enabled = true, R.Shadow.OffsetX = 12, R.Shadow.OffsetY = 9;
  View->AppendObject(R);
  auto ShadowShown = [&] {
    return IETColorToTRGB(View->BackBufferBitmap()->Canvas()->Pixels(View->BitmapToScreenX(106),
                                                                      View->BitmapToScreenY(60))) !=
           (TRGB{255, 255, 255});
  };
  View->Update();
  View->Paint();
  EXPECT_TRUE(ShadowShown());
  const Integer x = View->BitmapToScreenX(150), y = View->BitmapToScreenY(150);
  SimulateMouse(View, smPress, mbLeft, x, y);
  View->Update();
  View->Paint();
  EXPECT_TRUE(View->DrawingFast());
  EXPECT_FALSE(ShadowShown());
  SimulateMouse(View, smRelease, mbLeft, x, y);
  for (int i = 0; i < 50 && View->DrawingFast(); ++i) {
    Application->ProcessMessages();
    Sleep(10);
  }
  EXPECT_FALSE(View->DrawingFast());
  View->Paint();
  EXPECT_TRUE(ShadowShown());

  TIEVObjectRec P = Rec(ievkPolyline, 20, 100, 120, 160);
  P.PolyPoints = {{0, 0}, {50, 60}, {100, 10}};
  P.PolyBaseRect = TRect{0, 0, 100, 60};
  const Integer h = View->AppendObject(P);
  View->SetMouseInteractObj(mioEditPolyline);
  View->AddToSelection(h);
  View->Update();
  View->Paint();
  const TPoint Mid = View->GetObjectRec(h)->DrawnPoints[1];
  EXPECT_EQ(View->BackBufferBitmap()->Canvas()->Pixels(Mid.X, Mid.Y), TColor(0x0000FF));
}

TEST_F(VectDrawTest, DrawingRules) {
  // A hidden object is not drawn and fires nothing; a handled one skips the kind drawing and
  // still fires the after event.
  std::vector<std::string> Events;
  View->OnBeforeDrawObject = [&](TObject*, Integer h, TBitmap*, TRect, bool, bool& Handled) {
    Events.push_back("before " + std::to_string(h));
    Handled = h == 1;
  };
  View->OnAfterDrawObject = [&](TObject*, Integer h, TBitmap*, TRect, bool, bool&) {
    Events.push_back("after " + std::to_string(h));
  };
  TIEVObjectRec R = Rec(ievkBox, 10, 10, 50, 50);
  R.BrushStyle = bsSolid;
  R.BrushColor = 0x000000;
  R.Style &= ~ievsVisible;
  View->AppendObject(R);
  R.Style |= ievsVisible;
  View->AppendObject(R);
  auto B = DrawOnWhite(-1);
  EXPECT_EQ(Events, (std::vector<std::string>{"before 1", "after 1"}));
  EXPECT_EQ(InkOf(*B).Count, 0);
  View->OnBeforeDrawObject = nullptr;
  View->OnAfterDrawObject = nullptr;
  View->ClearObjects();

  // A highlighter box ANDs the picture with its colour: yellow keeps red and green.
  TIEVObjectRec Hl = Rec(ievkBox, 0, 0, 99, 99);
  Hl.Highlight = true;
  Hl.BrushColor = 0x00FFFF;
  const Integer hh = View->AppendObject(Hl);
  auto G = std::make_unique<TIEBitmap>();
  G->Allocate(kW, kH, ie24RGB);
  G->Fill(static_cast<double>(0x406080));
  View->DrawObjectsToImage(G.get(), false, hh);
  EXPECT_EQ(G->GetPixelAsRGB(50, 50), (TRGB{0, 0x60, 0x80}));
  EXPECT_EQ(G->GetPixelAsRGB(150, 120), (TRGB{0x40, 0x60, 0x80}));
  View->ClearObjects();

  // Pen widths follow the zoom.
  TIEVObjectRec P = Rec(ievkLine, 0, 0, 10, 10);
  P.PenWidth = 2;
  EXPECT_EQ(View->ZoomedPenWidth(P, 3.0, 3.0), 6);
  EXPECT_EQ(View->ZoomedPenWidth(P, 0.5, 0.5), 1);
  View->SetZoomObjectsWidth(false);
  EXPECT_EQ(View->ZoomedPenWidth(P, 3.0, 3.0), 2);
  View->SetZoomObjectsWidth(true);

  // Arrow shapes 0 and 3 draw no head; 1 and 2 do.
  auto LineInk = [&](Byte Shape) {
    View->ClearObjects();
    TIEVObjectRec L = Rec(ievkLine, 20, 75, 180, 75);
    L.PenColor = 0;
    L.ArrowEnd = Shape;
    return InkOf(*DrawOnWhite(View->AppendObject(L))).Count;
  };
  const Integer Plain = LineInk(0);
  EXPECT_EQ(LineInk(3), Plain);
  EXPECT_GT(LineInk(1), Plain + 50);
  EXPECT_GT(LineInk(2), Plain + 50);

  // A bitmap object without an image shows a crossed rectangle; a polyline whose base has no
  // extent draws nothing.
  View->ClearObjects();
  TIEVObjectRec E = Rec(ievkBitmap, 20, 20, 120, 100);
  E.BitmapIndex = -1;
  E.PenColor = 0;
  auto Cross = DrawOnWhite(View->AppendObject(E));
  const TInk CI = InkOf(*Cross);
  EXPECT_TRUE(CI.Near(70, 60));  // the crossing
  EXPECT_TRUE(CI.Near(20, 60) && CI.Near(120, 60));
  View->ClearObjects();
  TIEVObjectRec Z = Rec(ievkPolyline, 20, 20, 120, 100);
  Z.PolyPoints = {{5, 5}, {5, 5}};
  Z.PolyBaseRect = TRect{5, 5, 5, 5};
  Z.PenColor = 0;
  EXPECT_EQ(InkOf(*DrawOnWhite(View->AppendObject(Z))).Count, 0);
}

// Every kind on the view's surface, through the view's own rendering, at 200 % zoom: the objects
// follow the zoom. With CLAVORNE_VECT_SCREENSHOT set the screen is also grabbed into that file
// (run under a real X server to look at it).
TEST_F(VectDrawTest, EveryKindOnTheRealViewFollowsTheZoom) {
  Form->SetBounds(0, 0, 900, 700);
  View->SetBounds(0, 0, 880, 680);
  View->IEBitmap()->Allocate(420, 480, ie24RGB);
  View->IEBitmap()->Fill(static_cast<double>(0xF0F0F0));
  View->SetZoom(200);
  auto Img = SmallImage(0x00C000, 0x0000FF);
  TIELogFont F;
  F.SetHeight(-12);
  F.SetFaceName("DejaVu Sans");
  auto Add = [&](TIEVObjectRec& R) {
    if (!R.Font) R.Font = F;
    return View->AppendObject(R);
  };
  TIEVObjectRec L = Rec(ievkLine, 10, 10, 120, 60);
  L.PenColor = 0x0000FF, L.PenWidth = 2, L.ArrowEnd = 2, L.ArrowBegin = 1;
  Add(L);
  TIEVObjectRec Bx = Rec(ievkBox, 140, 10, 200, 60);
  Bx.BrushStyle = bsSolid, Bx.BrushColor = 0xFFCC99, Bx.PenColor = 0x800000;
  const Integer BoxH = Add(Bx);
  TIEVObjectRec El = Rec(ievkEllipse, 220, 10, 300, 60);
  El.BrushStyle = bsSolid, El.BrushColor = 0x99FF99, El.Transparency = 160;
  Add(El);
  TIEVObjectRec Ar = Rec(ievkArc, 320, 10, 400, 60);
  Ar.ArcStartAngle = 0, Ar.ArcEndAngle = 3.14159265 * 1.5, Ar.PenColor = 0x008080, Ar.PenWidth = 2;
  Add(Ar);
  TIEVObjectRec Bm = Rec(ievkBitmap, 10, 80, 70, 130);
  Bm.BitmapBorder = true, Bm.PenColor = 0;
  View->SetObjectBitmap(Add(Bm), Img.get());
  TIEVObjectRec Tx = Rec(ievkText, 90, 80, 200, 110);
  Tx.Text = "Text object", Tx.PenColor = 0x000080;
  Add(Tx);
  TIEVObjectRec Ru = Rec(ievkRuler, 220, 90, 400, 90);
  Ru.PenColor = 0x000000, Ru.RulerType = 2;
  Add(Ru);
  TIEVObjectRec Ru0 = Rec(ievkRuler, 220, 120, 400, 120);
  Ru0.PenColor = 0x404040, Ru0.RulerType = 0, Ru0.RulerUnit = ieuCENTIMETERS;
  Add(Ru0);
  TIEVObjectRec Po = Rec(ievkPolyline, 10, 150, 110, 230);
  Po.PolyPoints = {{0, 80}, {30, 0}, {60, 60}, {100, 10}};
  Po.PolyBaseRect = TRect{0, 0, 100, 80};
  Po.PenColor = 0xC000C0, Po.PenWidth = 2;
  Add(Po);
  TIEVObjectRec An = Rec(ievkAngle, 0, 0, 0, 0);
  An.AnglePoints[0] = {230, 160}, An.AnglePoints[1] = {150, 220}, An.AnglePoints[2] = {240, 230};
  An.PenColor = 0x0000C0;
  Add(An);
  TIEVObjectRec Me = Rec(ievkMemo, 260, 150, 410, 230);
  Me.Text = "A memo object whose words wrap inside its box.", Me.BrushStyle = bsSolid, Me.BrushColor = 0xE0FFFF;
  Me.MemoBorderColor = 0x000000;
  Add(Me);
  TIEVObjectRec Ll = Rec(ievkLineLabel, 20, 300, 140, 250);
  Ll.Text = "Label", Ll.PenColor = 0x006000, Ll.LabelBrushColor = 0xCCFFCC;
  const Integer LabelH = Add(Ll);
  TIEVObjectRec Hl = Rec(ievkBox, 180, 250, 400, 300);
  Hl.Highlight = true, Hl.BrushColor = 0x00FFFF;
  Add(Hl);
  // Below: arcs of each sweep, a memo of three formats, and shadows under some of the objects.
  constexpr double Pi = 3.14159265358979323846;
  const double Sweeps[][2] = {{0, Pi / 2}, {0, Pi}, {Pi / 2, 2 * Pi}, {0, 2 * Pi}, {-Pi / 2, Pi / 2}};
  for (Integer i = 0; i < 5; ++i) {
    TIEVObjectRec A = Rec(ievkArc, 10 + i * 80, 330, 70 + i * 80, 380);
    A.ArcStartAngle = Sweeps[i][0], A.ArcEndAngle = Sweeps[i][1], A.PenColor = 0x804000, A.PenWidth = 3;
    Add(A);
  }
  TIEVObjectRec Fm = Rec(ievkMemo, 10, 400, 250, 470);
  Fm.Text = "Plain text, BIG red, plain again";
  TIETextCharFormatRec Plain, Big;
  const char Face[] = "DejaVu Sans";
  for (TIETextCharFormatRec* R : {&Plain, &Big}) R->Bytes[4] = Byte(sizeof(Face) - 1), std::memcpy(&R->Bytes[5], Face, sizeof(Face) - 1);
  const Integer PlainH = -13, BigH = -32;
  const TColor Red = 0x0000FF, White = 0xFFFFFF;
  std::memcpy(&Plain.Bytes[260], &PlainH, 4), std::memcpy(&Big.Bytes[260], &BigH, 4), Big.Bytes[264] = 1;
  std::memcpy(&Big.Bytes[268], &Red, 4), std::memcpy(&Plain.Bytes[272], &White, 4), std::memcpy(&Big.Bytes[272], &White, 4);
  Fm.MemoFormats = std::vector<TIETextCharFormatRec>{Plain, Big};
  std::vector<Integer> Formats(Fm.Text->size(), 0);
  for (size_t i = 12; i < 19; ++i) Formats[i] = 1;
  Fm.MemoCharFormats = Formats;
  Fm.UniformFormat = false, Fm.MemoBorderColor = 0x808080;
  Add(Fm);
  for (Integer h : {2, 4, 5, 8}) {
    TIEVSoftShadow& S = View->GetObjectRec(h)->Shadow;
    S.Enabled = true, S.OffsetX = 5, S.OffsetY = 4, S.Radius = 3;
  }

  View->Update();
  View->Paint();
  Application->ProcessMessages();
  TBitmap* Back = View->BackBufferBitmap();
  ASSERT_NE(Back, nullptr);
  // The box's fill at bitmap (170, 35) is at client (340, 70) + the centring offset at 200 %.
  const Integer cx = View->BitmapToScreenX(170), cy = View->BitmapToScreenY(35);
  EXPECT_EQ(cx, View->OffsetX() + 340);
  EXPECT_EQ(Back->Canvas()->Pixels(cx, cy), TColor(0xFFCC99));
  // Its edge is zoomed too: bitmap x 140 begins at client offset + 280.
  EXPECT_EQ(Back->Canvas()->Pixels(View->BitmapToScreenX(140) - 2, cy), TColor(0xF0F0F0));
  EXPECT_EQ(View->GetObjectRec(BoxH)->DrawnBox.Left, View->BitmapToScreenX(140));
  // The image object shows its picture (green, a red pixel in the middle) inside its frame.
  EXPECT_EQ(Back->Canvas()->Pixels(View->BitmapToScreenX(15), View->BitmapToScreenY(125)), TColor(0x00C000));
  EXPECT_EQ(Back->Canvas()->Pixels(View->BitmapToScreenX(30), View->BitmapToScreenY(100)), TColor(0x0000FF));
  // Its frame lies on the box's edge, not beside it.
  EXPECT_EQ(Back->Canvas()->Pixels(View->BitmapToScreenX(10), View->BitmapToScreenY(105)), TColor(0));
  EXPECT_EQ(Back->Canvas()->Pixels(View->BitmapToScreenX(10) - 10, View->BitmapToScreenY(105)), TColor(0xF0F0F0));
  // The highlighter turned the grey background yellow-ish: blue cleared.
  const TColor Under = Back->Canvas()->Pixels(View->BitmapToScreenX(390), View->BitmapToScreenY(295));
  EXPECT_EQ((Under >> 16) & 0xFF, 0);
  // The labelled line's label box was recorded in bitmap coordinates near its second end.
  const TIEVObjectRec& Lab = *View->GetObjectRec(LabelH);
  EXPECT_LE(std::abs(Lab.LabelBox.Left - 140), 60);
  EXPECT_LE(std::abs(Lab.LabelBox.Top - 250), 30);

  // The window as it shows at 200 % (top left, then scrolled to the arcs and the memo) and at
  // 100 %, for a person to look at.
  if (const char* Shot = std::getenv("CLAVORNE_VECT_SCREENSHOT")) {
    SaveFormImage(Form, std::string(Shot) + "-200.png");
    View->SetViewY(2 * 320);
    Application->ProcessMessages();
    SaveFormImage(Form, std::string(Shot) + "-200-lower.png");
    View->SetZoom(100);
    Application->ProcessMessages();
    SaveFormImage(Form, std::string(Shot) + "-100.png");
  }
}

TEST_F(VectDrawTest, ImageObjectsMatchTheImageRenderer) {
  // A picture stretched into boxes inside the drawing and across its edges: every pixel is the
  // one the image renderer puts there, and nothing outside the box changes.
  TIEBitmap Picture;
  Picture.Allocate(13, 7, ie24RGB);
  for (Integer y = 0; y < 7; ++y)
    for (Integer x = 0; x < 13; ++x) Picture.SetPixelRGB(x, y, TRGB{Byte(x * 19), Byte(y * 31), Byte(x * y + 5)});
  const TRect Boxes[] = {{20, 30, 120, 100}, {7, 9, 19, 15}, {150, 5, 229, 60}, {-30, 120, 40, 170}};
  for (const TRect& Box : Boxes) {
    SCOPED_TRACE(std::to_string(Box.Left) + "," + std::to_string(Box.Top) + " " + std::to_string(Box.Right) + "," +
                 std::to_string(Box.Bottom));
    View->ClearObjects();
    TIEVObjectRec R = Rec(ievkBitmap, Box.Left, Box.Top, Box.Right, Box.Bottom);
    R.BitmapBorder = false;
    R.Transparency = 255;
    const Integer h = View->AppendObject(R);
    View->SetObjectBitmap(h, &Picture);
    auto Ours = DrawOnWhite(h);
    TIEBitmap Want;
    Want.Allocate(kW, kH, ie24RGB);
    Want.Fill(static_cast<double>(0xFFFFFF));
    Picture.RenderToTIEBitmap(&Want, nullptr, nullptr, Box.Left, Box.Top, Box.Right - Box.Left + 1,
                              Box.Bottom - Box.Top + 1, 0, 0, 13, 7, false, false, 255, rfNone, true, 0);
    Integer Wrong = 0;
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) Wrong += !(Ours->GetPixelAsRGB(x, y) == Want.GetPixelAsRGB(x, y));
    EXPECT_EQ(Wrong, 0);
  }
}

// A picture of the layers (what flattening and a Photoshop save draw) is made at 100 % from the
// top-left corner in a viewport of its own: the objects and a turned layer land at their bitmap
// places whatever the view's zoom and scroll position, and the view keeps its geometry, its
// mapping and the places where it last drew its layers; while the picture is drawn, the view
// still reports its own zoom.
TEST_F(VectTest, APictureOfTheLayersLeavesTheViewAsItWas) {
  Add(ievkBox, 20, 30, 59, 49);
  Add(ievkLine, 5, 150, 190, 170);
  View->AddLayer();
  TIELayer* Turned = View->CurrentLayer();
  Turned->Bitmap->Allocate(40, 20, ie24RGB);
  Turned->Bitmap->Fill(static_cast<double>(0x00FF00));
  Turned->PosX = 100;
  Turned->PosY = 60;
  Turned->SetRotationAngle(30);
  View->SetCurrentLayer(0);
  View->Update();
  TIEBitmap AtFull;
  View->DrawLayersTo(&AtFull);
  ASSERT_EQ(AtFull.GetWidth(), 200);
  EXPECT_TRUE(Ink(AtFull.GetPixelAsRGB(20, 40)));  // the box's left edge

  View->SetZoom(250);
  View->ScrollTo(40, 30);
  View->Update();
  View->Paint();
  struct TPlaces {
    std::vector<Integer> Geometry, Mapping, Layers;
    bool operator==(const TPlaces&) const = default;
  };
  auto Places = [&] {
    TPlaces P;
    const TRect& R = View->VisibleBitmapRect();
    P.Geometry = {Integer(View->ZoomX()), View->ViewX(),         View->ViewY(),          View->OffsetX(),
                  View->OffsetY(),        View->ExtentX(),       View->ExtentY(),        View->VisibleExtentX(),
                  View->VisibleExtentY(), R.Left,                R.Top,                  R.Right,
                  R.Bottom,               View->VisibleDestWidth(), View->VisibleDestHeight()};
    for (Integer C = 0; C < 240; C += 7) P.Mapping.push_back(View->ScreenToBitmapX(C));
    for (Integer C = 0; C < 200; C += 7) P.Mapping.push_back(View->ScreenToBitmapY(C));
    for (Integer B = 0; B < 200; B += 5) P.Mapping.push_back(View->BitmapToScreenX(B));
    for (Integer I = 0; I < View->LayerCount(); ++I) {
      TIELayer* L = View->LayerAt(I);
      const TIELayerMapping& M = L->DrawnMapping;
      P.Layers.insert(P.Layers.end(), {L->PosX, L->PosY, L->WidthOverride, L->HeightOverride, L->ClientRect.Left,
                                       L->ClientRect.Top, L->ClientRect.Right, L->ClientRect.Bottom, M.DestX, M.DestY,
                                       M.DestWidth, M.DestHeight, M.SourceX, M.SourceY, M.SourceWidth, M.SourceHeight});
      for (const TPoint& K : L->RotatedCorners) P.Layers.insert(P.Layers.end(), {K.X, K.Y});
    }
    return P;
  };
  const TPlaces Before = Places();
  ASSERT_EQ(Before.Geometry[0], 250);
  std::vector<double> ZoomWhileDrawing;
  View->OnBeforeDrawObject = [&](TObject*, Integer, TBitmap*, TRect, bool, bool&) {
    ZoomWhileDrawing.push_back(View->ZoomX());
  };
  TIEBitmap Zoomed;
  View->DrawLayersTo(&Zoomed);
  View->OnBeforeDrawObject = nullptr;
  EXPECT_EQ(ietest::MaxDifference(AtFull, Zoomed), 0);
  EXPECT_EQ(ZoomWhileDrawing, std::vector<double>(2, 250.0));
  const TPlaces After = Places();
  EXPECT_EQ(After.Geometry, Before.Geometry);
  EXPECT_EQ(After.Mapping, Before.Mapping);
  EXPECT_EQ(After.Layers, Before.Layers);
}
