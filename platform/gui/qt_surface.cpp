/*
 * Keeps what a control draws in an image, so that the widget can be shown again from that image
 * without a new Paint. Drawing through the canvas only schedules a widget update, while Invalidate
 * also sets FNeedsPaint, which Render clears. The paint events of PaintedWidget, or of its
 * ClientPane once a frame has been set, pass the control to ControlBridge. Scroll bar signals
 * reach the control through ControlBridge as scroll codes, and after a step or a released thumb
 * the bar takes the position the control reports.
 */
#include "platform/gui/qt_surface.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QThread>

#include "platform/gui/application.h"
#include "platform/gui/qt_control_bridge.h"
#include "platform/gui/qt_graphics_bridge.h"

namespace clvqt {

namespace {
QImage::Format SurfaceFormat(bool Transparent) {
  return Transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}
}  // namespace

PaintSurface::PaintSurface(QWidget* Widget, bool Transparent)
    : FWidget(Widget), FTransparent(Transparent), FImage(1, 1, SurfaceFormat(Transparent)) {
  FImage.fill(Transparent ? Qt::transparent : Qt::white);
  FCanvas = CreateImageCanvas(&FImage);
  FCanvas->OnChange = [this](TObject*) {
    // Drawing done inside Render must not schedule a show, or each Paint would ask for another
    // paint event.
    if (!FPainting) ScheduleShow();
  };
}

PaintSurface::~PaintSurface() {
  // The handler captures this, so it goes before the canvas is detached from the image.
  FCanvas->OnChange = nullptr;
  SetCanvasImage(FCanvas.get(), nullptr);
}

void PaintSurface::Resize(int Width, int Height) {
  // A QImage with a zero side is null and cannot be painted on, so 0 x 20 becomes 1 x 20.
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  if (FImage.width() == Width && FImage.height() == Height) return;
  QImage Fresh(Width, Height, SurfaceFormat(FTransparent));
  Fresh.fill(FTransparent ? QColor(Qt::transparent) : QColor(Qt::white));
  // Keep what was drawn where it still fits, so a resize shows no blank flash before Paint.
  {
    QPainter P(&Fresh);
    P.setCompositionMode(QPainter::CompositionMode_Source);
    P.drawImage(0, 0, FImage);
  }
  // The painter's block has ended by here, since an image must not be moved while a painter is
  // active on it.
  FImage = std::move(Fresh);
  // FImage keeps its address but now holds other pixels, so the canvas is handed it again.
  SetCanvasImage(FCanvas.get(), &FImage);
  Invalidate();
}

void PaintSurface::Release() {
  FImage = QImage(1, 1, SurfaceFormat(FTransparent));
  FImage.fill(FTransparent ? QColor(Qt::transparent) : QColor(Qt::white));
  SetCanvasImage(FCanvas.get(), &FImage);
  FNeedsPaint = true;
}

void PaintSurface::Invalidate() {
  FNeedsPaint = true;
  ScheduleShow();
}

void PaintSurface::Render(TControl* Control, int Width, int Height, bool Opaque,
                          const std::function<void()>& Paint) {
  Resize(Width, Height);
  // Cleared after Resize, which may set it, and before Paint, so that an Invalidate made during
  // Paint is kept for the next round.
  FNeedsPaint = false;
  FPainting = true;
  if (FTransparent)
    FImage.fill(Qt::transparent);
  else if (!Opaque)
    FImage.fill(ToQColor(Control->Color()));
  FCanvas->Brush()->SetColor(Control->Color());
  FCanvas->SetFont(Control->Font());
  GuardedCall(Control, Paint);
  FPainting = false;
}

void PaintSurface::DrawOn(QWidget* Widget) const {
  QPainter P(Widget);
  P.drawImage(0, 0, FImage);
}

void PaintSurface::SetWidget(QWidget* Widget) {
  FWidget = Widget;
  ScheduleShow();
}

void PaintSurface::ScheduleShow() {
  if (!FWidget) return;
  if (QThread::currentThread() == qApp->thread()) {
    FWidget->update();
  } else {
    QPointer<QWidget> W = FWidget;
    // Widgets may be touched only on the main thread. The call waits in its event loop, and W
    // reads null if the widget has been destroyed by then.
    QMetaObject::invokeMethod(qApp, [W] { if (W) W->update(); }, Qt::QueuedConnection);
  }
}

ClientPane::ClientPane(QWidget* Frame) : QWidget(Frame) {
  setMouseTracking(true);
  // The surface covers the pane whole.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void ClientPane::paintEvent(QPaintEvent*) {
  // The cast is unchecked: a pane must be the child of a PaintedWidget, as SetFrame makes it.
  auto* Frame = static_cast<PaintedWidget*>(parentWidget());
  if (auto* C = Frame ? dynamic_cast<TCustomControl*>(Frame->OwnerControl()) : nullptr)
    ControlBridge::PaintCustom(C);
}

PaintedWidget::PaintedWidget(TControl* Owner) : FOwner(Owner) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(true);
}

