/*
 * Gives each control a Qt widget and keeps the framework's view of it in step. Bounds are read
 * live from the widget, while visibility, colour, font, caption and anchors are held in the
 * control and pushed out through the ...Changed methods. A parent lists its children in FControls,
 * whose order decides both tab order and ties in alignment. Size changes run from SetBounds
 * through WidgetResized and Resize to AlignControls, with FAligning and FAnchoring stopping the
 * steps from feeding back into themselves. Mouse and key input enters through the Do... methods,
 * which give dragging or FPressed their turn before the virtual method and the event. Painted
 * controls draw into a surface first and copy that to the widget.
 */
#include "platform/gui/controls.h"

#include <algorithm>
#include <cstdint>

#include <QApplication>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "platform/gui/application.h"
#include "platform/gui/drag_dock.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/menus.h"
#include "platform/gui/qt_accessibility.h"
#include "platform/gui/qt_control_bridge.h"
#include "platform/gui/qt_cursors.h"
#include "platform/gui/qt_graphics_bridge.h"
#include "platform/gui/qt_surface.h"
#include "platform/rtl/mainthread.h"
#include "platform/rtl/sync.h"

// ---------------------------------------------------------------------------------------------
// TSizeConstraints

void TSizeConstraints::Set(Integer& Field, Integer Value) {
  // Zero stands for no limit, as the Constrain methods test for values above 0, so a negative
  // value such as -5 is stored as 0 and lifts the limit.
  Value = std::max<Integer>(Value, 0);
  if (Value == Field) return;
  Field = Value;
  if (OnChange) OnChange(this);
}

void TSizeConstraints::SetMinWidth(Integer Value) { Set(FMinWidth, Value); }
void TSizeConstraints::SetMinHeight(Integer Value) { Set(FMinHeight, Value); }
void TSizeConstraints::SetMaxWidth(Integer Value) { Set(FMaxWidth, Value); }
void TSizeConstraints::SetMaxHeight(Integer Value) { Set(FMaxHeight, Value); }

void TSizeConstraints::Assign(TPersistent* Source) {
  auto* S = dynamic_cast<TSizeConstraints*>(Source);
  if (!S) {
    TPersistent::Assign(Source);
    return;
  }
  // The fields are copied directly rather than through Set, so four changed limits make one
  // OnChange call and the control is not resized with half of the new limits in place.
  FMinWidth = S->FMinWidth;
  FMinHeight = S->FMinHeight;
  FMaxWidth = S->FMaxWidth;
  FMaxHeight = S->FMaxHeight;
  if (OnChange) OnChange(this);
}

// The minimum is applied last and so wins over a smaller maximum: with a maximum of 100 and a
// minimum of 200, 150 becomes 100 and then 200.
Integer TSizeConstraints::ConstrainWidth(Integer Value) const {
  if (FMaxWidth > 0 && Value > FMaxWidth) Value = FMaxWidth;
  if (FMinWidth > 0 && Value < FMinWidth) Value = FMinWidth;
  return Value;
}

Integer TSizeConstraints::ConstrainHeight(Integer Value) const {
  if (FMaxHeight > 0 && Value > FMaxHeight) Value = FMaxHeight;
  if (FMinHeight > 0 && Value < FMinHeight) Value = FMinHeight;
  return Value;
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TControl(AOwner, new QWidget()) {}

TControl::TControl(TComponent* AOwner, QWidget* AWidget) : TComponent(AOwner) {
  FConstraints = new TSizeConstraints();
  // Setting the present bounds again runs them through the new limits, so a control that is now
  // too large or too small changes at once.
  FConstraints->OnChange = [this](TObject*) { SetBounds(Left(), Top(), Width(), Height()); };
  FFont = new TFont();
  // A change made to the font itself cuts the tie to the parent's font. FInFontChange marks a
  // change that ParentFontChanged is copying in, which must leave the tie alone.
  FFont->OnChange = [this](TObject*) {
    if (!FInFontChange) {
      FParentFont = false;
      FontChanged();
    }
  };
  AttachWidget(AWidget);
}

// The handlers are unhooked first, so nothing done during teardown can call back into bounds or
// font code. The font and constraints are deleted last because the methods above them still use
// both.
TControl::~TControl() {
  Destroying();
  TDragDockProtocol::ControlGone(this);
  if (FFont) FFont->OnChange = nullptr;
  FConstraints->OnChange = nullptr;
  // This also takes the control off its form as the active control. A parent that is deleting its
  // children has set FParent to null by now, so the step is skipped then.
  if (FParent) FParent->RemoveControl(this);
  FParent = nullptr;
  if (FWidget) {
    QWidget* W = FWidget;
    // The pointer is cleared before the delete, so code that runs while the widget goes away finds
    // no widget and returns early. Removing the property keeps FindControl from handing out a
    // control that is half destroyed.
    FWidget = nullptr;
    W->setProperty(clvqt::ControlBridge::PropertyName, QVariant());
    delete W;
  }
  delete FFont;
  delete FConstraints;
}

void TControl::AttachWidget(QWidget* AWidget) {
  FWidget = AWidget;
  clvqt::ControlBridge::Bind(AWidget, this);
  // The widget starts hidden; VisibleChanged shows it once the control has a parent.
  FWidget->hide();
}

// Forgets the widget without deleting it, so the destructor's test of FWidget skips a second
// delete.
void TControl::WidgetGone() { FWidget = nullptr; }

// Moves the control between parents: it leaves the old list first, then the widget moves, then the
// new parent lists it and passes on its colour and font. Null detaches the control, which also
// hides its widget through VisibleChanged.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  FParent = AParent;
  if (FWidget) {
    // QWidget::setParent moves the widget to the parent's origin and hides it, so the geometry is
    // put back here and the visibility by VisibleChanged below.
    QRect G = FWidget->geometry();
    FWidget->setParent(AParent ? AParent->ClientWidget() : nullptr);
    FWidget->setGeometry(G);
  }
  if (AParent) {
    AParent->InsertControl(this);
    ParentColorChanged();
    if (FParentFont) ParentFontChanged();
  }
  // Anchor distances are measured against the parent's size, so they must be taken again once the
  // new parent is in place.
  UpdateAnchorRules();
  VisibleChanged();
  if (FParent && FAlign != alNone) FParent->AlignControls();
}

