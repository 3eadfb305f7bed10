/*
 * Turns requests from tests into Qt events sent directly to widgets, and reads back what windows,
 * menus and accessibility objects show. Key functions settle on a target through KeyTarget or
 * TopWindow; the full keystrokes then offer the key to the shortcut map, and send a press only if
 * no shortcut took it. Mouse functions end in SendMouse, which records the held buttons before the
 * event goes out. A handler may destroy the widget it runs on, so key and click targets that get a
 * second event are kept in a QPointer and tested in between. The pixel readers paint the whole
 * top-level window and pick the control's part out of it.
 */
#include "platform/gui/input_simulation.h"

#include <algorithm>
#include <cstdlib>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QCloseEvent>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "platform/gui/application.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/pointer_state.h"
#include "platform/gui/qt_control_bridge.h"
#include "platform/gui/qt_file_names.h"
#include "platform/gui/qt_graphics_bridge.h"

// Qt's own entry for offering a key to the shortcut map before the focus widget sees it (the
// road a key from the window system takes); exported by Qt Gui for its test library.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace {

// What a US keyboard types for a key (nothing while Ctrl or Alt is held).
char UsCharacterFor(Word Key, TShiftState Shift) {
  if (Shift & (ssCtrl | ssAlt)) return 0;
  // Letter key codes are the upper-case ASCII codes, so 'A' (65) without Shift becomes 65 + 32 =
  // 97, 'a'.
  if (Key >= 'A' && Key <= 'Z') return char((Shift & ssShift) ? Key : Key + ('a' - 'A'));
  // A digit with Shift held matches no case below either and gives 0, so its key event carries no
  // text unless the caller passes the character.
  if (Key >= '0' && Key <= '9' && !(Shift & ssShift)) return char(Key);
  switch (Key) {
    case VK_BACK: return '\b';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return '\x1b';
    case VK_TAB: return '\t';
    case VK_SPACE: return ' ';
    default: return 0;
  }
}

// A zero character must give an empty text, not a one-character string holding NUL. Other values
// are taken as Latin-1, one byte for one character.
QString TextFor(char Ch) { return Ch ? QString(QChar(Ch)) : QString(); }

// Mouse button bits in Shift are ignored here; SimulateMouse reads those itself.
Qt::KeyboardModifiers ModifiersFor(TShiftState Shift) {
  Qt::KeyboardModifiers M;
  if (Shift & ssShift) M |= Qt::ShiftModifier;
  if (Shift & ssCtrl) M |= Qt::ControlModifier;
  if (Shift & ssAlt) M |= Qt::AltModifier;
  return M;
}

Qt::MouseButton QtButton(TMouseButton Button) {
  return Button == mbRight ? Qt::RightButton : Button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
}

// The part of Control that has the focus; Control is given the focus first when it lies
// elsewhere.
QWidget* KeyTarget(TWinControl* Control) {
  QWidget* W = Control->Widget();
  if (!W) return nullptr;
  auto FocusInside = [W]() -> QWidget* {
    // The focus often sits on an inner widget, such as the edit field of a composite control, so
    // descendants of W count as inside.
    QWidget* Focus = QApplication::focusWidget();
    return Focus && (Focus == W || W->isAncestorOf(Focus)) ? Focus : nullptr;
  };
  if (QWidget* Focus = FocusInside()) return Focus;
  // Qt hands the focus of a widget with a proxy to that proxy, so the proxy is the widget to fall
  // back on below.
  QWidget* Target = W->focusProxy() ? W->focusProxy() : W;
  Target->setFocus(Qt::OtherFocusReason);
  if (QWidget* Focus = FocusInside()) return Focus;
  // In a window that is not active, setFocus only notes the widget for later and the application's
  // focus widget does not change. The key is then sent to Target all the same.
  return Target;
}

// Key and Ch travel separately: a character without a key code is sent with Key 0, and a key that
// types nothing with Ch 0. The shortcut map is not asked here.
void SendKeyEvent(QWidget* Target, QEvent::Type Type, Word Key, TShiftState Shift, char Ch) {
  QKeyEvent E(Type, clvqt::QtKeyFromVirtualKey(Key), ModifiersFor(Shift), TextFor(Ch));
  QApplication::sendEvent(Target, &E);
}