// Kind indexes FBars, so it must be 0 or 1. Without Create the result is null until the bar has
// been made; a new bar starts hidden and belongs to this widget.
QScrollBar* PaintedWidget::Bar(int Kind, bool Create) {
  if (!FBars[Kind] && Create) {
    auto* B = new QScrollBar(Kind == sbHorizontal ? Qt::Horizontal : Qt::Vertical, this);
    B->hide();
    B->setFocusPolicy(Qt::NoFocus);
    connect(B, &QScrollBar::actionTriggered, this, [this, Kind](int Action) { BarAction(Kind, Action); });
    connect(B, &QScrollBar::sliderReleased, this, [this, Kind] { BarReleased(Kind); });
    FBars[Kind] = B;
  }
  return FBars[Kind];
}

// Uses isHidden rather than isVisible, so a bar counts even while the window itself is not yet on
// screen. Bar sizes come from sizeHint because LayoutBars derives the real geometry from this
// area. With width 100, a frame of 2 and a bar of 16, the client width is 100 - 4 - 16 = 80.
QRect PaintedWidget::ClientArea() const {
  const int F = WindowFrameWidth(TWindowFrame(FFrame));
  int W = width() - 2 * F;
  int H = height() - 2 * F;
  if (FBars[sbVertical] && !FBars[sbVertical]->isHidden()) W -= FBars[sbVertical]->sizeHint().width();
  if (FBars[sbHorizontal] && !FBars[sbHorizontal]->isHidden())
    H -= FBars[sbHorizontal]->sizeHint().height();
  return QRect(F, F, std::max(W, 0), std::max(H, 0));
}

void PaintedWidget::LayoutBars() {
  const QRect C = ClientArea();
  const int F = WindowFrameWidth(TWindowFrame(FFrame));
  // The bars lie inside the frame, beside and below the client area.
  const int Right = C.x() + C.width(), Bottom = C.y() + C.height();
  if (FBars[sbVertical] && !FBars[sbVertical]->isHidden())
    FBars[sbVertical]->setGeometry(Right, C.y(), std::max(width() - F - Right, 0), C.height());
  if (FBars[sbHorizontal] && !FBars[sbHorizontal]->isHidden())
    FBars[sbHorizontal]->setGeometry(C.x(), Bottom, C.width(), std::max(height() - F - Bottom, 0));
  if (FPane) FPane->setGeometry(C);
}

void PaintedWidget::SetFrame(int Frame) {
  if (Frame == FFrame) return;
  FFrame = Frame;
  if (!FPane && Frame != wfNone) {
    FPane = new ClientPane(this);
    // A child added to a widget that is already visible stays hidden until it is shown.
    FPane->show();
  }
  LayoutBars();
  update();
}

QWidget* PaintedWidget::Client() const {
  return FPane ? static_cast<QWidget*>(FPane) : const_cast<PaintedWidget*>(this);
}

