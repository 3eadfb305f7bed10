// What the mouse does in the view: zooming by clicks, scrolling by drags, drawing, moving and
// resizing selections, moving, resizing and rotating layers, and the cursors that announce it.
#include <cmath>
#include <cstdlib>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/proc/ie_proc.h"
#include "imaging/view/ie_view.h"
#include "platform/gui/forms.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

namespace {

// The items for which a hovering mouse looks for selection grips and for a selection to move. With
// miSelectZoom alone MouseMove skips that test.
constexpr TIEMouseInteract SelectionItems = miSelect | miSelectPolygon | miSelectCircle | miSelectMagicWand | miSelectLasso;

// Holds the view's selection base at client coordinates while a handler runs.
class TClientBase {
 public:
  // FOld and Saved both receive the base as it was before the switch. The destructor restores from
  // FOld, so a change made to Saved while the handler runs does not alter what comes back.
  TClientBase(TIESelectionBase& Base, TIESelectionBase& Saved) : FBase(Base), FOld(Base) {
    Saved = Base;
    Base = iesbClientArea;
  }
  // Runs on early returns and exceptions too, so a throwing event handler cannot leave the view at
  // client coordinates.
  ~TClientBase() { FBase = FOld; }
  TClientBase(const TClientBase&) = delete;
  TClientBase& operator=(const TClientBase&) = delete;

 private:
  TIESelectionBase& FBase;
  TIESelectionBase FOld;
};

// Opposite grips share a cursor because they are dragged along the same line. Values outside the
// eight corners and sides, such as ieNone, give Otherwise.
TCursor GripCursor(TIEGrip Grip, TCursor Otherwise) {
  switch (Grip) {
    case ieTopLeft:
    case ieBottomRight: return crIEMoveDiag1;
    case ieTopRight:
    case ieBottomLeft: return crIEMoveDiag2;
    case ieLeftSide:
    case ieRightSide: return crIEMoveHorz;
    case ieTopSide:
    case ieBottomSide: return crIEMoveVert;
    default: return Otherwise;
  }
}

}  // namespace

// InClientRect counts Right and Bottom as inside, and this clamp allows one pixel more, so a drag
// can reach the outer edge of the last pixel. With Left 10 and Right 109, an X of 200 becomes 110.
// Without a current layer the point passes unchanged.
TPoint TZodivErView::ClampToCurrentLayer(Integer X, Integer Y) {
  TIELayer* l = CurrentLayer();
  if (!l) return TPoint{X, Y};
  const TRect& r = l->ClientRect;
  return TPoint{IEClamp(X, r.Left, r.Right + 1), IEClamp(Y, r.Top, r.Bottom + 1)};
}

// Reduces the requested set to items that can work together before storing it. FMouseInteract is
// assigned last because the rules compare the request with the old set to find what was newly
// switched on.
void TZodivErView::SetMouseInteract(TIEMouseInteract Value) {
  if (Value == FMouseInteract) return;
  // Any change of the set abandons a polygon still being clicked together, even when the new set
  // keeps miSelectPolygon.
  if (FPolygonInProgress && (FMouseInteract & miSelectPolygon)) {
    RemoveLastPolygonPoint();
    FSelectionMask->Clear();
    EndSelect();
    FPolygonInProgress = false;
    Invalidate();
  }
  // The first item newly switched on decides which others may stay with it.
  struct TRule { TIEMouseInteract Item, Kept; };
  // The order is a priority, since the first match ends the search. Going from miZoom to miZoom,
  // miSelect and miSelectPolygon together matches the miSelect row, which keeps miZoom and drops
  // the polygon item. No row keeps a layer item, so switching on an item listed here drops moving,
  // resizing and rotating of layers.
  static constexpr TRule rules[] = {
      {miScroll, miZoom | miMovingScroll},
      {miSelect, miZoom | miMovingScroll},
      {miSelectPolygon, miMovingScroll},
      {miSelectCircle, miZoom | miMovingScroll},
      {miSelectLasso, miZoom | miMovingScroll},
      {miSelectZoom, miZoom | miMovingScroll},
      {miZoom, miScroll | miSelect | miSelectCircle | miSelectZoom | miSelectLasso | miMovingScroll},
      {miSelectMagicWand, miMovingScroll},
  };
  bool ruled = false;
  for (const TRule& r : rules)
    if ((Value & r.Item) && !(FMouseInteract & r.Item)) {
      Value &= r.Item | r.Kept;
      ruled = true;
      break;
    }
  // Reached when no item of the table was newly switched on, so the layer items decide. Rotation
  // is tested first: a set holding all three layer items loses miResizeLayers.
  if (!ruled) {
    if (Value & miRotateLayers)
      Value &= miMoveLayers | miRotateLayers | miMovingScroll;
    else if (Value & miMoveLayers)
      Value &= static_cast<TIEMouseInteract>(~0xFFu);
    else if (Value & miResizeLayers)
      Value &= miMoveLayers | miResizeLayers | miMovingScroll;
  }
  // Tested on the reduced set. If a rule above has dropped miRotateLayers, the layers are not
  // cropped and the call below applies their rotations instead.
  if ((Value & miRotateLayers) && CropBeforeRotation) CropLayersToOpaque(-1);
  if (!(Value & miRotateLayers)) ApplyLayerRotations(-1);
  FMouseInteract = Value;
}