// Local is in Target's own coordinates. Held is the button state after the event, as Qt defines
// it: a press includes its own button, a release no longer does.
void SendMouse(QWidget* Target, QEvent::Type Type, QPoint Local, Qt::MouseButton Button, Qt::MouseButtons Held,
               Qt::KeyboardModifiers Mods) {
  const QPointF Global = Target->mapToGlobal(QPointF(Local));
  // Set before sending, so the state is in place when handlers run. It stays until the next
  // simulated mouse event, so a press without a release leaves its button down.
  SetSimulatedMouseButtons(Held & Qt::LeftButton, Held & Qt::RightButton, Held & Qt::MiddleButton);
  QMouseEvent E(Type, QPointF(Local), QPointF(Local), Global, Button, Held, Mods);
  QApplication::sendEvent(Target, &E);
}

void SendClick(QWidget* Target, QPoint Local, Qt::MouseButton Button) {
  // The press handler may delete the widget, for instance by closing its form; the release is then
  // dropped.
  QPointer<QWidget> Alive = Target;
  SendMouse(Target, QEvent::MouseButtonPress, Local, Button, Button, Qt::NoModifier);
  if (Alive) SendMouse(Target, QEvent::MouseButtonRelease, Local, Button, Qt::NoButton, Qt::NoModifier);
}

}  // namespace

void SimulateKey(TWinControl* Control, Word Key, TShiftState Shift) {
  SimulateKey(Control, Key, Shift, UsCharacterFor(Key, Shift));
}

void SimulateKey(TWinControl* Control, Word Key, TShiftState Shift, char Ch) {
  QPointer<QWidget> Target = KeyTarget(Control);
  if (!Target) return;
  const int QtKey = clvqt::QtKeyFromVirtualKey(Key);
  // True means that a shortcut took the key. The press is then withheld so the key does not act
  // twice, but the release still follows, as it does from a real keyboard.
  if (!qt_sendShortcutOverrideEvent(Target, 0, QtKey, ModifiersFor(Shift), TextFor(Ch), false, 1)) {
    // The override event itself runs handlers, which may have destroyed the target.
    if (!Target) return;
    SendKeyEvent(Target, QEvent::KeyPress, Key, Shift, Ch);
  }
  if (Target) SendKeyEvent(Target, QEvent::KeyRelease, Key, Shift, Ch);
}

void SimulateKeyDown(TWinControl* Control, Word Key, TShiftState Shift, char Ch) {
  if (QWidget* Target = KeyTarget(Control)) SendKeyEvent(Target, QEvent::KeyPress, Key, Shift, Ch);
}

void SimulateKeyUp(TWinControl* Control, Word Key, TShiftState Shift) {
  if (QWidget* Target = KeyTarget(Control)) SendKeyEvent(Target, QEvent::KeyRelease, Key, Shift, 0);
}

// Splits each character into the key and Shift state that type it: 'b' gives key 'B' without
// Shift, 'B' gives key 'B' with ssShift. Punctuation keeps key 0 and is carried by its character
// alone. Text is read byte by byte, so characters beyond ASCII belong in SimulateText.
void SimulateTyping(TWinControl* Control, const AnsiString& Text) {
  for (char C : Text) {
    Word Key = 0;
    TShiftState Shift = 0;
    if (C >= 'a' && C <= 'z') Key = Word(C - 'a' + 'A');
    else if (C >= 'A' && C <= 'Z') { Key = Word(C); Shift = ssShift; }
    else if (C >= '0' && C <= '9') Key = Word(C);
    else if (C == ' ') Key = VK_SPACE;
    // The target is looked up again for each character, so if a handler moves the focus out of
    // Control, the next character brings it back.
    SimulateKey(Control, Key, Shift, C);
  }
}

// Walks the decoded text in UTF-16 units, so a character beyond the basic plane arrives as two key
// events, one for each surrogate. Shortcuts are not consulted. If a press destroys the target, the
// rest of the text is dropped.
void SimulateText(TWinControl* Control, const AnsiString& Utf8Text) {
  for (QChar C : QString::fromStdString(Utf8Text)) {
    QPointer<QWidget> W = KeyTarget(Control);
    if (!W) return;
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(C));
    QApplication::sendEvent(W, &Press);
    if (!W) return;
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(C));
    QApplication::sendEvent(W, &Release);
  }
}

