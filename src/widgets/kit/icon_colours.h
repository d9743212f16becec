#pragma once
// The colours of the kit's own icon pictures, shared by the program that
// draws them at build time and by the window tests that probe them. Every
// picture is a disc in its variant's colour (base, "h", "p", "d") inside a
// ring in its family's colour (derived from the base path), so a probe at
// the centre tells the variant and a probe on the ring tells the family.

#include <QColor>
#include <QString>
#include <cstdint>

namespace atelier {
namespace icon_colours {

inline QColor Variant(QChar variant) {
  switch (variant.unicode()) {
    case 'h': return QColor(0x2E, 0xC4, 0x5A);  // green
    case 'p': return QColor(0xE8, 0x45, 0x2C);  // red
    case 'd': return QColor(0x7A, 0x7A, 0x7A);  // grey
    default: return QColor(0x2E, 0x7C, 0xF6);   // blue: the base picture
  }
}

// The variant colour of a picture path of the family `base` ("" for base).
inline QColor OfPicture(const QString& base, const QString& path) {
  return Variant(path.size() == base.size() + 1 ? path.back() : QChar());
}

inline QColor Family(const QString& base) {
  uint32_t hash = 2166136261u;
  for (char c : base.toUtf8()) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return QColor::fromHsv(static_cast<int>(hash % 360), 200, 230);
}

}  // namespace icon_colours
}  // namespace atelier