// Records the press and starts at most one kind of drag, the first in the chain whose item is
// switched on. The choice is kept in fields such as FMoveState, FGripDrag, FRectangleDrag and
// FMovingLayer, which MouseMove reads to continue the drag and MouseUp reads to finish it.
void TZodivErView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (TCustomForm* form = GetParentForm(); form && form->Visible() && CanFocus()) SetFocus();
  // Saved ahead of the early returns because MouseUp puts FSavedZoomFilter back for every button,
  // including presses that are ignored here.
  FSavedZoomFilter = FZoomFilter;
  // A right press during a left drag must not overwrite the press points and drag state that the
  // left drag still uses.
  if (Button == mbRight && (Shift & ssLeft)) return;
  FLayerMoved = false;
  if (Button != mbLeft && !(FMouseInteract & miZoom) &&
      !(Button == mbRight && (FSelectionOptions & iesoRightButtonSelectLayers)))
    return;
  // While the button is down the image is drawn without the zoom filter if FDelayZoomFilter asks
  // for it; MouseUp brings the filter back. Scrolling keeps the filter.
  if (!(FMouseInteract & miScroll) && FDelayZoomFilter) FZoomFilter = rfNone;
  TClientBase base(FSelectionBase, FSavedSelectionBase);
  FPressImageArea = TPoint{IEClamp(X, FViewport.OffsetX, FViewport.OffsetX + FViewport.VisibleExtentX),
                           IEClamp(Y, FViewport.OffsetY, FViewport.OffsetY + FViewport.VisibleExtentY)};
  // The raw point measures scroll distances, which may run outside the layer. The clamped one
  // serves the selections and the test for a click without movement.
  FPressRaw = TPoint{X, Y};
  FPressClamped = ClampToCurrentLayer(X, Y);
  FLastClamped = FLastMouse = FPressClamped;
  FLastRaw = FPressRaw;
  // Scroll drags are computed from the view position at the press, not step by step, so truncation
  // does not add up over a long drag.
  FViewXAtPress = FViewport.ViewX;
  FViewYAtPress = FViewport.ViewY;
  FCountAtPress = FPolygon->Count;
  const bool left = Button == mbLeft, alt = (Shift & ssAlt) || FForceAspect;
  const bool shiftAdds = (Shift & ssShift) && FShiftAdds;
  const TIEMouseInteract mi = FMouseInteract;
  TIELayer* layer = CurrentLayer();

  if (left && (mi & (miSelectPolygon | miSelectLasso))) {
    ApplyLayerRotations(-1);
    DoBeforeSelectionChange();
    // A negative state means the press did not catch the existing selection, so a new shape
    // begins; zero or more makes MouseMove drag the selection.
    FMoveState = MoveStateAtPoint(FPressClamped.X, FPressClamped.Y, Shift);
    if (FMoveState < 0) {
      TPoint p = FPressClamped;
      // Polygon points are stored in layer pixels, so the last one is converted to client
      // coordinates before the angle is snapped. A separator entry is no real point and cannot
      // serve as the start of the line.
      if (alt && FPolygon->Count > 0 && FPolygon->Points[FPolygon->Count - 1].X != TIEMask::PolygonSeparator) {
        const TPoint last = FPolygon->Points[FPolygon->Count - 1];
        IESnapLineAngle(layer->LayerToScreenX(last.X), layer->LayerToScreenY(last.Y), p.X, p.Y);
      }
      // Only the first press of a polygon decides what happens to the old selection: with Shift a
      // separator keeps it and starts another outline, otherwise it is dropped. Later presses just
      // add points.
      if (!FPolygonInProgress) {
        if (shiftAdds) {
          if (FPolygon->Count > 0) AddPolygonSeparator();
        } else {
          DeSelect();
        }
      }
      AddSelectionPoint(p.X, p.Y);
      FLastMouse = p;
      FPolygonInProgress = true;
      // Tells the two outlines apart: a lasso ends when the button is released, while a polygon
      // stays in progress between clicks.
      FLasso = (mi & miSelectLasso) != 0;
      DoSelectionChanging();
    }
    // The second press of a double click closes the polygon it has just added a point to.
    if ((Shift & ssDouble) && !FLasso) EndPolygonSelection(Shift);
  } else if (left && (mi & miSelect)) {
    ApplyLayerRotations(-1);
    DoBeforeSelectionChange();
    // Grips are tested before the inside of the selection, so a press that hits both resizes
    // instead of moving.
    FGripDrag = GripAtPoint(X, Y, Shift);
    if (FGripDrag == ieNone) FMoveState = MoveStateAtPoint(X, Y, Shift);
    if (FGripDrag == ieNone && FMoveState < 0) {
      FRectangleDrag = true;
      // Without a fixed aspect ratio the rectangle starts at the press; with one it waits for the
      // first move.
      if (FSelectionAspectRatio == 0) SelectRectangleDrag(X, Y, Shift);
      DoSelectionChanging();
    } else if (FGripDrag != ieNone) {
      FBoundsAtPress[0] = FPolygon->X1;
      FBoundsAtPress[1] = FPolygon->Y1;
      FBoundsAtPress[2] = FPolygon->X2;
      FBoundsAtPress[3] = FPolygon->Y2;
    }
  } else if (left && (mi & miSelectZoom)) {
    FRectangleDrag = true;
    DoSelectionChanging();
    // The zoom rectangle borrows the selection for the length of the drag. MouseUp pops the user's
    // own selection back once it has zoomed.
    PushSelection();
  } else if (left && (mi & miSelectCircle)) {
    ApplyLayerRotations(-1);
    DoBeforeSelectionChange();
    FMoveState = MoveStateAtPoint(FPressClamped.X, FPressClamped.Y, Shift);
    if (FMoveState < 0) {
      FEllipseDrag = true;
      ShowPolygon(false);
      if (FSelectionAspectRatio == 0) SelectEllipseDrag(FPressClamped.X, FPressClamped.Y, Shift);
      DoSelectionChanging();
    }
  } else if (left && (mi & miSelectMagicWand)) {
    ApplyLayerRotations(-1);
    DoBeforeSelectionChange();
    // The press only decides between moving the old selection and making a new one; the wand
    // itself runs in MouseUp.
    FMoveState = MoveStateAtPoint(FPressClamped.X, FPressClamped.Y, Shift);
  } else if ((left || (Button == mbRight && (FSelectionOptions & iesoRightButtonSelectLayers))) &&
             (mi & (miMoveLayers | miResizeLayers | miRotateLayers))) {
    // Cleared at each layer press so that the next drag takes its own undo step at its first
    // change.
    FLayerUndoSaved = false;
    FLayerResizeGrip = ieNone;
    if (mi & miResizeLayers) {
      const Integer grip = GripAt(X, Y);
      // GripAt can also report ieRotationCenter, which must not start a resize. The range test
      // relies on the eight resize grips lying next to each other in the enumeration, from
      // ieTopLeft to ieBottomSide.
      if (grip >= ieTopLeft && grip <= ieBottomSide) FLayerResizeGrip = static_cast<TIEGrip>(grip);
    }
    if (FLayerResizeGrip != ieNone) {
      ApplyLayerRotations(-1);
      // The layer and its box are read after the rotations have been applied, so the resize starts
      // from the box as it then stands.
      if ((layer = CurrentLayer())) {
        FLayerBoxAtPress = layer->ClientRect;
        for (Integer i = 0; i < 4; ++i) FLayerCornersAtPress[i] = layer->RotatedCorners[i];
      }
      FLayerResizing = true;
    } else if (mi & (miMoveLayers | miRotateLayers)) {
      // The rotation centre is tested first, since it may lie inside the layer. After that a press
      // outside the current layer rotates it, and a press inside falls through to picking and
      // moving.
      if ((mi & miRotateLayers) && GripAt(X, Y) == ieRotationCenter) {
        FRotationCenterLayer = FCurrentLayer;
      } else if ((mi & miRotateLayers) && layer && !IsPointInLayer(X, Y, FCurrentLayer)) {
        FRotatingLayer = FCurrentLayer;
        // Starting from the present angle lets a new drag continue the rotation instead of jumping
        // back to zero.
        FRotationAccumulator = layer->RotationAngle();
      } else {
        FMovingLayer = FindLayerAt(X, Y, true);
        if (FMovingLayer >= 0) {
          SetCurrentLayer(FMovingLayer);
          LayerNotify(FCurrentLayer, ielSelected);
          if (!LayerAt(FMovingLayer)->NoResize) SetTempCursor(crIEMove);
        }
      }
    }
  }
  // Scrolling sets no drag field: MouseMove scrolls whenever the mouse is captured and miScroll is
  // on.
  if (left && (mi & miScroll) && CanScroll()) SetTempCursor(crIEHand);
}