namespace {
// A window's bounds include its frame, as the framework counts them; a child's are its widget's.
QRect OuterGeometry(const QWidget* W) { return W->isWindow() ? W->frameGeometry() : W->geometry(); }
}  // namespace

Integer TControl::Left() const { return FWidget ? OuterGeometry(FWidget).x() : 0; }
Integer TControl::Top() const { return FWidget ? OuterGeometry(FWidget).y() : 0; }
Integer TControl::Width() const { return FWidget ? OuterGeometry(FWidget).width() : 0; }
Integer TControl::Height() const { return FWidget ? OuterGeometry(FWidget).height() : 0; }
void TControl::SetLeft(Integer Value) { SetBounds(Value, Top(), Width(), Height()); }
void TControl::SetTop(Integer Value) { SetBounds(Left(), Value, Width(), Height()); }
void TControl::SetWidth(Integer Value) { SetBounds(Left(), Top(), Value, Height()); }
void TControl::SetHeight(Integer Value) { SetBounds(Left(), Top(), Width(), Value); }

// The common path for moves and sizes made from code. Limits are applied first, then negative
// sizes become 0; without a widget the call does nothing.
void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (!FWidget) return;
  AWidth = std::max<Integer>(FConstraints->ConstrainWidth(AWidth), 0);
  AHeight = std::max<Integer>(FConstraints->ConstrainHeight(AHeight), 0);
  // This has to be worked out before setGeometry, because Width and Height read the widget and
  // would already give the new size afterwards.
  bool Sized = AWidth != Width() || AHeight != Height();
  FWidget->setGeometry(ALeft, ATop, AWidth, AHeight);
  if (Sized && !FWidget->isVisible()) {
    // Qt reports the size of hidden widgets only when they are shown; the framework reports
    // it at once.
    WidgetResized();
  }
  // A move from code sets a new starting point for the anchors. During ApplyAnchors the old one
  // must stay, or each parent resize would build on the rounded result of the one before.
  if (!FAnchoring) UpdateAnchorRules();
  // An aligned control is placed by its parent, so the position asked for serves at most to order
  // it within its group, and AlignControls then settles the final bounds.
  if (FParent && FAlign != alNone) FParent->AlignControls();
}

TRect TControl::BoundsRect() const { return Bounds(Left(), Top(), Width(), Height()); }
void TControl::SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
TRect TControl::ClientRect() const {
  return FWidget ? Rect(0, 0, FWidget->width(), FWidget->height()) : TRect();
}
Integer TControl::ClientWidth() const { return ClientRect().Width(); }
Integer TControl::ClientHeight() const { return ClientRect().Height(); }
// Keeps whatever lies between the outer and the client width: at 104 outside and 100 inside, a
// client width of 200 asks for 104 - 100 + 200 = 204.
void TControl::SetClientWidth(Integer Value) { SetWidth(Width() - ClientWidth() + Value); }
void TControl::SetClientHeight(Integer Value) { SetHeight(Height() - ClientHeight() + Value); }

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  VisibleChanged();
  // Hidden controls take no room in AlignControls, so the siblings must be laid out again to close
  // or open the gap.
  if (FParent && FAlign != alNone) FParent->AlignControls();
  TDragDockProtocol::ClientChanged(this, true);
}

// The parents are told first, through ShowControl, even when this control is already marked
// visible, since a parent further up may be what keeps it from view.
void TControl::Show() {
  if (FParent) FParent->ShowControl(this);
  if (!FVisible) SetVisible(true);
}
void TControl::Hide() { SetVisible(false); }

// Climbs the parents until it meets a hidden one or a form, whose widget gives the answer. A chain
// that ends without a form counts as not showing.
bool TControl::Showing() const {
  if (!FVisible) return false;
  if (auto* F = dynamic_cast<const TCustomForm*>(this)) return F->Widget() && F->Widget()->isVisible();
  return FParent && FParent->Showing();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (FWidget) FWidget->setEnabled(Value);
  EnabledChanged();
}

void TControl::SetColor(TColor Value) {
  // Choosing a colour ends the tie to the parent even when the colour is the one already shown, so
  // this comes before the early return.
  FParentColor = false;
  if (Value == FColor) return;
  FColor = Value;
  ColorChanged();
}

void TControl::SetParentColor(bool Value) {
  FParentColor = Value;
  if (Value) ParentColorChanged();
}

// Takes over the parent's colour while the tie holds. For a windowed control ColorChanged calls
// this on its children in turn, and the comparison ends the walk where a colour is already right.
void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  if (FColor != FParent->Color()) {
    FColor = FParent->Color();
    ColorChanged();
  }
}

TFont* TControl::Font() const { return FFont; }

void TControl::SetFont(TFont* Value) {
  // The contents are copied into the control's own font object, so the caller keeps Value and
  // pointers from Font() stay good.
  if (Value) FFont->Assign(Value);
}

void TControl::SetParentFont(bool Value) {
  FParentFont = Value;
  if (Value) ParentFontChanged();
}

// Copies the parent's font with FInFontChange raised, so the font's OnChange neither clears
// FParentFont nor calls FontChanged, which is then called once by hand.
void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  FInFontChange = true;
  try {
    FFont->Assign(FParent->Font());
  } catch (...) {
    // Left raised, the flag would make the font's OnChange ignore later changes to this control's
    // font.
    FInFontChange = false;
    throw;
  }
  FInFontChange = false;
  FontChanged();
}

