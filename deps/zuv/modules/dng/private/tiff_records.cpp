/*
 * Parses TIFF directories in a memory buffer into records, and builds new records from numbers,
 * text or bytes. Records that were read and records built from numbers both hold little-endian
 * bytes: ReadDirectory swaps big-endian values while copying, and MakeRecord emits through PutLE.
 * Number can therefore decode either kind by type alone. Open has to succeed first, since it sets
 * the buffer, the size and the byte order that the directory reader relies on.
 */
#include "dng/private/tiff_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zuv {
namespace dng_detail {

namespace {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  // Copying avoids misaligned reads. The value is taken in the host's byte order, which matches
  // the stored bytes on a little-endian machine.
  std::memcpy(&v, p, sizeof v);
  return v;
}

void PutLE(std::vector<uint8_t>* out, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

size_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case kTiffByte: case kTiffAscii: case kTiffSByte: case kTiffUndefined: return 1;
    case kTiffShort: case kTiffSShort: return 2;
    case kTiffLong: case kTiffSLong: case kTiffFloat: case kTiffIfd: return 4;
    case kTiffRational: case kTiffSRational: case kTiffDouble: case kTiffLong8: case kTiffSLong8: case kTiffIfd8:
      return 8;
    default: return 0;
  }
}

double TiffRecord::Number(size_t i) const {
  const size_t size = TiffTypeSize(type);
  // count and bytes are separate public fields that may disagree, so both are checked. An unknown
  // type has size 0 and also ends here.
  if (i >= count || size == 0 || (i + 1) * size > bytes.size()) return 0;
  const uint8_t* p = bytes.data() + i * size;
  switch (type) {
    case kTiffByte: case kTiffUndefined: case kTiffAscii: return p[0];
    case kTiffSByte: return static_cast<int8_t>(p[0]);
    case kTiffShort: return Load<uint16_t>(p);
    case kTiffSShort: return Load<int16_t>(p);
    case kTiffLong: case kTiffIfd: return Load<uint32_t>(p);
    case kTiffSLong: return Load<int32_t>(p);
    case kTiffFloat: return Load<float>(p);
    case kTiffDouble: return Load<double>(p);
    // Integers beyond 2^53 may be rounded, as a double cannot hold them all exactly.
    case kTiffLong8: case kTiffIfd8: return static_cast<double>(Load<uint64_t>(p));
    case kTiffSLong8: return static_cast<double>(Load<int64_t>(p));
    case kTiffRational: {
      const uint32_t d = Load<uint32_t>(p + 4);
      return d ? static_cast<double>(Load<uint32_t>(p)) / d : 0;
    }
    case kTiffSRational: {
      const int32_t d = Load<int32_t>(p + 4);
      return d ? static_cast<double>(Load<int32_t>(p)) / d : 0;
    }
    default: return 0;
  }
}

std::string TiffRecord::Text() const {
  std::string s(bytes.begin(), bytes.end());
  if (type == kTiffAscii) {
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
  }
  return s;
}

