/*
 * Draws lines and shapes either through an anti-aliasing graphics object or through the framework
 * canvas. The pen and brush wrappers hold their own copy of the settings, pass on those the
 * framework objects can take, and keep an optional handle for the graphics object. Each shape
 * method uses the graphics object only if it exists together with the handles the shape needs, and
 * otherwise falls back to the framework canvas. A changed setting therefore has to reach both
 * sides, or the two ways of drawing would differ.
 */
#include "imaging/core/ie_canvas.h"

#include <numbers>

#include "imaging/core/ie_colors.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_helpers.h"
#include "platform/rtl/numerics.h"

// ------------------------------------------------------------------------------------- pen

TIEPen::TIEPen(TPen* Pen)
    : FPen(Pen), FColor(Pen->Color()), FWidth(static_cast<float>(Pen->Width())), FStyle(Pen->Style()), FMode(Pen->Mode()) {
  // The setters below update the handle only if it exists, so without the service they change just
  // the stored values and the framework pen.
  if (IEGDIPEnabled()) RecreatePen();
}

// A clear pen is drawn with an alpha of 0, while FTransparency keeps its value for the next
// visible style.
DWORD TIEPen::GetARGB() const { return IEColorToARGB(FColor, FStyle == psClear ? 0 : static_cast<Byte>(FTransparency)); }

void TIEPen::RecreatePen() {
  FHandle = TAAPen{GetARGB(), FWidth, 0, FLineJoin, FRoundCaps};
  // The handle is built without a dash pattern; SetStyle adds the one that belongs to FStyle.
  SetStyle(FStyle);
}

void TIEPen::SetColor(TColor Value) {
  FColor = Value;
  if (FHandle) FHandle->ARGB = GetARGB();
  FPen->SetColor(Value);
}

void TIEPen::SetTransparency(Integer Value) {
  // The value stays within a byte, as GetARGB casts it to one. It is not passed on to the
  // framework pen.
  FTransparency = IEClamp255(Value);
  if (FHandle) FHandle->ARGB = GetARGB();
}

void TIEPen::SetWidth(float Value) {
  FWidth = Value;
  if (FHandle) FHandle->Width = Value;
  // The framework pen takes whole widths: 1.5 becomes 1 there, while the handle keeps the
  // fraction.
  FPen->SetWidth(SafeTrunc<Integer>(Value));
}

void TIEPen::SetStyle(TPenStyle Value) {
  FStyle = Value;
  if (FHandle) {
    FHandle->ARGB = GetARGB();
    // Clear and inside-frame pens get the solid pattern 0, the clear one being hidden by its
    // alpha; other styles pass their ordinal.
    FHandle->DashStyle = (Value == psClear || Value == psInsideFrame) ? 0 : static_cast<Integer>(Value);
  }
  FPen->SetStyle(Value);
}

void TIEPen::SetMode(TPenMode Value) {
  FMode = Value;
  FPen->SetMode(Value);
}

void TIEPen::SetLineJoin(Byte Value) {
  FLineJoin = Value;
  if (FHandle) FHandle->LineJoin = Value;
}

void TIEPen::SetRoundCaps(bool Value) {
  FRoundCaps = Value;
  if (FHandle) FHandle->RoundCaps = Value;
}

// ----------------------------------------------------------------------------------- brush

TIEBrush::TIEBrush(TBrush* Brush) : FBrush(Brush), FColor(Brush->Color()), FStyle(Brush->Style()) {
  if (IEGDIPEnabled()) RecreateBrush();
}

DWORD TIEBrush::GetARGB() const {
  return IEColorToARGB(FColor, FStyle == bsClear ? 0 : static_cast<Byte>(FTransparency));
}

void TIEBrush::RecreateBrush() {
  TAABrush b;
  b.ARGB = GetARGB();
  // Only the hatch styles need a second colour, the one between the lines.
  if (FStyle >= bsHorizontal && FStyle <= bsDiagCross) {
    b.Hatch = static_cast<Integer>(FStyle) - 2;
    b.BackARGB = IEColorToARGB(BackgroundColor, static_cast<Byte>(IEClamp255(BackgroundTransparency)));
  }
  FHandle = b;
}

void TIEBrush::SetColor(TColor Value) {
  FColor = Value;
  // The brush handle is rebuilt whole instead of patched, so a service enabled after construction
  // gets its handle here.
  if (IEGDIPEnabled()) RecreateBrush();
  FBrush->SetColor(Value);
}