void TControl::SetCaption(const AnsiString& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  TextChanged();
  clvqt::NameAfterCaption(this);
  TDragDockProtocol::ClientChanged(this, false);
}

void TControl::SetHint(const AnsiString& Value) {
  FHint = Value;
  // The text is kept in FHint even while hints are off, and the tool tip is emptied; SetShowHint
  // calls back here to bring it into line.
  if (FWidget) FWidget->setToolTip(FShowHint ? QString::fromStdString(Value) : QString());
}

void TControl::SetShowHint(bool Value) {
  FShowHint = Value;
  FParentShowHint = false;
  SetHint(FHint);
}

void TControl::SetCursor(TCursor Value) {
  FCursor = Value;
  ApplyCursor();
}

void TControl::ApplyCursor() {
  if (!FWidget) return;
  if (FCursor == crDefault)
    FWidget->unsetCursor();
  else
    FWidget->setCursor(clvqt::CursorFor(FCursor));
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  // The whole parent is laid out again, since the other aligned controls gain or lose the room
  // this one takes. With alNone the control itself stays where it was.
  if (FParent) FParent->AlignControls();
}

void TControl::SetAnchors(TAnchors Value) {
  if (Value == FAnchors) return;
  FAnchors = Value;
  UpdateAnchorRules();
}

void TControl::SetConstraints(TSizeConstraints* Value) {
  if (Value) FConstraints->Assign(Value);
}

TRect TControl::ParentClientRect() const { return FParent ? FParent->ClientRect() : TRect(); }

// Records what ApplyAnchors has to keep. In a parent 400 wide, a control at 300 that is 80 wide
// stores its width 80 when anchored left and right, its distance 400 - 300 = 100 when anchored
// right alone, and its centre 300 + 40 = 340 when anchored to neither. Heights work alike.
void TControl::UpdateAnchorRules() {
  if (FAnchoring || !FParent) return;
  const TRect P = ParentClientRect();
  FOriginalParentSize = Point(P.Width(), P.Height());
  if ((FAnchors & akRight) != 0)
    FAnchorRules.X = (FAnchors & akLeft) != 0 ? Width() : P.Width() - Left();
  else
    FAnchorRules.X = Left() + Width() / 2;
  if ((FAnchors & akBottom) != 0)
    FAnchorRules.Y = (FAnchors & akTop) != 0 ? Height() : P.Height() - Top();
  else
    FAnchorRules.Y = Top() + Height() / 2;
}

// Works out the bounds for a new parent size from the recorded rules, not from the last size. With
// the default left and top anchors a parent resize changes nothing, and aligned controls belong to
// AlignControls.
void TControl::ApplyAnchors(const TPoint& ParentSize) {
  if (FAnchors == (akLeft | akTop) || FAlign != alNone) return;
  // A parent that had no size when the control was placed gives nothing to keep.
  if (FOriginalParentSize.X <= 0 || FOriginalParentSize.Y <= 0) {
    UpdateAnchorRules();
    return;
  }
  Integer L = Left(), T = Top(), W = Width(), H = Height();
  // For the control at 300, 80 wide, in a parent growing from 400 to 500: both anchors give a
  // width of 500 - 400 + 80 = 180, and right alone gives a left of 500 - 100 = 400. With left
  // alone neither branch applies.
  if ((FAnchors & akRight) != 0) {
    if ((FAnchors & akLeft) != 0)
      W = ParentSize.X - FOriginalParentSize.X + FAnchorRules.X;
    else
      L = ParentSize.X - FAnchorRules.X;
  } else if ((FAnchors & akLeft) == 0) {
    // The centre keeps its share of the width: 340 * 500 / 400 = 425, less half of 80, puts the
    // left edge at 385. The product is taken in 64 bits because it can outgrow an Integer before
    // the division.
    L = Integer(std::int64_t(FAnchorRules.X) * ParentSize.X / FOriginalParentSize.X) - W / 2;
  }
  if ((FAnchors & akBottom) != 0) {
    if ((FAnchors & akTop) != 0)
      H = ParentSize.Y - FOriginalParentSize.Y + FAnchorRules.Y;
    else
      T = ParentSize.Y - FAnchorRules.Y;
  } else if ((FAnchors & akTop) == 0) {
    T = Integer(std::int64_t(FAnchorRules.Y) * ParentSize.Y / FOriginalParentSize.Y) - H / 2;
  }
  // Stops SetBounds from recording new rules. The flag must fall again on an exception too, or
  // UpdateAnchorRules would do nothing from then on.
  FAnchoring = true;
  try {
    SetBounds(L, T, W, H);
  } catch (...) {
    FAnchoring = false;
    throw;
  }
  FAnchoring = false;
}

