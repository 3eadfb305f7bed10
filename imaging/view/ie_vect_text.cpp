// The kinds that carry text or a measurement: single-line texts (straight or along a curve),
// memos, the label of a labelled line, rulers and angles. Text goes through the plain canvas.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_language.h"
#include "imaging/core/ie_text.h"
#include "imaging/view/ie_text_control.h"
#include "imaging/view/ie_vect.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Toward zero; NaN and values beyond int32 never reach the conversion.
Integer T(double V) { return SafeTrunc<Integer>(V); }

void Grow(TRect& R, Integer X, Integer Y) { IEAddPointToRect(R, X, Y); }

// The font quality of each TextQuality: antialiased, ClearType, ClearType natural, default,
// draft, non-antialiased, proof. Values beyond the table (from a file) leave it to the platform.
TFontQuality QualityOf(Byte TextQuality) {
  constexpr TFontQuality Table[] = {fqAntialiased, fqClearType, fqClearTypeNatural, fqDefault,
                                    fqDraft,       fqNonAntialiased, fqProof};
  return TextQuality < std::size(Table) ? Table[TextQuality] : fqDefault;
}

// The object's font on the canvas at the zoomed height, drawn in the object's quality; H0
// replaces a height of 0.
void SelectObjectFont(TIECanvas* C, const TIEVObjectRec& o, double ZoomY, Integer H0) {
  const TIELogFont L = o.Font ? *o.Font : TIELogFont();
  Integer h = L.Height();
  h = h == 0 ? H0 : T(h * ZoomY);
  L.ToFont(C->GetFont(), h);
  C->GetFont()->SetQuality(QualityOf(o.TextQuality));
  C->GetFont()->SetColor(o.PenColor);
}

// The canvas font's quality as it was, given back when an object's text is done, so that what
// the canvas draws next is drawn as before.
struct TKeepQuality {
  TFont* F;
  TFontQuality Saved;
  explicit TKeepQuality(TIECanvas* C) : F(C->GetFont()), Saved(F->Quality()) {}
  ~TKeepQuality() { F->SetQuality(Saved); }
};

// Where a text starts inside its box (Width x Height) so that, turned by the font's escapement
// (Angle, radians), it sits as the alignment asks; Gap keeps it off a left or right frame.
TPoint TextOffsets(Integer Width, Integer Height, Integer TextW, Integer TextH, double Angle, Byte Align, Integer Gap) {
  const Integer yo = T(Height - std::cos(Angle) * TextH + std::sin(Angle) * TextW) / 2;
  Integer xo = 0;
  switch (Align) {
    case 0: xo = std::abs(T(std::sin(Angle) * TextH)) + Gap; break;
    case 1: xo = T(Width - std::cos(Angle) * TextW) - Gap; break;
    case 2:
    case 3: xo = T(Width - std::cos(Angle) * TextW - std::sin(Angle) * TextH) / 2; break;
    default: break;
  }
  return TPoint{xo, yo};
}

// A font's escapement (tenths of a degree) in radians.
double AngleOf(const TIEVObjectRec& o) { return (o.Font ? o.Font->Escapement() : 0) / 10.0 * kPi / 180.0; }

// Rulers and angles: a solid unzoomed pen, no fill, the font at its point size over the zoom.
void MeasurementTools(TIECanvas* C, TColor PenColor, Integer PenWidth, double InvZoomY, const TIELogFont& Font) {
  TCanvas* Cv = C->GetHandle();
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetWidth(float(PenWidth));
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(PenColor);
  C->Brush()->SetStyle(bsClear);
  Cv->Brush()->SetStyle(bsClear);
  Font.ToFont(Cv->Font(), 0);
  Cv->Font()->SetSize(std::max(3, T(std::abs(Font.Height()) / InvZoomY)));
  Cv->Font()->SetOrientation(0);
  Cv->Font()->SetColor(PenColor);
  Cv->Font()->SetQuality(fqDefault);
  // Measurements are written in the Greek character set where the system speaks Greek.
  Cv->Font()->SetCharset(IELanguageFromLocaleName(IESystemLocaleName()) == msGreek ? GREEK_CHARSET : DEFAULT_CHARSET);
}

