// Editing vector objects with the mouse: creating every kind by dragging or clicking, selecting,
// moving and resizing by grips, the rubber band, polyline point editing and measuring.
#include <algorithm>
#include <cmath>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/proc/ie_proc.h"
#include "imaging/view/ie_vect.h"
#include "platform/rtl/numerics.h"

namespace {

// Turns mouse presses, moves and releases into new, selected, moved, resized or measured objects.
// MouseDown chooses the gesture and records it in FCreatingKind, FDragGrip or the polyline point
// and segment fields; MouseMove previews or applies it, and MouseUp completes it and clears that
// state. Polylines and angles can span several presses, so theirs outlives a release. FDown and
// FCurrent are client points, while the object records hold bitmap coordinates. Undo state is
// saved at the press and dropped at the release if FChangedInGesture is still false.
bool IsLineLike(Byte Kind) { return Kind == ievkLine || Kind == ievkRuler || Kind == ievkLineLabel; }

// Needed once a handle has been dragged past the opposite side: X1 = 50 and X2 = 20 become 20 and
// 50. Each axis is ordered by itself.
void OrderCorners(TIEVObjectRec& o) {
  if (o.X1 > o.X2) std::swap(o.X1, o.X2);
  if (o.Y1 > o.Y2) std::swap(o.Y1, o.Y2);
}

}  // namespace

void TZodivErVect::SetMouseInteractObj(TIEMouseInteractVt Value) {
  // Setting the same mode again must not interrupt a polyline or angle in progress, so the reset
  // happens only on a real change.
  if (Value == FMouseInteractObj) return;
  FMouseInteractObj = Value;
  ResetInteraction();
}

void TZodivErVect::ResetInteraction() {
  FHoverObject = -1;
  FCreatingKind = ievkNone;
  FMeasuring = false;
  // Only the handles are forgotten here; the unfinished polyline or angle is not removed from the
  // objects by these lines.
  FPolylineHandle = -1;
  FAngleHandle = -1;
  FDragGrip = 0;
  // Read before EndTextEdit, because afterwards the answer would no longer tell whether an editor
  // had been open.
  const bool Editing = IsEditingText();
  EndTextEdit();
  FEditedObject = -1;
  if (Editing) Update();
}

// ---------- event slots ----------