// Works in three stages: the drag in progress while the mouse is captured, the cursor for a
// hovering mouse, then the open polygon's rubber band and the scrolling that follows the pointer.
// The last positions are stored at the very end because the stages before measure their steps from
// them.
void TZodivErView::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  TClientBase base(FSelectionBase, FSavedSelectionBase);
  TPoint clamped = ClampToCurrentLayer(X, Y);
  const bool alt = (Shift & ssAlt) || FForceAspect, shiftAdds = (Shift & ssShift) && FShiftAdds;
  const TIEMouseInteract mi = FMouseInteract;
  TIELayer* layer = CurrentLayer();
  const bool captured = MouseCapture();
  const auto toLayerX = [&](Integer V) { return layer ? layer->ScreenToLayerX(V) : V; };
  const auto toLayerY = [&](Integer V) { return layer ? layer->ScreenToLayerY(V) : V; };
  // One undo step for a whole layer drag, taken before its first change.
  const auto saveLayerUndo = [&](TIEUndoSource Source) {
    if (!SaveLayerUndo || FLayerUndoSaved) return;
    FLayerUndoSaved = true;
    ProcComponent()->SaveUndo(Source);
  };

  if (captured) {
    if (mi & miScroll) {
      // The view moves against the mouse so that the image follows it: with the view at 100 and a
      // rate of 1, dragging 30 pixels to the right scrolls to 70.
      ScrollTo(FViewXAtPress - SafeTrunc<Integer>((X - FPressRaw.X) * ScrollDragRate),
               FViewYAtPress - SafeTrunc<Integer>((Y - FPressRaw.Y) * ScrollDragRate));
    } else if (FGripDrag != ieNone) {
      DragAutoScroll();
      // The returned grip replaces the one being dragged, so the next move continues with whatever
      // grip the resize ended on.
      FGripDrag = ResizeSelectionByGrip(FGripDrag, clamped.X, clamped.Y, alt || FSelectionAspectRatio > 0);
      DoSelectionChanging();
    } else if (FMoveState >= 0) {
      if (FSelectionOptions & iesoCanScroll) DragAutoScroll();
      // Both positions are converted before they are subtracted. Converting the screen distance of
      // each small step instead could lose movements shorter than one layer pixel.
      MoveSelectionCore(toLayerX(clamped.X) - toLayerX(FLastClamped.X), toLayerY(clamped.Y) - toLayerY(FLastClamped.Y),
                        (FSelectionOptions & iesoCutBorders) != 0);
      DoSelectionChanging();
    } else if (FRectangleDrag) {
      SelectRectangleDrag(clamped.X, clamped.Y, Shift);
    } else if (FPolygonInProgress) {
      DragAutoScroll();
      Paint();
      DrawRubberBand();
      // The upper limit is the width itself, not the width less one, so the outline can run along
      // the image's outer edge.
      AddPolygonPoint(IEClamp(toLayerX(clamped.X), 0, FIEBitmap->GetWidth()),
                      IEClamp(toLayerY(clamped.Y), 0, FIEBitmap->GetHeight()));
      DrawSelection(this, false);
      DoSelectionChanging();
    } else if (FEllipseDrag) {
      SelectEllipseDrag(clamped.X, clamped.Y, Shift);
    } else if (FMovingLayer >= 0 && FMovingLayer < LayerCount() && !LayerAt(FMovingLayer)->NoResize) {
      TIELayer* l = LayerAt(FMovingLayer);
      saveLayerUndo(ieuLayer);
      DragAutoScroll();
      // Subtracting converted positions lets small steps add up: at 200 % zoom, two moves of one
      // screen pixel shift the layer by one image pixel.
      l->PosX += ScreenToBitmapX(X) - ScreenToBitmapX(FLastRaw.X);
      l->PosY += ScreenToBitmapY(Y) - ScreenToBitmapY(FLastRaw.Y);
      if (l->PosX != 0 || l->PosY != 0) FLayerMoved = true;
      SetInteractionHint("X=" + IntToStr(l->PosX) + " Y=" + IntToStr(l->PosY), X, Y, "X=000 Y=000");
      FLayerToRefresh = FMovingLayer;
      Update();
      LayerNotify(FCurrentLayer, ielMoving);
    } else if (FRotationCenterLayer >= 0 && FRotationCenterLayer < LayerCount()) {
      TIELayer* l = LayerAt(FRotationCenterLayer);
      const Integer bw = l->Bitmap->GetWidth(), bh = l->Bitmap->GetHeight();
      // The centre is stored as a fraction of the image, so pixel 50 of 200 gives 0.25 and the
      // value still fits after the layer is resized. An empty image is skipped because it would
      // divide by zero.
      if (bw > 0 && bh > 0) {
        l->RotationCenterX = double(l->ScreenToLayerX(X)) / bw;
        l->RotationCenterY = double(l->ScreenToLayerY(Y)) / bh;
      }
      SetInteractionHint("X=" + IntToStr(SafeTrunc<Integer>(l->GetWidth() * l->RotationCenterX)) +
                             " Y=" + IntToStr(SafeTrunc<Integer>(l->GetHeight() * l->RotationCenterY)),
                         X, Y, "X=000 Y=000");
      FLayerToRefresh = FRotationCenterLayer;
      Update();
    } else if (FRotatingLayer >= 0 && FRotatingLayer < LayerCount() && !LayerAt(FRotatingLayer)->NoResize) {
      TIELayer* l = LayerAt(FRotatingLayer);
      saveLayerUndo(ieuFullLayer);
      // Four image pixels of movement turn the layer by one degree. The signs are flipped by the
      // mouse's side of the centre so that clockwise motion lowers the angle all the way round.
      // Above and to the right of the centre, 8 pixels right and 4 down give -2 and -1, together
      // -3 degrees.
      double a = (ScreenToBitmapX(X) - ScreenToBitmapX(FLastRaw.X)) / 4.0;
      double b = (ScreenToBitmapY(Y) - ScreenToBitmapY(FLastRaw.Y)) / 4.0;
      const Integer cx = l->LayerToScreenX(SafeRound<Integer>(l->Bitmap->GetWidth() * l->RotationCenterX));
      const Integer cy = l->LayerToScreenY(SafeRound<Integer>(l->Bitmap->GetHeight() * l->RotationCenterY));
      if (cx < X) b = -b;
      if (Y < cy) a = -a;
      // The accumulator keeps the unsnapped angle; snapping it as well would swallow small
      // movements. With Shift and a snap of 45, an accumulated 100 shows as 90 and -50 as -45,
      // since the division is cut toward zero.
      FRotationAccumulator += a + b;
      const double snap = RotationSnap > 0 ? RotationSnap : 45;
      l->SetRotationAngle((Shift & ssShift) ? std::trunc(FRotationAccumulator / snap) * snap : FRotationAccumulator);
      SetInteractionHint(FloatToStr(l->RotationAngle()) + "\xC2\xB0", X, Y, "0000\xC2\xB0");
      FLayerToRefresh = FRotatingLayer;
      Update();
      LayerNotify(FCurrentLayer, ielRotating);
    } else if (FLayerResizeGrip != ieNone && layer && !layer->NoResize) {
      saveLayerUndo(ieuLayer);
      DragAutoScroll();
      LayerResizeByGrip(X, Y, alt);
      SetInteractionHint(IntToStr(layer->GetWidth()) + " x " + IntToStr(layer->GetHeight()), X, Y, "0000 x 0000");
      FLayerToRefresh = FCurrentLayer;
      Update();
      LayerNotify(FCurrentLayer, ielResizing);
    }
  }

  // The cursor is left alone during a drag and while a polygon is open between clicks.
  if (!captured && !(FPolygonInProgress && !FLasso)) {
    if (mi & SelectionItems) {
      const TIEGrip g = GripAtPoint(X, Y, Shift);
      DoMouseInResizingGrip(g);
      if (g == ieNone) {
        if (MoveStateAtPoint(X, Y, Shift) == 0)
          SetTempCursor(crIEMove);
        else if (shiftAdds && FUserCursor == crIECross3)
          SetTempCursor(crIECross3Plus);
        else if (shiftAdds && FUserCursor == crIECross2)
          SetTempCursor(crIECross2Plus);
        else
          RestoreCursor();
      } else {
        SetTempCursor(GripCursor(g, FCursorInUse));
      }
    } else if (mi & miRotateLayers) {
      // Matches MouseDown: inside the layer a press does not rotate, so the rotation cursors
      // appear outside it.
      if (IsPointInLayer(X, Y, FCurrentLayer) || !layer) {
        RestoreCursor();
      } else {
        const Integer cx = layer->LayerToScreenX(SafeRound<Integer>(layer->Bitmap->GetWidth() * layer->RotationCenterX));
        const Integer cy = layer->LayerToScreenY(SafeRound<Integer>(layer->Bitmap->GetHeight() * layer->RotationCenterY));
        // The quadrant around the rotation centre picks the cursor. Exactly level with the centre
        // on either axis, no case applies and the cursor stays as it was.
        if (X < cx && Y < cy) SetTempCursor(crIERotate4);
        else if (X < cx && Y > cy) SetTempCursor(crIERotate1);
        else if (X > cx && Y < cy) SetTempCursor(crIERotate2);
        else if (X > cx && Y > cy) SetTempCursor(crIERotate3);
      }
    } else if (mi & (miResizeLayers | miMoveLayers)) {
      Integer grip = 0;
      if ((mi & miResizeLayers) && layer && !layer->NoResize) grip = GripAt(X, Y);
      if (grip >= ieTopLeft && grip <= ieBottomSide) {
        SetTempCursor(GripCursor(static_cast<TIEGrip>(grip), FCursorInUse));
      } else {
        // Searches with the same arguments as MouseDown, so the cursor announces the layer a press
        // would pick up.
        const Integer found = FindLayerAt(X, Y, true);
        if (found >= 0 && !LayerAt(found)->NoResize && (mi & miMoveLayers))
          SetTempCursor(crIEMove);
        else
          RestoreCursor();
      }
    }
  }

  TPoint mouse = clamped;
  if (FPolygonInProgress && !FLasso) {
    DrawRubberBand();
    // Applies the same snap as MouseDown, so the preview line ends where a click would place the
    // point.
    if (alt && layer && FPolygon->Count > 0 && FPolygon->Points[FPolygon->Count - 1].X != TIEMask::PolygonSeparator) {
      const TPoint last = FPolygon->Points[FPolygon->Count - 1];
      IESnapLineAngle(layer->LayerToScreenX(last.X), layer->LayerToScreenY(last.Y), mouse.X, mouse.Y);
    }
    FLastMouse = mouse;
    DrawRubberBand();
    DoSelectionChanging();
  }

  // A move message that reports an unchanged position does not start another scroll.
  if ((mi & miMovingScroll) && (X != FLastRaw.X || Y != FLastRaw.Y) && !captured) {
    Integer maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    const Integer dw = DrawAreaWidth(), dh = DrawAreaHeight();
    // Maps the pointer's place in the draw area to a place in the scroll range, slightly stretched
    // so that both ends are reached before the pointer is at the border. With a width of 1000 and
    // maxX 2000, X 0 aims at -42, X 500 at about 1008 and X 999 at 2055. An empty draw area would
    // divide by zero.
    if (dw > 0 && dh > 0)
      SmoothScrollTo(SafeTrunc<Integer>((IEMin(IEMax(X, 0), dw - 1) / double(dw) - 0.02) * 1.05 * maxX),
                     SafeTrunc<Integer>((IEMin(IEMax(Y, 0), dh - 1) / double(dh) - 0.02) * 1.05 * maxY));
  }

  if (layer && FSelectionMask->IsPointInside(toLayerX(clamped.X), toLayerY(clamped.Y))) DoMouseInSel();
  FLastMouse = mouse;
  FLastClamped = clamped;
  FLastRaw = TPoint{X, Y};
}