void PaintedWidget::DrawFrame() {
  const int W = width(), H = height();
  if (FFrame == wfNone || W <= 0 || H <= 0) return;
  QPainter P(this);
  auto Line = [&P](int X, int Y, int LW, int LH, TColor Colour) {
    // Tiny widgets give lengths below one: with W = 2 the inner top line would be W - 3 = -1 long.
    if (LW > 0 && LH > 0) P.fillRect(X, Y, LW, LH, ToQColor(Colour));
  };
  if (FFrame == wfBorder) {
    Line(0, 0, W, 1, clWindowFrame);
    Line(0, H - 1, W, 1, clWindowFrame);
    Line(0, 0, 1, H, clWindowFrame);
    Line(W - 1, 0, 1, H, clWindowFrame);
    return;
  }
  // The sunken edge: the top and left lines first, then the bottom and right ones over the
  // whole side, so those own the top-right and bottom-left corners.
  Line(0, 0, W - 1, 1, clBtnShadow);
  Line(0, 0, 1, H - 1, clBtnShadow);
  // The inner ring lies one pixel in. With W = 10 its dark top line covers x 1 to 7 and leaves x 8
  // to the light right line.
  Line(1, 1, W - 3, 1, cl3DDkShadow);
  Line(1, 1, 1, H - 3, cl3DDkShadow);
  Line(0, H - 1, W, 1, clBtnHighlight);
  Line(W - 1, 0, 1, H, clBtnHighlight);
  Line(1, H - 2, W - 2, 1, cl3DLight);
  Line(W - 2, 1, 1, H - 2, cl3DLight);
}

void PaintedWidget::paintEvent(QPaintEvent* Event) {
  if (!FOwner) return;
  // With a pane the client area paints itself; this widget has only its frame to draw.
  if (FPane) {
    DrawFrame();
    return;
  }
  if (auto* C = dynamic_cast<TCustomControl*>(FOwner)) {
    ControlBridge::PaintCustom(C);
  } else if (auto* G = dynamic_cast<TGraphicControl*>(FOwner)) {
    ControlBridge::PaintGraphic(G);
  }
  (void)Event;
}

void PaintedWidget::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  LayoutBars();
}

namespace {
TScrollCode CodeForAction(int Action) {
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: return scLineDown;
    case QAbstractSlider::SliderSingleStepSub: return scLineUp;
    case QAbstractSlider::SliderPageStepAdd: return scPageDown;
    case QAbstractSlider::SliderPageStepSub: return scPageUp;
    case QAbstractSlider::SliderToMinimum: return scTop;
    case QAbstractSlider::SliderToMaximum: return scBottom;
    // A dragged thumb (SliderMove) lands here.
    default: return scTrack;
  }
}
}  // namespace

void PaintedWidget::BarAction(int Kind, int Action) {
  auto* C = dynamic_cast<TCustomControl*>(FOwner);
  QScrollBar* B = FBars[Kind];
  if (!C || !B || Action == QAbstractSlider::SliderNoAction) return;
  TScrollCode Code = CodeForAction(Action);
  // The control's scroll handler may destroy the bar, which the guard then shows.
  QPointer<QScrollBar> Guard = B;
  ControlBridge::Scroll(C, TScrollBarKind(Kind), Code, B->sliderPosition());
  if (!Guard) return;
  // The control owns the position, as with the desktop's bars: only a dragged thumb follows
  // the mouse by itself.
  if (Action != QAbstractSlider::SliderMove) B->setSliderPosition(C->GetScrollPos(TScrollBarKind(Kind)));
  if (Action != QAbstractSlider::SliderMove && Action != QAbstractSlider::SliderNoAction)
    ControlBridge::Scroll(C, TScrollBarKind(Kind), scEndScroll, C->GetScrollPos(TScrollBarKind(Kind)));
}

void PaintedWidget::BarReleased(int Kind) {
  auto* C = dynamic_cast<TCustomControl*>(FOwner);
  QScrollBar* B = FBars[Kind];
  if (!C || !B) return;
  QPointer<QScrollBar> Guard = B;
  ControlBridge::Scroll(C, TScrollBarKind(Kind), scPosition, B->sliderPosition());
  if (!Guard) return;
  ControlBridge::Scroll(C, TScrollBarKind(Kind), scEndScroll, C->GetScrollPos(TScrollBarKind(Kind)));
  // The thumb snaps to where the control ended up, which may differ from where it was dropped. The
  // guard is tested again because the scEndScroll handler has run since.
  if (Guard) B->setValue(C->GetScrollPos(TScrollBarKind(Kind)));
}

}  // namespace clvqt
