// For platform/gui code only: small helpers the standard controls share.
#pragma once

#include <QString>

#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class QRect;
class QWidget;
class TFont;

namespace clvqt {

AnsiString AStr(const QString& S);
// Gives the widget's text the font's colour (the disabled look stays the style's).
void ApplyFontColor(QWidget* Widget, const TFont* Font);
// Gives a text field the colour behind its text.
void ApplyBaseColor(QWidget* Widget, TColor Color);
// Marks the focus on a widget the style leaves unmarked: a ring Thickness pixels wide along the
// inside of Box, in the palette's highlight colour so that it shows on any theme. Call it from
// the widget's paintEvent, after the style has drawn.
void PaintFocusRing(QWidget* Widget, const QRect& Box, int Thickness);

}  // namespace clvqt