AnsiString FloatText(TZodivErVect* V, double Value) {
  AnsiString S;
  IEFloatToStrF(Value, ffFixed, V->FloatPrecision(), V->FloatDigits(), S);
  return S;
}
}  // namespace

TIELogFont TZodivErVect::DefaultFont(Integer Height) const {
  TIELogFont L = FTemplate.Font ? *FTemplate.Font : TIELogFont();
  L.SetHeight(Height);
  L.SetFaceName("Arial");
  return L;
}

void TZodivErVect::DrawTextObject(TIECanvas* C, Integer x1, Integer y1, Integer x2, Integer y2, TIEVObjectRec& o,
                                  double ZoomX, double ZoomY, TRect& Extent) {
  if (!o.Text) return;
  const AnsiString& Text = *o.Text;
  if (o.CurvePoints.empty()) {
    // Under its edit box the object shows only its outline, one pixel outside the box, so the
    // text being typed is not seen twice.
    if (IsEditingText() && !FEditingMemo && &o == GetObjectRec(FEditedObject)) {
      C->Brush()->SetStyle(bsClear);
      C->Rectangle(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
      Grow(Extent, x1 - 1, y1 - 1), Grow(Extent, x2, y2);
      return;
    }
    const TKeepQuality Keep(C);
    SelectObjectFont(C, o, ZoomY, y2 - y1);
    const Integer tw = C->TextWidth(Text), th = C->TextHeight(Text);
    const Integer Gap = o.PenStyle == psClear ? 0 : SafeRound<Integer>(((o.PenWidth + 1) * ZoomX));
    const TPoint Off = TextOffsets(x2 - x1, y2 - y1, tw, th, AngleOf(o), o.TextAlign, Gap);
    C->Rectangle(x1, y1, x2 + 1, y2 + 1);
    C->GetHandle()->Brush()->SetStyle(bsClear);
    C->TextRect(TRect{x1, y1, x2, y2}, x1 + Off.X, y1 + Off.Y, Text);
    Grow(Extent, x1, y1), Grow(Extent, x2, y2);
    return;
  }
  if (Text.empty()) return;
  // Characters spread evenly along the curve, each turned along it unless a fixed rotation is
  // asked for.
  const TKeepQuality Keep(C);
  SelectObjectFont(C, o, ZoomY, y2 - y1);
  const double bw = std::abs(x2 - x1), bh = std::abs(y2 - y1);
  const auto& Pt = o.CurvePoints;
  double L = 0;
  for (size_t i = 1; i < Pt.size(); ++i)
    L += std::hypot(std::abs(Pt[i].X - Pt[i - 1].X) * bw, std::abs(Pt[i].Y - Pt[i - 1].Y) * bh);
  const Integer s = T(L / Text.size());
  if (s <= 0) return;
  double px = Pt[0].X * bw, py = Pt[0].Y * bh, a = 0;
  size_t ci = 0;
  TCanvas* Cv = C->GetHandle();
  Cv->Brush()->SetStyle(bsClear);
  const Integer SavedOrientation = Cv->Font()->Orientation();
  for (size_t i = 1; i < Pt.size() && ci < Text.size(); ++i) {
    const double qx = Pt[i].X * bw, qy = Pt[i].Y * bh;
    a += std::hypot(qx - px, qy - py);
    while (a >= s && ci < Text.size()) {
      if (a != 0) {
        const double nx = px + (qx - px) * s / a, ny = py + (qy - py) * s / a;
        Integer esc;
        if (o.CurveCharRotation == -10) {
          const double dx = nx - px, dy = ny - py;
          if (std::abs(dx) >= 0.01) {
            double ang = std::atan(-dy / dx);
            if (px > nx) ang += kPi;
            esc = T(ang * 180 / kPi * 10 + 0.5);
          } else {
            esc = dy > 0 ? 2700 : 900;
          }
        } else {
          esc = o.CurveCharRotation;
        }
        Cv->Font()->SetOrientation(esc);
        const Integer cx = T(px) + std::min(x1, x2), cy = T(py) + std::min(y1, y2);
        const AnsiString ch(1, Text[ci]);
        const Integer gw = Cv->TextWidth(ch), gh = Cv->TextHeight(ch);
        // The canvas draws from the top-left; centre the glyph on the baseline point.
        Cv->TextOut(cx - gw / 2, cy - gh * 3 / 4, ch);
        Grow(Extent, cx, cy), Grow(Extent, cx + gw, cy + gh), Grow(Extent, cx - gw, cy - gh);
        px = nx, py = ny;
      }
      ++ci;
      a -= s;
    }
    px = qx, py = qy;
  }
  Cv->Font()->SetOrientation(SavedOrientation);
}

void TZodivErVect::DrawMemoObject(TIECanvas* C, Integer x1, Integer y1, Integer x2, Integer y2, TIEVObjectRec& o,
                                  double ZoomY, bool DrawingAlpha, TRect& Extent) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Grow(Extent, x1, y1), Grow(Extent, x2, y2);
  // Laid out and painted by a text control of its own, as the editor shows it: the formats of
  // its characters, their alignment, the fixed height and the spacing, wrapped in the memo's own
  // pixels so the lines break at the same words at every zoom.
  const double Zoom = ZoomY > 0 && std::isfinite(ZoomY) ? ZoomY : 1.0;
  TIETextControl T(nullptr);
  T.SetVisible(false);
  ConfigureMemoControl(&T, o, Zoom);
  T.IgnoreColors = DrawingAlpha;
  // Drawn for its coverage, the control leaves the canvas's colours alone, so the glyphs take the
  // colour the canvas has now: that of the coverage, not whatever the last object drawn on this
  // surface left behind.
  if (DrawingAlpha) C->GetFont()->SetColor(o.PenColor), C->GetHandle()->Brush()->SetColor(o.BrushColor);
  // A memo's characters carry their own fonts, in the platform's quality.
  const TKeepQuality Keep(C);
  C->GetFont()->SetQuality(fqDefault);
  const bool HadFormats = o.MemoCharFormats.has_value();
  if (o.Text) T.TextBuffer = std::move(*o.Text);
  if (HadFormats) {
    T.CharFormatIndex = std::move(*o.MemoCharFormats);
    T.CharFormats = o.MemoFormats ? std::move(*o.MemoFormats) : std::vector<TIETextCharFormatRec>();
  }
  T.SetText();
  struct TGiveBack {
    TIETextControl& T;
    TIEVObjectRec& o;
    bool HadText, HadFormats;
    ~TGiveBack() {
      if (HadText) o.Text = std::move(T.TextBuffer);
      if (HadFormats) {
        o.MemoCharFormats = std::move(T.CharFormatIndex);
        o.MemoFormats = std::move(T.CharFormats);
      }
    }
  } GiveBack{T, o, o.Text.has_value(), HadFormats};
  T.LayoutAndDraw(C, x1, y1, SafeRound<Integer>((x2 - x1 + 1) / Zoom), SafeRound<Integer>((y2 - y1 + 1) / Zoom));
}