void TZodivErVect::ObjectMoveResize(Integer hobj, Integer Grip, Integer& OffsetX, Integer& OffsetY) {
  // The offsets are references, and MouseMove applies whatever values they hold after this call.
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, Grip & 0x7F, OffsetX, OffsetY);
}
void TZodivErVect::ObjectClick(Integer hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}
void TZodivErVect::ObjectDblClick(Integer hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}
void TZodivErVect::ObjectOver(Integer hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}
void TZodivErVect::NewObject(Integer hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}
void TZodivErVect::UserSelectObject(Integer hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}
void TZodivErVect::UserDeselectObject(Integer hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// ---------- geometry of a gesture ----------

void TZodivErVect::MoveObjectBy(Integer hobj, Integer DX, Integer DY) {
  TIEVObjectRec* o = GetObjectRec(hobj);
  if (!o || o == &FTemplate) return;
  o->X1 += DX, o->Y1 += DY, o->X2 += DX, o->Y2 += DY;
  // An angle stores its geometry twice, as a box and as points, and both must shift together.
  // Unplaced points keep their marker value.
  if (o->Kind == ievkAngle)
    for (TPoint& p : o->AnglePoints)
      if (p.X != IEV_UNPLACED) p.X += DX, p.Y += DY;
}

// Applies a step, not an absolute position, to the sides the grip controls: grip 4, for example,
// moves X2 and Y1. Corners may cross during the drag; MouseUp puts them in order at the end.
void TZodivErVect::ResizeObjectBy(Integer hobj, Integer Grip, bool KeepAspect, Integer DX, Integer DY) {
  TIEVObjectRec* o = GetObjectRec(hobj);
  if (!o || o == &FTemplate) return;
  switch (Grip) {
    case 1: o->X1 += DX, o->Y1 += DY; break;
    case 2: o->X2 += DX, o->Y2 += DY; break;
    case 4: o->X2 += DX, o->Y1 += DY; break;
    case 5: o->X1 += DX, o->Y2 += DY; break;
    case 6: o->X1 += DX; break;
    case 7: o->X2 += DX; break;
    case 8: o->Y1 += DY; break;
    case 9: o->Y2 += DY; break;
    case 10:
    case 11:
    case 12: {
      TPoint& p = o->AnglePoints[Grip - 10];
      if (p.X != IEV_UNPLACED) p.X += DX, p.Y += DY;
      // The box of an angle follows from its points, so it is recomputed and the aspect rule below
      // is skipped.
      AngleBoundingBox(o->AnglePoints, o->X1, o->Y1, o->X2, o->Y2);
      return;
    }
    default: return;
  }
  if (!KeepAspect) return;
  // The ratio comes from the rectangle stored at the press, so rounding does not build up over
  // many steps. A start of 100 by 50 widened to 120 gives 120 * 50 / 100 = 60 for the new height.
  const TRect& s = o->DragStartRect;
  const double m = double(o->X2 - o->X1) * double(s.Bottom - s.Top), d = double(s.Right - s.Left);
  if (m == 0 || d == 0) return;
  // The height is adjusted on the dragged side, so the opposite edge stays put. Grips 6 to 9 move
  // a single side and leave the ratio free.
  if (Grip == 1 || Grip == 4) o->Y1 = o->Y2 - SafeRound<Integer>(m / d);
  if (Grip == 2 || Grip == 5) o->Y2 = o->Y1 + SafeRound<Integer>(m / d);
}

TPoint TZodivErVect::SnapClient(TPoint From, TPoint To) {
  // To is this method's own copy, snapped in place and returned; the caller's point does not
  // change.
  IESnapLineAngle(From.X, From.Y, To.X, To.Y);
  return To;
}

// ---------- rubber bands and previews ----------

namespace {

// The canvas with a one-pixel solid pen that inverts what it draws over, so that drawing the
// same figure twice restores the screen; the pen is put back by the destructor.
struct TNotPen {
  TCanvas* C;
  explicit TNotPen(TCanvas* Canvas) : C(Canvas) {
    // A missing canvas is accepted here, which is why every user tests P.C before drawing.
    if (!C) return;
    C->Pen()->SetMode(pmNot);
    C->Pen()->SetWidth(1);
    C->Pen()->SetStyle(psSolid);
  }
  ~TNotPen() {
    // Only the mode is set back, and to pmCopy whatever it was before; width 1 and the solid style
    // remain on the pen.
    if (C) C->Pen()->SetMode(pmCopy);
  }
};

}  // namespace

// Must be called once with the old FDown and FCurrent to erase and once with the new ones to draw.
// Changing either point between a pair of calls without erasing first leaves a stray line.
void TZodivErVect::XorLine() {
  TNotPen P(Canvas());
  if (!P.C) return;
  P.C->MoveTo(FDown.X, FDown.Y);
  P.C->LineTo(FCurrent.X, FCurrent.Y);
}

void TZodivErVect::XorBox() {
  TNotPen P(Canvas());
  if (!P.C) return;
  P.C->MoveTo(FDown.X, FDown.Y);
  P.C->LineTo(FCurrent.X, FDown.Y);
  P.C->LineTo(FCurrent.X, FCurrent.Y);
  P.C->LineTo(FDown.X, FCurrent.Y);
  P.C->LineTo(FDown.X, FDown.Y);
}

void TZodivErVect::XorEllipse() {
  TNotPen P(Canvas());
  if (!P.C) return;
  // Without a clear brush the interior would be inverted along with the outline.
  P.C->Brush()->SetStyle(bsClear);
  // The canvas leaves out the right and bottom edge of an ellipse, so one is added: a drag from 10
  // to 20 passes 10 and 21.
  P.C->Ellipse(std::min(FDown.X, FCurrent.X), std::min(FDown.Y, FCurrent.Y), std::max(FDown.X, FCurrent.X) + 1,
               std::max(FDown.Y, FCurrent.Y) + 1);
  P.C->Brush()->SetStyle(bsSolid);
}

void TZodivErVect::DrawRulerPreview() {
  TCanvas* Cv = Canvas();
  if (!Cv) return;
  const TIEVObjectRec& t = FTemplate;
  // A stored unit beyond the last known one is limited to it before the cast to the enumeration.
  const TIEUnits u = static_cast<TIEUnits>(std::min<Byte>(t.RulerUnit, ieuNANOMETERS));
  double fx, fy;
  ComputeUnitScale(u, fx, fy);
  // Each axis is scaled by its own zoom and unit factor before the two are combined, so differing
  // horizontal and vertical scales still give the true length. Scaled distances of 30 and 40 give
  // 50.
  const double L =
      std::hypot((FCurrent.X - FDown.X) * FViewport.Zoom100X * fx, (FCurrent.Y - FDown.Y) * FViewport.Zoom100Y * fy);
  TIECanvas C(Cv, true, false);
  C.Pen()->SetColor(t.PenColor);
  TRect Extent{0, 0, 0, 0};
  DrawRuler(&C, FDown.X, FDown.Y, FCurrent.X, FCurrent.Y, L, u, t.PenColor, t.PenWidth, t.RulerType, FViewport.Zoom100X,
            FViewport.Zoom100Y, Extent, t.Font ? *t.Font : DefaultFont(12));
}

void TZodivErVect::DrawAnglePreview() {
  TCanvas* Cv = Canvas();
  TIEVObjectRec* o = GetObjectRec(FAngleHandle);
  if (!Cv || !o) return;
  TPoint Pts[3];
  bool replaced = false;
  for (Integer i = 0; i < 3; ++i) {
    const TPoint& p = o->AnglePoints[i];
    // The pointer stands in for the first unplaced point only. With one point placed, the preview
    // gets that point, the pointer and one still unplaced.
    if (p.X == IEV_UNPLACED && !replaced) {
      Pts[i] = FCurrent;
      replaced = true;
    } else {
      // The unplaced marker is passed on unconverted, as a conversion to client coordinates would
      // make it look like a real point.
      Pts[i] = p.X == IEV_UNPLACED ? p : TPoint{BitmapToScreenX(p.X), BitmapToScreenY(p.Y)};
    }
  }
  TIECanvas C(Cv, true, false);
  TRect Extent{0, 0, 0, 0};
  DrawAngle(&C, Pts, o->PenColor, o->PenWidth, Extent, FViewport.Zoom100X, FViewport.Zoom100Y,
            o->Font ? *o->Font : DefaultFont(10));
}

// Returns the index of the first drawn point within 3 client pixels on both axes, or -1. It works
// only while a single polyline is selected, and callers use the index on PolyPoints.
Integer TZodivErVect::PolylinePointAt(Integer X, Integer Y) {
  if (FSelection.size() != 1) return -1;
  TIEVObjectRec* o = GetObjectRec(FSelection.front());
  if (!o || o->Kind != ievkPolyline) return -1;
  for (size_t i = 0; i < o->DrawnPoints.size(); ++i)
    if (std::abs(X - o->DrawnPoints[i].X) <= 3 && std::abs(Y - o->DrawnPoints[i].Y) <= 3) return static_cast<Integer>(i);
  return -1;
}

// Segment i runs from point i to point i + 1. A closed polyline has one more, from the last point
// to the first: four points give segments 0 to 3.
Integer TZodivErVect::PolylineSegmentAt(Integer X, Integer Y) {
  if (FSelection.size() != 1) return -1;
  TIEVObjectRec* o = GetObjectRec(FSelection.front());
  if (!o || o->Kind != ievkPolyline) return -1;
  const auto& P = o->DrawnPoints;
  const Integer n = static_cast<Integer>(P.size());
  for (Integer i = 0; i + 1 < n; ++i)
    if (IEDistPointSegment(X, Y, P[i].X, P[i].Y, P[i + 1].X, P[i + 1].Y) < 1.5) return i;
  if (o->PolyClosed && n > 1 && IEDistPointSegment(X, Y, P[n - 1].X, P[n - 1].Y, P[0].X, P[0].Y) < 1.5) return n - 1;
  return -1;
}

// ---------- selection by click ----------

void TZodivErVect::SelectAtPoint(TShiftState Shift, Integer X, Integer Y, bool FromPress) {
  double d = 0;
  const Integer h = FindObjectAt(ScreenToBitmapX(X), ScreenToBitmapY(Y), true, d);
  const bool shift = (Shift & ssShift) != 0;
  // Reports each deselection before the selection is actually changed, looping over a copy because
  // a handler may alter the list.
  const auto deselectAll = [&](Integer Except) {
    for (Integer s : std::vector<Integer>(FSelection))
      if (s != Except) UserDeselectObject(s);
  };
  // A click on empty ground clears the selection, except with Shift, where it was probably meant
  // to extend it and nothing changes.
  if (h < 0) {
    if (!shift) {
      deselectAll(IEV_NO_OBJECT);
      ClearSelectionAndUpdate();
    }
    return;
  }
  const bool was = IsObjectSelected(h);
  // Pressing an object that is already selected may be the start of dragging the whole group, so
  // the decision waits. MouseUp calls again with FromPress false if the pointer did not move.
  if (was && SelectOnMouseDown && FromPress) {
    FSelectDeferred = true;
    return;
  }
  if (!was) {
    if (!shift) {
      deselectAll(IEV_NO_OBJECT);
      ClearSelection();
    }
    AddToSelection(h);
    UserSelectObject(h);
  } else if (shift) {
    UserDeselectObject(h);
    RemoveFromSelection(h);
  } else {
    // A plain click on one object of a group reduces the selection to it. It stays selected
    // throughout, so no event is raised for it.
    deselectAll(h);
    ClearSelection();
    AddToSelection(h);
  }
  Update();
}

// ---------- press ----------

void TZodivErVect::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TZodivErView::MouseDown(Button, Shift, X, Y);
  FDoubleClickSeen = (Shift & ssDouble) != 0;
  // Keeps a point inside the visible image. The inner max guards a zero extent, where the upper
  // limit would otherwise fall one below the lower.
  const auto clamp = [&](Integer CX, Integer CY) {
    return TPoint{
        IEClamp(CX, FViewport.OffsetX, std::max(FViewport.OffsetX, FViewport.OffsetX + FViewport.VisibleExtentX - 1)),
        IEClamp(CY, FViewport.OffsetY, std::max(FViewport.OffsetY, FViewport.OffsetY + FViewport.VisibleExtentY - 1))};
  };
  TPoint p = clamp(X, Y);
  // Cleared before the early return, so a press that starts no gesture does not inherit the flags
  // of the last one.
  FUndoTaken = false;
  FSelectDeferred = false;
  if (Button != mbLeft || IsEmpty()) return;
  FInGesture = true;
  // The editor closes before SaveObjectsUndo, so the saved state is the one after the edit.
  if (IsEditingText()) {
    EndTextEdit();
    FEditedObject = -1;
    Update();
  }
  FPolySegment = -1;
  FPolyPoint = -1;
  FChangedInGesture = false;
  SaveObjectsUndo();
  const TIEMouseInteractVt mio = FMouseInteractObj;
  const bool ctrl = (Shift & ssCtrl) != 0, dbl = FDoubleClickSeen;
  FDown = p;
  // A polyline or angle in progress keeps its kind across presses. Otherwise the first matching
  // flag in this chain decides, and length dragging borrows the line kind with FMeasuring set.
  if (FCreatingKind != ievkPolyline && FCreatingKind != ievkAngle) {
    FMeasuring = false;
    if (mio & mioPutLine) FCreatingKind = ievkLine;
    else if (mio & mioPutLineLabel) FCreatingKind = ievkLineLabel;
    else if (mio & mioPutRuler) FCreatingKind = ievkRuler;
    else if (mio & mioPutBox) FCreatingKind = ievkBox;
    else if (mio & mioPutEllipse) FCreatingKind = ievkEllipse;
    else if (mio & mioPutBitmap) FCreatingKind = ievkBitmap;
    else if (mio & mioPutText) FCreatingKind = ievkText;
    else if (mio & mioPutMemo) FCreatingKind = ievkMemo;
    else if (mio & mioDragLen) FCreatingKind = ievkLine, FMeasuring = true;
    else if (mio & mioPutPlugIn) FCreatingKind = ievkPlugIn;
  }
  if (FCreatingKind != ievkNone && FCreatingKind != ievkPolyline && FCreatingKind != ievkAngle) {
    // created at the release
  } else if ((mio & mioPutAngle) && !dbl) {
    const TPoint b{ScreenToBitmapX(p.X), ScreenToBitmapY(p.Y)};
    // An angle takes three presses. No valid record means this is the first; after that, the first
    // unplaced point tells which press it is.
    TIEVObjectRec* o = FCreatingKind == ievkAngle ? GetObjectRec(FAngleHandle) : nullptr;
    if (!o) {
      FCreatingKind = ievkAngle;
      FTemplate.Kind = ievkAngle;
      FTemplate.AnglePoints[0] = b;
      FTemplate.AnglePoints[1] = FTemplate.AnglePoints[2] = {IEV_UNPLACED, IEV_UNPLACED};
      // A deliberately inverted box stands in until the third point, when AngleBoundingBox
      // supplies the real one.
      FTemplate.X1 = FTemplate.Y1 = 1000000;
      FTemplate.X2 = FTemplate.Y2 = -1000000;
      FAngleHandle = AppendObject(FTemplate);
      ClearSelectionAndUpdate();
    } else if (o->AnglePoints[1].X == IEV_UNPLACED) {
      TPoint q = b;
      if (ctrl) IESnapLineAngle(o->AnglePoints[0].X, o->AnglePoints[0].Y, q.X, q.Y);
      // FDown takes the snapped position, so the preview of the next arm starts from the stored
      // point and not from the raw click.
      FDown = p = {BitmapToScreenX(q.X), BitmapToScreenY(q.Y)};
      o->AnglePoints[1] = q;
    } else {
      TPoint q = b;
      if (ctrl) IESnapLineAngle(o->AnglePoints[1].X, o->AnglePoints[1].Y, q.X, q.Y);
      o->AnglePoints[2] = q;
      // The box is computed and copied to the template before the events fire, so handlers see a
      // finished angle.
      AngleBoundingBox(o->AnglePoints, o->X1, o->Y1, o->X2, o->Y2);
      FTemplate.X1 = o->X1, FTemplate.Y1 = o->Y1, FTemplate.X2 = o->X2, FTemplate.Y2 = o->Y2;
      AddToSelection(IEV_LAST_OBJECT);
      VectorialChanged();
      NewObject(FAngleHandle);
      FCreatingKind = ievkNone;
      FAngleHandle = -1;
    }
    Update();
  } else if (mio & mioPutPolyline) {
    TPoint q = PolylineOutOfImage ? TPoint{X, Y} : p;
    // The handle is checked as well as the kind: if the polyline was deleted between clicks, a new
    // one begins.
    if (FCreatingKind != ievkPolyline || !GetObjectRec(FPolylineHandle)) {
      FCreatingKind = ievkPolyline;
      FTemplate.Kind = ievkPolyline;
      FTemplate.X1 = FTemplate.Y1 = 1000000;
      FTemplate.X2 = FTemplate.Y2 = -1000000;
      FTemplate.PolyPoints.clear();
      // Set for the first point only, so the undo state saved before the polyline existed is kept.
      FChangedInGesture = true;
      FPolylineHandle = AppendObject(FTemplate);
      FPolylineLast = q;
      AddPolylinePoint(FPolylineHandle, ScreenToBitmapX(q.X), ScreenToBitmapY(q.Y));
      ClearSelectionAndUpdate();
    } else {
      if (ctrl) q = SnapClient(FPolylineLast, q);
      FDown = p = q;
      FPolylineLast = q;
      AddPolylinePoint(FPolylineHandle, ScreenToBitmapX(q.X), ScreenToBitmapY(q.Y));
      if (dbl && PolylineClosingMode == 0) FinishPolyline();
    }
    Update();
  } else if (mio & mioEditPolyline) {
    const TPoint q = PolylineOutOfImage ? TPoint{X, Y} : p;
    // A point takes precedence over the segments that meet in it; a segment is looked for only
    // when no point is near.
    FPolyPoint = PolylinePointAt(q.X, q.Y);
    if (FPolyPoint < 0) FPolySegment = PolylineSegmentAt(q.X, q.Y);
  }
  // Not an else branch: selecting can be combined with the modes above in the same press.
  if (mio & mioObjectSelect) {
    const Integer bx = ScreenToBitmapX(p.X), by = ScreenToBitmapY(p.Y);
    if (dbl) {
      double d = 0;
      const Integer h = FindObjectAt(bx, by, true, d);
      if (h >= 0) {
        ObjectDblClick(h);
        TIEVObjectRec* o = GetObjectRec(h);
        if (o && (o->Kind == ievkText || o->Kind == ievkMemo) && d == 0) {
          // Remembered before the selection is cleared, so the select event fires only for an
          // object that was not selected already.
          const bool was = IsObjectSelected(h);
          for (Integer s : std::vector<Integer>(FSelection))
            if (s != h) UserDeselectObject(s);
          ClearSelectionAndUpdate();
          AddToSelection(h);
          if (!was) UserSelectObject(h);
          SetEditedObject(h);
          StartTextEdit();
          Update();
        }
      }
    } else {
      // Handles of the current selection are tried first, so one lying over another object can
      // still be grabbed. If there is none, or only the body was hit, the press selects and the
      // handles are looked up again, which lets a single press select and drag.
      GripAt(p.X, p.Y, FDragGrip);
      if ((FDragGrip == 0 || (FDragGrip == 3 && !CenterMoveGrip)) && SelectOnMouseDown) {
        SelectAtPoint(Shift, p.X, p.Y, true);
        GripAt(p.X, p.Y, FDragGrip);
      }
      // Recorded after any selection change, because ResizeObjectBy and the line snapping measure
      // from the rectangle at the press.
      if (FDragGrip != 0)
        for (Integer h : FSelection)
          if (TIEVObjectRec* o = GetObjectRec(h)) o->DragStartRect = TRect{o->X1, o->Y1, o->X2, o->Y2};
    }
  }
  double d = 0;
  const Integer under = FindObjectAtClient(p.X, p.Y, d);
  if (TIEVObjectRec* o = under >= 0 ? GetObjectRec(under) : nullptr; o && o->Kind == ievkPlugIn && o->PlugIn && d == 0)
    o->PlugIn->MouseDown(Button, Shift, X, Y);
  // Equal points mean no movement yet; MouseUp and EndGestureCreation rely on this to recognise a
  // click.
  FCurrent = FDown;
  FDragOffset = {0, 0};
}

