// Drawing the vector objects: onto the view's back buffer in client coordinates (following zoom
// and scrolling) and into an image in bitmap coordinates. Shapes go through the anti-aliasing
// canvas, which also gives pen and brush their transparency; the text-bearing kinds, rulers and
// angles are drawn by ie_vect_text.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_system_probes.h"
#include "imaging/proc/ie_blur.h"
#include "imaging/view/ie_vect.h"
#include "platform/gui/colors.h"
#include "platform/gui/pixel_rows.h"
#include "platform/gui/timers.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Toward zero; NaN and values beyond int32 never reach the conversion.
Integer T(double V) { return SafeTrunc<Integer>(V); }

void Grow(TRect& R, Integer X, Integer Y) { IEAddPointToRect(R, X, Y); }

}  // namespace

Integer TZodivErVect::MapX(Integer Value, const TIEViewport* View, Integer Factor) {
  return (View ? View->BitmapToScreenX(Value) : Value) * Factor;
}

Integer TZodivErVect::MapY(Integer Value, const TIEViewport* View, Integer Factor) {
  return (View ? View->BitmapToScreenY(Value) : Value) * Factor;
}

Integer TZodivErVect::ZoomedPenWidth(const TIEVObjectRec& Obj, double ZX, double ZY) {
  if (!FZoomObjectsWidth) return Obj.PenWidth;
  return T(std::ceil(std::max(std::min(ZX, ZY) * Obj.PenWidth, 1.0)));
}

void TZodivErVect::PolylineScale(const TIEVObjectRec& o, double& SX, double& SY) {
  const Integer bw = o.PolyBaseRect.Right - o.PolyBaseRect.Left;
  const Integer bh = o.PolyBaseRect.Bottom - o.PolyBaseRect.Top;
  SX = bw != 0 ? double(o.X2 - o.X1) / bw : 1.0;
  SY = bh != 0 ? double(o.Y2 - o.Y1) / bh : 1.0;
}

void TZodivErVect::FitPolylineBox(Integer hobj) {
  TIEVObjectRec* o = GetObjectRec(hobj);
  if (!o || o->PolyPoints.empty()) return;
  double sx, sy;
  PolylineScale(*o, sx, sy);
  Integer x1 = 1000000, y1 = 1000000, x2 = -1000000, y2 = -1000000;
  Integer bx1 = 1000000, by1 = 1000000, bx2 = -1000000, by2 = -1000000;
  for (const TPoint& p : o->PolyPoints) {
    const Integer mx = SafeRound<Integer>((p.X - o->PolyBaseRect.Left) * sx) + o->X1;
    const Integer my = SafeRound<Integer>((p.Y - o->PolyBaseRect.Top) * sy) + o->Y1;
    x1 = std::min(x1, mx), y1 = std::min(y1, my), x2 = std::max(x2, mx), y2 = std::max(y2, my);
    bx1 = std::min(bx1, p.X), by1 = std::min(by1, p.Y), bx2 = std::max(bx2, p.X), by2 = std::max(by2, p.Y);
  }
  o->X1 = x1, o->Y1 = y1, o->X2 = x2, o->Y2 = y2;
  o->PolyBaseRect = TRect{bx1, by1, bx2, by2};
}

TRect TZodivErVect::GetObjectsExtent() {
  TRect R{0, 0, 0, 0};
  for (Integer h : FZOrder) {
    const TIEVObjectRec& o = FObjects[static_cast<size_t>(h)];
    R.Right = std::max(R.Right, std::max(o.X1, o.X2) + 1);
    R.Bottom = std::max(R.Bottom, std::max(o.Y1, o.Y2) + 1);
  }
  return R;
}

void TZodivErVect::SetObjAntialias(bool Value) {
  if (FObjAntialias == Value) return;
  FObjAntialias = Value;
  Update();
}

void TZodivErVect::SetZoomObjectsWidth(bool Value) {
  FZoomObjectsWidth = Value;
  Update();
}

void TZodivErVect::SetBitmapResampleFilter(TResampleFilter Value) {
  FBitmapResampleFilter = Value;
  Update();
}

void TZodivErVect::SetOutputDrawing(bool Value) {
  FOutputDrawing = Value;
  Update();
}

void TZodivErVect::DrawArrow(TIECanvas* C, Byte Shape, Integer tx, Integer ty, Integer ex, Integer ey, Integer aw,
                             Integer ah, TRect& Extent) {
  if (Shape != 1 && Shape != 2) return;
  double a;
  if (ex == tx)
    a = ty < ey ? -kPi / 2 : kPi / 2;
  else
    a = IEAngleBetweenSegments(tx, ty, ex, ey, tx, ey);
  const bool Falling = (tx < ex && ty < ey) || (ex < tx && ey < ty);
  const double q = Falling ? 2 * kPi - a + kPi / 2 : a + kPi / 2;
  const double r = ((tx > ex && ty != ey) || (tx < ex && ty == ey)) ? q - kPi / 2 : q + kPi / 2;
  const TPoint B{tx + T(std::cos(r) * ah), ty + T(std::sin(r) * ah)};
  const double h = aw / 2.0;
  const TPoint o1{T(std::cos(q) * h), T(std::sin(q) * h)};
  const TPoint o2{T(std::cos(q + kPi) * h), T(std::sin(q + kPi) * h)};
  std::vector<TPoint> P;
  if (Shape == 1)
    P = {{tx + o1.X, ty + o1.Y}, {tx + o2.X, ty + o2.Y}, B};
  else
    P = {{B.X + o1.X, B.Y + o1.Y}, {B.X + o2.X, B.Y + o2.Y}, {tx, ty}};
  C->Polygon(P);
  for (const TPoint& p : P) Grow(Extent, p.X, p.Y);
}