void TControl::SetPopupMenu(TPopupMenu* Value) {
  if (Value == FPopupMenu) return;
  // The free notification makes the menu tell this control when it is destroyed, and Notification
  // then clears the pointer. The old menu's request has to be withdrawn before the pointer is
  // replaced.
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = Value;
  if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::ContextPopup(TPoint MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

// Offers the request to the event handler, then to the control's own menu, then to the parents one
// by one. The result is false when it reaches the top unanswered.
bool TControl::DoContextPopup(TPoint MousePos) {
  bool Handled = false;
  ContextPopup(MousePos, Handled);
  if (Handled) return true;
  if (FPopupMenu) {
    // A position of (-1, -1) marks a request from the keyboard, so the menu opens at the client
    // area's top left corner.
    const TPoint At = ClientToScreen(MousePos.X == -1 && MousePos.Y == -1 ? Point(0, 0) : MousePos);
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(At.X, At.Y);
    return true;
  }
  // Unanswered, the request goes to the parent, in the parent's coordinates.
  if (!FParent) return false;
  const bool FromKeyboard = MousePos.X == -1 && MousePos.Y == -1;
  // The keyboard mark is passed on unchanged; converting it would turn it into an ordinary point
  // and the parent would open its menu there.
  return FParent->DoContextPopup(FromKeyboard ? MousePos : FParent->ScreenToClient(ClientToScreen(MousePos)));
}

void TControl::SetAccessibleName(const AnsiString& Value) {
  FAccessibleName = Value;
  if (FWidget) FWidget->setAccessibleName(QString::fromStdString(Value));
}

// False tells the caller that the control has no value; the four outputs are left as they were.
bool TControl::GetAccessibleValue(Integer&, Integer&, Integer&, Integer&) const { return false; }
void TControl::SetAccessibleValue(Integer) {}
void TControl::SelectAccessibleTab(Integer) {}
void TControl::AccessibleValueChanged() { clvqt::NotifyAccessibleValue(this); }
void TControl::AccessibleTabsChanged() { clvqt::NotifyAccessibleTabs(this); }

void TControl::Invalidate() {
  if (FWidget) FWidget->update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::Update() {
  if (FWidget && FWidget->isVisible()) FWidget->repaint();
}

// A left press that has not been released counts as capture too, besides a real grab by this
// widget.
bool TControl::MouseCapture() const {
  return FPressed || (FWidget && QWidget::mouseGrabber() == FWidget);
}

void TControl::SetMouseCapture(bool Value) {
  if (!FWidget) return;
  if (Value) {
    // Qt lets only a visible widget grab the mouse.
    if (FWidget->isVisible()) FWidget->grabMouse();
  } else {
    // Another widget's grab is left alone. Clearing FPressed also calls off a click under way,
    // since DoMouseUp makes one only while it is set.
    if (QWidget::mouseGrabber() == FWidget) FWidget->releaseMouse();
    FPressed = false;
  }
}

// Converts from the client widget, which in a TCustomControl can differ from the outer widget.
TPoint TControl::ClientToScreen(const TPoint& P) const {
  QWidget* W = ClientWidget();
  if (!W) return P;
  QPoint G = W->mapToGlobal(QPoint(P.X, P.Y));
  return Point(G.x(), G.y());
}

TPoint TControl::ScreenToClient(const TPoint& P) const {
  QWidget* W = ClientWidget();
  if (!W) return P;
  QPoint L = W->mapFromGlobal(QPoint(P.X, P.Y));
  return Point(L.x(), L.y());
}

void TControl::BringToFront() {
  if (FWidget) FWidget->raise();
  if (FParent) {
    // The list is reordered along with the widgets. TabOrder counts places in the same list, so a
    // windowed control brought to the front also becomes the last in tab order.
    auto& L = FParent->FControls;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    L.push_back(this);
  }
}

void TControl::SendToBack() {
  if (FWidget) FWidget->lower();
  if (FParent) {
    auto& L = FParent->FControls;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    L.insert(L.begin(), this);
  }
}

TCustomForm* TControl::GetParentForm() const { return ::GetParentForm(this); }

// Runs WndProc directly on the calling thread, whereas SendMessage goes through the widget's Qt
// event handling on the main thread.
NativeInt TControl::Perform(Cardinal Msg, NativeUInt WParam, NativeInt LParam) {
  TMessage M{Msg, WParam, LParam, 0};
  WndProc(M);
  return M.Result;
}

void TControl::WndProc(TMessage& Message) { Message.Result = 0; }

NativeInt SendMessage(TWinControl* Control, Cardinal Msg, NativeUInt WParam, NativeInt LParam) {
  if (!Control) return 0;
  if (!IsMainThread()) {
    NativeInt Result = 0;
    // Widgets belong to the main thread, so the call is made again there. The lambda writes to a
    // local by reference, which relies on Synchronize returning after it has run.
    Synchronize([&] { Result = SendMessage(Control, Msg, WParam, LParam); });
    return Result;
  }
  QWidget* W = Control->Widget();
  if (!W) return 0;
  TMessage M{Msg, WParam, LParam, 0};
  clvqt::WindowMessageEvent Event(M);
  // sendEvent delivers before it returns, so the event can live on the stack and M.Result holds
  // the answer on the next line.
  QCoreApplication::sendEvent(W, &Event);
  return M.Result;
}

void TControl::Loaded() { TComponent::Loaded(); }

void TControl::SetName(const AnsiString& NewName) {
  TComponent::SetName(NewName);
  if (FWidget) FWidget->setObjectName(QString::fromStdString(NewName));
}

void TControl::DoMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TDragDockProtocol::NoteMouse(this, X, Y);
  // A press that starts an automatic drag ends here: FPressed stays unset and MouseDown is not
  // called, so the release makes no click.
  if (Button == mbLeft && TDragDockProtocol::AutomaticDrag(this)) return;
  if (Button == mbLeft && (ControlStyle & csClickEvents)) FPressed = true;
  MouseDown(Button, Shift, X, Y);
}

void TControl::DoMouseMove(TShiftState Shift, Integer X, Integer Y) {
  TDragDockProtocol::NoteMouse(this, X, Y);
  if (TDragDockProtocol::MouseMoved(this, X, Y)) return;
  MouseMove(Shift, X, Y);
}

// A click is a left press and a left release that both reach this control, the release inside the
// client area. In a control 100 wide, letting go at x = 120 fires OnMouseUp without OnClick.
void TControl::DoMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TDragDockProtocol::NoteMouse(this, X, Y);
  if (Button == mbLeft && TDragDockProtocol::MouseReleased(this, X, Y)) {
    FPressed = false;
    return;
  }
  // The state is saved and cleared before Click, so an OnClick handler no longer sees the press as
  // mouse capture. Click comes before MouseUp.
  bool WasPressed = FPressed && Button == mbLeft;
  if (Button == mbLeft) FPressed = false;
  if (WasPressed && (ControlStyle & csClickEvents) && PtInRect(ClientRect(), Point(X, Y))) Click();
  MouseUp(Button, Shift, X, Y);
}

void TControl::DoDblClick(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TDragDockProtocol::NoteMouse(this, X, Y);
  // FPressed is not set on this path, so the release that ends a double click does not add another
  // Click.
  if (Button == mbLeft && (ControlStyle & csClickEvents)) DblClick();
  MouseDown(Button, Shift | ssDouble, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  return MouseWheel(Shift, WheelDelta, MousePos);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

// OnMouseWheel is asked first. If it leaves the turn unhandled, a negative delta goes to
// OnMouseWheelDown and a positive one to OnMouseWheelUp; zero goes to neither.
bool TControl::MouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool Handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
  if (!Handled) {
    if (WheelDelta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, Handled);
    if (WheelDelta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, Handled);
  }
  return Handled;
}

void TControl::EnabledChanged() { Invalidate(); }

void TControl::VisibleChanged() {
  if (!FWidget) return;
  // A Qt widget without a parent would open as a window of its own, so a control that has no
  // parent yet stays hidden.
  FWidget->setVisible(FVisible && FParent != nullptr);
}

void TControl::FontChanged() {
  if (FWidget) FWidget->setFont(ToQFont(*FFont));
  Invalidate();
}

void TControl::ColorChanged() { Invalidate(); }
void TControl::TextChanged() { Invalidate(); }

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// SetBounds and AlignControls call this themselves for hidden widgets, which get no resize event
// from Qt until they are shown.
void TControl::WidgetResized() { Resize(); }

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, new QWidget()) {
  // A plain QWidget has no clicks of its own, so DoMouseDown and DoMouseUp must make them. This
  // adds to the style set by the constructor it delegates to.
  ControlStyle |= csClickEvents;
}

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {
  // A control that brings its own widget (a button, a check box) reports clicks as that widget
  // does; clicks made up from press and release would come twice.
  ControlStyle = csCaptureMouse | csDoubleClicks;
}

TWinControl::~TWinControl() {
  Destroying();
  DragAcceptFiles(this, false);
  TDragDockProtocol::SiteGone(this);
  // Child controls go with their parent (whoever owns them), before the parent's widget.
  while (!FControls.empty()) {
    // The list is read afresh on each turn, as a child's destructor may change it. FParent is
    // cleared so that the child does not try to remove itself again.
    TControl* Child = FControls.back();
    Child->Destroying();
    RemoveControl(Child);
    Child->FParent = nullptr;
    delete Child;
  }
  // The parent link is still in place here, since TControl's destructor runs later, so the form
  // can be found and made to drop its pointer to this control.
  if (auto* F = GetParentForm(); F && F != this && F->ActiveControl() == this) F->SetActiveControl(nullptr);
}

TControl* TWinControl::Controls(Integer Index) const {
  if (Index < 0 || Index >= ControlCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FControls[static_cast<std::size_t>(Index)];
}

void TWinControl::InsertControl(TControl* AControl) {
  // Inserting a control that is already listed does nothing, which keeps it from being aligned or
  // deleted twice.
  if (std::find(FControls.begin(), FControls.end(), AControl) == FControls.end())
    FControls.push_back(AControl);
}

void TWinControl::RemoveControl(TControl* AControl) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
  if (auto* F = ::GetParentForm(this)) {
    if (F->ActiveControl() == AControl) F->SetActiveControl(nullptr);
  }
}

void TWinControl::SetTabStop(bool Value) {
  FTabStop = Value;
  TabFocusChanged();
}

void TWinControl::TabFocusChanged() {
  if (!Widget()) return;
  if (TakesTabFocus())
    Widget()->setFocusPolicy(TakesClickFocus() ? Qt::StrongFocus : Qt::TabFocus);
  else
    Widget()->setFocusPolicy(Qt::FocusPolicy(Widget()->focusPolicy() & ~Qt::TabFocus));
}

// Counts the windowed siblings ahead of this control. In a list of edit, label, button, where the
// label is a graphic control, the button's order is 1. Without a parent the result is -1.
Integer TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  Integer Order = 0;
  for (TControl* C : Parent()->FControls) {
    if (C == this) return Order;
    if (dynamic_cast<TWinControl*>(C)) ++Order;
  }
  return -1;
}