// Exactly one event is sent, so a whole double click needs the caller to send the presses and
// releases around it. Shift supplies the buttons already down and Kind adjusts them: a left
// smPress with Shift 0 reports left as held, and the matching smRelease reports none.
void SimulateMouse(TControl* Control, TSimulatedMouse Kind, TMouseButton Button, Integer X, Integer Y,
                   TShiftState Shift) {
  QWidget* W = Control->ClientWidget();
  if (!W) return;
  Qt::MouseButton B = QtButton(Button);
  QEvent::Type T = QEvent::MouseMove;
  Qt::MouseButtons Held;
  if (Shift & ssLeft) Held |= Qt::LeftButton;
  if (Shift & ssRight) Held |= Qt::RightButton;
  if (Shift & ssMiddle) Held |= Qt::MiddleButton;
  switch (Kind) {
    case smPress: T = QEvent::MouseButtonPress; Held |= B; break;
    case smRelease: T = QEvent::MouseButtonRelease; Held &= ~Qt::MouseButtons(B); break;
    case smDoubleClick: T = QEvent::MouseButtonDblClick; Held |= B; break;
    // Qt move events name no button of their own. A drag is expressed through Shift alone, for
    // example ssLeft.
    case smMove: B = Qt::NoButton; break;
  }
  SendMouse(W, T, QPoint(X, Y), B, Held, ModifiersFor(Shift));
}

void SimulateClick(TControl* Control, Integer X, Integer Y, TMouseButton Button) {
  QWidget* W = Control->ClientWidget();
  if (!W) return;
  const QPoint P(X, Y);
  // childAt finds the innermost visible child at the point, or null where only W itself lies.
  QWidget* Target = W->childAt(P);
  if (!Target) Target = W;
  // The point must be restated in the child's coordinates: (70, 20) in W is (20, 10) in a child
  // placed at (50, 10).
  SendClick(Target, Target->mapFrom(W, P), QtButton(Button));
}

void SimulateClick(TControl* Control) {
  const TRect R = Control->ClientRect();
  // Halves are rounded down: a client area of 75 x 25 is clicked at (37, 12).
  SimulateClick(Control, R.Width() / 2, R.Height() / 2);
}

void SimulateTabClick(TPageControl* Control, Integer PageIndex) {
  QTabBar* Bar = Control->Widget() ? Control->Widget()->findChild<QTabBar*>() : nullptr;
  // PageIndex is the position on the tab bar, from 0; a position the bar does not have is ignored.
  if (!Bar || PageIndex < 0 || PageIndex >= Bar->count()) return;
  SendClick(Bar, Bar->tabRect(PageIndex).center(), Qt::LeftButton);
}

void SimulateScrollBar(TCustomControl* Control, TScrollBarKind Kind, TScrollCode Code) {
  QWidget* W = Control->Widget();
  if (!W) return;
  // Only direct children are searched, so the scroll bar of a control nested inside is not moved
  // by mistake.
  for (QScrollBar* B : W->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly)) {
    // isHidden is true only for a bar hidden itself, so a bar in a window not yet shown still
    // qualifies.
    if (B->isHidden() || B->orientation() != (Kind == sbHorizontal ? Qt::Horizontal : Qt::Vertical)) continue;
    QAbstractSlider::SliderAction A = QAbstractSlider::SliderNoAction;
    switch (Code) {
      case scLineUp: A = QAbstractSlider::SliderSingleStepSub; break;
      case scLineDown: A = QAbstractSlider::SliderSingleStepAdd; break;
      case scPageUp: A = QAbstractSlider::SliderPageStepSub; break;
      case scPageDown: A = QAbstractSlider::SliderPageStepAdd; break;
      case scTop: A = QAbstractSlider::SliderToMinimum; break;
      case scBottom: A = QAbstractSlider::SliderToMaximum; break;
      default: break;
    }
    // triggerAction moves the bar by its own step sizes, stops at its ends and emits the signals a
    // user's action would. A code without a case above leaves the value alone.
    B->triggerAction(A);
    return;
  }
}

void SimulateWindowClose(TCustomForm* Form) {
  if (!Form->Widget()) return;
  QCloseEvent E;
  // Only the event is sent. Unlike QWidget::close, nothing here hides the window when the handler
  // accepts it; that is left to the form's own handling.
  QApplication::sendEvent(Form->Widget(), &E);
}