namespace {
// An opaque 24-bit picture without effects, stretched to the nearest pixel into a box wholly on a
// 32-bit Dest, goes straight into the rows, each pixel keeping its fourth byte: the pixels the
// image renderer gives through a 24-bit copy of the box. False when the picture needs more.
bool StretchPlainInto32(TIEBitmap* B, TBitmap* Dest, Integer X, Integer Y, Integer W, Integer H,
                        Integer Transparency, TResampleFilter Filter) {
  const Integer sw = B->GetWidth(), sh = B->GetHeight();
  if (B->GetPixelFormat() != ie24RGB || Transparency < 255 || B->UseChannelOffsets || B->Contrast != 0 ||
      (B->HasAlphaChannel() && !B->GetAlphaChannel()->Full) || (Filter != rfNone && (W != sw || H != sh)) ||
      X < 0 || Y < 0 || W <= 0 || H <= 0 || X + W > Dest->Width() || Y + H > Dest->Height())
    return false;
  // The renderer's tables: the source column and row under each destination pixel's left edge.
  // Columns holds byte offsets into a source row.
  const double zx = static_cast<double>(sw) / W, zy = static_cast<double>(sh) / H;
  std::vector<size_t> Columns(static_cast<size_t>(W));
  for (Integer c = 0; c < W; ++c) Columns[size_t(c)] = size_t(std::clamp(SafeTrunc<Integer>(c * zx), 0, sw - 1)) * 3;
  // Each source row is stretched once, into 24-bit pixels that every destination row showing it
  // then takes over its own.
  std::vector<Byte> Stretched(size_t(W) * 3);
  Integer StretchedRow = -1;
  // Rows are only read: a store that writes fetched rows back is told so, as the renderer does.
  struct TReading {
    TIEBitmap* B;
    TIEDataAccess Saved;
    ~TReading() { B->Access = Saved; }
  } Reading{B, B->Access};
  B->Access = iedRead;
  for (Integer r = 0; r < H; ++r) {
    const Integer sy = std::clamp(SafeTrunc<Integer>(r * zy), 0, sh - 1);
    if (sy != StretchedRow) {
      const Byte* From = static_cast<const Byte*>(B->GetScanline(sy));
      Byte* s = Stretched.data();
      for (const size_t c : Columns) s[0] = From[c], s[1] = From[c + 1], s[2] = From[c + 2], s += 3;
      StretchedRow = sy;
    }
    BgrRowOverRgb32(Stretched.data(), static_cast<uint32_t*>(Dest->ScanLine(Y + r)) + X, W);
  }
  return true;
}

// Stretches the whole image into the box on Dest. The image renderer writes 24-bit bitmaps, so
// a 32-bit target lends it the covered part through a 24-bit copy, unless the plain stretch
// above can draw it straight.
void RenderImage(TIEBitmap* B, TBitmap* Dest, Integer X, Integer Y, Integer W, Integer H, Integer Transparency,
                 TResampleFilter Filter) {
  if (Dest->PixelFormat() != pf32bit) {
    B->RenderToTBitmap(Dest, nullptr, nullptr, X, Y, W, H, 0, 0, B->GetWidth(), B->GetHeight(), B->HasAlphaChannel(),
                       false, Transparency, Filter, true, 0);
    return;
  }
  if (StretchPlainInto32(B, Dest, X, Y, W, H, Transparency, Filter)) return;
  const Integer cx1 = std::max(X, 0), cy1 = std::max(Y, 0);
  const Integer cx2 = std::min(X + W, Dest->Width()), cy2 = std::min(Y + H, Dest->Height());
  if (cx1 >= cx2 || cy1 >= cy2) return;
  TBitmap Part;
  Part.SetPixelFormat(pf24bit);
  Part.SetSize(cx2 - cx1, cy2 - cy1);
  for (Integer y = cy1; y < cy2; ++y)
    Rgb32RowToBgr(static_cast<const uint32_t*>(Dest->ScanLine(y)) + cx1, static_cast<Byte*>(Part.ScanLine(y - cy1)),
                  cx2 - cx1);
  B->RenderToTBitmap(&Part, nullptr, nullptr, X - cx1, Y - cy1, W, H, 0, 0, B->GetWidth(), B->GetHeight(),
                     B->HasAlphaChannel(), false, Transparency, Filter, true, 0);
  for (Integer y = cy1; y < cy2; ++y)
    BgrRowOverRgb32(static_cast<const Byte*>(Part.ScanLine(y - cy1)), static_cast<uint32_t*>(Dest->ScanLine(y)) + cx1,
                    cx2 - cx1);
}

// Paints a frame W pixels wide inside the box, clipped to the bitmap (24 or 32 bits a pixel).
void IEDrawBitmapBorder(TBitmap* Dest, Integer x1, Integer y1, Integer x2, Integer y2, Integer W, TColor Color) {
  const Integer bpp = Dest->PixelFormat() == pf32bit ? 4 : Dest->PixelFormat() == pf24bit ? 3 : 0;
  if (!bpp) return;
  const Byte r = Byte(Color & 0xFF), g = Byte((Color >> 8) & 0xFF), b = Byte((Color >> 16) & 0xFF);
  const Integer bw = Dest->Width(), bh = Dest->Height();
  auto Put = [&](Integer x, Integer y) {
    if (x < 0 || y < 0 || x >= bw || y >= bh) return;
    Byte* p = static_cast<Byte*>(Dest->ScanLine(y)) + size_t(x) * bpp;
    p[0] = b, p[1] = g, p[2] = r;
  };
  for (Integer i = 0; i < W; ++i) {
    for (Integer x = x1 + i; x <= x2 - i; ++x) Put(x, y1 + i), Put(x, y2 - i);
    for (Integer y = y1 + i; y <= y2 - i; ++y) Put(x1 + i, y), Put(x2 - i, y);
  }
}

// The pixels inside are ANDed with the colour: a highlighter pen over the picture.
void IEHighlightRect(TBitmap* Dest, Integer x1, Integer y1, Integer x2, Integer y2, TColor Color) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, Dest->Width() - 1), y2 = std::min(y2, Dest->Height() - 1);
  const Byte r = Byte(Color & 0xFF), g = Byte((Color >> 8) & 0xFF), b = Byte((Color >> 16) & 0xFF);
  if (Dest->PixelFormat() == pf8bit) {
    for (Integer y = y1; y <= y2; ++y) {
      Byte* row = static_cast<Byte*>(Dest->ScanLine(y));
      for (Integer x = x1; x <= x2; ++x) row[x] = r;
    }
    return;
  }
  Integer bpp = Dest->PixelFormat() == pf24bit ? 3 : Dest->PixelFormat() == pf32bit ? 4 : 0;
  if (!bpp) return;
  for (Integer y = y1; y <= y2; ++y) {
    Byte* row = static_cast<Byte*>(Dest->ScanLine(y));
    for (Integer x = x1; x <= x2; ++x) {
      Byte* p = row + size_t(x) * bpp;
      p[0] &= b, p[1] &= g, p[2] &= r;
    }
  }
}
}  // namespace

