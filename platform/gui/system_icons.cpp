/*
 * Turns an icon number into a picture from the application or the desktop style and paints it on a
 * copy of the bitmap, which then replaces the bitmap's pixels. Every false return comes before
 * that copy is made, so the bitmap is then unchanged.
 */
#include "platform/gui/system_icons.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include "platform/gui/qt_graphics_bridge.h"

bool DrawSystemIcon(TBitmap* Bitmap, Integer IconId, Integer X, Integer Y, Integer W, Integer H) {
  if (!Bitmap || W <= 0 || H <= 0 || !qApp || !QApplication::style()) return false;
  QStyle::StandardPixmap Which;
  switch (IconId) {
    case IDI_APPLICATION: Which = QStyle::SP_ComputerIcon; break;
    case IDI_HAND: Which = QStyle::SP_MessageBoxCritical; break;
    case IDI_QUESTION: Which = QStyle::SP_MessageBoxQuestion; break;
    case IDI_EXCLAMATION: Which = QStyle::SP_MessageBoxWarning; break;
    case IDI_ASTERISK: Which = QStyle::SP_MessageBoxInformation; break;
    case IDI_WINLOGO: Which = QStyle::SP_DesktopIcon; break;
    default: return false;
  }
  // A window icon the program has set wins for IDI_APPLICATION; the style's picture is the
  // fallback.
  QIcon Icon = IconId == IDI_APPLICATION && !QApplication::windowIcon().isNull() ? QApplication::windowIcon()
                                                                                 : QApplication::style()->standardIcon(Which);
  if (Icon.isNull()) return false;
  // The icon's largest picture, scaled into the box here, on a copy of the bitmap's pixels in a
  // format every painter draws on.
  const QList<QSize> Sizes = Icon.availableSizes();
  QSize Best(W, H);
  // Only a larger area replaces the box size: for a 32 by 32 box, 16 by 16 is passed over and 48
  // by 48 taken.
  for (const QSize& S : Sizes)
    if (S.width() * S.height() > Best.width() * Best.height()) Best = S;
  const QImage Picture = Icon.pixmap(Best).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage Surface = BitmapToRGB32(Bitmap);
  {
    // The inner block ends the painter before Surface is read again.
    QPainter P(&Surface);
    P.setRenderHint(QPainter::SmoothPixmapTransform);
    P.drawImage(QRect(X, Y, W, H), Picture);
  }
  AssignImageToBitmap(Bitmap, Surface.convertToFormat(BitmapImage(Bitmap).format()));
  return true;
}
