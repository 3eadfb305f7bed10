/*
 * Runs a form on top of a Qt window. The window, a FormWidget, holds a client area and perhaps a
 * menu bar, and passes paint, resize, activation and close events to the form; the form changes
 * the window through SetBounds, ApplyWindowFlags and SetVisible. FInSetBounds marks a resize as
 * the form's own, so that resizeEvent does not question it. Close settles an ordinary form at
 * once; for a modal one it sets a result, which the loop in ShowModal then takes through
 * CloseModal. Release frees a form later, from the event loop.
 */
#include "platform/gui/forms.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "platform/gui/application.h"
#include "platform/gui/drag_dock.h"
#include "platform/gui/graphics.h"
#include "platform/gui/qt_accessibility.h"
#include "platform/gui/qt_control_bridge.h"
#include "platform/gui/qt_form_widget.h"
#include "platform/gui/qt_surface.h"

namespace clvqt {

FormClientArea::FormClientArea(QWidget* Parent) : QWidget(Parent) {
  // Moves over the client area are the form's mouse moves, buttons held or not.
  setMouseTracking(true);
}

void FormClientArea::paintEvent(QPaintEvent*) {
  if (FForm) FForm->PaintNow();
}

FormWidget::FormWidget() : QWidget(nullptr, Qt::Window), FClient(new FormClientArea(this)) {
  FClient->show();
}

void FormWidget::SetForm(TCustomForm* Form) {
  FForm = Form;
  FClient->SetForm(Form);
}

// Asks isHidden rather than isVisible, so a bar that will show counts even while the window itself
// is not on screen yet.
int FormWidget::MenuBarHeight() const {
  if (!FMenuBar || FMenuBar->isHidden()) return 0;
  return FMenuBar->sizeHint().height();
}

void FormWidget::SetMenuBar(QWidget* Bar) {
  if (FMenuBar == Bar) return;
  if (FMenuBar) FMenuBar->removeEventFilter(this);
  FMenuBar = Bar;
  if (Bar) {
    Bar->setParent(this);
    Bar->installEventFilter(this);
    Bar->show();
    connect(Bar, &QObject::destroyed, this, [this, Bar] {
      // The pointer may already read null when the signal arrives, so null goes on and gives the
      // bar's room back; a different bar in its place means this one was replaced earlier.
      if (FMenuBar && FMenuBar != Bar) return;
      FMenuBar = nullptr;
      BarMayHaveChanged();
    });
  }
  BarMayHaveChanged();
}

void FormWidget::BarMayHaveChanged() {
  const int Height = MenuBarHeight();
  const int Delta = Height - FBarHeight;
  // Stored before the form is resized below, because that resize can come back through resizeEvent
  // to LayoutClient, which reads it. A bar going from 0 to 22 pixels gives a Delta of 22, and the
  // window grows by that much.
  FBarHeight = Height;
  // The bar takes its room from the window, not from the client area (the framework's forms
  // grow by their menu), so a ClientHeight set before the menu was filled stays.
  if (Delta != 0 && FForm) FForm->KeepClientHeight(Delta);
  LayoutClient();
}

void FormWidget::LayoutClient() {
  const bool Shown = FMenuBar && !FMenuBar->isHidden();
  // In a window lower than the bar, the bar is cut to the window's height, which leaves the client
  // area a height of 0 rather than a negative one.
  const int Bar = Shown ? std::min(FBarHeight, height()) : 0;
  if (Shown) {
    FMenuBar->setGeometry(0, 0, width(), Bar);
    FMenuBar->raise();
  }
  FClient->setGeometry(0, Bar, width(), height() - Bar);
}

// Activates the first entry that is visible, enabled and no separator. False tells the caller that
// there was nothing to open.
bool FormWidget::OpenMenuBar() {
  auto* Bar = qobject_cast<QMenuBar*>(FMenuBar.data());
  if (!Bar || Bar->isHidden() || !Bar->isEnabled()) return false;
  for (QAction* A : Bar->actions()) {
    if (A->isVisible() && A->isEnabled() && !A->isSeparator()) {
      Bar->setActiveAction(A);
      return true;
    }
  }
  return false;
}

bool FormWidget::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FMenuBar) return QWidget::eventFilter(Watched, Event);
  switch (Event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged: {
      // The bar works out its new height while it handles the event: let it, then follow.
      QPointer<QWidget> Bar = FMenuBar;
      const bool Result = Watched->event(Event);
      if (Bar) BarMayHaveChanged();
      return Result;
    }
    // These two report the bar's own show or hide, also while the window around it is hidden, so
    // the height is right before the form first appears.
    case QEvent::ShowToParent:
    case QEvent::HideToParent: BarMayHaveChanged(); break;
    default: break;
  }
  return QWidget::eventFilter(Watched, Event);
}

