#pragma once
// The window's fonts. The layout was drawn with classic Windows fonts at 96
// DPI; on Linux the same names map to metric-compatible installed families
// and keep their pixel sizes, so every caption fits the rectangle it was
// drawn for.

#include <QFont>

namespace orv::gui {

// Maps the Windows family names to installed ones. Idempotent; called by
// every font helper below.
void installFontSubstitutes();

// "MS Sans Serif" 8 pt: the window and panel font.
QFont windowFont();
// "Arial" 7 pt: every button.
QFont buttonFont();
// "MS Sans Serif" 10 pt bold: the spectrum captions.
QFont captionFont();
// "MS Serif" 7 pt: the spectrum panel's decibel labels.
QFont labelFont();

}  // namespace orv::gui