void TIEBrush::SetTransparency(Integer Value) {
  FTransparency = IEClamp255(Value);
  if (IEGDIPEnabled()) RecreateBrush();
}

void TIEBrush::SetStyle(TBrushStyle Value) {
  FStyle = Value;
  if (IEGDIPEnabled()) RecreateBrush();
  FBrush->SetStyle(Value);
}

// ---------------------------------------------------------------------------------- canvas

TIECanvas::TIECanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus)
    : FCanvas(Canvas), FPen(std::make_unique<TIEPen>(Canvas->Pen())), FBrush(std::make_unique<TIEBrush>(Canvas->Brush())) {
  // Without this object all shapes go to the framework canvas, even if pen and brush have handles.
  if (UseGDIPlus && IEGDIPEnabled()) FGraphics = std::make_unique<TAAGraphics>(Canvas);
  // Has to follow the creation of FGraphics, since SetSmoothingMode does nothing without it.
  SetSmoothingMode(AntiAlias ? 5 : 2);
}

TIECanvas::~TIECanvas() = default;

void TIECanvas::SetSmoothingMode(Byte Mode) {
  // 5 asks for anti-aliasing, 2 for speed; the service knows the two alone.
  if (FGraphics) FGraphics->SetAntiAlias(((Mode & 127) - 1) == 4);
}

void TIECanvas::MoveTo(Integer X, Integer Y) {
  // The graphics object is given both ends of a line in each call, so the position for the next
  // LineTo is remembered here.
  FPenPos = TPoint{X, Y};
  if (!FGraphics) FCanvas->MoveTo(X, Y);
}

void TIECanvas::LineTo(Integer X, Integer Y) {
  if (FGraphics && FPen->Handle()) {
    FGraphics->DrawLine(*FPen->Handle(), FPenPos.X, FPenPos.Y, X, Y);
  } else {
    FCanvas->LineTo(X, Y);
  }
  FPenPos = TPoint{X, Y};
}

void TIECanvas::DrawLine(Integer X1, Integer Y1, Integer X2, Integer Y2) {
  if (FGraphics && FPen->Handle()) {
    FGraphics->DrawLine(*FPen->Handle(), X1, Y1, X2, Y2);
    return;
  }
  // The pen position is put back afterwards, so a DrawLine between MoveTo and LineTo does not
  // shift the line that follows.
  const TPoint saved = FCanvas->PenPos();
  const TPoint line[] = {{X1, Y1}, {X2, Y2}};
  FCanvas->Polyline(line, 2);
  FCanvas->SetPenPos(saved);
}