void SimulateDroppedFiles(TWinControl* Control, const std::vector<AnsiString>& Names) {
  QWidget* W = Control->Widget();
  if (!W) return;
  // The drag events keep only a pointer to this data, so it has to outlive both of them.
  QMimeData Data;
  QList<QUrl> Urls;
  for (const AnsiString& N : Names) Urls << clvqt::LocalFileUrl(N);
  Data.setUrls(Urls);
  QPointF At(1, 1);
  QDragEnterEvent Enter(At.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(W, &Enter);
  // As in a real drag, a widget that refuses the enter event never gets the drop.
  if (!Enter.isAccepted()) return;
  QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(W, &Drop);
}

namespace {

QWidget* TopWindow() {
  // An open menu takes the keys before any window.
  if (QWidget* P = QApplication::activePopupWidget()) return P;
  if (QWidget* M = QApplication::activeModalWidget()) return M;
  return QApplication::activeWindow();
}

}  // namespace

namespace {

void PressOnTopWindow(Word Key, TShiftState Shift) {
  QWidget* Window = TopWindow();
  if (!Window) return;
  QWidget* Focus = QApplication::focusWidget();
  // With a menu or box on top, the application's focus may still lie in a window below. The top
  // window's own remembered focus widget is used then, or the window itself if it has none.
  if (!Focus || Focus->window() != Window) Focus = Window->focusWidget();
  QPointer<QWidget> Target = Focus ? Focus : Window;
  const char Ch = UsCharacterFor(Key, Shift);
  const int QtKey = clvqt::QtKeyFromVirtualKey(Key);
  if (!qt_sendShortcutOverrideEvent(Target, 0, QtKey, ModifiersFor(Shift), TextFor(Ch), false, 1)) {
    if (!Target) return;
    SendKeyEvent(Target, QEvent::KeyPress, Key, Shift, Ch);
  }
  if (Target) SendKeyEvent(Target, QEvent::KeyRelease, Key, Shift, Ch);
}

}  // namespace

void SimulateKeyToTopWindow(Word Key, TShiftState Shift) {
  // The window is chosen when the timer fires, not now, so a box opened after this call, with its
  // own event loop, still gets the key. Key and Shift are copied because the caller has returned
  // by then.
  QTimer::singleShot(0, QApplication::instance(), [Key, Shift] { PressOnTopWindow(Key, Shift); });
}

AnsiString TopWindowCaption() {
  QWidget* W = TopWindow();
  return W ? W->windowTitle().toStdString() : AnsiString();
}

AnsiString TopWindowText() {
  // The cast also gives null for a null window, so no open window and a window of another kind
  // both end in an empty text.
  auto* Box = qobject_cast<QMessageBox*>(TopWindow());
  return Box ? Box->text().toStdString() : AnsiString();
}

AnsiString OpenMenuCaption() {
  auto* M = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return M ? M->title().toStdString() : AnsiString();
}

AnsiString HighlightedMenuItem() {
  auto* M = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  // The text comes as it was set on the action, with any mnemonic ampersand. While a submenu is
  // open, the topmost popup is that submenu.
  return M && M->activeAction() ? M->activeAction()->text().toStdString() : AnsiString();
}

void OpenMenuPicture(TBitmap* Picture) {
  auto* M = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!M) {
    Picture->SetSize(0, 0);
    return;
  }
  QImage Shown(M->size(), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, and render need not paint all of them.
  Shown.fill(Qt::white);
  M->render(&Shown);
  AssignImageToBitmap(Picture, Shown);
}

TRect OpenMenuItemRect(Integer Index) {
  auto* M = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!M || Index < 0 || Index >= M->actions().size()) return TRect{0, 0, 0, 0};
  const QRect R = M->actionGeometry(M->actions().at(Index));
  // QRect's right and bottom are the last pixels inside, TRect's lie one past them: an item at
  // left 1 and 100 wide has right() 100 and gives 101. Index counts separators too.
  return TRect{R.left(), R.top(), R.right() + 1, R.bottom() + 1};
}

Integer OpenModalWindows() {
  Integer N = 0;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->isVisible() && W->isModal()) ++N;
  return N;
}

void DismissModalWindows() {
  while (QWidget* P = QApplication::activePopupWidget()) P->close();
  // Menus are closed before this, as they lie above the dialogs. Only QDialog windows are
  // rejected; a modal window of another class stays open and is still counted by OpenModalWindows.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (auto* D = qobject_cast<QDialog*>(W); D && D->isVisible() && D->isModal()) D->reject();
}