void FormWidget::closeEvent(QCloseEvent* Event) {
  // The form decides whether and how it goes away; Qt must not hide it on its own.
  Event->ignore();
  if (FForm) GuardedCall(FForm, [this] { FForm->WindowCloseRequest(); });
}

void FormWidget::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && FForm) {
    TCustomForm* F = FForm;
    if (isActiveWindow())
      GuardedCall(F, [F] { F->DoActivate(); });
    else
      GuardedCall(F, [F] { F->DoDeactivate(); });
  }
}

void FormWidget::resizeEvent(QResizeEvent* Event) {
  LayoutClient();
  QWidget::resizeEvent(Event);
  // A resize from SetBounds or KeepClientHeight ends here: the first has already asked CanResize,
  // and the second only makes up for the menu bar.
  if (!FForm || FForm->FInSetBounds) return;
  // A resize the window system made: the form may still refuse it.
  Integer W = width();
  Integer H = height();
  Integer OldW = Event->oldSize().width();
  Integer OldH = Event->oldSize().height();
  // Qt gives an old size of -1 by -1 when there was none before, and then there is nothing to go
  // back to.
  if (OldW < 0 || OldH < 0) return;
  bool Allowed = true;
  TCustomForm* F = FForm;
  GuardedCall(F, [&] { Allowed = F->CanResize(W, H); });
  if (!Allowed) {
    // The old size is put back from the event loop, not inside the running resize event. The
    // window may be gone by then, hence the weak pointer.
    QPointer<QWidget> Self = this;
    QMetaObject::invokeMethod(this, [Self, OldW, OldH] { if (Self) Self->resize(OldW, OldH); },
                              Qt::QueuedConnection);
  }
}

}  // namespace clvqt

namespace {
// Brings a window forward. The headless platform of the tests has no stacking to change (and
// says so on every call).
void RaiseWindow(QWidget* W) {
  static const bool Headless = QGuiApplication::platformName() == QLatin1String("offscreen");
  if (!Headless) W->raise();
  W->activateWindow();
}

clvqt::FormWidget* FormWidgetOf(const TCustomForm* F) {
  return static_cast<clvqt::FormWidget*>(F->Widget());
}
}  // namespace

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner, new clvqt::FormWidget()) {
  FormWidgetOf(this)->SetForm(this);
  FVisible = false;
  FSurface = new clvqt::PaintSurface(FormWidgetOf(this)->ClientArea(), false);
  SetColor(clBtnFace);
  FParentFont = false;
  ControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;
  Widget()->resize(320, 240);
  FormWidgetOf(this)->LayoutClient();
  ApplyWindowFlags();
}

TCustomForm::~TCustomForm() {
  Destroying();
  if (OnDestroy) GuardedCall(this, [this] { OnDestroy(this); });
  // The form's components use the form; they go while it is still whole.
  DestroyComponents();
  if (auto* W = FormWidgetOf(this)) {
    // Cut the link first: the events that hiding and tearing down the window raise then find no
    // form to call.
    W->SetForm(nullptr);
    W->hide();
  }
  delete FSurface;
  FSurface = nullptr;
}

void TCustomForm::AfterConstruction() {
  if (FCreated) return;
  // Set before the handler runs, so a nested call cannot fire OnCreate twice. From here on
  // SetBounds also asks CanResize when no OnCanResize is assigned.
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  FBorderStyle = Value;
  ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  FBorderIcons = Value;
  ApplyWindowFlags();
}

void TCustomForm::SetPosition(TPosition Value) { FPosition = Value; }

void TCustomForm::SetFormStyle(TFormStyle Value) {
  FFormStyle = Value;
  ApplyWindowFlags();
}

