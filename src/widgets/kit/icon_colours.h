#pragma once
// The colours of the kit's icon pictures, shared by the program that draws
// them at build time and by the tests that look at them. Every picture is a
// one-colour pictogram (transparent around it) in the colour of its family
// and variant: the base picture in the family's ink, "h" (hovered) in the
// accent, "p" (pressed) in the dark accent and "d" (disabled) in grey. The
// inks are light, for the application's dark panels; message and warning
// pictures keep the colour of their meaning.

#include <QColor>
#include <QString>

namespace atelier {
namespace icon_colours {

inline QColor Accent() { return QColor(0xFF, 0xD2, 0x00); }

// The ink of the base picture of the family `base` (":/dialog/error").
inline QColor Ink(const QString& base) {
  if (base.endsWith("/error")) return QColor(0xF0, 0x5A, 0x5A);                          // red
  if (base.endsWith("/info") || base.endsWith("/question")) return QColor(0x5A, 0xA8, 0xF0);  // blue
  if (base.endsWith("/warn") || base.endsWith("/warning")) return QColor(0xF5, 0xA6, 0x23);   // orange
  if (base.endsWith("/logo") || base.startsWith(":/app/Images/app/16")) return Accent();
  return QColor(0xDC, 0xDC, 0xDC);  // light grey
}

// The ink of a variant ('h', 'p', 'd'; anything else: the base picture).
inline QColor Variant(QChar variant, const QString& base = QString()) {
  switch (variant.unicode()) {
    case 'h': return Accent();
    case 'p': return QColor(0xC8, 0xA2, 0x00);
    case 'd': return QColor(0x8A, 0x8A, 0x8A);
    default: return Ink(base);
  }
}

// The ink of a picture path of the family `base` ("" for base).
inline QColor OfPicture(const QString& base, const QString& path) {
  return Variant(path.size() == base.size() + 1 ? path.back() : QChar(), base);
}

}  // namespace icon_colours
}  // namespace atelier