// Installed on the application, the filter sees events before their receivers do. An event passed
// up to a parent can be counted again there, so Events tells none from some rather than the number
// of clicks.
struct TMouseWatch::Impl : QObject {
  Integer Count = 0;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel: ++Count; break;
      case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(Event)->source() != Qt::MouseEventSynthesizedByQt) ++Count;
        break;
      default: break;
    }
    // The base filter returns false, so watching does not stop an event from being delivered.
    return QObject::eventFilter(Watched, Event);
  }
};

// The application object must exist before a watch is created.
TMouseWatch::TMouseWatch() : FImpl(std::make_unique<Impl>()) { QApplication::instance()->installEventFilter(FImpl.get()); }

TMouseWatch::~TMouseWatch() {
  // The application may already be gone when a watch is destroyed late.
  if (QCoreApplication* App = QApplication::instance()) App->removeEventFilter(FImpl.get());
}

Integer TMouseWatch::Events() const { return FImpl->Count; }

namespace {

// The width a drop-down list needs to show its longest item whole in the box: the style's box
// around the widest item's text.
Integer WidestItemWidth(QComboBox* C) {
  int Text = 0;
  for (int I = 0; I < C->count(); ++I) Text = std::max(Text, C->fontMetrics().horizontalAdvance(C->itemText(I)));
  QStyleOptionComboBox Option;
  Option.initFrom(C);
  Option.editable = C->isEditable();
  // The style adds frame and arrow to the widest text: items of 40, 72 and 55 pixels pass 72 on to
  // it.
  return C->style()->sizeFromContents(QStyle::CT_ComboBox, &Option, QSize(Text, C->fontMetrics().height()), C).width();
}

}  // namespace

Integer CaptionWidthNeeded(TControl* Control) {
  QWidget* W = Control->Widget();
  if (!W) return 0;
  // An empty caption is tested first because the size hint would still count the button's frame or
  // box.
  if (auto* B = qobject_cast<QAbstractButton*>(W)) return B->text().isEmpty() ? 0 : B->sizeHint().width();
  if (auto* L = qobject_cast<QLabel*>(W)) return L->text().isEmpty() ? 0 : L->sizeHint().width();
  // QGroupBox works its title into minimumSizeHint, not into sizeHint.
  if (auto* G = qobject_cast<QGroupBox*>(W)) return G->title().isEmpty() ? 0 : G->minimumSizeHint().width();
  if (auto* C = qobject_cast<QComboBox*>(W)) return C->count() == 0 ? 0 : WidestItemWidth(C);
  return 0;
}

namespace {

// Qt keeps the interface in its own cache; callers must not delete it.
QAccessibleInterface* AccessibleOf(TControl* Control) {
  return Control->Widget() ? QAccessible::queryAccessibleInterface(Control->Widget()) : nullptr;
}

}  // namespace

AnsiString AccessibleRole(TControl* Control) {
  QAccessibleInterface* A = AccessibleOf(Control);
  if (!A) return AnsiString();
  switch (A->role()) {
    case QAccessible::RadioButton: return "radio button";
    case QAccessible::CheckBox: return "check box";
    case QAccessible::EditableText: return "editable text";
    case QAccessible::SpinBox: return "spin box";
    case QAccessible::Button: return "push button";
    case QAccessible::ComboBox: return "combo box";
    case QAccessible::Window: return "window";
    case QAccessible::Dialog: return "dialog";
    case QAccessible::StaticText: return "label";
    case QAccessible::Grouping: return "group box";
    case QAccessible::Slider: return "slider";
    case QAccessible::PageTabList: return "page tab list";
    case QAccessible::PageTab: return "page tab";
    case QAccessible::Graphic: return "image";
    case QAccessible::Client: return "filler";
    // A role without a word above is given by its Qt number, so it still differs from the empty
    // text of a control without an interface.
    default: return "role " + std::to_string(int(A->role()));
  }
}

AnsiString AccessibleName(TControl* Control) {
  QAccessibleInterface* A = AccessibleOf(Control);
  return A ? A->text(QAccessible::Name).toStdString() : AnsiString();
}

bool AccessibleShowing(TControl* Control) {
  QAccessibleInterface* A = AccessibleOf(Control);
  return A && !A->state().invisible && !A->state().offscreen;
}

std::vector<AnsiString> AccessiblePartNames(TControl* Control) {
  std::vector<AnsiString> Names;
  QAccessibleInterface* A = AccessibleOf(Control);
  if (!A) return Names;
  // Null children are skipped, so the list can be shorter than childCount.
  for (int I = 0; I < A->childCount(); ++I)
    if (QAccessibleInterface* C = A->child(I)) Names.push_back(C->text(QAccessible::Name).toStdString());
  return Names;
}