void TIECanvas::FillRect(const TRect& Rect) {
  if (!FGraphics || !FBrush->Handle()) {
    FCanvas->FillRect(Rect);
    return;
  }
  Integer x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  // Ordered first because a rectangle given from right to left would yield a negative size.
  IEOrderCorners(x1, y1, x2, y2);
  FGraphics->FillRectangle(*FBrush->Handle(), x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void TIECanvas::Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2) { RectangleRect(TRect{X1, Y1, X2, Y2}); }

void TIECanvas::RectangleRect(const TRect& Rect) {
  // Fill and outline go the same way: if either handle is missing, the framework canvas draws
  // both.
  if (!FGraphics || !FBrush->Handle() || !FPen->Handle()) {
    FCanvas->Rectangle(Rect);
    return;
  }
  Integer x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  IEOrderCorners(x1, y1, x2, y2);
  // The fill comes first so that the outline stays on top. Both get the same size, 9 for sides at
  // 10 and 20.
  FGraphics->FillRectangle(*FBrush->Handle(), x1, y1, x2 - x1 - 1, y2 - y1 - 1);
  FGraphics->DrawRectangle(*FPen->Handle(), x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void TIECanvas::Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2) { EllipseRect(TRect{X1, Y1, X2, Y2}); }

void TIECanvas::EllipseRect(const TRect& Rect) {
  if (!FGraphics || !FBrush->Handle() || !FPen->Handle()) {
    FCanvas->Ellipse(Rect);
    return;
  }
  Integer x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  if (FPen->Width() != 1.0f) {
    // Wide pens are kept inside the rectangle the caller gave, degenerate rectangles included.
    const Integer e = SafeRound<Integer>(FPen->Width() / 2.0);
    if (x1 > x2) x1 += e;
    // These steps build on each other. With a pen 6 wide e is 3, and sides at 10 and 12 are too
    // close: x2 becomes 13 here, then x1 becomes 7 below, giving a width of 5. Ordered sides more
    // than e + 1 apart pass unchanged.
    if (x2 >= x1 && e >= x2 - x1 - 1) x2 = x1 + e;
    if (x1 > x2 && e >= x1 - x2 - 1) x2 = x1 - e;
    if (y1 > y2) y1 += e;
    if (y2 >= y1 && e >= y2 - y1 - 1) y2 = y1 + e;
    if (y1 > y2 && e >= y1 - y2 - 1) y2 = y1 - e;
    if (x1 == x2 - e) x1 -= e;
    if (y1 == y2 - e) y1 -= e;
    if (x1 == x2) {
      x1 -= e + 1;
      y2 -= e + 1;
    }
    if (y1 == y2) {
      y1 -= e + 1;
      y2 -= e + 1;
    }
    if (x1 > x2) {
      x1 -= e;
      x2 -= e - 1;
    }
  }
  FGraphics->FillEllipse(*FBrush->Handle(), x1, y1, x2 - x1 - 1, y2 - y1 - 1);
  FGraphics->DrawEllipse(*FPen->Handle(), x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void TIECanvas::Polygon(const std::vector<TPoint>& Points) {
  if (!FGraphics || !FBrush->Handle() || !FPen->Handle()) {
    FCanvas->Polygon(Points);
    return;
  }
  FGraphics->DrawPolygon(*FPen->Handle(), Points);
  FGraphics->FillPolygon(*FBrush->Handle(), Points);
}

void TIECanvas::Polyline(const std::vector<TPoint>& Points) {
  if (!FGraphics || !FPen->Handle()) {
    FCanvas->Polyline(Points);
    return;
  }
  FGraphics->DrawLines(*FPen->Handle(), Points);
}

void TIECanvas::Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  if (!FGraphics || !FPen->Handle()) {
    FCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  const Integer cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  const double toDegrees = 180.0 / std::numbers::pi;
  // The arc is handed over from its end ray, through X4 and Y4, back to its start ray. A start ray
  // at 0 degrees and an end ray at 90 give start 90 and sweep 90, passed as -90 and 90.
  const double start = IESegmentAngle(cx, cy, X4, Y4) * toDegrees;
  // Counter-clockwise from the start ray to the end ray, as the framework canvas draws; both on
  // one ray make the whole ellipse. The angle at the centre between the two points would lose
  // both: it is nought for coincident points and undefined for opposite ones.
  double sweep = start - IESegmentAngle(cx, cy, X3, Y3) * toDegrees;
  // A start ray at 90 and an end ray at 0 give -90, which becomes 270, the long way round.
  if (sweep <= 0) sweep += 360;
  FGraphics->DrawArc(*FPen->Handle(), X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1, static_cast<float>(-start),
                     static_cast<float>(sweep));
}

void TIECanvas::RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  if (!FGraphics || !FBrush->Handle() || !FPen->Handle()) {
    FCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  IEOrderCorners(X1, Y1, X2, Y2);
  const Integer w = X2 - X1, h = Y2 - Y1;
  // A corner may not exceed the box, or opposite arcs would cross: a corner 50 wide in a box 30
  // wide becomes 30, and the arcs meet in the middle.
  X3 = IEMin(X3, w);
  Y3 = IEMin(Y3, h);
  TAAPath path;
  // The quarter arcs go round in one direction, top left, top right, bottom right, bottom left;
  // another order would break the outline.
  path.AddArc(X1, Y1, X3, Y3, 180, 90);
  path.AddArc(X1 + w - X3, Y1, X3, Y3, 270, 90);
  path.AddArc(X1 + w - X3, Y1 + h - Y3, X3, Y3, 0, 90);
  path.AddArc(X1, Y1 + h - Y3, X3, Y3, 90, 90);
  // Ends where the first arc began; dividing by 2.0f keeps the half of an odd Y3.
  path.AddLine(X1, Y1 + h - Y3, X1, Y1 + Y3 / 2.0f);
  FGraphics->FillPath(*FBrush->Handle(), path);
  FGraphics->DrawPath(*FPen->Handle(), path);
}