void TZodivErVect::DrawLineLabel(TIECanvas* C, Integer x1, Integer y1, Integer x2, Integer y2, TIEVObjectRec& o,
                                 double ZoomX, double ZoomY, TRect& Extent, const TIEViewport& Mapping) {
  (void)ZoomX;
  if (!o.Text) return;
  if (o.LabelPosition == 1) std::swap(x1, x2), std::swap(y1, y2);
  const TKeepQuality Keep(C);
  SelectObjectFont(C, o, ZoomY, -12);
  TCanvas* Cv = C->GetHandle();
  const AnsiString& Text = *o.Text;
  const Integer tw = C->TextWidth(Text), th = C->TextHeight(Text);
  const Integer l = x1 < x2 ? x1 - tw : x1, t = y1 < y2 ? y1 - th : y1, r = l + tw, b = t + th;
  C->Brush()->SetColor(o.LabelBrushColor);
  C->Brush()->SetStyle(static_cast<TBrushStyle>(std::min<Byte>(o.LabelBrushStyle, bsDiagCross)));
  C->Pen()->SetStyle(o.LabelShape != 0 ? psSolid : psClear);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(o.PenColor);
  switch (o.LabelShape) {
    case 2: C->RoundRect(l, t, r + 1, b + 1, 10, 10); break;
    case 3:
      C->Ellipse(l, t - th, r + 1, b + th + 1);
      Grow(Extent, l, t - th), Grow(Extent, r + 1, b + th + 1);
      break;
    default: C->Rectangle(l, t, r + 1, b + 1); break;
  }
  Cv->Brush()->SetStyle(bsClear);
  // The box is the text's unturned extent: a turned label is placed in it as a text object's
  // text is in its box.
  const TPoint Off = TextOffsets(r - l, b - t, tw, th, AngleOf(o), o.TextAlign, 0);
  C->TextRect(TRect{l, t, r, b}, l + Off.X, t + Off.Y, Text);
  Grow(Extent, l, t), Grow(Extent, r, b);
  o.LabelBox = TRect{Mapping.ScreenToBitmapX(l), Mapping.ScreenToBitmapY(t), Mapping.ScreenToBitmapX(r),
                     Mapping.ScreenToBitmapY(b)};
}

