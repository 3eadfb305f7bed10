// Zoom, scrolling and the mapping between client and bitmap coordinates, which the view's
// viewport (ie_viewport.h) holds. The rounding of every step is part of what the rest of the view
// relies on (selection, hit tests, rendering), so the arithmetic here follows one fixed order:
// Trunc toward zero, Round to even.
#include <algorithm>
#include <cmath>
#include <functional>

#include "imaging/core/ie_system_probes.h"
#include "imaging/view/ie_view.h"
#include "platform/gui/drag_dock.h"
#include "platform/rtl/flag_guard.h"
#include "platform/rtl/numerics.h"

namespace {

// View positions and extents are in zoomed pixels, selections and images in image pixels, and the
// zoom itself is a percentage. A zoom change passes through ZoomSteps, which holds painting back
// until the position, factors, visible area and tables have been renewed. ScrollTo, SetViewX and
// SetViewY meet in ScrollAxes, which clamps to the limits of GetMaxViewXY, repaints and moves the
// bars. Both paths end in ViewChange, which fires the event and keeps the navigator in step. The
// wheel, scroll bar and drag handlers only work out a new zoom or position and hand it to these
// paths.
Integer TruncI(double V) { return SafeTrunc<Integer>(V); }
Integer RoundI(double V) { return SafeRound<Integer>(V); }

// Must stay in ascending order: NextZoomIn takes the first larger entry and NextZoomOut the last
// smaller one.
constexpr double ZoomTable[] = {2, 5, 10, 25, 33, 50, 75, 100};

}  // namespace

void TZodivErView::RecomputeZoomFactors() { FViewport.RecomputeZoomFactors(); }

void TZodivErView::LoadDelayCounters(bool Filter) {
  // The filter is delayed only when the option is on, a filter is chosen and the caller asks for
  // it, which callers do when the zoom isn't 100. The outline counter is reset in either case.
  if (FDelayZoomFilter && FZoomFilter != rfNone && Filter) FFilterDelay = 4;
  FOutlineSkip = 2;
}

// Change is 0 after a scroll and 1 after a zoom. The user's handler runs before the navigator is
// synced.
void TZodivErView::ViewChange(Integer Change) {
  if (OnViewChange) OnViewChange(this, Change);
  if (FNavigator) SyncNavigator();
}

// ---------------------------------------------------------------------------------------------
// Zoom

void TZodivErView::ApplyZoom(double Value) {
  ApplyZoomX(Value);
  ApplyZoomY(Value);
}

void TZodivErView::ApplyZoomX(double Value) {
  const double F = Value / 100.0;
  const Integer H = static_cast<Integer>(static_cast<Cardinal>(DrawAreaWidth()) >> 1);
  // C is the centre of the draw area measured from the image's zoomed left edge. The next lines
  // turn it into an image pixel at the old zoom and find the position that centres that pixel at
  // the new one. With a draw width of 400, a view at 100 and zoom going from 100 to 200: H 200, C
  // 300, B 300, X 600 - 200 = 400.
  const Integer C = H + FViewport.ViewX - FViewport.OffsetX;
  const Integer B = RoundI(C * FViewport.Zoom100X);
  const Integer X = TruncI(B * F - H);
  Integer MaxX = 0, MaxY = 0;
  GetMaxViewXY(MaxX, MaxY);
  FViewport.ViewX = std::clamp(X, 0, std::max(MaxX, 0));
  FViewport.ZoomX = Value;
  // The factors derive from the zoom, so they must be renewed after it is set and before any
  // conversion uses them.
  RecomputeZoomFactors();
}

void TZodivErView::ApplyZoomY(double Value) {
  const double F = Value / 100.0;
  const Integer H = static_cast<Integer>(static_cast<Cardinal>(DrawAreaHeight()) >> 1);
  const Integer C = H + FViewport.ViewY - FViewport.OffsetY;
  const Integer B = RoundI(C * FViewport.Zoom100Y);
  // Works as in ApplyZoomX. With a draw height of 300, a view at 50 and zoom going from 100 to 50,
  // it gives 100 - 150 = -50, which the clamp turns into 0.
  const Integer Y = TruncI(B * F - H);
  Integer MaxX = 0, MaxY = 0;
  GetMaxViewXY(MaxX, MaxY);
  FViewport.ViewY = std::clamp(Y, 0, std::max(MaxY, 0));
  FViewport.ZoomY = Value;
  RecomputeZoomFactors();
}