// Finishes what MouseDown began. The first matching branch completes the zoom, scroll or
// selection; after that a left release ends layer drags and clears the drag fields whichever
// branch ran.
void TZodivErView::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  FHintText.clear();
  bool finished = false;
  const TPoint clamped = ClampToCurrentLayer(X, Y);
  const bool left = Button == mbLeft, shiftAdds = (Shift & ssShift) && FShiftAdds;
  const TIEMouseInteract mi = FMouseInteract;
  const bool moved = clamped.X != FPressClamped.X || clamped.Y != FPressClamped.Y;
  {
    TClientBase base(FSelectionBase, FSavedSelectionBase);
    const auto endShape = [&] {
      // Clearing the mask first makes the new shape replace the old selection; with Shift the mask
      // keeps what it holds.
      if (!shiftAdds) FSelectionMask->Clear();
      EndSelect();
    };
    // Tested first, so with miZoom a click without movement zooms instead of deselecting. The raw
    // release point is compared with the clamped press point, so a click in place outside the
    // current layer does not zoom.
    if ((mi & miZoom) && X == FPressClamped.X && Y == FPressClamped.Y && !IsEmpty()) {
      if (left) {
        if (mi & miScroll) RestoreCursor();
        double z = NextZoomIn(FViewport.ZoomX);
        DoZoomIn(z);
        if (z != FViewport.ZoomX || z != FViewport.ZoomY) ZoomAt(X, Y, false, z);
      } else if (Button == mbRight) {
        double z = NextZoomOut(FViewport.ZoomX);
        DoZoomOut(z);
        if (z != FViewport.ZoomX || z != FViewport.ZoomY) ZoomAt(X, Y, false, z);
      }
      FPolygonInProgress = false;
    } else if (left && (mi & miScroll) && CanScroll()) {
      // Repeats the calculation of MouseMove with the release point, so the view ends at the right
      // place even if the last stretch brought no move message.
      ScrollTo(FViewXAtPress - SafeTrunc<Integer>((X - FPressRaw.X) * ScrollDragRate),
               FViewYAtPress - SafeTrunc<Integer>((Y - FPressRaw.Y) * ScrollDragRate));
      RestoreCursor();
    } else if (left && (mi & miSelectZoom)) {
      ZoomSelection(ZoomSelectionUniform, true);
      FRectangleDrag = false;
      // Must follow ZoomSelection, which needs the dragged rectangle still in place of the user's
      // selection.
      PopSelection(true, 1);
    } else if (left && (mi & miSelect)) {
      // A plain click beside the selection drops it; a click on a grip or inside the selection
      // keeps it.
      if (moved || FGripDrag != ieNone || FMoveState >= 0) {
        if (FRectangleDrag || FGripDrag != ieNone) endShape();
        FRectangleDrag = false;
        FGripDrag = ieNone;
        FMoveState = -1;
        finished = true;
        Update();
      } else {
        DeSelect();
        finished = true;
      }
    } else if (left && (mi & miSelectCircle)) {
      // With a fixed aspect ratio a press draws no ellipse yet, so a click without movement has
      // nothing to finish and deselects.
      if (!moved && FMoveState < 0 && FSelectionAspectRatio != 0) {
        DeSelect();
      } else {
        if (FEllipseDrag) endShape();
        FEllipseDrag = false;
        FMoveState = -1;
        finished = true;
        Update();
      }
    } else if (left && (mi & miSelectLasso)) {
      if (!moved && FMoveState < 0) {
        DeSelect();
      } else {
        if (FLasso) endShape();
        FLasso = false;
        FPolygonInProgress = false;
        FMoveState = -1;
        finished = true;
        Update();
      }
    } else if (left && (mi & miSelectPolygon)) {
      // Releasing the button ends a move of the selection but not an open polygon, which waits for
      // its next point.
      if (FMoveState >= 0) {
        FMoveState = -1;
        finished = true;
      }
      Update();
    } else if (left && (mi & miSelectMagicWand)) {
      if (FMoveState >= 0) {
        FMoveState = -1;
      } else {
        SetTempCursor(crHourGlass);
        SelectMagicWand(X, Y, shiftAdds);
        RestoreCursor();
      }
      finished = true;
      Update();
    }

    if (left) {
      if (FRectangleMove) {
        FSelectionMask->Clear();
        EndSelect();
        FRectangleMove = false;
      }
      if (FMovingLayer >= 0) {
        // Cleared before the handler is notified, so a mouse move processed inside the handler
        // does not go on dragging the layer. The rotating and resizing states below follow the
        // same order.
        FMovingLayer = -1;
        RestoreCursor();
        if (FLayerMoved) LayerNotify(FCurrentLayer, ielMoved);
        FLayerMoved = false;
        Invalidate();
      }
      if (FRotatingLayer >= 0) {
        FRotatingLayer = -1;
        if (moved) LayerNotify(FCurrentLayer, ielRotated);
        Invalidate();
      }
      FRotationCenterLayer = -1;
      if (FLayerResizeGrip != ieNone) {
        FLayerResizeGrip = ieNone;
        FLayerResizing = false;
        if (moved) LayerNotify(FCurrentLayer, ielResized);
        Update();
      }
      // Resets the drag fields for all branches, so nothing carries over into the next press.
      // FPolygonInProgress is not among them because a polygon spans several clicks.
      FMoveState = -1;
      FGripDrag = ieNone;
      FRectangleDrag = false;
      FEllipseDrag = false;
      FLasso = false;
      // Comes after the resets, so the handlers see no drag in progress, and still inside the
      // block that holds the base at client coordinates.
      if (finished) DoSelectionChange();
    }
  }
  FZoomFilter = FSavedZoomFilter;
}