const TiffRecord* TiffDirectory::Find(uint16_t tag) const {
  for (const auto& r : records) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

TiffRecord* TiffDirectory::Find(uint16_t tag) {
  for (auto& r : records) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

void TiffDirectory::Remove(uint16_t tag) {
  records.erase(std::remove_if(records.begin(), records.end(), [&](const TiffRecord& r) { return r.tag == tag; }),
                records.end());
}

void TiffDirectory::Put(TiffRecord record) {
  // Replacing in place keeps the record's position and the tag unique. The append may reallocate
  // the vector, so pointers from an earlier Find must not be kept across a Put.
  if (TiffRecord* r = Find(record.tag)) *r = std::move(record);
  else records.push_back(std::move(record));
}

bool TiffFile::Open(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  if (size < 8) return false;
  if (data[0] == 'I' && data[1] == 'I') big_ = false;
  else if (data[0] == 'M' && data[1] == 'M') big_ = true;
  else return false;
  if (U16(2) != 42) return false;
  // The offset is stored unchecked; ReadDirectory tests it when it is used.
  first_ = U32(4);
  return true;
}

// Does no bounds check of its own: Open and ReadDirectory establish beforehand that the bytes
// exist.
uint16_t TiffFile::U16(size_t at) const {
  const uint8_t* p = data_ + at;
  return big_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t TiffFile::U32(size_t at) const {
  const uint8_t* p = data_ + at;
  return big_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
              : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

bool TiffFile::ReadDirectory(uint64_t offset, TiffDirectory* out, uint64_t* next) const {
  out->records.clear();
  if (offset < 8 || offset + 2 > size_) return false;
  const size_t n = U16(static_cast<size_t>(offset));
  // The entry count, 12 bytes per entry and the 4-byte offset of the next directory must all fit:
  // 10 entries need 126 bytes.
  if (n == 0 || n > 4096 || offset + 2 + 12 * n + 4 > size_) return false;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(offset) + 2 + 12 * i;
    TiffRecord r;
    r.tag = U16(at);
    r.type = U16(at + 2);
    r.count = U32(at + 4);
    const size_t unit = TiffTypeSize(r.type);
    // Unknown types are skipped; of a repeated tag the first entry counts.
    if (unit == 0 || out->Find(r.tag)) continue;
    // The product needs 64 bits: 0x20000000 doubles take 2^32 bytes, which would wrap to 0 in
    // 32-bit arithmetic and pass as an inline value.
    const uint64_t length = static_cast<uint64_t>(r.count) * unit;
    uint64_t value_at = at + 8;
    // Up to four bytes sit in the entry itself, which is already known to lie inside the file. Two
    // SHORTs fit there; three need the offset.
    if (length > 4) {
      value_at = U32(at + 8);
      if (value_at + length > size_) return false;
    }
    // The length is now at most 4 or within the file's size, so a forged count cannot ask for an
    // arbitrary amount of memory.
    r.bytes.resize(static_cast<size_t>(length));
    // Values in little-endian order, each by its own unit (rationals by halves).
    const size_t piece = (r.type == kTiffRational || r.type == kTiffSRational) ? 4 : unit;
    for (size_t k = 0; k < length; k += piece) {
      for (size_t b = 0; b < piece; ++b) {
        // In a big-endian file each byte comes from the mirrored place in its unit: for a LONG, b
        // = 0 takes byte 3. Reversing all eight bytes of a rational at once would exchange
        // numerator and denominator.
        r.bytes[k + b] = data_[value_at + k + (big_ ? piece - 1 - b : b)];
      }
    }
    out->records.push_back(std::move(r));
  }
  if (next) *next = U32(static_cast<size_t>(offset) + 2 + 12 * n);
  return true;
}

TiffRecord MakeRecord(uint16_t tag, uint16_t type, const std::vector<double>& values) {
  TiffRecord r;
  r.tag = tag;
  r.type = type;
  r.count = static_cast<uint32_t>(values.size());
  for (double v : values) {
    switch (type) {
      case kTiffByte: case kTiffUndefined: PutLE(&r.bytes, static_cast<uint8_t>(v), 1); break;
      case kTiffShort: PutLE(&r.bytes, static_cast<uint16_t>(v), 2); break;
      case kTiffSShort: PutLE(&r.bytes, static_cast<uint16_t>(static_cast<int16_t>(v)), 2); break;
      case kTiffLong: PutLE(&r.bytes, static_cast<uint32_t>(v), 4); break;
      case kTiffSLong: PutLE(&r.bytes, static_cast<uint32_t>(static_cast<int32_t>(v)), 4); break;
      case kTiffRational: {
        // Whole numbers keep denominator 1, others six decimals.
        const bool whole = v == std::floor(v) && v < 4e9;
        const uint32_t den = whole ? 1 : 1000000;
        // 0.5 becomes 500000 / 1000000 and 3 becomes 3 / 1. The type is unsigned, so negative
        // values are written as 0.
        PutLE(&r.bytes, static_cast<uint32_t>(std::llround(std::max(0.0, v) * den)), 4);
        PutLE(&r.bytes, den, 4);
        break;
      }
      case kTiffSRational: {
        const bool whole = v == std::floor(v) && std::abs(v) < 2e9;
        const int32_t den = whole ? 1 : 1000000;
        // Going through int32_t keeps the two's complement bits, which Number loads back as the
        // same negative numerator.
        PutLE(&r.bytes, static_cast<uint32_t>(static_cast<int32_t>(std::llround(v * den))), 4);
        PutLE(&r.bytes, static_cast<uint32_t>(den), 4);
        break;
      }
      case kTiffFloat: {
        const float f = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLE(&r.bytes, bits, 4);
        break;
      }
      default: {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        // Types without a case of their own end up as DOUBLE, so the record's type can differ from
        // the one asked for.
        r.type = kTiffDouble;
        PutLE(&r.bytes, bits, 8);
        break;
      }
    }
  }
  return r;
}

TiffRecord MakeAscii(uint16_t tag, const std::string& text) {
  TiffRecord r;
  r.tag = tag;
  r.type = kTiffAscii;
  r.bytes.assign(text.begin(), text.end());
  // The terminating NUL belongs to the value and is counted: "A" has count 2, and an empty text
  // has count 1.
  r.bytes.push_back(0);
  r.count = static_cast<uint32_t>(r.bytes.size());
  return r;
}

TiffRecord MakeBytes(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes) {
  TiffRecord r;
  r.tag = tag;
  r.type = type;
  r.bytes = bytes;
  // The lower bound of 1 prevents a division by zero for unknown types, whose count is then the
  // number of bytes. A trailing partial value is not counted.
  r.count = static_cast<uint32_t>(bytes.size() / std::max<size_t>(1, TiffTypeSize(type)));
  return r;
}

}  // namespace dng_detail
}  // namespace zuv