// Apply sets the new zoom while painting is suspended. The visible area and coordinate tables are
// then rebuilt before Paint, which would otherwise draw the new zoom with the old mapping.
void TZodivErView::ZoomSteps(bool FilterDelay, const std::function<void()>& Apply) {
  LoadDelayCounters(FilterDelay);
  SuspendPaint();
  Apply();
  Update();
  Update();
  ComputeVisibleArea();
  BuildCoordinateTables();
  ResumePaintQuiet();
  Paint();
  ViewChange(1);
}

void TZodivErView::SetZoom(double Value) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values;
  // the second test refuses infinity. An unchanged zoom returns without a repaint or an event.
  if (!(Value > 0) || !std::isfinite(Value) || (Value == FViewport.ZoomX && Value == FViewport.ZoomY)) return;
  // The delay argument is worked out before Apply runs, so it reflects the zoom being left, not
  // the new one.
  ZoomSteps(FViewport.ZoomX != 100 || FViewport.ZoomY != 100, [&] { ApplyZoom(Value); });
}

void TZodivErView::SetZoomX(double Value) {
  if (!(Value > 0) || !std::isfinite(Value) || Value == FViewport.ZoomX) return;
  ZoomSteps(FViewport.ZoomX != 100, [&] { ApplyZoomX(Value); });
}

void TZodivErView::SetZoomY(double Value) {
  if (!(Value > 0) || !std::isfinite(Value) || Value == FViewport.ZoomY) return;
  ZoomSteps(FViewport.ZoomY != 100, [&] { ApplyZoomY(Value); });
}

void TZodivErView::ZoomAt(Integer X, Integer Y, bool Center, double Value) {
  SuspendPaint();
  // The image pixel under the point has to be read before SetZoom changes the mapping.
  const Integer BX = ScreenToBitmapX(X), BY = ScreenToBitmapY(Y);
  SetZoom(Value);
  // Read back from the viewport and not taken from Value, so that if SetZoom refuses the value the
  // scroll still fits the zoom in force.
  const double F = FViewport.ZoomX / 100.0;
  // Either the pixel goes to the middle of the draw area or it stays near the given point. For
  // pixel 100 at zoom 200 and X 50, the second form gives 200 - 50 + 2 = 152.
  if (Center)
    ScrollTo(TruncI(BX * F - DrawAreaWidth() / 2), TruncI(BY * F - DrawAreaHeight() / 2));
  else
    ScrollTo(TruncI(BX * F - X + F), TruncI(BY * F - Y + F));
  ResumePaint();
  ComputeVisibleArea();
  BuildCoordinateTables();
  ViewChange(1);
}

double TZodivErView::NextZoomIn(double Z) {
  // From 100 upward the steps are 100 wide, so 150 goes to 250. Below that the table decides: 30
  // goes to 33 and 75 to 100.
  if (Z >= 100) return Z + 100;
  for (double S : ZoomTable)
    if (S > Z) return S;
  return 100;
}

double TZodivErView::NextZoomOut(double Z) {
  // From 200 upward the zoom drops by 100, so 250 goes to 150. Below 200 the largest smaller entry
  // is taken, so 150 goes to 100 and 100 to 75. A zoom of 2 or less gives 2.
  if (Z >= 200) return Z - 100;
  double Result = 2;
  for (double S : ZoomTable)
    if (S < Z) Result = S;
  return Result;
}