void TZodivErVect::FinishPolyline() {
  TIEVObjectRec* o = GetObjectRec(FPolylineHandle);
  const Integer h = FPolylineHandle;
  // The template keeps the finished size, which EndGestureCreation reuses for an object placed by
  // a click.
  if (o) FTemplate.X1 = o->X1, FTemplate.Y1 = o->Y1, FTemplate.X2 = o->X2, FTemplate.Y2 = o->Y2;
  AddToSelection(IEV_LAST_OBJECT);
  VectorialChanged();
  // VectorialChanged has just set this flag. Clearing it makes MouseUp drop the state saved at
  // this last press, leaving the one from the first point.
  FChangedInGesture = false;
  NewObject(h);
  FCreatingKind = ievkNone;
  FPolylineHandle = -1;
}

// ---------- move ----------

void TZodivErVect::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // The first move after a double click is swallowed, so it cannot start a drag.
  if (FDoubleClickSeen) {
    FDoubleClickSeen = false;
    return;
  }
  // The hint goes first, before previews or scrolling change the pixels around it; it is drawn
  // again after them.
  HideMeasureHint();
  TZodivErView::MouseMove(Shift, X, Y);
  // A move message at the very spot of the press is no drag, so a click stays a click.
  if (X == FPressRaw.X && Y == FPressRaw.Y && MouseCapture()) return;
  FRawMouse = {X, Y};
  const TPoint p{
      IEClamp(X, FViewport.OffsetX, std::max(FViewport.OffsetX, FViewport.OffsetX + FViewport.VisibleExtentX - 1)),
      IEClamp(Y, FViewport.OffsetY, std::max(FViewport.OffsetY, FViewport.OffsetY + FViewport.VisibleExtentY - 1))};
  const bool ctrl = (Shift & ssCtrl) != 0, held = FInGesture && MouseCapture();
  const bool sizeable = (FTemplate.Style & ievsSizeable) != 0;
  const TIEMouseInteractVt mio = FMouseInteractObj;
  if (held && FCreatingKind != ievkNone) {
    FDragging = true;
    // An object that cannot be sized follows the pointer. With both points equal,
    // EndGestureCreation later treats it as a click and keeps the template's size.
    const auto follow = [&] { FDown = FCurrent = p; };
    switch (FCreatingKind) {
      case ievkLine:
      case ievkLineLabel: {
        if (!sizeable) {
          follow();
          break;
        }
        TPoint q = FMeasuring ? TPoint{X, Y} : p;
        if (FMeasuring) FHintVisible = true;
        // The order is erase, scroll, draw. Scrolling first would shift the old line, and the
        // second inversion would miss it.
        XorLine();
        DragAutoScroll();
        if (ctrl) q = SnapClient(FDown, q);
        FCurrent = q;
        XorLine();
        break;
      }
      case ievkBox:
      case ievkPlugIn:
      case ievkEllipse: {
        if (!sizeable) {
          follow();
          break;
        }
        const bool ell = FCreatingKind == ievkEllipse;
        ell ? XorEllipse() : XorBox();
        DragAutoScroll();
        TPoint q = p;
        if (ctrl) {
          const Integer dx = q.X - FDown.X, dy = q.Y - FDown.Y;
          // Ctrl applies the larger distance to both axes: 30 across and 20 down become 30 by 30.
          const Integer t = std::abs(dx) > std::abs(dy) ? dx : dy;
          q = {FDown.X + t, FDown.Y + t};
        }
        FCurrent = q;
        ell ? XorEllipse() : XorBox();
        break;
      }
      case ievkBitmap: {
        if (!sizeable) {
          follow();
          break;
        }
        XorBox();
        DragAutoScroll();
        FCurrent = p;
        TIEBitmap* B = GetSharedBitmap(FTemplate.BitmapIndex);
        // The height follows from the width: a 400 by 100 bitmap dragged 200 wide becomes 50 high.
        // The width test prevents a division by zero.
        if (((Shift & ssAlt) || FForceAspect || FTemplate.LockAspect) && B && B->GetWidth() > 0)
          FCurrent.Y = FDown.Y + SafeTrunc<Integer>(double(FCurrent.X - FDown.X) * B->GetHeight() / B->GetWidth());
        XorBox();
        break;
      }
      case ievkText:
      case ievkMemo:
        if (!sizeable) {
          follow();
          break;
        }
        XorBox();
        DragAutoScroll();
        FCurrent = p;
        XorBox();
        break;
      case ievkRuler: {
        if (!sizeable) {
          follow();
          break;
        }
        DragAutoScroll();
        FCurrent = ctrl ? SnapClient(FDown, p) : p;
        // The ruler preview is painted normally, not inverted, so the old one can only be removed
        // by a repaint.
        Repaint();
        DrawRulerPreview();
        break;
      }
      case ievkPolyline: {
        const TPoint q = PolylineOutOfImage ? TPoint{X, Y} : p;
        // Moving with the button held draws freehand, adding a point at every move.
        AddPolylinePoint(FPolylineHandle, ScreenToBitmapX(q.X), ScreenToBitmapY(q.Y));
        FPolylineLast = q;
        Update();
        break;
      }
      case ievkAngle:
        DragAutoScroll();
        FCurrent = p;
        Repaint();
        DrawAnglePreview();
        break;
      default: break;
    }
  } else if (held) {
    // Converts the whole drag to bitmap pixels and subtracts what was already applied. At Zoom100X
    // = 0.5, pointer distances of 1, 2 and 3 give totals 0, 1, 1 and so steps 0, 1, 0. Truncating
    // each one-pixel step by itself would never move anything.
    const auto stepOffset = [&](TPoint q, Integer& dx, Integer& dy) {
      const TPoint cum{SafeTrunc<Integer>((q.X - FDown.X) * FViewport.Zoom100X),
                       SafeTrunc<Integer>((q.Y - FDown.Y) * FViewport.Zoom100Y)};
      dx = cum.X - FDragOffset.X, dy = cum.Y - FDragOffset.Y;
      FDragOffset = cum;
    };
    if (FDragGrip != 0) {
      VectorialChangedOnce();
      FDragging = true;
      DragAutoScroll();
      TPoint q = p;
      TIEVObjectRec* first = FSelection.empty() ? nullptr : GetObjectRec(FSelection.front());
      if (ctrl && first && IsLineLike(first->Kind) && (FDragGrip == 1 || FDragGrip == 2)) {
        // The dragged end goes where the snapped pointer is, measured from the other end.
        const TRect& s = first->DragStartRect;
        const TPoint other = FDragGrip == 1 ? TPoint{BitmapToScreenX(first->X2), BitmapToScreenY(first->Y2)}
                                            : TPoint{BitmapToScreenX(first->X1), BitmapToScreenY(first->Y1)};
        const TPoint startEnd = FDragGrip == 1 ? TPoint{BitmapToScreenX(s.Left), BitmapToScreenY(s.Top)}
                                               : TPoint{BitmapToScreenX(s.Right), BitmapToScreenY(s.Bottom)};
        const TPoint target = SnapClient(other, TPoint{startEnd.X + q.X - FDown.X, startEnd.Y + q.Y - FDown.Y});
        // Expressed as a pointer position, so the common step calculation moves the end by its
        // snapped distance.
        q = {FDown.X + target.X - startEnd.X, FDown.Y + target.Y - startEnd.Y};
      }
      Integer dx, dy;
      stepOffset(q, dx, dy);
      // Taken once before the loop, so the objects of a group are tested against the same extent
      // and not against one that changes as they move.
      const TRect ext = SelectionExtent();
      for (Integer h : std::vector<Integer>(FSelection)) {
        TIEVObjectRec* o = GetObjectRec(h);
        if (!o) continue;
        const bool keep = (Shift & ssAlt) || FForceAspect || o->LockAspect;
        // Fresh copies for each object keep a handler's change to one offset from reaching the
        // next object.
        Integer ox = dx, oy = dy;
        ObjectMoveResize(h, FDragGrip, ox, oy);
        // Fetched again because the handler may have deleted the object or changed the list.
        o = GetObjectRec(h);
        if (!o) continue;
        if ((o->Style & ievsSizeable) && FDragGrip != 3) ResizeObjectBy(h, FDragGrip, keep, ox, oy);
        if ((o->Style & ievsMoveable) && FDragGrip == 3) {
          const bool inside = ext.Left + ox >= 0 && ext.Top + oy >= 0 && ext.Right + ox < ImageWidth() &&
                              ext.Bottom + oy < ImageHeight();
          if (inside || AllowMoveOutside) MoveObjectBy(h, ox, oy);
        }
      }
      Update();
    } else if ((mio & mioEditPolyline) && FPolyPoint >= 0) {
      DragAutoScroll();
      Integer dx, dy;
      stepOffset(p, dx, dy);
      const Integer h = FSelection.empty() ? -1 : FSelection.front();
      TIEVObjectRec* o = GetObjectRec(h);
      // The index was found at the press, so it is checked against the current number of points.
      if (o && o != &FTemplate && static_cast<size_t>(FPolyPoint) < o->PolyPoints.size()) {
        o->PolyPoints[static_cast<size_t>(FPolyPoint)].X += dx;
        o->PolyPoints[static_cast<size_t>(FPolyPoint)].Y += dy;
        FitPolylineBox(h);
        // Only marks the gesture as changing something; the event itself follows at the release.
        FChangedInGesture = true;
        Update();
      }
    } else if ((mio & mioObjectSelect) && RubberBandSelect) {
      XorBox();
      DragAutoScroll();
      FCurrent = p;
      // Without Shift the selection is rebuilt at each move, so objects the band no longer covers
      // drop out.
      if (!(Shift & ssShift)) ClearSelection();
      const Integer x1 = ScreenToBitmapX(FDown.X), y1 = ScreenToBitmapY(FDown.Y);
      const Integer x2 = ScreenToBitmapX(FCurrent.X), y2 = ScreenToBitmapY(FCurrent.Y);
      SelectObjectsInRect(IEV_ALL_OBJECTS, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
      if (OnSelectObject) OnSelectObject(this);
      // The view is redrawn while the band is erased; drawing the band first would have it painted
      // over.
      Update();
      XorBox();
    }
  } else {
    // Between clicks no button is held, and a line follows the pointer from the last point placed.
    if (FCreatingKind == ievkPolyline) {
      XorLine();
      DragAutoScroll();
      TPoint q{X, Y};
      if (ctrl) q = SnapClient(FPolylineLast, q);
      FCurrent = q;
      FDown = FPolylineLast;
      XorLine();
      if (mio & mioDragLen) FHintVisible = true;
    } else if (FCreatingKind == ievkAngle) {
      DragAutoScroll();
      FCurrent = ctrl ? SnapClient(FDown, p) : p;
      Repaint();
      DrawAnglePreview();
    } else {
      double d = 0;
      const Integer h = FindObjectAtClient(p.X, p.Y, d);
      if (h >= 0) ObjectOver(h);
    }
    if (mio & (mioEditPolyline | mioObjectSelect)) UpdateHoverCursor(p.X, p.Y, Shift);
  }
  ShowMeasureHint(X, Y);
  // Plug-in objects hear the mouse enter, leave and move over them.
  double d = 0;
  Integer h = FindObjectAtClient(p.X, p.Y, d);
  // An object that is only near the pointer does not count as hovered.
  if (d != 0) h = -1;
  if (h != FHoverObject) {
    // Leave is sent before enter, and a plug-in hears each only when the hovered object changes.
    if (TIEVObjectRec* o = GetObjectRec(FHoverObject); FHoverObject >= 0 && o && o->PlugIn) o->PlugIn->MouseLeave(Shift, X, Y);
    if (TIEVObjectRec* o = GetObjectRec(h); h >= 0 && o && o->PlugIn) o->PlugIn->MouseEnter(Shift, X, Y);
  }
  FHoverObject = h;
  if (TIEVObjectRec* o = GetObjectRec(h); h >= 0 && o && o->PlugIn) o->PlugIn->MouseMove(Shift, X, Y);
}

