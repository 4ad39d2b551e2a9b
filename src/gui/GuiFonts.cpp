#include "gui/GuiFonts.h"

#include <QStringList>

namespace orv::gui {

namespace {

// Point sizes at 96 DPI, rounded as the layout's own system rounds them
// (8 pt = 11 px, 7 pt = 9 px, 10 pt = 13 px).
constexpr int kWindowPx = 11;
constexpr int kButtonPx = 9;
constexpr int kLabelPx = 9;
constexpr int kCaptionPx = 13;

QFont font(const char* family, int pixels, bool bold = false) {
  installFontSubstitutes();
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace

void installFontSubstitutes() {
  static const bool done = [] {
    // Liberation Sans has Arial's metrics; MS Sans Serif is a bitmap font
    // of the same proportions as far as our short captions go.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    // MS Serif is a small bitmap font; drawn without smoothing at 9 pixels,
    // DejaVu Serif stays legible where Liberation Serif's glyphs merge.
    QFont::insertSubstitutions(QStringLiteral("MS Serif"),
                               {QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
    return true;
  }();
  (void)done;
}

QFont windowFont() { return font("MS Sans Serif", kWindowPx); }
QFont buttonFont() { return font("Arial", kButtonPx); }
QFont captionFont() { return font("MS Sans Serif", kCaptionPx, true); }
QFont labelFont() { return font("MS Serif", kLabelPx); }

}  // namespace orv::gui