void TZodivErView::GetFitMargins(bool ForUpdate, Integer& MarginX, Integer& MarginY) {
  // The cropped and shadow styles bring their own margin, whatever the border or ForUpdate says.
  switch (FBackgroundStyle) {
    case iebsCropped:
      MarginX = MarginY = WindowFrameWidth(wfClientEdge);
      return;
    case iebsCropShadow:
      MarginX = MarginY = 5;
      return;
    case iebsSoftShadow:
      MarginX = MarginY = 9;
      return;
    default:
      break;
  }
  // For an update the margin is measured: a control 410 wide with a draw area of 400 gives 5.
  // Otherwise it is derived from the border style.
  if (ForUpdate) {
    MarginX = (Width() - DrawAreaWidth()) / 2;
    MarginY = (Height() - DrawAreaHeight()) / 2;
  } else if (BorderStyle() == bsSingle) {
    MarginX = MarginY = WindowFrameWidth(Ctl3D() ? wfClientEdge : wfBorder);
  } else {
    MarginX = MarginY = 0;
  }
}

double TZodivErView::FitZoom() {
  // An image without size has nothing to fit; dividing by its zero size would give a zoom of
  // infinity that every later conversion would carry.
  if (FViewport.ImageWidth <= 0 || FViewport.ImageHeight <= 0) return 100;
  Integer MX = 0, MY = 0;
  GetFitMargins(false, MX, MY);
  // For a control 420 wide, a margin of 10 and an image 800 wide this gives 400 / 8 = 50 percent.
  // The smaller of the two ratios is returned, so the image fits in both directions.
  const double ZW = (Width() - 2.0 * MX) / (FViewport.ImageWidth / 100.0);
  const double ZH = (Height() - 2.0 * MY) / (FViewport.ImageHeight / 100.0);
  return std::min(ZW, ZH);
}

void TZodivErView::ZoomToFit() {
  if (FViewport.ImageWidth == 0 || FViewport.ImageHeight == 0) return;
  // FitZoom measures the whole control and not the draw area, so the bars are put away before the
  // fit.
  HideHorzScrollBar();
  HideVertScrollBar();
  SetZoom(FitZoom());
}

void TZodivErView::ZoomSelection(bool Uniform, bool FireEvent) {
  if (!FSelected) return;
  const Integer X1 = SelectionX1(), Y1 = SelectionY1();
  // Both end columns count, so a selection from 10 to 19 is 10 wide. Selections narrower or lower
  // than 2 pixels are ignored.
  const Integer W = SelectionX2() - X1 + 1, H = SelectionY2() - Y1 + 1;
  if (X1 < 0 || Y1 < 0 || W < 2 || H < 2) return;
  // The corners were copied above because the selection is gone after this.
  DeSelect();
  const double ZW = Width() / (W / 100.0), ZH = Height() / (H / 100.0);
  double Z = std::min(ZW, ZH);
  // The handler may change Z, which only the uniform zoom uses. The other branch fills the control
  // on each axis with its own ratio.
  if (FireEvent) DoZoomIn(Z);
  if (Uniform) {
    SetZoom(Z);
  } else {
    SetZoomX(ZW);
    SetZoomY(ZH);
  }
  // Centres the zoomed selection in the draw area. With X1 50, width 100, zoom 300 and a draw
  // width of 400: 150 - (400 - 300) / 2 = 100.
  ScrollTo(TruncI(X1 * FViewport.ZoomD100X) - (DrawAreaWidth() - TruncI(W * FViewport.ZoomD100X)) / 2,
           TruncI(Y1 * FViewport.ZoomD100Y) - (DrawAreaHeight() - TruncI(H * FViewport.ZoomD100Y)) / 2);
}

// ---------------------------------------------------------------------------------------------
// Extent, visible area and tables

void TZodivErView::ComputeImageExtent() {
  FViewport.ExtentX = RoundI(FViewport.ImageWidth * FViewport.ZoomD100X);
  FViewport.ExtentY = RoundI(FViewport.ImageHeight * FViewport.ZoomD100Y);
  // Reset first, so the image sits at the top left unless centring below moves it.
  FViewport.OffsetX = FViewport.OffsetY = 0;
  if (DesignMode()) {
    // At design time the control's full size is the limit and the image isn't centred.
    FViewport.VisibleExtentX = std::min(FViewport.ExtentX, Width());
    FViewport.VisibleExtentY = std::min(FViewport.ExtentY, Height());
    return;
  }
  const Integer DAW = DrawAreaWidth(), DAH = DrawAreaHeight();
  FViewport.VisibleExtentX = std::min(FViewport.ExtentX, DAW);
  FViewport.VisibleExtentY = std::min(FViewport.ExtentY, DAH);
  if (FCenter) {
    // Each axis is centred only when the image is smaller than the draw area there: 300 visible
    // pixels in 400 give an offset of 50.
    if (FViewport.VisibleExtentX < DAW) FViewport.OffsetX = (DAW - FViewport.VisibleExtentX) / 2;
    if (FViewport.VisibleExtentY < DAH) FViewport.OffsetY = (DAH - FViewport.VisibleExtentY) / 2;
  }
}