bool TZodivErVect::DrawObject(TIEVObjectRec& o, Integer Handle, bool DrawingAlpha, Integer Factor,
                              const TIEViewport* View, bool ClipToView, TBitmap* Dest) {
  Integer x1 = MapX(o.X1, View, Factor), y1 = MapY(o.Y1, View, Factor);
  Integer x2 = MapX(o.X2, View, Factor), y2 = MapY(o.Y2, View, Factor);
  const Integer x2n = MapX(o.X2 + 1, View, Factor), y2n = MapY(o.Y2 + 1, View, Factor);
  double ZX = View ? View->ZoomX / 100.0 : 1.0, ZY = View ? View->ZoomY / 100.0 : 1.0;
  if (Factor > 1) ZX *= Factor, ZY *= Factor;
  if (o.Highlight) o.PenWidth = 1;
  const Integer w = ZoomedPenWidth(o, ZX, ZY);
  if (o.Kind == ievkBitmap) {
    if (ZX != 1) x2 = x2n - 1;
    if (ZY != 1) y2 = y2n - 1;
  }
  o.DrawnBox = TRect{2000000000, 2000000000, -2000000000, -2000000000};
  o.DrawnPenWidth = w;
  if (!(o.Style & ievsVisible)) return false;
  if (ClipToView) {
    const TIEViewport& V = View ? *View : FViewport;
    const Integer ax = V.OffsetX * Factor, ay = V.OffsetY * Factor;
    if (!IERectsIntersect(x1, y1, x2, y2, ax, ay, ax + V.VisibleDestWidth * Factor, ay + V.VisibleDestHeight * Factor))
      return false;
  }
  const TRect DestRect{x1, y1, x2, y2};
  bool Handled = false;
  if (OnBeforeDrawObject) OnBeforeDrawObject(this, Handle, Dest, DestRect, DrawingAlpha, Handled);
  Grow(o.DrawnBox, x1, y1), Grow(o.DrawnBox, x2, y2);
  if (!Handled) {
    TIECanvas C(Dest->Canvas(), FObjAntialias && !FDrawingFast, !DrawingAlpha || FSmoothCoverage);
    TIEPen* P = C.Pen();
    P->SetStyle(static_cast<TPenStyle>(std::min<Byte>(o.PenStyle, psInsideFrame)));
    P->SetWidth(float(w));
    P->SetMode(pmCopy);
    P->SetColor(o.PenColor);
    P->SetTransparency(o.Transparency);
    C.Brush()->SetTransparency(o.Transparency);
    C.Brush()->SetColor(o.BrushColor);
    C.Brush()->SetStyle(static_cast<TBrushStyle>(std::min<Byte>(o.BrushStyle, bsDiagCross)));
    switch (o.Kind) {
      case ievkLine:
      case ievkLineLabel: {
        P->SetLineJoin(2);
        // Wider lines end in half circles, smoothed or not.
        P->SetRoundCaps(w > 1);
        C.DrawLine(x1, y1, x2, y2);
        P->SetRoundCaps(false);
        Grow(o.DrawnBox, x1, y1), Grow(o.DrawnBox, x2, y2);
        const Integer aw = T(o.ArrowWidth * ZX), ah = T(o.ArrowHeight * ZY);
        // Arrow heads are filled in the line's colour.
        C.Brush()->SetColor(o.PenColor);
        C.Brush()->SetStyle(bsSolid);
        P->SetWidth(1);
        DrawArrow(&C, o.ArrowBegin, x1, y1, x2, y2, aw, ah, o.DrawnBox);
        DrawArrow(&C, o.ArrowEnd, x2, y2, x1, y1, aw, ah, o.DrawnBox);
        if (o.Kind == ievkLineLabel) DrawLineLabel(&C, x1, y1, x2, y2, o, ZX, ZY, o.DrawnBox, View ? *View : FViewport);
        break;
      }
      case ievkBox:
        P->SetLineJoin(0);
        if (o.Highlight)
          IEHighlightRect(Dest, x1, y1, x2, y2, o.BrushColor);
        else
          C.Rectangle(x1, y1, x2 + 1, y2 + 1);
        break;
      case ievkEllipse: C.Ellipse(x1, y1, x2 + 1, y2 + 1); break;
      case ievkArc: {
        const double hw = (x2 - x1) / 2.0, hh = (y2 - y1) / 2.0;
        // Within one turn first: the sine of 2 pi is not quite nought, and truncating it would
        // move the end of a whole arc a pixel away from its start.
        const double a0 = std::fmod(o.ArcStartAngle, 2 * kPi), a1 = std::fmod(o.ArcEndAngle, 2 * kPi);
        const Integer sx = x1 + T(std::cos(a0) * hw + hw), sy = y1 + T(std::sin(a0) * hh + hh);
        const Integer ex = x1 + T(std::cos(a1) * hw + hw), ey = y1 + T(std::sin(a1) * hh + hh);
        C.Arc(x1, y1, x2 + 1, y2 + 1, sx, sy, ex, ey);
        break;
      }
      case ievkBitmap: {
        Integer bx1 = std::min(x1, x2), bx2 = std::max(x1, x2), by1 = std::min(y1, y2), by2 = std::max(y1, y2);
        TIEBitmap* B = GetSharedBitmap(o.BitmapIndex);
        if (!B || B->GetWidth() == 0 || B->GetHeight() == 0) {
          C.DrawLine(bx1, by1, bx2, by2);
          C.DrawLine(bx2, by1, bx1, by2);
          C.Brush()->SetStyle(bsClear);
          C.Rectangle(bx1, by1, bx2 + 1, by2 + 1);
        } else {
          RenderImage(B, Dest, bx1, by1, bx2 - bx1 + 1, by2 - by1 + 1, o.Transparency,
                      FDragging ? rfNone : FBitmapResampleFilter);
          if (o.BitmapBorder) IEDrawBitmapBorder(Dest, bx1, by1, bx2, by2, w, o.PenColor);
        }
        break;
      }
      case ievkText:
        P->SetLineJoin(0);
        DrawTextObject(&C, x1, y1, x2, y2, o, ZX, ZY, o.DrawnBox);
        break;
      case ievkMemo:
        P->SetLineJoin(0);
        if (o.MemoHasBitmap && !DrawingAlpha)
          if (TIEBitmap* B = GetSharedBitmap(o.BitmapIndex); B && B->GetWidth() > 0 && B->GetHeight() > 0)
            RenderImage(B, Dest, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1,
                        o.Transparency, FDragging ? rfNone : FBitmapResampleFilter);
        DrawMemoObject(&C, x1, y1, x2, y2, o, ZY, DrawingAlpha, o.DrawnBox);
        break;
      case ievkRuler: {
        P->SetLineJoin(0);
        double fx, fy;
        ComputeUnitScale(static_cast<TIEUnits>(std::min<Byte>(o.RulerUnit, ieuNANOMETERS)), fx, fy);
        const double L = std::hypot(std::abs(o.X2 - o.X1) * fx, std::abs(o.Y2 - o.Y1) * fy);
        DrawRuler(&C, x1, y1, x2, y2, L, static_cast<TIEUnits>(std::min<Byte>(o.RulerUnit, ieuNANOMETERS)),
                  o.PenColor, o.PenWidth, o.RulerType, 1 / ZX, 1 / ZY, o.DrawnBox, o.Font ? *o.Font : DefaultFont(12));
        break;
      }
      case ievkPolyline: {
        P->SetLineJoin(2);
        const TRect& b = o.PolyBaseRect;
        if ((b.Left == b.Right && b.Top == b.Bottom) || o.PolyPoints.empty()) break;
        double sx, sy;
        PolylineScale(o, sx, sy);
        o.DrawnPoints.resize(o.PolyPoints.size());
        for (size_t i = 0; i < o.PolyPoints.size(); ++i) {
          const TPoint& p = o.PolyPoints[i];
          o.DrawnPoints[i] = {MapX(SafeRound<Integer>((p.X - b.Left) * sx) + o.X1, View, Factor),
                              MapY(SafeRound<Integer>((p.Y - b.Top) * sy) + o.Y1, View, Factor)};
        }
        if (o.PolyClosed)
          C.Polygon(o.DrawnPoints);
        else
          C.Polyline(o.DrawnPoints);
        if (Factor != 1)
          for (TPoint& p : o.DrawnPoints) p.X /= Factor, p.Y /= Factor;
        Grow(o.DrawnBox, x1, y1), Grow(o.DrawnBox, x2, y2);
        break;
      }
      case ievkAngle: {
        P->SetLineJoin(0);
        TPoint Pts[3];
        for (Integer i = 0; i < 3; ++i)
          Pts[i] = o.AnglePoints[i].X == IEV_UNPLACED
                       ? o.AnglePoints[i]
                       : TPoint{MapX(o.AnglePoints[i].X, View, Factor), MapY(o.AnglePoints[i].Y, View, Factor)};
        DrawAngle(&C, Pts, o.PenColor, o.PenWidth, o.DrawnBox, 1 / ZX, 1 / ZY, o.Font ? *o.Font : DefaultFont(10));
        break;
      }
      case ievkPlugIn:
        if (o.PlugIn) o.PlugIn->Draw(Dest, x1, y1, x2, y2, DrawingAlpha, ZX, ZY);
        break;
      default: break;
    }
  }
  if (OnAfterDrawObject) {
    OnAfterDrawObject(this, Handle, Dest, DestRect, DrawingAlpha, Handled);
    Grow(o.DrawnBox, x1, y1), Grow(o.DrawnBox, x2, y2);
  }
  return true;
}

