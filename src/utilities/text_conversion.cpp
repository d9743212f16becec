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

QString FromWide(const char16_t* text, size_t length) {
  if (length == 0) length = Wide16Length(text);
  return QString::fromUtf16(text, static_cast<int>(length));
}

QByteArray ToUtf8(const char16_t* text, size_t length) { return FromWide(text, length).toUtf8(); }

QString FromLocal(const char* text, size_t length) {
  if (length == 0) length = std::strlen(text);
  return QString::fromLocal8Bit(text, static_cast<int>(length));
}

QString FromUtf8(const char* text, size_t length) {
  if (length == 0) length = std::strlen(text);
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  return QString::fromUtf8(text, static_cast<int>(length));
}

size_t CopyOut(const QByteArray& bytes, char* out, size_t capacity) {
  return CopyOut(bytes.constData(), static_cast<size_t>(bytes.size()), out, capacity);
}

size_t CopyOut(const QString& wide, char16_t* out, size_t capacity) {
  return CopyOut(reinterpret_cast<const char16_t*>(wide.utf16()), static_cast<size_t>(wide.size()), out, capacity);
}

}  // namespace

size_t WideToUtf8(const char16_t* text, size_t length, char* out, size_t capacity) {
  if (!text) return 0;
  const QByteArray utf8 = ToUtf8(text, length);
  return CopyOut(utf8, out, capacity);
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
  return CopyOut(FromUtf8(text, length), out, capacity);
}

size_t LocalToWide(const char* text, size_t length, char16_t* out, size_t capacity) {
  if (!text) return 0;
  return CopyOut(FromLocal(text, length), out, capacity);
}

size_t WideToLocal(const char16_t* text, size_t length, char* out, size_t capacity) {
  if (!text) return 0;
  return CopyOut(FromWide(text, length).toLocal8Bit(), out, capacity);
}

size_t LocalToUtf8(const char* text, size_t length, char* out, size_t capacity) {
  if (!text) return 0;
  return CopyOut(FromLocal(text, length).toUtf8(), out, capacity);
}

size_t Utf8ToLocal(const char* text, size_t length, char* out, size_t capacity) {
  if (!text) return 0;
  return CopyOut(FromUtf8(text, length).toLocal8Bit(), out, capacity);
}

}  // namespace util
}  // namespace atelier