// Works out the new size from the mouse and the edge opposite the grip, which stays put. FLastRaw
// must still hold the previous mouse position, so MouseMove updates it after this call.
void TZodivErView::LayerResizeByGrip(Integer X, Integer Y, bool Lock) {
  TIELayer* l = CurrentLayer();
  if (!l || !l->Bitmap) return;
  const Integer w0 = l->GetWidth(), h0 = l->GetHeight();
  const Integer bw = l->Bitmap->GetWidth(), bh = l->Bitmap->GetHeight();
  Integer f = ScreenToBitmapX(X), g = ScreenToBitmapY(Y);
  const Integer fl = ScreenToBitmapX(FLastRaw.X), gl = ScreenToBitmapY(FLastRaw.Y);
  const Integer x1 = FLayerBoxAtPress.Left, y1 = FLayerBoxAtPress.Top, x2 = FLayerBoxAtPress.Right,
                y2 = FLayerBoxAtPress.Bottom;
  TIEGrip grip = FLayerResizeGrip;
  if (Lock && bw > 0 && bh > 0) {
    // The height per unit of width of the layer's image, not of its present display size. One
    // coordinate of the mouse is then replaced to fit it: for an image of 200 by 100, the bottom
    // right grip 80 pixels right of the left edge is placed 40 below the top. Side grips turn into
    // corner grips because both sizes must change.
    const double q = double(bh) / bw;
    switch (grip) {
      case ieTopRight: g = ScreenToBitmapY(SafeTrunc<Integer>(q * (x2 - X)) + y1); break;
      case ieLeftSide: grip = ieBottomLeft; [[fallthrough]];
      case ieBottomLeft: g = ScreenToBitmapY(SafeTrunc<Integer>(q * (x1 - X)) + y2); break;
      case ieRightSide: grip = ieBottomRight; [[fallthrough]];
      case ieTopLeft:
      case ieBottomRight: g = ScreenToBitmapY(SafeTrunc<Integer>(q * (X - x1)) + y1); break;
      // On the top and bottom sides the vertical movement leads, so the horizontal coordinate is
      // derived from it by dividing by the ratio.
      case ieTopSide: grip = ieTopLeft; f = ScreenToBitmapX(SafeTrunc<Integer>((Y - y1) / q) + x1); break;
      case ieBottomSide: grip = ieBottomRight; f = ScreenToBitmapX(SafeTrunc<Integer>((Y - y1) / q) + x1); break;
      default: break;
    }
  }
  // A size below 1 stays 1 and then the position stays too.
  const auto setWidth = [&](Integer W) {
    l->WidthOverride = IEMax(W, 1);
    return W > 1;
  };
  const auto setHeight = [&](Integer H) {
    l->HeightOverride = IEMax(H, 1);
    return H > 1;
  };
  switch (grip) {
    case ieTopLeft: {
      // The right and bottom edges stay fixed: at PosX 10 and width 100, a mouse at 30 gives width
      // 80 and PosX 30, and the right edge remains at 110.
      const Integer w = l->PosX + w0 - f, h = l->PosY + h0 - g;
      if (setWidth(w)) l->PosX = f;
      if (setHeight(h)) l->PosY = g;
      break;
    }
    case ieTopRight: {
      setWidth(f - l->PosX);
      if (setHeight(l->PosY + h0 - g)) l->PosY = g;
      break;
    }
    case ieBottomRight:
      setWidth(f - ScreenToBitmapX(x1));
      setHeight(g - ScreenToBitmapY(y1));
      break;
    case ieBottomLeft:
      if (setWidth(l->PosX + w0 - f)) l->PosX = f;
      setHeight(g - ScreenToBitmapY(y1));
      break;
    case ieLeftSide:
      // Measured from the last mouse position, not from the edge, so it adds up step by step: from
      // 20 to 17 a width of 100 becomes 103 and PosX drops by 3.
      if (setWidth(w0 + fl - f)) l->PosX += f - fl;
      break;
    case ieRightSide: setWidth(f - ScreenToBitmapX(x1)); break;
    case ieTopSide:
      if (setHeight(l->PosY + h0 - g)) l->PosY = g;
      break;
    case ieBottomSide: setHeight(h0 + g - gl); break;
    default: break;
  }
}

// Shows the plus cursor as soon as Shift goes down, without waiting for the mouse to move.
void TZodivErView::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if ((Shift & ssShift) && FShiftAdds) {
    if (FCursorInUse == crIECross3) SetTempCursor(crIECross3Plus);
    else if (FCursorInUse == crIECross2) SetTempCursor(crIECross2Plus);
  }
}

void TZodivErView::KeyUp(Word& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // Shift is tested as the state after the release, so letting go of another key while Shift is
  // held keeps the plus cursor.
  if (!(Shift & ssShift) && FShiftAdds) RestoreCursor();
}

void TZodivErView::KeyPress(char& Key) { TCustomControl::KeyPress(Key); }

// The polygon a double click ends is closed by the press that follows this call (it carries the
// double-click flag), so that the point that press adds is the one removed again.
void TZodivErView::DblClick() { TCustomControl::DblClick(); }