namespace {

// A 32-bit surface of at least W x H, kept between draws.
TBitmap* Surface(std::unique_ptr<TBitmap>& S, Integer W, Integer H) {
  if (!S) {
    S = std::make_unique<TBitmap>();
    S->SetPixelFormat(pf32bit);
  }
  if (S->Width() != W || S->Height() != H) {
    S->SetSize(W, H);
    for (Integer y = 0; y < H; ++y) std::fill_n(static_cast<uint32_t*>(S->ScanLine(y)), W, 0u);
  }
  return S.get();
}

void FillArea(TBitmap* S, const TRect& R, uint32_t V) {
  for (Integer y = R.Top; y < R.Bottom; ++y) std::fill_n(static_cast<uint32_t*>(S->ScanLine(y)) + R.Left, R.Width(), V);
}

TRect Clamped(TRect R, Integer W, Integer H) {
  if (R.Left > R.Right) std::swap(R.Left, R.Right);
  if (R.Top > R.Bottom) std::swap(R.Top, R.Bottom);
  return TRect{std::clamp(R.Left, 0, W), std::clamp(R.Top, 0, H), std::clamp(R.Right, 0, W), std::clamp(R.Bottom, 0, H)};
}

// A quick hash of a row of bytes, eight at a time.
size_t HashBytes(const Byte* P, Integer Count) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(Count);
  Integer i = 0;
  for (; i + 8 <= Count; i += 8) {
    uint64_t w;
    std::memcpy(&w, P + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  for (; i < Count; ++i) h = (h ^ P[i]) * 0x100000001B3ull;
  return size_t(h);
}

uint32_t Rgb32(TColor C) {
  const TColor c = ColorToRGB(C);
  return uint32_t(c & 0xFF) << 16 | (c & 0xFF00) | uint32_t((c >> 16) & 0xFF);
}

}  // namespace

// One object through the work surfaces: its colours drawn over the pen colour, its coverage drawn
// in the grey of its transparency, its shadow added, and the area it covered laid onto Target
// through that coverage (scaled down when drawn at twice the size).
void TZodivErVect::ComposeObject(TIEVObjectRec& o, Integer Handle, Integer Factor, const TIEViewport* View,
                                 bool FillWithPen, TBitmap* Target) {
  const Integer TW = Target->Width(), TH = Target->Height(), W = TW * Factor, H = TH * Factor;
  TBitmap* Color = Surface(FWorkColor, W, H);
  TBitmap* Alpha = Surface(FWorkAlpha, W, H);
  const Integer t = o.Transparency;
  auto Drawn = [&] {
    return Clamped(TRect{o.DrawnBox.Left - o.DrawnPenWidth, o.DrawnBox.Top - o.DrawnPenWidth,
                         o.DrawnBox.Right + o.DrawnPenWidth + 1, o.DrawnBox.Bottom + o.DrawnPenWidth + 1},
                   W, H);
  };
  TRect Box;
  if (o.Kind == ievkBitmap || (o.Kind == ievkBox && o.Highlight)) {
    // A picture or a highlighter covers its box. What lies under a highlighter is part of its
    // colours.
    const Integer x1 = MapX(o.X1, View, Factor), y1 = MapY(o.Y1, View, Factor);
    const Integer x2 = MapX(o.X2 + 1, View, Factor), y2 = MapY(o.Y2 + 1, View, Factor);
    const TRect Cover = Clamped(TRect{x1, y1, x2, y2}, W, H);
    if (o.Highlight)
      for (Integer y = Cover.Top; y < Cover.Bottom; ++y) {
        const auto* From = static_cast<const uint32_t*>(Target->ScanLine(y / Factor));
        auto* To = static_cast<uint32_t*>(Color->ScanLine(y));
        for (Integer x = Cover.Left; x < Cover.Right; ++x) To[x] = From[x / Factor];
      }
    if (!DrawObject(o, Handle, false, Factor, View, View != nullptr, Color)) return;
    Box = Drawn();
    FillArea(Alpha, Cover, uint32_t(t) * 0x010101u);
  } else {
    // The coverage first, drawn in grey with every colour standing for the object's
    // transparency: it also tells where the object draws, so only that part of the colour
    // surface is made ready for it.
    const TColor Grey = TColor(t | t << 8 | t << 16);
    const TColor Saved[4] = {o.PenColor, o.BrushColor, o.LabelBrushColor, o.MemoBorderColor};
    o.PenColor = o.BrushColor = o.LabelBrushColor = o.MemoBorderColor = Grey;
    const bool Shown = DrawObject(o, Handle, true, Factor, View, View != nullptr, Alpha);
    o.PenColor = Saved[0], o.BrushColor = Saved[1], o.LabelBrushColor = Saved[2], o.MemoBorderColor = Saved[3];
    if (!Shown) return;
    Box = Drawn();
    if (FillWithPen) FillArea(Color, Box, Rgb32(o.PenColor));
    DrawObject(o, Handle, false, Factor, View, View != nullptr, Color);
  }
  if (Box.Width() <= 0 || Box.Height() <= 0) return;

  // The area, with the room its shadow needs, in a small bitmap of its own.
  const TRect Area = Box;
  const TIEVSoftShadow& S = o.Shadow;
  const Integer Margin = S.Enabled ? IESoftShadowMargin(S.Radius * Factor, S.OffsetX * Factor, S.OffsetY * Factor) : 0;
  const TRect Out = Clamped(TRect{Area.Left - Margin, Area.Top - Margin, Area.Right + Margin, Area.Bottom + Margin}, W, H);
  TIEBitmap Piece;
  Piece.Location = ieMemory;
  Piece.Allocate(Out.Width(), Out.Height(), ie24RGB);
  TIEBitmap* Cover = Piece.GetAlphaChannel();
  for (Integer y = Out.Top; y < Out.Bottom; ++y) {
    const auto* c = static_cast<const uint32_t*>(Color->ScanLine(y)) + Out.Left;
    const auto* a = static_cast<const uint32_t*>(Alpha->ScanLine(y)) + Out.Left;
    auto* p = static_cast<TRGB*>(Piece.GetScanline(y - Out.Top));
    auto* m = static_cast<Byte*>(Cover->GetScanline(y - Out.Top));
    const Integer w = Out.Width();
    if (y < Area.Top || y >= Area.Bottom) {
      std::memset(m, 0, size_t(w));
      continue;
    }
    // Only what the object covers has colours that count.
    for (Integer x = 0; x < w; ++x) {
      const Integer ax = x + Out.Left;
      const Byte k = ax >= Area.Left && ax < Area.Right ? Byte(a[x]) : 0;
      m[x] = k;
      if (k) p[x] = TRGB{Byte(c[x]), Byte(c[x] >> 8), Byte(c[x] >> 16)};
    }
  }
  // The coverage surface is black again for the next object.
  FillArea(Alpha, Clamped(TRect{Area.Left - 2, Area.Top - 2, Area.Right + 2, Area.Bottom + 2}, W, H), 0);
  if (S.Enabled)
    IEAddSoftShadow(&Piece, S.Radius * Factor, S.OffsetX * Factor, S.OffsetY * Factor, S.Intensity, S.Color,
                    Area.Left - Out.Left, Area.Top - Out.Top, Area.Right - 1 - Out.Left, Area.Bottom - 1 - Out.Top);

  // Laid over Target: pixel for pixel, or each 2 x 2 block as one pixel.
  const Integer n = Factor * Factor;
  const Integer ox = Out.Left / Factor, oy = Out.Top / Factor;
  const Integer sx0 = Out.Left - ox * Factor, sy0 = Out.Top - oy * Factor;
  const Integer ow = (Out.Width() - sx0) / Factor, oh = (Out.Height() - sy0) / Factor;
  const auto Over = [](uint32_t Under, Integer R, Integer G, Integer B, Integer Cover) {
    const auto mix = [Cover](Integer Top, Integer Bottom) {
      const Integer v = Top * Cover + Bottom * (255 - Cover) + 128;
      return uint32_t((v + (v >> 8)) >> 8);
    };
    return mix(R, Integer((Under >> 16) & 0xFF)) << 16 | mix(G, Integer((Under >> 8) & 0xFF)) << 8 |
           mix(B, Integer(Under & 0xFF)) | (Under & 0xFF000000u);
  };
  for (Integer y = 0; y < oh; ++y) {
    auto* d = static_cast<uint32_t*>(Target->ScanLine(oy + y)) + ox;
    if (Factor == 1) {
      const auto* p = static_cast<const TRGB*>(Piece.GetScanline(y));
      const auto* m = static_cast<const Byte*>(Cover->GetScanline(y));
      for (Integer x = 0; x < ow; ++x) {
        const Integer k = m[x];
        if (k == 255)
          d[x] = uint32_t(p[x].r) << 16 | uint32_t(p[x].g) << 8 | p[x].b | (d[x] & 0xFF000000u);
        else if (k)
          d[x] = Over(d[x], p[x].r, p[x].g, p[x].b, k);
      }
      continue;
    }
    // Each block's colours weighted by their coverage, over its mean coverage.
    const TRGB* P[2];
    const Byte* M[2];
    for (Integer k = 0; k < 2; ++k) {
      P[k] = static_cast<const TRGB*>(Piece.GetScanline(sy0 + y * 2 + k)) + sx0;
      M[k] = static_cast<const Byte*>(Cover->GetScanline(sy0 + y * 2 + k)) + sx0;
    }
    for (Integer x = 0; x < ow; ++x) {
      Integer r = 0, g = 0, b = 0, a = 0;
      for (Integer k = 0; k < 2; ++k)
        for (Integer j = x * 2; j < x * 2 + 2; ++j) {
          const Integer c = M[k][j];
          r += P[k][j].r * c, g += P[k][j].g * c, b += P[k][j].b * c, a += c;
        }
      if (a == 0) continue;
      d[x] = Over(d[x], r / a, g / a, b / a, a / n);
    }
  }
}

void TZodivErVect::DrawShadowOf(TIEVObjectRec& o, Integer Handle, const TIEViewport* View, TBitmap* Target) {
  const Integer W = Target->Width(), H = Target->Height();
  TBitmap* Alpha = Surface(FWorkAlpha, W, H);
  const Integer t = o.Transparency;
  // The object's coverage, drawn opaque in the grey of its transparency (a picture covers its
  // whole box).
  const TColor Grey = TColor(t | t << 8 | t << 16);
  const TColor Saved[4] = {o.PenColor, o.BrushColor, o.LabelBrushColor, o.MemoBorderColor};
  o.PenColor = o.BrushColor = o.LabelBrushColor = o.MemoBorderColor = Grey;
  o.Transparency = 255;
  FSmoothCoverage = true;
  const bool Shown = DrawObject(o, Handle, true, 1, View, View != nullptr, Alpha);
  FSmoothCoverage = false;
  o.PenColor = Saved[0], o.BrushColor = Saved[1], o.LabelBrushColor = Saved[2], o.MemoBorderColor = Saved[3];
  o.Transparency = t;
  if (!Shown) return;
  if (o.Kind == ievkBitmap)
    FillArea(Alpha, Clamped(TRect{o.DrawnBox.Left, o.DrawnBox.Top, o.DrawnBox.Right + 1, o.DrawnBox.Bottom + 1}, W, H),
             uint32_t(t) * 0x010101u);
  const TRect Area = Clamped(TRect{o.DrawnBox.Left - o.DrawnPenWidth, o.DrawnBox.Top - o.DrawnPenWidth,
                                   o.DrawnBox.Right + o.DrawnPenWidth + 1, o.DrawnBox.Bottom + o.DrawnPenWidth + 1},
                             W, H);
  if (Area.Width() <= 0 || Area.Height() <= 0) return;
  const TIEVSoftShadow& S = o.Shadow;
  const Integer Margin = IESoftShadowMargin(S.Radius, S.OffsetX, S.OffsetY);
  const TRect Out = Clamped(TRect{Area.Left - Margin, Area.Top - Margin, Area.Right + Margin, Area.Bottom + Margin}, W, H);
  const Integer ow = Out.Width(), oh = Out.Height();
  FShadowShape.assign(size_t(ow) * size_t(oh), 0);
  auto ShapeRow = [&](Integer y) { return FShadowShape.data() + size_t(y) * size_t(ow); };
  for (Integer y = Area.Top; y < Area.Bottom; ++y) {
    auto* a = static_cast<uint32_t*>(Alpha->ScanLine(y));
    Rgb32RowBlueBytes(a + Area.Left, ShapeRow(y - Out.Top) + (Area.Left - Out.Left), Area.Width());
    // The coverage surface is black again for the next object.
    std::fill(a + std::max(Area.Left - 2, 0), a + std::min(Area.Right + 2, W), 0u);
  }
  // The blurred shape depends only on the coverage, its place in the area and the settings.
  const Integer ax = Area.Left - Out.Left, ay = Area.Top - Out.Top;
  size_t Key = std::hash<double>()(S.Radius) ^ (size_t(S.OffsetX) * 0x9E3779B1u) ^ (size_t(S.OffsetY) << 20) ^
               (size_t(ow) << 32) ^ (size_t(oh) << 44) ^ (size_t(ax) << 8) ^ (size_t(ay) << 26);
  for (Integer y = ay; y < ay + Area.Height(); ++y) Key = Key * 1099511628211ull ^ HashBytes(ShapeRow(y) + ax, Area.Width());
  TShadowKept& Kept = FShadowsKept[Handle];
  Kept.Used = true;
  if (!Kept.Shadow || Kept.Key != Key) {
    Kept.Shadow = std::make_unique<TIEBitmap>();
    Kept.Shadow->Location = ieMemory;
    Kept.Shadow->Allocate(ow, oh, ie8g);
    for (Integer y = 0; y < oh; ++y) std::memcpy(Kept.Shadow->GetScanline(y), ShapeRow(y), size_t(ow));
    IEShadowOfShape(Kept.Shadow.get(), S.Radius, S.OffsetX, S.OffsetY, ax, ay, Area.Right - 1 - Out.Left,
                    Area.Bottom - 1 - Out.Top);
    Kept.Spans.assign(size_t(oh), {0, 0});
    for (Integer y = 0; y < oh; ++y) {
      const auto* r = static_cast<const Byte*>(Kept.Shadow->GetScanline(y));
      Integer a = 0, b = ow;
      while (a < b && !r[a]) ++a;
      while (b > a && !r[b - 1]) --b;
      Kept.Spans[size_t(y)] = {a, b};
    }
    Kept.Key = Key;
  }
  // Only where there is shadow: a line's lies along it, not over its whole box.
  for (Integer y = 0; y < oh; ++y) {
    const auto [a, b] = Kept.Spans[size_t(y)];
    if (a < b)
      IEShadowOverRgb32(ShapeRow(y) + a, static_cast<const Byte*>(Kept.Shadow->GetScanline(y)) + a,
                        static_cast<DWORD*>(Target->ScanLine(y + Out.Top)) + Out.Left + a, b - a, S.Color, S.Intensity);
  }
}

void TZodivErVect::DrawObjects(const TIEViewport* View, Integer Handle, bool AntiAlias, TBitmap* Dest) {
  if (!Dest || FZOrder.empty()) return;
  const Integer W = Dest->Width(), H = Dest->Height();
  if (W <= 0 || H <= 0) return;
  // A 24-bit target is copied once onto the 32-bit surface and back once, instead of being
  // converted whole by every drawing call of every object.
  const bool Via32 = Dest->PixelFormat() == pf24bit;
  TBitmap* Target = Dest;
  if (Via32) {
    if (!FWork32) {
      FWork32 = std::make_unique<TBitmap>();
      FWork32->SetPixelFormat(pf32bit);
    }
    if (FWork32->Width() != W || FWork32->Height() != H) FWork32->SetSize(W, H);
    for (Integer y = 0; y < H; ++y)
      BgrRowToRgb32(static_cast<const Byte*>(Dest->ScanLine(y)), static_cast<uint32_t*>(FWork32->ScanLine(y)), W);
    Target = FWork32.get();
  }
  const bool Saved = FObjAntialias;
  FObjAntialias = AntiAlias;
  // Burnt into an image without the smoothing canvas, every object is drawn at twice the size and
  // scaled down; otherwise only what needs composing goes through the work surfaces, and nothing
  // does while a drag draws fast.
  const bool Supersampled = FOutputDrawing && !IEGDIPEnabled();
  const Integer Factor = Supersampled && AntiAlias ? 2 : 1;
  if (Factor > 1) FObjAntialias = false;
  for (size_t i = 0; i < FZOrder.size(); ++i) {
    const Integer h = FZOrder[i];
    if (Handle >= 0 && h != Handle) continue;
    TIEVObjectRec& o = FObjects[static_cast<size_t>(h)];
    const bool Composed = Supersampled || (!FDrawingFast && ((o.Kind == ievkBox && o.Highlight) ||
                                                            ((o.Kind == ievkText || o.Kind == ievkMemo) &&
                                                             o.Transparency < 255)));
    if (Composed) {
      ComposeObject(o, h, Factor, View, !Supersampled || AntiAlias, Target);
      continue;
    }
    if (o.Shadow.Enabled && !FDrawingFast) DrawShadowOf(o, h, View, Target);
    DrawObject(o, h, false, 1, View, View != nullptr, Target);
  }
  // What a full repaint no longer drew is not kept.
  if (Handle < 0) {
    for (auto i = FShadowsKept.begin(); i != FShadowsKept.end();) {
      if (std::exchange(i->second.Used, false)) ++i;
      else i = FShadowsKept.erase(i);
    }
  }
  FObjAntialias = Saved;
  if (Via32)
    for (Integer y = 0; y < H; ++y)
      Rgb32RowToBgr(static_cast<const uint32_t*>(FWork32->ScanLine(y)), static_cast<Byte*>(Dest->ScanLine(y)), W);
}

void TZodivErVect::DrawObjectsToBackBuffer(TBitmap* Dest) { DrawObjects(&FViewport, -1, FObjAntialias, Dest); }

void TZodivErVect::DrawPolylinePoints(TCanvas* Canvas) {
  if (FSelection.size() != 1) return;
  const TIEVObjectRec* o = GetObjectRec(FSelection.front());
  if (!o || o->Kind != ievkPolyline) return;
  Canvas->Brush()->SetColor(0x0000FF);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  Canvas->Pen()->SetWidth(1);
  for (const TPoint& p : o->DrawnPoints) Canvas->Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

void TZodivErVect::Paint() {
  if (FRedrawTimer && !FRedrawTimer->Enabled() && !FDrawingFast && IEIsLeftButtonDown()) {
    FDrawingFast = true;
    FRedrawTimer->SetEnabled(true);
  }
  TZodivErView::Paint();
  // The picture copied over the window covered the measurement hint, and what the hint saved
  // from under it is stale: while measuring, the hint is drawn again where it was.
  if (FHintSave) FHintSave->SetWidth(1);
  if (FOutlineSkip == 0) ShowMeasureHint(IEV_UNPLACED, IEV_UNPLACED);
}

void TZodivErVect::RedrawTimerTick(TObject*) {
  if (IEIsLeftButtonDown()) return;
  FRedrawTimer->SetEnabled(false);
  FDrawingFast = false;
  Update();
}

void TZodivErVect::RenderViewport(TIEBitmap* Dest, const TIEViewport& Viewport, TIERenderTables* RowCache,
                                  const TRect* ClipRect, bool DrawBackground, bool DrawGadgets) {
  TZodivErView::RenderViewport(Dest, Viewport, RowCache, ClipRect, DrawBackground, DrawGadgets);
  if (Dest && (!FZOrder.empty() || DrawBackground || DrawGadgets))
    DrawObjects(&Viewport, -1, FObjAntialias, Dest->GetVclBitmap());
  if (Dest && DrawGadgets && !FSelection.empty()) DrawSelectionGrips(Dest->GetVclBitmap()->Canvas());
  // The points of a polyline being edited lie over its grips.
  if (Dest && (FMouseInteractObj & mioEditPolyline)) DrawPolylinePoints(Dest->GetVclBitmap()->Canvas());
}

void TZodivErVect::DrawObjectsToImage(TIEBitmap* Image, bool Output, Integer Handle) {
  if (!Image || Image->GetWidth() == 0) return;
  // Burnt in, every object is drawn in full, whatever the mouse is doing.
  const bool SavedOutput = FOutputDrawing, SavedDrag = FDragging, SavedFast = FDrawingFast;
  if (Output) FOutputDrawing = true;
  FDragging = FDrawingFast = false;
  if (Image->Location == ieTBitmap && Image->GetPixelFormat() == ie24RGB) {
    DrawObjects(nullptr, Handle, Output, Image->GetVclBitmap());
  } else {
    TIEBitmap Work;
    Work.Allocate(Image->GetWidth(), Image->GetHeight(), ie24RGB);
    Work.CopyAndConvertFormat(Image);
    Work.SetLocation(ieTBitmap);
    DrawObjects(nullptr, Handle, Output, Work.GetVclBitmap());
    Work.SetLocation(ieFile);
    Work.ConvertPixelFormat(Image->GetPixelFormat());
    Image->AssignImage(&Work);
  }
  FOutputDrawing = SavedOutput;
  FDragging = SavedDrag;
  FDrawingFast = SavedFast;
}

void TZodivErVect::DrawObjectsToBitmap(bool Output) {
  DrawObjectsToImage(IEBitmap(), Output, -1);
  Update();
  ImageChange();
}