void TZodivErView::ComputeVisibleArea() { FViewport.ComputeVisibleArea(); }

void TZodivErView::BuildCoordinateTables() {
  // Tells the viewport whether there are pixels to map at all.
  FViewport.BuildCoordinateTables(FIEBitmap->GetWidth() > 0 && FIEBitmap->GetHeight() > 0);
}

Integer TZodivErView::MapScreenX(Integer Index) { return FViewport.MapScreenX(Index); }
Integer TZodivErView::MapScreenY(Integer Index) { return FViewport.MapScreenY(Index); }
Integer TZodivErView::ScreenToBitmapX(Integer X) { return FViewport.ScreenToBitmapX(X); }
Integer TZodivErView::ScreenToBitmapY(Integer Y) { return FViewport.ScreenToBitmapY(Y); }
Integer TZodivErView::BitmapToScreenX(Integer X) { return FViewport.BitmapToScreenX(X); }
Integer TZodivErView::BitmapToScreenY(Integer Y) { return FViewport.BitmapToScreenY(Y); }

// ---------------------------------------------------------------------------------------------
// Scrolling

void TZodivErView::GetMaxViewXY(Integer& MaxX, Integer& MaxY) {
  const Integer DAW = DrawAreaWidth(), DAH = DrawAreaHeight();
  Integer W = TruncI(FViewport.ImageWidth * FViewport.ZoomD100X),
          H = TruncI(FViewport.ImageHeight * FViewport.ZoomD100Y);
  const bool Equal = FViewport.ZoomX == FViewport.ZoomY;
  if (!Equal) {
    // Once the image is clearly larger than the draw area, by more than 10 pixels, one extra image
    // pixel is added to the scrolling range. An image 100 wide at zoom 1000 then counts as 1010
    // instead of 1000. With unequal zooms each axis decides for itself.
    if (W > DAW + 10) W = TruncI((FViewport.ImageWidth + 1) * FViewport.ZoomD100X);
    if (H > DAH + 10) H = TruncI((FViewport.ImageHeight + 1) * FViewport.ZoomD100Y);
  } else if (FScrollBars != ssNone && (W > DAW + 10 || H > DAH + 10)) {
    W = TruncI((FViewport.ImageWidth + 1) * FViewport.ZoomD100X);
    H = TruncI((FViewport.ImageHeight + 1) * FViewport.ZoomD100Y);
  }
  MaxX = MaxY = 0;
  if (W <= 0 || H <= 0) return;
  MaxX = W - DAW;
  MaxY = H - DAH;
  // A limit that still maps to image column 0 isn't worth scrolling to and counts as none.
  if (MaxX < 0 || ScreenToBitmapX(MaxX) == 0) MaxX = 0;
  if (MaxY < 0 || ScreenToBitmapY(MaxY) == 0) MaxY = 0;
  // The image is also compared with the whole control. With unequal zooms an axis that fits loses
  // its range alone; with equal zooms both must fit.
  if (!Equal) {
    if (W <= Width()) MaxX = 0;
    if (H <= Height()) MaxY = 0;
  } else if (W <= Width() && H <= Height()) {
    MaxX = MaxY = 0;
  }
}

bool TZodivErView::CanScroll() {
  Integer MaxX = 0, MaxY = 0;
  GetMaxViewXY(MaxX, MaxY);
  return MaxX > 0 || MaxY > 0;
}

void TZodivErView::ScrollTo(Integer X, Integer Y) { ScrollAxes(X, Y, true, true); }