TWindowState TCustomForm::WindowState() const {
  if (!Widget()) return wsNormal;
  // Qt can hold both states at once: a maximized window that was then minimized reports
  // wsMinimized.
  if (Widget()->isMinimized()) return wsMinimized;
  if (Widget()->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TCustomForm::SetWindowState(TWindowState Value) {
  if (!Widget()) return;
  // Clears just the two states handled here; others, such as full screen, stay as they are.
  Qt::WindowStates S = Widget()->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (Value == wsMinimized) S |= Qt::WindowMinimized;
  if (Value == wsMaximized) S |= Qt::WindowMaximized;
  Widget()->setWindowState(S);
}

bool TCustomForm::FixedSize() const {
  return FBorderStyle == bsNone || FBorderStyle == bsSingle || FBorderStyle == bsDialog ||
         FBorderStyle == bsToolWindow;
}

// Pins a fixed border style by making the minimum and maximum size equal to the present size. Code
// that resizes the window therefore has to lift the limits first and call this again afterwards,
// as SetBounds and KeepClientHeight do.
void TCustomForm::KeepFixedSize() {
  QWidget* W = Widget();
  if (!W) return;
  if (FixedSize()) {
    W->setFixedSize(W->size());
  } else {
    W->setMinimumSize(0, 0);
    W->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

// Builds the Qt flags anew from border style, icons and form style. CustomizeWindowHint switches
// off Qt's default decorations, so the title and each button must be asked for by name.
void TCustomForm::ApplyWindowFlags() {
  QWidget* W = Widget();
  if (!W) return;
  Qt::WindowFlags F;
  switch (FBorderStyle) {
    case bsNone: F = Qt::Window | Qt::FramelessWindowHint; break;
    case bsDialog: F = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
    case bsToolWindow:
    case bsSizeToolWin: F = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
    default: F = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint; break;
  }
  if (FBorderStyle != bsNone) {
    if (FBorderIcons & biSystemMenu) F |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Minimize and maximize need the system menu as well. With all three icons set, bsSizeable
    // gets both buttons, bsSingle gets minimize alone, and the dialog and tool styles get neither.
    if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
      if ((FBorderIcons & biSystemMenu) && (FBorderIcons & biMinimize)) F |= Qt::WindowMinimizeButtonHint;
      if ((FBorderIcons & biSystemMenu) && (FBorderIcons & biMaximize) && FBorderStyle == bsSizeable)
        F |= Qt::WindowMaximizeButtonHint;
    }
  }
  if (FFormStyle == fsStayOnTop) F |= Qt::WindowStaysOnTopHint;
  // setWindowFlags hides the window and may move it, so visibility and geometry are saved here and
  // put back after the change.
  bool WasVisible = W->isVisible();
  QRect G = W->geometry();
  W->setWindowFlags(F);
  W->setGeometry(G);
  KeepFixedSize();
  if (WasVisible) W->show();
}

void TCustomForm::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  QWidget* W = Widget();
  if (!W) return;
  AWidth = Constraints()->ConstrainWidth(AWidth);
  AHeight = Constraints()->ConstrainHeight(AHeight);
  if (AWidth != Width() || AHeight != Height()) {
    bool Allowed = true;
    Integer NewW = AWidth;
    Integer NewH = AHeight;
    // Before AfterConstruction has run, the question is put only if a handler is assigned.
    // CanResize may also change the two sizes, which are then the ones used.
    if (FCreated || OnCanResize) Allowed = CanResize(NewW, NewH);
    if (!Allowed) {
      // A refusal keeps the present size, but the move to ALeft and ATop still takes place.
      AWidth = Width();
      AHeight = Height();
    } else {
      AWidth = NewW;
      AHeight = NewH;
    }
  }
  FInSetBounds = true;
  try {
    // A fixed-size form has its limits pinned to the old size, which would block the new one.
    W->setMinimumSize(0, 0);
    W->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Left/Top place the window frame on the screen, as the framework counts them.
    QRect Frame = W->frameGeometry();
    QRect Client = W->geometry();
    int DX = Client.x() - Frame.x();
    int DY = Client.y() - Frame.y();
    int DW = Frame.width() - Client.width();
    int DH = Frame.height() - Client.height();
    bool Sized = AWidth != Width() || AHeight != Height();
    // Qt's geometry excludes the frame, so the frame's share is taken off. With borders of 8
    // pixels and a title of 30, Left 100 and Width 316 become x 108 and width 300. Sizes smaller
    // than the frame end at 0.
    W->setGeometry(ALeft + DX, ATop + DY, std::max(AWidth - DW, 0), std::max(AHeight - DH, 0));
    FormWidgetOf(this)->LayoutClient();
    KeepFixedSize();
    FPlaced = true;
    // Qt holds back the resize event of a hidden window until it is shown, so the form is told of
    // its new size directly.
    if (Sized && !W->isVisible()) clvqt::ControlBridge::Resized(this);
  } catch (...) {
    FInSetBounds = false;
    throw;
  }
  FInSetBounds = false;
}

TRect TCustomForm::ClientRect() const {
  const QWidget* C = ClientWidget();
  return C ? Rect(0, 0, C->width(), C->height()) : TRect();
}

QWidget* TCustomForm::ClientWidget() const {
  auto* W = FormWidgetOf(this);
  return W ? W->ClientArea() : nullptr;
}

void TCustomForm::KeepClientHeight(Integer Delta) {
  QWidget* W = Widget();
  // A maximized or full-screen window has its size from the screen; there the client area gives
  // way to the bar instead.
  if (!W || (ComponentState() & csDestroying) || W->isMaximized() || W->isFullScreen()) return;
  FInSetBounds = true;
  W->setMinimumSize(0, 0);
  W->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  W->resize(W->width(), std::max(W->height() + Delta, 0));
  KeepFixedSize();
  FInSetBounds = false;
}

bool TCustomForm::CanResize(Integer& NewWidth, Integer& NewHeight) {
  bool Resize = true;
  if (OnCanResize) OnCanResize(this, NewWidth, NewHeight, Resize);
  return Resize;
}

void TCustomForm::SetVisible(bool Value) {
  if (Value == FVisible) {
    // Show on a visible form still brings it forward.
    if (Value && Widget()) RaiseWindow(Widget());
    return;
  }
  FVisible = Value;
  VisibleChanged();
  TDragDockProtocol::ClientChanged(this, true);
}

void TCustomForm::VisibleChanged() {
  QWidget* W = Widget();
  if (!W) return;
  if (FVisible) {
    // Placed before OnShow runs, so the handler already finds the form at its centred position.
    PlaceOnShow();
    DoShow();
    if (!FVisible) return;  // OnShow hid it again
    // Done after OnShow, so that controls the handler added or rearranged are taken in as well.
    RebuildTabChain(this);
    clvqt::NameFieldsAfterTheirLabels(this);
    W->show();
    // The frame is known once the window is up: centre again with it.
    PlaceOnShow();
    RaiseWindow(W);
  } else {
    DoHide();
    W->hide();
  }
}

// Centres the window in the screen's free area or over another form, and leaves it alone for the
// other positions. A frame of 400 by 300 in an area of 1920 by 1040 at the origin goes to 760,
// 370.
void TCustomForm::PlaceOnShow() {
  QWidget* W = Widget();
  QScreen* S = QGuiApplication::primaryScreen();
  if (!S) return;
  QRect Area = S->availableGeometry();
  QRect Target = Area;
  if (FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) {
    TCustomForm* Ref = FPosition == poMainFormCenter && Application ? Application->MainForm()
                                                                    : dynamic_cast<TCustomForm*>(Owner());
    // A reference form that is missing, hidden or this form itself leaves the screen area as the
    // target.
    if (Ref && Ref != this && Ref->Widget() && Ref->Widget()->isVisible()) Target = Ref->Widget()->frameGeometry();
  }
  if (FPosition == poScreenCenter || FPosition == poDesktopCenter || FPosition == poMainFormCenter ||
      FPosition == poOwnerFormCenter) {
    QRect Frame = W->frameGeometry();
    int X = Target.x() + (Target.width() - Frame.width()) / 2;
    int Y = Target.y() + (Target.height() - Frame.height()) / 2;
    W->move(X, Y);
  }
}

void TCustomForm::Show() { SetVisible(true); }
void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoActivate() {
  if (OnActivate) OnActivate(this);
}

void TCustomForm::DoDeactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

bool TCustomForm::CloseQuery() {
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  return CanClose;
}

void TCustomForm::Close() {
  if (Modal()) {
    // The loop in ShowModal sees the result and calls CloseModal, which asks CloseQuery and
    // OnClose; asking here too would fire them twice.
    SetModalResult(mrCancel);
    return;
  }
  if (!Widget() || !Widget()->isVisible()) {
    // Not on screen yet: a ShowModal that follows before the loop runs again ends at once.
    FPendingClose = true;
    // The generation ties the request to the present pass of the event loop; ShowModal ignores it
    // once the number has moved on.
    FPendingCloseGeneration = Application ? Application->LoopGeneration() : 0;
  }
  if (!CloseQuery()) return;
  TCloseAction Action = caHide;
  if (OnClose) OnClose(this, Action);
  if (Action == caNone) return;
  // For the main form, any action except caNone ends the program, caMinimize included.
  if (Application && Application->MainForm() == this) {
    Hide();
    Application->Terminate();
  } else if (Action == caHide) {
    Hide();
  } else if (Action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

void TCustomForm::WindowCloseRequest() {
  // A close request from the window system counts only when the form has a border and a system
  // menu. The program's own calls to Close do not pass this test.
  if (!(FBorderIcons & biSystemMenu) || FBorderStyle == bsNone) return;
  Close();
}

void TCustomForm::Release() {
  QPointer<QWidget> W = Widget();
  TCustomForm* Self = this;
  // Freed from the event loop, once the handler that asked for it has returned.
  struct Releaser {
    static void Post(QPointer<QWidget> W, TCustomForm* Self) {
      QMetaObject::invokeMethod(
          qApp,
          [W, Self] {
            // The window stands in for the form: once it is gone the form was freed another way,
            // and Self must not be touched.
            if (!W) return;
            // ShowModal is still on the stack and uses the form, so the release is put off to a
            // later pass until the modal loop has ended.
            if (Self->Modal()) {
              Post(W, Self);
              return;
            }
            delete Self;
          },
          Qt::QueuedConnection);
    }
  };
  Releaser::Post(W, Self);
}

void TCustomForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  if (Value != mrNone && Modal()) {
    // Wake the modal loop if it sleeps.
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::None));
  }
}

// Decides whether the result that was set may end the modal loop. A refusal from CloseQuery, or
// caNone from OnClose, sets the result back to mrNone and the dialog runs on; any other action
// lets the loop finish, and caFree also queues the release.
void TCustomForm::CloseModal() {
  TCloseAction Action = caNone;
  if (CloseQuery()) {
    Action = caHide;
    if (OnClose) OnClose(this, Action);
  }
  if (Action == caNone) FModalResult = mrNone;
  if (Action == caFree) Release();
}

TModalResult TCustomForm::ShowModal() {
  QWidget* W = Widget();
  // The form must be hidden, enabled and not already modal. This is checked before any state
  // changes, so the exception leaves nothing to undo.
  if (!W || FVisible || !Enabled() || Modal())
    throw EInvalidOperation("Cannot make a visible window modal");
  bool Pending = FPendingClose && Application && FPendingCloseGeneration == Application->LoopGeneration();
  FPendingClose = false;
  // Only a Terminate made while this loop runs ends it: one from before (the main form closed
  // earlier) must not cut short the messages a program shows on its way out.
  const Cardinal TerminatesBefore = Application->TerminateRequests();
  ++FModalLevel;
  FModalResult = mrNone;
  // Qt applies modality when a window is shown, so it has to be set before SetVisible.
  W->setWindowModality(Qt::ApplicationModal);
  // The window the keyboard worked in gets it back when the dialog goes, as on the framework's
  // desktop, whatever the window manager would pick (or without one).
  QPointer<QWidget> Before = QApplication::activeWindow();
  auto GiveBackKeyboard = [W, Before] {
    QWidget* Modal = QApplication::activeModalWidget();
    // If another dialog is still modal, the keyboard goes back only when that dialog is the
    // earlier window; a window it blocks is not raised over it.
    if (Before && Before != W && Before->isVisible() && (!Modal || Modal == Before)) RaiseWindow(Before);
  };
  auto Finish = [this, W, GiveBackKeyboard] {
    if (FVisible) {
      // Cleared directly instead of through SetVisible, since the window is hidden below without
      // its placement or focus steps. If OnHide throws, the window is still hidden and the modal
      // level restored before the exception goes on.
      FVisible = false;
      try {
        DoHide();
      } catch (...) {
        W->hide();
        W->setWindowModality(Qt::NonModal);
        --FModalLevel;
        throw;
      }
      W->hide();
    }
    W->setWindowModality(Qt::NonModal);
    --FModalLevel;
    // Has to follow the hiding: until then this dialog itself would be the active modal widget.
    GiveBackKeyboard();
  };
  try {
    SetVisible(true);
    // The close made before showing counts as a cancel, unless OnShow has already set a result of
    // its own.
    if (Pending && FModalResult == mrNone) FModalResult = mrCancel;
    for (;;) {
      // Skipped when a result is already there, for example from OnShow; waiting for a message
      // then could hold up the end of the dialog.
      if (FModalResult == mrNone) Application->HandleMessage();
      if (Application->TerminateRequests() != TerminatesBefore && FModalResult == mrNone) FModalResult = mrCancel;
      if (FModalResult != mrNone) {
        CloseModal();
        // CloseModal may have put the result back to mrNone, in which case the loop goes on.
        if (FModalResult != mrNone) break;
      }
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
  return FModalResult;
}

bool TCustomForm::Active() const { return Widget() && Widget()->isActiveWindow(); }

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (Control == FActiveControl) return;
  TWinControl* Old = FActiveControl;
  FActiveControl = Control;
  if (Old && !(Old->ComponentState() & csDestroying)) Old->DoExit();
  // The old control's exit handler may have chosen another active control; this call then stops,
  // and the newer choice stands.
  if (Control && FActiveControl == Control) {
    Control->DoEnter();
    QWidget* Focus = QApplication::focusWidget();
    QWidget* W = Control->Widget();
    // Focus that is already in the control, or in a widget inside it, stays where it is, so the
    // inner widget does not lose it.
    if (W && Widget()->isVisible() && !(Focus && (Focus == W || W->isAncestorOf(Focus))))
      W->setFocus(Qt::OtherFocusReason);
  }
}

void TCustomForm::Invalidate() {
  if (FSurface) FSurface->Invalidate();
}

TCanvas* TCustomForm::Canvas() const { return FSurface->Canvas(); }

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

// Draws from a kept image and runs OnPaint again only after Invalidate or when the client area's
// size has changed; uncovering the window merely copies the image.
void TCustomForm::PaintNow() {
  QWidget* W = ClientWidget();
  if (!W) return;
  if (FSurface->NeedsPaint() || FSurface->Image().size() != W->size())
    FSurface->Render(this, W->width(), W->height(), false, [this] { Paint(); });
  FSurface->DrawOn(W);
}

void TCustomForm::TextChanged() {
  if (Widget()) Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // A removed control must not stay behind as the active one, since DialogKey and SetActiveControl
  // use the pointer.
  if (Operation == opRemove && AComponent == FActiveControl) FActiveControl = nullptr;
}

bool TCustomForm::BeginWindowDrag() {
  QWidget* W = Widget();
  if (!W || !W->windowHandle()) return false;
  // A widget that has grabbed the mouse would go on receiving the pointer, so the grab is let go
  // before the window system takes over the move.
  if (QWidget* G = QWidget::mouseGrabber()) G->releaseMouse();
  return W->windowHandle()->startSystemMove();
}

// Searches depth first in the order of the controls and returns the first match. A hidden or
// disabled container is passed over with everything in it.
TDialogKeyTarget* TCustomForm::FindDialogTarget(TWinControl* Root, bool Cancel) const {
  for (Integer I = 0; I < Root->ControlCount(); ++I) {
    TControl* C = Root->Controls(I);
    if (!C->Visible() || !C->Enabled()) continue;
    if (auto* T = dynamic_cast<TDialogKeyTarget*>(C)) {
      if (Cancel ? T->IsCancelButton() : T->IsDefaultButton()) return T;
    }
    if (auto* W = dynamic_cast<TWinControl*>(C)) {
      if (TDialogKeyTarget* T = FindDialogTarget(W, Cancel)) return T;
    }
  }
  return nullptr;
}

void TCustomForm::DialogKey(Word& Key, TShiftState Shift) {
  TWinControl::DialogKey(Key, Shift);
  // A key that the base class has used arrives as 0, and one pressed with Ctrl, Alt or Shift is
  // not taken as Enter or Escape here.
  if (Key == 0 || (Shift & (ssCtrl | ssAlt | ssShift))) return;
  TDialogKeyTarget* Target = nullptr;
  if (Key == VK_RETURN) {
    // A focused button takes Enter ahead of the default button, provided it is visible and
    // enabled.
    if (auto* Focused = dynamic_cast<TDialogKeyTarget*>(FActiveControl);
        Focused && FActiveControl->Visible() && FActiveControl->Enabled())
      Target = Focused;
    else
      Target = FindDialogTarget(this, false);
  } else if (Key == VK_ESCAPE) {
    Target = FindDialogTarget(this, true);
  }
  if (!Target) return;
  // The key is marked as used before the click, whose handler may close the form or open another.
  Key = 0;
  Target->DialogKeyClick();
}

// Climbs to the topmost parent, so a form placed inside another yields the outer one. The result
// is null for a null control or when the top is not a form.
TCustomForm* GetParentForm(const TControl* Control) {
  const TControl* C = Control;
  while (C && C->Parent()) C = C->Parent();
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(C));
}