namespace {

void CollectTabChain(TWinControl* Parent, std::vector<QWidget*>& Chain) {
  for (Integer I = 0; I < Parent->ControlCount(); ++I) {
    auto* W = dynamic_cast<TWinControl*>(Parent->Controls(I));
    // A widget that is a window has a focus chain of its own, so it is left out together with its
    // children.
    if (!W || !W->Widget() || W->Widget()->isWindow()) continue;
    // The proxy is the widget that really receives the focus, so it is the one that belongs in the
    // chain.
    QWidget* Q = W->Widget();
    while (Q->focusProxy()) Q = Q->focusProxy();
    if (Q->focusPolicy() != Qt::NoFocus) Chain.push_back(Q);
    // Children are visited even when the parent itself takes no focus, so the fields inside a
    // plain panel are still reached.
    CollectTabChain(W, Chain);
  }
}

}  // namespace

void RebuildTabChain(TWinControl* Root) {
  // Qt keeps one focus chain per window, in the order widgets were made; the framework's order is
  // each parent's children in tab order, depth first.
  std::vector<QWidget*> Chain;
  CollectTabChain(Root, Chain);
  // Each call puts one widget behind the one before it, so the pairs must run from front to back.
  // Fewer than two widgets leave nothing to order.
  for (std::size_t I = 1; I < Chain.size(); ++I) QWidget::setTabOrder(Chain[I - 1], Chain[I]);
}