void TZodivErVect::UpdateHoverCursor(Integer X, Integer Y, TShiftState Shift) {
  if (FMouseInteractObj & mioEditPolyline) {
    // The cursors announce what a click would do: minus with Ctrl over a point deletes it, plus
    // over a segment inserts one.
    if (PolylinePointAt(X, Y) >= 0)
      SetTempCursor((Shift & ssCtrl) ? crIECross3Minus : crIEMove);
    else if (PolylineSegmentAt(X, Y) >= 0)
      SetTempCursor(crIECross3Plus);
    else
      RestoreCursor();
    return;
  }
  Integer g = 0;
  // GripAt turns every handle of an unsizeable object into grip 3, so it shows the move cursor
  // throughout.
  GripAt(X, Y, g);
  switch (g) {
    case 1:
    case 2: SetTempCursor(crIEMoveDiag1); break;
    case 3: SetTempCursor(crIEMove); break;
    case 4:
    case 5:
    case 10:
    case 11:
    case 12: SetTempCursor(crIEMoveDiag2); break;
    case 6:
    case 7: SetTempCursor(crIEMoveHorz); break;
    case 8:
    case 9: SetTempCursor(crIEMoveVert); break;
    default: RestoreCursor(); break;
  }
}

// ---------- release ----------

void TZodivErVect::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TZodivErView::MouseUp(Button, Shift, X, Y);
  FDoubleClickSeen = (Shift & ssDouble) != 0;
  const bool moved = X != FPressRaw.X || Y != FPressRaw.Y;
  const TIEMouseInteractVt mio = FMouseInteractObj;
  // Copied and cleared at once, so the early return below cannot leave a gesture open.
  const bool gesture = FInGesture;
  FInGesture = false;
  // In closing mode 2 a polyline ends at the release like any dragged object; in other modes it
  // waits for more clicks.
  const bool drawingPoly = FCreatingKind == ievkPolyline && PolylineClosingMode != 2;
  if (gesture && !drawingPoly && FCreatingKind != ievkAngle && Button == mbLeft) {
    // With mioNoClickCreate a press without movement creates nothing, unless selecting or
    // measuring is also switched on.
    const bool clickOnly = !moved && (mio & mioNoClickCreate) && !(mio & (mioObjectSelect | mioLength | mioArea));
    if (!clickOnly) {
      if (IsEditingText()) return;
      if (FCreatingKind != ievkNone) {
        EndGestureCreation(Shift);
      } else if (FDragGrip != 0 && (moved || FDragGrip != 3)) {
        // Lines are left out because swapping their coordinates would reverse or mirror them.
        for (Integer h : FSelection)
          if (TIEVObjectRec* o = GetObjectRec(h); o && !IsLineLike(o->Kind) && o->Kind != ievkPolyline) OrderCorners(*o);
        VectorialChanged();
      } else if ((mio & (mioObjectSelect | mioEditPolyline)) && (FDragGrip == 0 || FDragGrip == 3) &&
                 FCurrent.X == FDown.X && FCurrent.Y == FDown.Y) {
        // Selects at the release if the press did not, either by setting or because it hit an
        // object already selected.
        if (!SelectOnMouseDown || FSelectDeferred) SelectAtPoint(Shift, FDown.X, FDown.Y, false);
      }
      // Polyline points: Ctrl-click deletes one (a triangle keeps its three), a click on a
      // segment inserts one.
      TIEVObjectRec* only = FSelection.size() == 1 ? GetObjectRec(FSelection.front()) : nullptr;
      if (only && only->Kind != ievkPolyline) only = nullptr;
      if (FPolyPoint >= 0 && (Shift & ssCtrl) && only && only->PolyPoints.size() > 3 && !moved &&
          static_cast<size_t>(FPolyPoint) < only->PolyPoints.size()) {
        // The box is fitted again, since the deleted point may have been the one that defined its
        // edge.
        only->PolyPoints.erase(only->PolyPoints.begin() + FPolyPoint);
        FitPolylineBox(FSelection.front());
        VectorialChanged();
      } else if (FPolyPoint >= 0 && moved && only) {
        VectorialChanged();
      }
      if (FPolySegment >= 0 && only && static_cast<size_t>(FPolySegment) < only->PolyPoints.size()) {
        double sx, sy;
        PolylineScale(*only, sx, sy);
        // A flat polyline can have no scale on one axis; 1 avoids dividing by zero below.
        if (sx == 0) sx = 1;
        if (sy == 0) sy = 1;
        const Integer bx = ScreenToBitmapX(X), by = ScreenToBitmapY(Y);
        // Converts the click back into the polyline's own coordinates. With base left 0, X1 = 10
        // and scale 2, bitmap x 30 becomes (30 - 10) / 2 = 10.
        const TPoint np{SafeRound<Integer>((bx + only->PolyBaseRect.Left * sx - only->X1) / sx),
                        SafeRound<Integer>((by + only->PolyBaseRect.Top * sy - only->Y1) / sy)};
        // Goes after the segment's first point. For the closing segment that is the end of the
        // list.
        only->PolyPoints.insert(only->PolyPoints.begin() + FPolySegment + 1, np);
        FPolySegment = -1;
        VectorialChanged();
      }
      Update();
      FCreatingKind = ievkNone;
      FMeasuring = false;
      FDragGrip = 0;
      if (FDragging) {
        FDragging = false;
        Invalidate();
        Update();
      }
    }
    if (mio & mioObjectSelect) {
      double d = 0;
      const Integer h = FindObjectAtClient(X, Y, d);
      if (h >= 0) ObjectClick(h);
    }
  }
  // Nothing changed, so the undo state saved at the press would be an empty step and is removed.
  if (gesture && !FChangedInGesture && ObjAutoUndo && FUndoTaken) {
    if (ObjUndoMode == ieumSeparated) {
      DropLastObjectsSnapshot();
    } else if (TZodivErProc* P = ProcComponent()) {
      // Searches from the highest index down and removes only the first object entry, leaving
      // other kinds of undo alone.
      for (Integer k = P->UndoCount() - 1; k >= 0; --k)
        if (P->GetUndoSource(k) == ieuObject) {
          P->ClearUndoAt(P->UndoCount() - 1 - k);
          break;
        }
    }
  }
  double d = 0;
  const Integer under = FindObjectAtClient(X, Y, d);
  if (TIEVObjectRec* o = under >= 0 ? GetObjectRec(under) : nullptr; o && o->Kind == ievkPlugIn && o->PlugIn && d == 0)
    o->PlugIn->MouseUp(Button, Shift, X, Y);
  RefreshMeasureHint(X, Y);
}

