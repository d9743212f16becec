#include "utilities/text_conversion.h"

#include <cstring>

#include <QByteArray>
#include <QString>

namespace atelier {
namespace util {
namespace {

size_t Wide16Length(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Copies `size` units and a terminator when they fit in `capacity`.
template <typename Unit>
size_t CopyOut(const Unit* data, size_t size, Unit* out, size_t capacity) {
  if (!out || capacity == 0) return size + 1;
  if (size > capacity - 1) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, data, size * sizeof(Unit));
  out[size] = 0;
  return size;
}

QByteArray ToUtf8(const char16_t* text, size_t length) {
  if (length == 0) length = Wide16Length(text);
  return QString::fromUtf16(text, static_cast<int>(length)).toUtf8();
}

}  // namespace

size_t WideToUtf8(const char16_t* text, size_t length, char* out, size_t capacity) {
  if (!text) return 0;
  const QByteArray utf8 = ToUtf8(text, length);
  return CopyOut(utf8.constData(), static_cast<size_t>(utf8.size()), out, capacity);
}

char* WideToUtf8Alloc(const char16_t* text, size_t length) {
  if (!text) return nullptr;
  const QByteArray utf8 = ToUtf8(text, length);
  char* out = new char[static_cast<size_t>(utf8.size()) + 1];
  std::memcpy(out, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
  return out;
}

size_t Utf8ToWide(const char* text, size_t length, char16_t* out, size_t capacity) {
  if (!text) return 0;
  if (length == 0) length = std::strlen(text);
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  const QString wide = QString::fromUtf8(text, static_cast<int>(length));
  return CopyOut(reinterpret_cast<const char16_t*>(wide.utf16()), static_cast<size_t>(wide.size()), out, capacity);
}

}  // namespace util
}  // namespace atelier
