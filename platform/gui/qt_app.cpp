#include "platform/gui/qt_app.h"

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include "platform/gui/application.h"
#include "platform/gui/colors.h"
#include "platform/gui/qt_accessibility.h"
#include "platform/gui/qt_control_bridge.h"
#include "platform/gui/qt_graphics_bridge.h"
#include "platform/rtl/mainthread.h"

namespace clvqt {

namespace {

const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());
// One wake-up in the queue is enough: CheckSynchronize runs everything posted so far.
std::atomic<bool> g_WakePending{false};

bool BaseNotify(QObject* Receiver, QEvent* Event) {
  return static_cast<ClvApplication*>(qApp)->QApplication::notify(Receiver, Event);
}

// The style's own disabled text is a pale grey made for its near-white windows; on the button
// face of the classic scheme it all but vanishes. Disabled captions take the scheme's grey text
// instead, as the framework draws them.
void UseClassicDisabledText() {
  QPalette P = QApplication::palette();
  const QColor Grey = ToQColor(clGrayText);
  for (QPalette::ColorRole Role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    P.setColor(QPalette::Disabled, Role, Grey);
  QApplication::setPalette(P);
}

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* R =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(std::strlen(Name)), Name), nullptr);
  const xcb_atom_t A = R ? R->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(R);
  return A;
}

// On X11 Qt never gives a window an empty title: it puts the program's name there instead. A
// window whose caption is empty is told so directly.
void KeepEmptyTitle(QObject* Receiver) {
  auto* W = qobject_cast<QWidget*>(Receiver);
  if (!W || !W->isWindow() || !W->windowTitle().isEmpty() || !W->testAttribute(Qt::WA_WState_Created)) return;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!X11 || !W->windowHandle()) return;
  xcb_connection_t* C = X11->connection();
  if (!C) return;
  const auto Window = xcb_window_t(W->winId());
  const xcb_atom_t Utf8 = Atom(C, "UTF8_STRING");
  for (const char* Name : {"_NET_WM_NAME", "_NET_WM_VISIBLE_NAME"})
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Atom(C, Name), Utf8, 8, 0, "");
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(C);
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* Address);
extern "C" void __tsan_release(void* Address);
static void TsanAcquire(void* Address) { __tsan_acquire(Address); }
static void TsanRelease(void* Address) { __tsan_release(Address); }
#else
static void TsanAcquire(void*) {}
static void TsanRelease(void*) {}
#endif

ClvApplication::ClvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ClvApplication::notify(QObject* Receiver, QEvent* Event) {
  // An event posted by another thread reaches here through Qt's own queue lock, which the
  // thread sanitizer cannot see (Qt is not built with it): the poster's release is paired here.
  TsanAcquire(Event);
  try {
    bool Result = false;
    if (FrameworkNotify(Receiver, Event, &BaseNotify, Result)) return Result;
    Result = QApplication::notify(Receiver, Event);
    if (Event->type() == QEvent::Show || Event->type() == QEvent::WindowTitleChange) KeepEmptyTitle(Receiver);
    return Result;
  } catch (...) {
    // A handler that did not guard itself: the exception stops here, never inside Qt's frames
    // above us.
    if (Application) Application->HandleException(nullptr);
    return true;
  }
}

bool ClvApplication::event(QEvent* Event) {
  if (Event->type() == kWakeEvent) {
    g_WakePending = false;
    GuardedCall(nullptr, [] { CheckSynchronize(); });
    return true;
  }
  return QApplication::event(Event);
}

namespace {

// What the window system said while the application object was being made: held back, so that a
// start that fails says one line of its own instead of the plug-in loader's advice.
struct HeldMessage {
  QtMsgType Type;
  std::string Category;
  QString Text;
};
std::vector<HeldMessage>* g_Held = nullptr;
const char* g_ProgramName = "";

QString NoDisplayCause() {
  const QString Chosen = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
  if (!Chosen.isEmpty() && !Chosen.contains(QLatin1String("xcb")) && !Chosen.contains(QLatin1String("wayland")))
    return QStringLiteral("the window system \"%1\" named by QT_QPA_PLATFORM could not be started").arg(Chosen);
  const char* X = std::getenv("DISPLAY");
  const char* Wayland = std::getenv("WAYLAND_DISPLAY");
  const bool HasX = X && *X, HasWayland = Wayland && *Wayland;
  if (!HasX && !HasWayland) return QStringLiteral("DISPLAY is not set");
  QString Cause;
  if (HasX) Cause = QStringLiteral("the display \"%1\" could not be opened").arg(QString::fromLocal8Bit(X));
  if (HasWayland) {
    if (!Cause.isEmpty()) Cause += QStringLiteral(", nor ");
    Cause += QStringLiteral("the Wayland display \"%1\"").arg(QString::fromLocal8Bit(Wayland));
    if (!HasX) Cause += QStringLiteral(" could not be opened");
  }
  return Cause;
}

void HoldStartMessages(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Type == QtFatalMsg) {
    // No window system to show windows on: nothing of the program can run. Qt would abort
    // after its message; the program ends as a failed command does.
    const QString Line = QStringLiteral("%1: needs a graphical session to show its windows (%2).\n")
                             .arg(QString::fromLocal8Bit(g_ProgramName), NoDisplayCause());
    std::fputs(Line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (!g_Held) return;
  g_Held->push_back({Type, Context.category ? Context.category : "", Text});
}

const char* BaseName(const char* Path) {
  if (!Path) return "";
  const char* Slash = std::strrchr(Path, '/');
  return Slash ? Slash + 1 : Path;
}

}  // namespace

void CreateQtApplication(int& argc, char** argv) {
  if (QCoreApplication::instance()) return;
  std::vector<HeldMessage> Held;
  g_Held = &Held;
  g_ProgramName = BaseName(argc > 0 ? argv[0] : nullptr);
  const QtMessageHandler Previous = qInstallMessageHandler(HoldStartMessages);
  new ClvApplication(argc, argv);
  qInstallMessageHandler(Previous);
  g_Held = nullptr;
  // The start succeeded: what was said on the way is said as usual.
  for (HeldMessage& M : Held) {
    QMessageLogContext Context(nullptr, 0, nullptr, M.Category.empty() ? nullptr : M.Category.c_str());
    qt_message_output(M.Type, Context, M.Text);
  }
  UseClassicDisabledText();
  InstallFocusTracking();
  InstallAccessibility();
  WakeMainThread = [] { WakeEventLoop(); };
  QueuedCallFailed = [] {
    if (Application) Application->HandleException(nullptr);
  };
}

void WakeEventLoop() {
  if (g_WakePending.exchange(true)) return;
  if (QCoreApplication* App = QCoreApplication::instance()) {
    auto* Event = new QEvent(kWakeEvent);
    TsanRelease(Event);
    QCoreApplication::postEvent(App, Event);
  }
}

}  // namespace clvqt