void TZodivErVect::EndGestureCreation(TShiftState) {
  TIEVObjectRec& T = FTemplate;
  // A click places an object of the template's size. With a width of 40 and x = 100 it spans 80 to
  // 120 when centred, or 100 to 140 otherwise.
  if (FCurrent.X == FDown.X && FCurrent.Y == FDown.Y) {
    const Integer w = T.X2 - T.X1, h = T.Y2 - T.Y1;
    const Integer x = ScreenToBitmapX(FDown.X), y = ScreenToBitmapY(FDown.Y);
    T.X1 = CenterNewObjects ? x - w / 2 : x;
    T.Y1 = CenterNewObjects ? y - h / 2 : y;
    T.X2 = T.X1 + w;
    T.Y2 = T.Y1 + h;
  } else {
    T.X1 = ScreenToBitmapX(FDown.X), T.Y1 = ScreenToBitmapY(FDown.Y);
    T.X2 = ScreenToBitmapX(FCurrent.X), T.Y2 = ScreenToBitmapY(FCurrent.Y);
  }
  T.Kind = FCreatingKind;
  // The pointer positions do not describe a polyline, so its box is copied from the object itself.
  if (FCreatingKind == ievkPolyline)
    if (TIEVObjectRec* o = GetObjectRec(FPolylineHandle)) T.X1 = o->X1, T.Y1 = o->Y1, T.X2 = o->X2, T.Y2 = o->Y2;
  // Measuring ends here without adding an object. The hint is hidden before FHintVisible is
  // cleared, and the refresh in MouseUp then draws nothing.
  if (FMeasuring) {
    HideMeasureHint();
    FHintVisible = false;
    if (OnDragLenEnd) OnDragLenEnd(this, FLastMeasured);
    return;
  }
  VectorialChangedOnce();
  const Integer h = FCreatingKind == ievkPolyline ? FPolylineHandle : AppendObject(T);
  FPolylineHandle = -1;
  ClearSelectionAndUpdate();
  // The event comes before the new object is selected, and its record is fetched again afterwards
  // in case the handler removed it.
  NewObject(h);
  AddToSelection(IEV_LAST_OBJECT);
  FChangedInGesture = true;
  TIEVObjectRec* o = GetObjectRec(h);
  if (EditNewText && o && (o->Kind == ievkText || o->Kind == ievkMemo)) {
    SetEditedObject(h);
    StartTextEdit();
  }
  // An object whose editor did not open is reported now; an edit reports when it ends.
  if (!IsEditingText()) VectorialChanged();
}