// Moves this control among its windowed siblings. With A, label, B, C in the list, giving C the
// order 0 makes Wins C, A, B and the list C, label, A, B.
void TWinControl::SetTabOrder(Integer Value) {
  TWinControl* P = Parent();
  if (!P) return;
  std::vector<TWinControl*> Wins;
  for (TControl* C : P->FControls)
    if (auto* W = dynamic_cast<TWinControl*>(C); W && W != this) Wins.push_back(W);
  // Wins does not contain this control yet, so its size is a valid place, the last one. Larger
  // values end up there and negative ones at the front.
  Value = std::clamp<Integer>(Value, 0, static_cast<Integer>(Wins.size()));
  Wins.insert(Wins.begin() + Value, this);
  // Keep the windowed children in tab order inside the list, graphic ones where they were.
  std::size_t K = 0;
  for (TControl*& C : P->FControls)
    if (dynamic_cast<TWinControl*>(C)) C = Wins[K++];
  // Qt's chain covers the whole window, so the walk starts from the form, or from the topmost
  // parent when there is no form.
  TWinControl* Root = P;
  while (Root->Parent() && !dynamic_cast<TCustomForm*>(Root)) Root = Root->Parent();
  RebuildTabChain(Root);
}

// Every control up the chain must be visible and enabled, and a form must be found, though the
// form itself need not be the active one.
bool TWinControl::CanFocus() const {
  for (const TControl* C = this; C; C = C->Parent()) {
    if (!C->Visible() || !C->Enabled()) return false;
  }
  TCustomForm* F = ::GetParentForm(this);
  return F != nullptr;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  TCustomForm* F = ::GetParentForm(this);
  // The form is told first, so it knows its active control even if Qt cannot move the focus at
  // that moment.
  if (F && F != this) F->SetActiveControl(this);
  if (Widget()) Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const {
  QWidget* Focus = QApplication::focusWidget();
  // The focus may sit on an inner widget, such as the edit part of a compound one. FindControl
  // gives the nearest control, so a parent is not reported as focused when a child control has the
  // focus.
  if (Widget() && Focus && (Focus == Widget() || Widget()->isAncestorOf(Focus)))
    return FindControl(Focus) == this;
  TCustomForm* F = ::GetParentForm(this);
  // With no focus inside the widget, the active control of an active form still counts as focused.
  return F && F != this && F->ActiveControl() == this && F->Active();
}

// Handlers receive the key by reference and may replace it or set it to 0. False means that the
// key was used up.
bool TWinControl::DoKeyDown(Word& Key, TShiftState Shift) {
  KeyDown(Key, Shift);
  return Key != 0;
}

bool TWinControl::DoKeyPress(char& Key) {
  KeyPress(Key);
  return Key != 0;
}

bool TWinControl::DoKeyUp(Word& Key, TShiftState Shift) {
  KeyUp(Key, Shift);
  return Key != 0;
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

// Children are looked up by index on every step: a control that acts on the key may add or
// remove controls (a page switch, a closing dialog), and the walk must not touch a stale list.
void TWinControl::DialogKey(Word& Key, TShiftState Shift) {
  // A child that uses the key sets it to 0, and its later siblings are then not asked.
  for (std::size_t I = 0; Key != 0 && I < FControls.size(); ++I)
    if (auto* W = dynamic_cast<TWinControl*>(FControls[I])) W->DialogKey(Key, Shift);
}

void TWinControl::DialogChar(char& Key, TShiftState Shift) {
  for (std::size_t I = 0; Key != 0 && I < FControls.size(); ++I)
    if (auto* W = dynamic_cast<TWinControl*>(FControls[I])) W->DialogChar(Key, Shift);
}

void TWinControl::VisibleChanged() {
  // The handle flag has to be up before the widget is shown, because showing it may lead straight
  // to painting.
  if (Visible()) HandleNeeded();
  TControl::VisibleChanged();
}

void TWinControl::ShowControl(TControl*) {
  // Each level passes itself on, so a parent that overrides this learns which of its own children
  // holds the control being shown.
  if (Parent()) Parent()->ShowControl(this);
}

void TWinControl::DestroyHandle() {
  if (!FHandleAllocated) return;
  // Clearing the flag before the children are visited makes a nested call return at once.
  // HandleNeeded sets it first for the same reason.
  FHandleAllocated = false;
  for (TControl* C : FControls)
    if (auto* W = dynamic_cast<TWinControl*>(C)) W->DestroyHandle();
  // Child widgets draw through their parent's window; only a control with a native window of
  // its own has one to give back.
  if (Widget() && Widget()->windowHandle() && !Widget()->isWindow()) Widget()->windowHandle()->destroy();
}

void TWinControl::HandleNeeded() {
  if (FHandleAllocated) return;
  FHandleAllocated = true;
  for (TControl* C : FControls)
    if (auto* W = dynamic_cast<TWinControl*>(C)) W->HandleNeeded();
  Invalidate();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  // The loop runs over a copy, because code called for a child may change FControls and so
  // invalidate its iterators.
  for (TControl* C : std::vector<TControl*>(FControls)) C->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (TControl* C : std::vector<TControl*>(FControls)) C->ParentColorChanged();
}

void TWinControl::Resize() {
  // Children are placed before OnResize fires, so the handler finds them in their new positions.
  AlignControls();
  TControl::Resize();
}

// Places aligned children from the edges inwards, each taking its strip off R, then the anchored
// ones. In a 300 by 200 client area, a top control 30 high leaves 170; a left one 50 wide is then
// 170 high, and the client control gets 250 by 170 at (50, 30).
void TWinControl::AlignControls() {
  // Placing a child can call back here, through SetBounds for instance. Without the guard the
  // layout would start again in the middle of itself.
  if (FAligning) return;
  FAligning = true;
  TRect R = ClientRect();
  const TPoint Size = Point(R.Width(), R.Height());
  auto Place = [&](TAlign Which) {
    std::vector<TControl*> Group;
    for (TControl* C : FControls)
      if (C->Align() == Which && C->Visible()) Group.push_back(C);
    // Within a group the control nearer its edge goes first, as the user placed them.
    std::stable_sort(Group.begin(), Group.end(), [Which](TControl* A, TControl* B) {
      switch (Which) {
        case alTop: return A->Top() < B->Top();
        case alBottom: return A->Top() + A->Height() > B->Top() + B->Height();
        case alLeft: return A->Left() < B->Left();
        case alRight: return A->Left() + A->Width() > B->Left() + B->Width();
        default: return false;
      }
    });
    for (TControl* C : Group) {
      // The old size is kept for the test below, which reports the change for widgets that are
      // hidden.
      Integer W = C->Width();
      Integer H = C->Height();
      switch (Which) {
        case alTop:
          C->FWidget->setGeometry(R.Left, R.Top, R.Width(), H);
          R.Top += H;
          break;
        case alBottom:
          C->FWidget->setGeometry(R.Left, R.Bottom - H, R.Width(), H);
          R.Bottom -= H;
          break;
        case alLeft:
          C->FWidget->setGeometry(R.Left, R.Top, W, R.Height());
          R.Left += W;
          break;
        case alRight:
          C->FWidget->setGeometry(R.Right - W, R.Top, W, R.Height());
          R.Right -= W;
          break;
        case alClient:
          // R is not reduced here, so several client controls share one rectangle. The edge strips
          // may already have used more room than there was, which makes a side negative, hence the
          // floor of 0.
          C->FWidget->setGeometry(R.Left, R.Top, std::max(R.Width(), 0), std::max(R.Height(), 0));
          break;
        default: break;
      }
      if (!C->FWidget->isVisible() && (C->Width() != W || C->Height() != H)) C->WidgetResized();
    }
  };
  try {
    // This order gives top and bottom controls the full width, while left and right ones fit
    // between them and client controls take the rest.
    for (TAlign A : {alTop, alBottom, alLeft, alRight, alClient}) Place(A);
    // Anchors are measured against the full client size, not against what the aligned controls
    // left over.
    for (TControl* C : std::vector<TControl*>(FControls)) C->ApplyAnchors(Size);
  } catch (...) {
    FAligning = false;
    throw;
  }
  FAligning = false;
}

// ---------------------------------------------------------------------------------------------
// TCustomControl

Integer WindowFrameWidth(TWindowFrame Frame) {
  switch (Frame) {
    case wfBorder: return 1;
    case wfClientEdge: return 2;
    default: return 0;
  }
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner, new clvqt::PaintedWidget(nullptr)) {
  // The cast holds because the constructor hands a PaintedWidget to the base class; the other
  // casts of Widget() in this class rest on the same fact.
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  W->SetOwnerControl(this);
  FSurface = new clvqt::PaintSurface(W, false);
  Widget()->setFocusPolicy(Qt::NoFocus);
  ControlStyle |= csClickEvents;
}

TCustomControl::~TCustomControl() {
  // The widget outlives this destructor, as TControl's deletes it, so it must let go of the owner
  // before the surface is gone.
  if (auto* W = static_cast<clvqt::PaintedWidget*>(Widget())) W->SetOwnerControl(nullptr);
  delete FSurface;
  FSurface = nullptr;
}

TCanvas* TCustomControl::Canvas() const { return FSurface->Canvas(); }

void TCustomControl::Invalidate() { FSurface->Invalidate(); }

void TCustomControl::Update() {
  // Paint runs now, into the surface, whether or not the window system has shown the window
  // yet; the screen copy follows with the next paint pass.
  if (Widget() && Widget()->isVisible() && FSurface->NeedsPaint()) {
    RenderSurface();
    FSurface->ScheduleShow();
  }
}

// Measures the inner area and places it at (0, 0), so painting code need not allow for the frame.
TRect TCustomControl::ClientRect() const {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  if (!W) return TRect();
  QRect C = W->ClientArea();
  return Rect(0, 0, C.width(), C.height());
}

QWidget* TCustomControl::ClientWidget() const {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  return W ? W->Client() : nullptr;
}

TWindowFrame TCustomControl::WindowFrame() const {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  return W ? TWindowFrame(W->Frame()) : wfNone;
}

void TCustomControl::SetWindowFrame(TWindowFrame Value) {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  if (!W || Value == TWindowFrame(W->Frame())) return;
  const TRect Before = ClientRect();
  QWidget* OldClient = W->Client();
  W->SetFrame(Value);
  QWidget* NewClient = W->Client();
  if (NewClient != OldClient) {
    // The child controls sit in the client area, wherever it now lies.
    for (Integer I = 0; I < ControlCount(); ++I) {
      QWidget* Child = Controls(I)->Widget();
      if (!Child || Child->parentWidget() != OldClient) continue;
      const QRect G = Child->geometry();
      const bool Shown = !Child->isHidden();
      Child->setParent(NewClient);
      Child->setGeometry(G);
      Child->setVisible(Shown);
    }
    FSurface->SetWidget(NewClient);
  }
  Invalidate();
  // Resizing is reported only when the client area really changed, so a new frame that leaves the
  // same room causes no layout.
  if (ClientRect() != Before) clvqt::ControlBridge::Resized(this);
}

void TCustomControl::Paint() {}

void TCustomControl::DestroyHandle() {
  // The flag must be tested here, because the base method clears it and the surface is to be
  // released once.
  if (!HandleAllocated()) return;
  TWinControl::DestroyHandle();
  FSurface->Release();
}

void TCustomControl::Scroll(TScrollBarKind, TScrollCode, Integer) {}

void TCustomControl::Resize() {
  TRect C = ClientRect();
  // The surface takes the new size first, so an OnResize handler that draws finds it ready.
  FSurface->Resize(C.Width(), C.Height());
  TWinControl::Resize();
}

void TCustomControl::RenderSurface() {
  TRect C = ClientRect();
  FSurface->Render(this, C.Width(), C.Height(), (ControlStyle & csOpaque) != 0, [this] { Paint(); });
}

void TCustomControl::PaintNow() {
  // After DestroyHandle the surface is released; HandleNeeded then invalidates the control, so the
  // test below finds that it must be painted again.
  HandleNeeded();
  if (FSurface->NeedsPaint()) RenderSurface();
  if (QWidget* C = ClientWidget()) FSurface->DrawOn(C);
}

void TCustomControl::SetScrollInfo(TScrollBarKind Kind, const TScrollInfo& Info) {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  QScrollBar* B = W->Bar(Kind, true);
  Integer Page = std::max<Integer>(Info.Page, 0);
  // Info.Max counts the last line of the last page, whereas a Qt scroll bar ends at the last top
  // position. With Max 99 and Page 10 the bar ends at 99 - 10 + 1 = 90. A page larger than the
  // range gives a value below Min, which the next line raises to Min, so the bar cannot move.
  Integer Top = Page > 0 ? Info.Max - Page + 1 : Info.Max;
  Top = std::max(Top, Info.Min);
  // Blocks the bar's signals, so a change made from code is not taken for scrolling by the user.
  QSignalBlocker Block(B);
  B->setRange(Info.Min, Top);
  B->setPageStep(std::max<Integer>(Page, 1));
  B->setValue(std::clamp(Info.Pos, Info.Min, Top));
  // The bar's own values no longer show the original Max, nor whether Page was 0 or 1, so both are
  // stored for GetScrollInfo.
  B->setProperty("clvMax", Info.Max);
  B->setProperty("clvPage", Page);
}

TScrollInfo TCustomControl::GetScrollInfo(TScrollBarKind Kind) const {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  TScrollInfo I;
  QScrollBar* B = W ? W->Bar(Kind, false) : nullptr;
  // A control without such a bar gets the default TScrollInfo.
  if (!B) return I;
  I.Min = B->minimum();
  I.Max = B->property("clvMax").isValid() ? B->property("clvMax").toInt() : B->maximum();
  I.Page = B->property("clvPage").toInt();
  I.Pos = B->value();
  return I;
}

void TCustomControl::SetScrollPos(TScrollBarKind Kind, Integer Pos) {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  QScrollBar* B = W->Bar(Kind, true);
  QSignalBlocker Block(B);
  // The limit is the bar's own maximum, which already allows for the page: with Max 99 and Page 10
  // a position of 95 becomes 90.
  B->setValue(std::clamp(Pos, B->minimum(), B->maximum()));
}

Integer TCustomControl::GetScrollPos(TScrollBarKind Kind) const {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  QScrollBar* B = W ? W->Bar(Kind, false) : nullptr;
  return B ? B->value() : 0;
}

void TCustomControl::ShowScrollBar(TScrollBarKind Kind, bool Show) {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  QScrollBar* B = W->Bar(Kind, Show);
  // Returns when there is no bar to hide or when the bar is already in the wanted state, since
  // isHidden equals Show just when a change is needed.
  if (!B || B->isHidden() != Show) return;
  B->setVisible(Show);
  W->LayoutBars();
  // The client area changed size.
  clvqt::ControlBridge::Resized(this);
}

bool TCustomControl::ScrollBarVisible(TScrollBarKind Kind) const {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  QScrollBar* B = W ? W->Bar(Kind, false) : nullptr;
  // isHidden reflects the bar's own setting, so the answer also holds while the window is not on
  // screen.
  return B && !B->isHidden();
}

void TCustomControl::EnableScrollBar(TScrollBarKind Kind, bool Enable) {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  if (QScrollBar* B = W->Bar(Kind, true)) B->setEnabled(Enable);
}

// ---------------------------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner, new clvqt::PaintedWidget(nullptr)) {
  auto* W = static_cast<clvqt::PaintedWidget*>(Widget());
  W->SetOwnerControl(this);
  W->setFocusPolicy(Qt::NoFocus);
  FSurface = new clvqt::PaintSurface(W, true);
}

TGraphicControl::~TGraphicControl() {
  // As in TCustomControl, the widget lives on until TControl's destructor and must not reach the
  // deleted surface.
  if (auto* W = static_cast<clvqt::PaintedWidget*>(Widget())) W->SetOwnerControl(nullptr);
  delete FSurface;
  FSurface = nullptr;
}

TCanvas* TGraphicControl::Canvas() const { return FSurface->Canvas(); }
void TGraphicControl::Invalidate() { FSurface->Invalidate(); }

void TGraphicControl::Update() {
  if (Widget() && Widget()->isVisible() && FSurface->NeedsPaint()) {
    RenderSurface();
    FSurface->ScheduleShow();
  }
}

void TGraphicControl::Paint() {}

void TGraphicControl::Resize() {
  // A graphic control has no separate client area, so its surface covers the full width and
  // height.
  FSurface->Resize(Width(), Height());
  TControl::Resize();
}

void TGraphicControl::RenderSurface() {
  FSurface->Render(this, Width(), Height(), true, [this] { Paint(); });
}

void TGraphicControl::PaintNow() {
  if (FSurface->NeedsPaint()) RenderSurface();
  if (Widget()) FSurface->DrawOn(Widget());
}

// ---------------------------------------------------------------------------------------------

TControl* FindControl(QWidget* Widget) {
  // Climbs from an inner widget to the nearest one bound to a control. The property is tested
  // before the window check, so a form's own widget still leads to the form.
  for (QWidget* W = Widget; W; W = W->parentWidget()) {
    QVariant V = W->property(clvqt::ControlBridge::PropertyName);
    // The pointer travels as void*, so the cast is right only because a TControl pointer is what
    // AttachWidget binds.
    if (V.isValid()) return static_cast<TControl*>(V.value<void*>());
    // A window of its own (a message box, a file dialog, a drop-down list) is not part of the
    // form it was opened over: its keys and clicks are its own, never the form's.
    if (W->isWindow()) break;
  }
  return nullptr;
}