void TZodivErView::SetViewX(Integer X) { ScrollAxes(X, FViewport.ViewY, true, false); }

void TZodivErView::SetViewY(Integer Y) { ScrollAxes(FViewport.ViewX, Y, false, true); }

void TZodivErView::ScrollAxes(Integer X, Integer Y, bool Horizontal, bool Vertical) {
  if (X == FViewport.ViewX && Y == FViewport.ViewY) return;
  Integer MaxX = 0, MaxY = 0;
  GetMaxViewXY(MaxX, MaxY);
  // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  X = std::clamp(X, 0, std::max(MaxX, 0));
  Y = std::clamp(Y, 0, std::max(MaxY, 0));
  // Checked again after the clamp, so pushing further at a limit causes no repaint and no event.
  if (X == FViewport.ViewX && Y == FViewport.ViewY) return;
  LoadDelayCounters(FViewport.ZoomX != 100 || FViewport.ZoomY != 100);
  FViewport.ViewX = X;
  FViewport.ViewY = Y;
  // Both flags must be set before Paint, so that it redraws for the new position.
  FBackBufferDirty = true;
  FFullRepaint = true;
  Paint();
  ViewChange(0);
  if (FSelected) DrawSelection(this, false);
  // Only the axes the caller names have their bar moved, and only if the scroll style includes it.
  // The bar works in its own units, hence the division by the scale.
  if (Horizontal && (FScrollBars == ssHorizontal || FScrollBars == ssBoth))
    IESetScrollPos(this, sbHorizontal, TruncI(FViewport.ViewX / FHScrollScale), true, FFlatScrollBars);
  if (Vertical && (FScrollBars == ssVertical || FScrollBars == ssBoth))
    IESetScrollPos(this, sbVertical, TruncI(FViewport.ViewY / FVScrollScale), true, FFlatScrollBars);
}

void TZodivErView::HideHorzScrollBar() {
  if (!FHScrollShown) return;
  IEShowScrollBar(this, sbHorizontal, false, FFlatScrollBars);
  FHScrollShown = false;
}

void TZodivErView::HideVertScrollBar() {
  if (!FVScrollShown) return;
  IEShowScrollBar(this, sbVertical, false, FFlatScrollBars);
  FVScrollShown = false;
}

void TZodivErView::UpdateScrollBars() {
  Integer MaxX = 0, MaxY = 0;
  GetMaxViewXY(MaxX, MaxY);
  auto One = [this](TScrollBarKind Kind, Integer Max, Integer DrawArea, Integer View, double& Scale, bool& Shown) {
    if (Max > 0) {
      Shown = true;
      // The bar's range is fixed at 0 to 65535, and Scale is the number of view pixels per bar
      // unit. With a draw area of 400 and a limit of 600, a page is 26214 units and the view at
      // 600 puts the position at 39321, so the two together reach 65535.
      Scale = (DrawArea + Max) / 65536.0;
      IESetScrollRange(this, Kind, 0, 65535, false, FFlatScrollBars);
      IESetScrollPage(this, Kind, TruncI(DrawArea / Scale), true, FFlatScrollBars);
      IESetScrollPos(this, Kind, TruncI(View / Scale), false, FFlatScrollBars);
      IEEnableScrollBar(this, Kind, true, FFlatScrollBars);
      IEShowScrollBar(this, Kind, true, FFlatScrollBars);
    } else if (KeepScrollBarsVisible) {
      Shown = true;
      IEEnableScrollBar(this, Kind, false, FFlatScrollBars);
      IEShowScrollBar(this, Kind, true, FFlatScrollBars);
    } else if (Shown) {
      IEShowScrollBar(this, Kind, false, FFlatScrollBars);
      Shown = false;
    }
  };
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
    One(sbHorizontal, MaxX, DrawAreaWidth(), FViewport.ViewX, FHScrollScale, FHScrollShown);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth)
    One(sbVertical, MaxY, DrawAreaHeight(), FViewport.ViewY, FVScrollScale, FVScrollShown);
}

