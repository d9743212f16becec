#pragma once

// The entries of a TIFF directory as typed records, read from a file held
// in memory with every offset and count checked against its size.

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zuv {
namespace dng_detail {

enum TiffType : uint16_t {
  kTiffByte = 1, kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5, kTiffSByte = 6,
  kTiffUndefined = 7, kTiffSShort = 8, kTiffSLong = 9, kTiffSRational = 10, kTiffFloat = 11, kTiffDouble = 12,
  kTiffIfd = 13, kTiffLong8 = 16, kTiffSLong8 = 17, kTiffIfd8 = 18,
};

// Bytes of one value of a TIFF type; 0 for an unknown type.
size_t TiffTypeSize(uint16_t type);

struct TiffRecord {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;  // count values, little-endian whatever the file's order

  // Value i as a number (a rational as its quotient, 0 for a zero
  // denominator); 0 past the end.
  double Number(size_t i) const;
  size_t Size() const { return count; }
  // ASCII: up to the first NUL; other types: the bytes as they are.
  std::string Text() const;
};

struct TiffDirectory {
  std::vector<TiffRecord> records;  // in file order
  const TiffRecord* Find(uint16_t tag) const;
  TiffRecord* Find(uint16_t tag);
  void Remove(uint16_t tag);
  void Put(TiffRecord record);  // replaces a record of the same tag
};

class TiffFile {
 public:
  // False unless the data start with a classic TIFF header ("II*\0" or "MM\0*").
  bool Open(const uint8_t* data, size_t size);
  uint32_t FirstDirectory() const { return first_; }
  // False for a directory that does not fit into the file, has more than
  // 4096 entries, or values outside the file. Entries of unknown types are
  // skipped, and so are repeats of a tag (the first entry counts).
  bool ReadDirectory(uint64_t offset, TiffDirectory* out, uint64_t* next = nullptr) const;
  bool BigEndian() const { return big_; }

 private:
  uint32_t U32(size_t at) const;
  uint16_t U16(size_t at) const;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool big_ = false;
  uint32_t first_ = 0;
};

// A value of a file as an integer: clamped to the range, NaN as 0 (a cast
// of an out-of-range double is undefined).
inline int64_t ToInteger(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return 0 < lo ? lo : (0 > hi ? hi : 0);
  if (!(v >= static_cast<double>(lo))) return lo;
  if (!(v <= static_cast<double>(hi))) return hi;
  return static_cast<int64_t>(v);
}
inline int ToInt(double v) { return static_cast<int>(ToInteger(v, -2147483647 - 1, 2147483647)); }
inline uint32_t ToU32(double v) { return static_cast<uint32_t>(ToInteger(v, 0, 4294967295LL)); }

TiffRecord MakeRecord(uint16_t tag, uint16_t type, const std::vector<double>& values);
TiffRecord MakeAscii(uint16_t tag, const std::string& text);
TiffRecord MakeBytes(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes);

}  // namespace dng_detail
}  // namespace zuv