void TZodivErVect::DrawRuler(TIECanvas* C, Integer x1, Integer y1, Integer x2, Integer y2, double Length,
                             TIEUnits Unit, TColor PenColor, Integer PenWidth, Byte RulerType, double InvZoomX,
                             double InvZoomY, TRect& Extent, const TIELogFont& Font) {
  if (x1 == x2 && y1 == y2) return;
  TCanvas* Cv = C->GetHandle();
  MeasurementTools(C, PenColor, PenWidth, InvZoomY, Font);
  C->DrawLine(x1, y1, x2, y2);
  Grow(Extent, x1, y1), Grow(Extent, x2, y2);
  double a;
  if (x1 == x2)
    a = y1 < y2 ? -kPi / 2 : kPi / 2;
  else
    a = IEAngleBetweenSegments(x1, y1, x2, y2, x1, y2);
  const bool Falling = (x1 < x2 && y1 < y2) || (x2 < x1 && y2 < y1);
  const double r = Falling ? 2 * kPi - a + kPi / 2 : a + kPi / 2;
  double c = std::cos(r), s = std::sin(r);
  if (y1 == y2 && RulerType == 0) c = 0, s = -1;
  const double B = IEDistance(x1, y1, x2, y2);
  if (RulerType == 0) {
    const Integer L6 = T(6 / InvZoomY), L8 = T(8 / InvZoomY), L12 = T(12 / InvZoomY);
    double fx, fy;
    ComputeUnitScale(Unit, fx, fy);
    const double ux = fx * InvZoomX * 10, uy = fy * InvZoomY * 10;
    if (ux == 0 || uy == 0) return;
    double Prev = 0;
    // A guard against a unit so small that the walk would never reach the end in reasonable time.
    for (Integer i = 0; Prev < B && i < 1000000; ++i) {
      const double sx = i / ux, sy = i / uy;
      double dx, dy;
      if (x1 > x2)
        dx = sx * s, dy = -sy * c;
      else
        dx = -sx * s, dy = sy * c;
      Prev = T(std::sqrt(dx * dx + dy * dy));
      if (!IEPointInRectNormalized(x1 + T(dx), y1 + T(dy), x1, y1, x2, y2)) continue;
      const Integer Len = i % 10 == 0 ? L12 : i % 5 == 0 ? L8 : L6;
      const Integer H = x1 + T(c * Len + dx), I = y1 + T(s * Len + dy);
      const Integer H2 = x1 + T(-c * Len + dx), I2 = y1 + T(-s * Len + dy);
      C->DrawLine(H, I, H2, I2);
      Grow(Extent, H, I), Grow(Extent, H2, I2);
      if (i % 10 == 0) {
        const AnsiString N = IntToStr(i / 10);
        const Integer n = 2 * Cv->TextHeight(N) + 1, m = Cv->TextWidth(N) / 2;
        Integer tx, ty;
        if (Falling)
          tx = T(H + n * c - 2 * m * c + m * s), ty = T(I + n * s - m * c) + 20;
        else
          tx = T(H + n * c + m * s), ty = T(I + n * s + m * c) + 20;
        Cv->TextOut(tx, ty, N);
        Grow(Extent, tx - 15, ty - 15), Grow(Extent, tx + 15, ty + 15);
      }
    }
    return;
  }
  const Integer F = T(9 / InvZoomX), G = T(9 / InvZoomY);
  for (const TPoint& e : {TPoint{x1, y1}, TPoint{x2, y2}}) {
    const Integer ax = e.X + T(c * F), ay = e.Y + T(s * G), bx = e.X + T(-c * F), by = e.Y + T(-s * G);
    C->DrawLine(ax, ay, bx, by);
    Grow(Extent, ax, ay), Grow(Extent, bx, by);
  }
  const double sa = IESegmentAngle(x1, y1, x2, y2);
  double t = 2 * kPi - sa;
  if (t > kPi / 2 && t <= 3 * kPi / 2) t -= kPi;
  Cv->Font()->SetOrientation(T(-t * 180 / kPi * 10));
  AnsiString Text = FloatText(this, Length) + " " + IEUnitNames[std::min<Integer>(Unit, 7)];
  if (RulerType == 1) Text = " " + Text;
  if (RulerType == 3) Text = Text + " ";
  const Integer tw = Cv->TextWidth(Text), th = Cv->TextHeight(Text);
  const bool FromStart = sa < kPi / 2 - 1e-6 || sa > 3 * kPi / 2;
  Integer ax, ay;
  if (RulerType == 1) {
    ax = FromStart ? x1 : x2, ay = FromStart ? y1 : y2;
  } else if (RulerType == 3) {
    const Integer ox = T(std::cos(t) * (B - tw)), oy = T(std::sin(t) * (B - tw));
    ax = (FromStart ? x1 : x2) + ox, ay = (FromStart ? y1 : y2) + oy;
  } else if (FromStart) {
    ax = x1 + T(std::cos(t) * (B - tw) / 2), ay = y1 + T(std::sin(t) * (B - tw) / 2);
  } else {
    ax = x1 - T(std::cos(t) * (tw + B) / 2), ay = y1 - T(std::sin(t) * (tw + B) / 2);
  }
  Cv->TextOut(ax, ay, Text);
  const Integer fx = ax + T(std::cos(t) * tw - std::sin(t) * th), fy = ay + T(std::sin(t) * tw + std::cos(t) * th);
  for (const TPoint& p : {TPoint{ax, ay}, TPoint{fx, fy}})
    Grow(Extent, p.X, p.Y), Grow(Extent, p.X - 15, p.Y - 15), Grow(Extent, p.X + 15, p.Y + 15);
  Cv->Font()->SetOrientation(0);
}