void TZodivErView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  // Bars the new style drops must be hidden here, because UpdateScrollBars leaves a bar outside
  // the style untouched.
  if (Value != ssVertical && Value != ssBoth) HideVertScrollBar();
  if (Value != ssHorizontal && Value != ssBoth) HideHorzScrollBar();
  Update();
}

void TZodivErView::Scroll(TScrollBarKind Kind, TScrollCode Code, Integer Pos) {
  TIEView::Scroll(Kind, Code, Pos);
  ScrollMessage(Kind, Code, Pos);
}

void TZodivErView::ScrollMessage(TScrollBarKind Kind, TScrollCode Code, Integer Pos) {
  const bool Vertical = Kind == sbVertical;
  TIEScrollBarParams* P = Vertical ? FVScrollBarParams.get() : FHScrollBarParams.get();
  // The whole view pixels per image pixel, at least 1: zoom 250 gives 2, and zoom 50 gives 0,
  // raised to 1 so that a line step still moves.
  const Integer U = std::max(TruncI((Vertical ? FViewport.ZoomY : FViewport.ZoomX) / 100.0), 1);
  const Integer Current = Vertical ? FViewport.ViewY : FViewport.ViewX;
  // A step of -1 means the default: one image pixel for a line, the whole draw area for a page. A
  // LineStep of 3 at zoom 200 moves 6 pixels.
  const Integer Line = P->LineStep == -1 ? U : U * P->LineStep;
  const Integer Page =
      P->PageStep == -1 ? (Vertical ? DrawAreaHeight() : DrawAreaWidth()) : U * P->PageStep;
  Integer MaxX = 0, MaxY = 0;
  Integer NewPos = Current;
  switch (Code) {
    case scLineUp: NewPos = Current - Line; break;
    case scLineDown: NewPos = Current + Line; break;
    case scPageUp: NewPos = Current - Page; break;
    case scPageDown: NewPos = Current + Page; break;
    case scTrack:
      // Without tracking, the view waits for the final position and ignores the thumb while it is
      // dragged.
      if (!P->Tracking) return;
      [[fallthrough]];
    // Turns bar units back into view pixels, the reverse of UpdateScrollBars: with 400 drawn and a
    // limit of 600, position 32768 gives 500.
    case scPosition: NewPos = RoundI(Pos * (Vertical ? FVScrollScale : FHScrollScale)); break;
    case scTop: NewPos = 0; break;
    case scBottom:
      GetMaxViewXY(MaxX, MaxY);
      NewPos = Vertical ? MaxY : MaxX;
      break;
    default: break;
  }
  // Line and page steps may overshoot either end here; ScrollAxes clamps them.
  if (Vertical)
    SetViewY(NewPos);
  else
    SetViewX(NewPos);
}