void ShowActive(TCustomForm* Form) {
  Form->Show();
  QWidget* W = Form->Widget();
  W->activateWindow();
  // activateWindow only asks the window system, which may answer late or not at all; this makes
  // the window active for Qt at once. ProcessMessages then handles the events that follow.
  QApplication::setActiveWindow(W);
  Application->ProcessMessages();
}

namespace {

TColor PixelOfWidgetOnScreen(QWidget* C, Integer X, Integer Y) {
  if (!C) return clNone;
  // Waiting layout and paint events are handled first, so the picture shows the current state.
  Application->ProcessMessages();
  QWidget* Window = C->window();
  const QPoint At = C->mapTo(Window, QPoint(X, Y));
  // The whole window is painted, not C alone, so that siblings lying over C appear. Popups and
  // other top-level windows are not part of it.
  const QImage Shown = Window->grab().toImage();
  // The point is checked against C as well as the picture: X = 100 in a control 100 wide is
  // refused even though the window has a pixel there.
  if (X < 0 || Y < 0 || X >= C->width() || Y >= C->height() || !Shown.rect().contains(At)) return clNone;
  return FromQColor(Shown.pixelColor(At));
}

}  // namespace

TColor PixelOnScreen(TControl* Control, Integer X, Integer Y) {
  return PixelOfWidgetOnScreen(Control->ClientWidget(), X, Y);
}

TColor BoxPixelOnScreen(TControl* Control, Integer X, Integer Y) {
  return PixelOfWidgetOnScreen(Control->Widget(), X, Y);
}

std::vector<TColor> OwnPixelsOnScreen(TControl* Control) {
  QWidget* C = Control->Widget();
  if (!C) return {};
  Application->ProcessMessages();
  QWidget* Window = C->window();
  const QImage Shown = Window->grab().toImage();
  // Starts as the whole box in C's coordinates and loses the rectangle of each visible child, so
  // what remains is C's own drawing.
  QRegion Own(C->rect());
  if (auto* W = dynamic_cast<TWinControl*>(Control))
    for (Integer I = 0; I < W->ControlCount(); ++I) {
      QWidget* Child = W->Controls(I)->Widget();
      if (Child && Child->isVisible()) Own -= QRect(Child->mapTo(C, QPoint(0, 0)), Child->size());
    }
  const QPoint Origin = C->mapTo(Window, QPoint(0, 0));
  // Pixels that are never filled in stay clNone: those under a child and those outside the window.
  // Pixel (x, y) has index y * width + x, so (5, 2) in a control 100 wide is 205.
  std::vector<TColor> Pixels(size_t(C->width()) * size_t(C->height()), clNone);
  for (int y = 0; y < C->height(); ++y)
    for (int x = 0; x < C->width(); ++x)
      if (Own.contains(QPoint(x, y)) && Shown.rect().contains(Origin + QPoint(x, y)))
        Pixels[size_t(y) * size_t(C->width()) + size_t(x)] = FromQColor(Shown.pixelColor(Origin + QPoint(x, y)));
  return Pixels;
}

Integer PlainlyChangedPixels(const std::vector<TColor>& A, const std::vector<TColor>& B) {
  // Only the number of pixels is compared, so both pictures must come from a control of unchanged
  // shape.
  if (A.size() != B.size()) return -1;
  Integer Changed = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    if (A[i] == clNone || B[i] == clNone) continue;
    // Takes the three colour bytes in turn: 0x00302010 against 0x00602010 differs by 96 - 48 = 48
    // in the top one and counts. The break keeps a pixel from counting more than once.
    for (int Shift : {0, 8, 16}) {
      const int a = (A[i] >> Shift) & 0xFF, b = (B[i] >> Shift) & 0xFF;
      if (std::abs(a - b) >= 48) {
        ++Changed;
        break;
      }
    }
  }
  return Changed;
}

bool SaveFormImage(TCustomForm* Form, const AnsiString& FileName) {
  if (!Form->Widget()) return false;
  QFile File;
  // The form is painted only once the file is open. The format is named because a device, unlike a
  // file name, has no suffix to tell it. Waiting events are not handled first.
  return clvqt::OpenQtFile(File, FileName, QIODevice::WriteOnly) && Form->Widget()->grab().save(&File, "PNG");
}