void TZodivErVect::DrawAngle(TIECanvas* C, const TPoint P[3], TColor PenColor, Integer PenWidth, TRect& Extent,
                             double InvZoomX, double InvZoomY, const TIELogFont& Font) {
  (void)InvZoomX;
  if (P[0].X == IEV_UNPLACED) return;
  TCanvas* Cv = C->GetHandle();
  MeasurementTools(C, PenColor, PenWidth, InvZoomY, Font);
  std::vector<TPoint> Placed;
  for (Integer i = 0; i < 3 && P[i].X != IEV_UNPLACED; ++i) Placed.push_back(P[i]);
  if (Placed.size() >= 2) C->Polyline(Placed);
  for (const TPoint& p : Placed) Grow(Extent, p.X, p.Y);
  if (Placed.size() < 3) return;
  const double v = IEVertexAngle(P[0].X, P[0].Y, P[1].X, P[1].Y, P[2].X, P[2].Y) * 180 / kPi;
  const AnsiString Text = FloatText(this, v) + "\xC2\xB0";
  Cv->TextOut(P[1].X, P[1].Y, Text);
  Grow(Extent, P[1].X, P[1].Y);
  Grow(Extent, P[1].X + Cv->TextWidth(Text), P[1].Y + Cv->TextHeight(Text));
  const Integer r = std::min(T(IEDistance(P[1].X, P[1].Y, P[2].X, P[2].Y)) / 4,
                             T(IEDistance(P[1].X, P[1].Y, P[0].X, P[0].Y)) / 4);
  if (r > 0) {
    C->Arc(P[1].X - r, P[1].Y - r, P[1].X + r, P[1].Y + r, P[0].X, P[0].Y, P[2].X, P[2].Y);
    Grow(Extent, P[1].X - r, P[1].Y - r), Grow(Extent, P[1].X + r, P[1].Y + r);
  }
}