bool TZodivErView::MouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  const bool Handled = TIEView::MouseWheel(Shift, WheelDelta, MousePos);
  const TPoint P = ScreenToClient(MousePos);
  const bool Ctrl = (Shift & ssCtrl) != 0;
  TIEMouseWheelParams* W = FMouseWheelParams.get();
  // A fitted view has its zoom set by its size, so the wheel is left to the base class, as it is
  // when no action is chosen.
  if (W->Action == TIEMouseWheelParams::waNone || FAutoFit) return Handled;
  // A positive delta moves toward the start when scrolling and lowers the zoom when zooming,
  // unless the direction is inverted.
  Integer Dir = WheelDelta > 0 ? -1 : 1;
  if (W->InvertDirection) Dir = -Dir;
  if (W->Action == TIEMouseWheelParams::waScroll) {
    Integer MaxX = 0, MaxY = 0;
    GetMaxViewXY(MaxX, MaxY);
    // Ctrl chooses the horizontal axis, and so does an image that can scroll only that way.
    const bool Horizontal = Ctrl || (MaxX > 0 && MaxY == 0);
    Integer Step;
    // An absolute Value counts image pixels. Otherwise it is a percentage of the draw area, never
    // less than 1 pixel, so the wheel can't stall.
    if (W->Variation == TIEMouseWheelParams::skAbsolute)
      Step = W->Value * std::max(TruncI((Horizontal ? FViewport.ZoomX : FViewport.ZoomY) / 100.0), 1);
    else
      Step = std::max(RoundI((Horizontal ? DrawAreaWidth() : DrawAreaHeight()) * W->Value / 100.0), 1);
    if (Horizontal)
      SetViewX(FViewport.ViewX + Dir * Step);
    else
      SetViewY(FViewport.ViewY + Dir * Step);
  } else if (W->Action == TIEMouseWheelParams::waZoom) {
    double NewZoom;
    // An absolute Value is added to the zoom as it stands; a relative one is a percentage of it,
    // so 10 at zoom 200 goes to 220 or 180.
    if (W->Variation == TIEMouseWheelParams::skAbsolute)
      NewZoom = FViewport.ZoomX + Dir * W->Value;
    else
      NewZoom = FViewport.ZoomX + Dir * std::max(RoundI(W->Value * FViewport.ZoomX / 100.0), 1);
    // The handlers get NewZoom by reference and may alter it before it is applied. A result of 0
    // or less is refused by SetZoom.
    if (NewZoom > FViewport.ZoomX)
      DoZoomIn(NewZoom);
    else if (NewZoom < FViewport.ZoomX)
      DoZoomOut(NewZoom);
    if (W->ZoomPosition == 0)
      SetZoom(NewZoom);
    else
      ZoomAt(P.X, P.Y, false, NewZoom);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Scrolling while a drag runs past the image

void TZodivErView::ShiftSelectionPoints(Integer DX, Integer DY) {
  // Takes the scroll made, not the new position: when the view moves right by DX, the image moves
  // left on screen, and the points follow it.
  FLastMouse.X -= DX;
  FLastMouse.Y -= DY;
  FLastClamped.X -= DX;
  FLastClamped.Y -= DY;
  FLastRaw.X -= DX;
  FLastRaw.Y -= DY;
}

bool TZodivErView::DragAutoScroll() {
  FlagGuard Quiet(FDragAutoScrolling);
  bool Any = false;
  // Each pass scrolls by at most the distance of the pointer from the image, so the loop ends
  // once the view reaches its limit (the position stops changing).
  for (Integer Guard = 0; Guard < 100000; ++Guard) {
    // The pointer is read again on each pass, so the scrolling follows it and ends once it is back
    // over the image.
    const TPoint P = ScreenToClient(GetCursorPos());
    Integer DX = 0, DY = 0;
    // The distance is taken from the nearest image edge: with offset 0 and 400 visible pixels, a
    // pointer at 410 gives 410 - 399 = 11.
    if (P.X < FViewport.OffsetX)
      DX = P.X - FViewport.OffsetX;
    else if (P.X > FViewport.OffsetX + FViewport.VisibleExtentX - 1)
      DX = P.X - (FViewport.OffsetX + FViewport.VisibleExtentX - 1);
    if (P.Y < FViewport.OffsetY)
      DY = P.Y - FViewport.OffsetY;
    else if (P.Y > FViewport.OffsetY + FViewport.VisibleExtentY - 1)
      DY = P.Y - (FViewport.OffsetY + FViewport.VisibleExtentY - 1);
    if (DX == 0 && DY == 0) break;
    const Integer OldX = FViewport.ViewX, OldY = FViewport.ViewY;
    ScrollTo(FViewport.ViewX + DX, FViewport.ViewY + DY);
    if (FViewport.ViewX == OldX && FViewport.ViewY == OldY) break;
    Any = true;
    // The image's shift on screen: a view going from 100 to 111 gives -11. Moving the press points
    // by it keeps them on the pixel where the drag began.
    const Integer SX = OldX - FViewport.ViewX, SY = OldY - FViewport.ViewY;
    FPressClamped.X += SX;
    FPressClamped.Y += SY;
    FPressImageArea.X += SX;
    FPressImageArea.Y += SY;
    // By the scroll made, not the one asked for: near a limit (or on an axis already at its
    // limit while the other still scrolls) the view moves less, and the last points must keep
    // naming the pixels they named before.
    ShiftSelectionPoints(-SX, -SY);
  }
  // True if at least one pass moved the view, even when a later pass stopped at the limit.
  return Any;
}
