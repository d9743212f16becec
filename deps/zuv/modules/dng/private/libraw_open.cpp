// The camera names of a TIFF structure or CIFF heap read the way LibRaw 0.20
// reads them, and the check that keeps LibRaw from the Hasselblad names it
// overflows on.
//
// LibRaw reads Make and Model as fgets(64) at the entry's value, whatever
// the entry's count and type (a Make of count 8 runs on into the bytes
// after it), and UniqueCameraModel and LocalizedCameraModel as at most
// count - 1 (and at most 63) bytes. For a Hasselblad file it then appends a
// suffix to a 64-byte copy of the model: "-FFF" or "-3FR" to the normalized
// model, the sensor ("-16" ... "-100c") to the model, which by then may be
// the UniqueCameraModel up to its last '/' (or the LocalizedCameraModel up
// to its last '-'). A name of more than 58 characters there overflows.

#include "dng/dng/LibRawOpen.h"

#include <libraw/libraw.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "dng/private/mapped_file.h"

namespace zuv {

namespace {

// 63 characters less the longest suffix LibRaw appends ("-100c").
constexpr size_t kLongestSafeName = 58;
// LibRaw stops reading a directory of more entries.
constexpr uint32_t kMaxEntries = 512;
constexpr size_t kMaxDirectories = 64;

enum : uint16_t { kMake = 271, kModel = 272, kSubIfds = 330, kUniqueModel = 50708, kLocalizedModel = 50709 };

// Bytes of one value of a TIFF type as LibRaw counts them (1 for a type it
// does not know).
uint64_t UnitBytes(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

// Bounded reads in the file's byte order; offsets count from `base`.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, size_t base) : data_(data), size_(size), base_(base) {
    big_ = data_[base_] == 'M';
  }

  bool U16(uint64_t at, uint32_t* v) const {
    if (!Fits(at, 2)) return false;
    const uint8_t* p = data_ + base_ + at;
    *v = big_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    return true;
  }
  bool U32(uint64_t at, uint32_t* v) const {
    if (!Fits(at, 4)) return false;
    const uint8_t* p = data_ + base_ + at;
    *v = big_ ? (uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3])
              : (uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    return true;
  }
  // fgets(64): up to 63 bytes, ending at a NUL or after a newline.
  std::string Line(uint64_t at) const {
    std::string s;
    for (uint64_t i = at; s.size() < 63 && Fits(i, 1); ++i) {
      const char c = static_cast<char>(data_[base_ + i]);
      if (c == '\0') break;
      s.push_back(c);
      if (c == '\n') break;
    }
    return s;
  }
  // Up to a NUL, at most `limit` bytes.
  std::string Text(uint64_t at, size_t limit) const {
    std::string s;
    for (uint64_t i = at; s.size() < limit && Fits(i, 1) && data_[base_ + i] != 0; ++i) {
      s.push_back(static_cast<char>(data_[base_ + i]));
    }
    return s;
  }
  // At most count - 1 and 63 bytes, up to a NUL.
  std::string Field(uint64_t at, uint32_t count) const {
    std::string s;
    const uint64_t n = std::min<uint64_t>(count, 64);
    for (uint64_t i = 0; i + 1 < n && Fits(at + i, 1); ++i) {
      const char c = static_cast<char>(data_[base_ + at + i]);
      if (c == '\0') break;
      s.push_back(c);
    }
    return s;
  }

 private:
  bool Fits(uint64_t at, uint64_t n) const { return at <= size_ - base_ && n <= size_ - base_ - at; }
  const uint8_t* data_;
  size_t size_, base_;
  bool big_ = false;
};

struct CameraNames {
  std::vector<std::string> makes, models, unique, localized;
};

// The names of the directory at `at` and of its SubIFDs; false when LibRaw
// would stop walking the chain there.
bool ReadDirectory(const Reader& r, uint64_t at, std::set<uint64_t>* seen, CameraNames* names) {
  if (seen->size() >= kMaxDirectories || !seen->insert(at).second) return false;
  uint32_t entries = 0;
  if (!r.U16(at, &entries) || entries > kMaxEntries) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = at + 2 + 12 * uint64_t{i};
    uint32_t tag = 0, type = 0, count = 0, offset = 0;
    if (!r.U16(entry, &tag) || !r.U16(entry + 2, &type) || !r.U32(entry + 4, &count)) return false;
    uint64_t value = entry + 8;
    if (uint64_t{count} * UnitBytes(static_cast<uint16_t>(type)) > 4) {
      if (!r.U32(value, &offset)) continue;
      value = offset;
    }
    switch (tag) {
      case kMake: names->makes.push_back(r.Line(value)); break;
      case kModel: names->models.push_back(r.Line(value)); break;
      case kUniqueModel: names->unique.push_back(r.Field(value, count)); break;
      case kLocalizedModel: names->localized.push_back(r.Field(value, count)); break;
      case kSubIfds:
        for (uint32_t k = 0; k < std::min<uint32_t>(count, kMaxDirectories); ++k) {
          uint32_t sub = 0;
          if (!r.U32(value + 4 * uint64_t{k}, &sub) || !ReadDirectory(r, sub, seen, names)) break;
        }
        break;
      default: break;
    }
  }
  return true;
}

// The make and model records of a CIFF heap (a Canon CRW) and its
// sub-heaps, as LibRaw walks them: the make up to its NUL (at most 64
// bytes), the model after it.
void ReadCiffHeap(const Reader& r, uint64_t offset, uint64_t length, int depth, CameraNames* names) {
  uint32_t table = 0, records = 0;
  if (length < 4 || !r.U32(offset + length - 4, &table) || !r.U16(offset + table, &records)) return;
  if ((records | static_cast<uint32_t>(depth)) > 127) return;
  for (uint32_t i = 0; i < records; ++i) {
    const uint64_t record = offset + table + 2 + 10 * uint64_t{i};
    uint32_t type = 0, bytes = 0, at = 0;
    if (!r.U16(record, &type) || !r.U32(record + 2, &bytes) || !r.U32(record + 6, &at)) return;
    const uint64_t data = offset + at;
    if (type >> 8 == 0x28 || type >> 8 == 0x30) ReadCiffHeap(r, data, bytes, depth + 1, names);
    if (type == 0x080a) {
      const std::string make = r.Text(data, 64);
      names->makes.push_back(make);
      names->models.push_back(r.Text(data + make.size() + 1, 63));
    }
  }
}

bool MentionsHasselblad(const std::string& s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("hasselblad") != std::string::npos;
}

std::string WithoutTrailingSpaces(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// LibRaw drops a leading "Hasselblad " from the names it works on.
std::string WithoutMaker(const std::string& s) {
  return s.size() >= 11 && strncasecmp(s.c_str(), "hasselblad ", 11) == 0 ? s.substr(11) : s;
}

std::string UpToLast(const std::string& s, char c) {
  const size_t at = s.rfind(c);
  return at == std::string::npos ? s : s.substr(0, at);
}

}  // namespace

std::string LibRawRefusal(const uint8_t* data, size_t size) {
  if (!data) return {};
  // LibRaw takes a TIFF structure (or a CIFF heap) at the start of any file
  // that opens with a byte order mark, and the TIFF structure of a JPEG's
  // Exif block (unless another marker follows the block).
  size_t base = 0;
  if (size >= 8 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0)) {
    base = 0;
  } else if (size >= 20 && std::memcmp(data, "\xff\xd8\xff\xe1", 4) == 0 && std::memcmp(data + 6, "Exif", 4) == 0) {
    const size_t after = 4 + (size_t{data[4]} << 8 | data[5]);
    if (after < size && data[after] == 0xff) return {};
    base = 12;
    if (std::memcmp(data + base, "II", 2) != 0 && std::memcmp(data + base, "MM", 2) != 0) return {};
  } else {
    return {};
  }

  const Reader r(data, size, base);
  CameraNames names;
  uint32_t at = 0;
  if (base == 0 && size >= 14 && std::memcmp(data + 6, "HEAPCCDR", 8) == 0) {
    // A CIFF file: its heap follows the header, whose length comes after
    // the byte order mark.
    if (r.U32(2, &at) && at < size) ReadCiffHeap(r, at, size - at, 0, &names);
  } else if (r.U32(4, &at)) {
    std::set<uint64_t> seen;
    uint64_t directory = at;
    while (directory) {
      uint32_t entries = 0;
      if (!r.U16(directory, &entries) || !ReadDirectory(r, directory, &seen, &names)) break;
      uint32_t next = 0;
      if (!r.U32(directory + 2 + 12 * uint64_t{entries}, &next)) break;
      directory = next;
    }
  }

  // LibRaw's maker: the Make, or with no Make the UniqueCameraModel.
  bool hasselblad = false, any_make = false;
  for (const auto& m : names.makes) {
    hasselblad = hasselblad || MentionsHasselblad(m);
    any_make = any_make || !WithoutTrailingSpaces(m).empty();
  }
  if (!any_make) {
    for (const auto& u : names.unique) hasselblad = hasselblad || MentionsHasselblad(u);
  }
  if (!hasselblad) return {};

  size_t longest = 0;
  for (const auto& m : names.models) longest = std::max(longest, WithoutMaker(WithoutTrailingSpaces(m)).size());
  for (const auto& u : names.unique) longest = std::max(longest, WithoutMaker(UpToLast(u, '/')).size());
  for (const auto& l : names.localized) longest = std::max(longest, WithoutMaker(UpToLast(l, '-')).size());
  if (longest <= kLongestSafeName) return {};
  return "a Hasselblad camera name of " + std::to_string(longest) + " characters, more than LibRaw takes (" +
         std::to_string(kLongestSafeName) + ")";
}

int OpenLibRawBuffer(LibRaw& raw, const uint8_t* data, size_t size, std::string* why) {
  const std::string refusal = LibRawRefusal(data, size);
  if (!refusal.empty()) {
    if (why) *why = refusal;
    return LIBRAW_FILE_UNSUPPORTED;
  }
  const int rc = raw.open_buffer(const_cast<uint8_t*>(data), size);
  if (rc != LIBRAW_SUCCESS && why) *why = libraw_strerror(rc);
  return rc;
}

int OpenLibRawFile(LibRaw& raw, const std::string& path, int64_t bigFileBytes, std::string* why) {
  {
    const dng_detail::MappedFile file(path);
    if (!file.ok()) {
      if (why) *why = "cannot open it";
      return LIBRAW_IO_ERROR;
    }
    const std::string refusal = LibRawRefusal(file.data(), file.size());
    if (!refusal.empty()) {
      if (why) *why = refusal;
      return LIBRAW_FILE_UNSUPPORTED;
    }
  }
  const int rc = raw.open_file(path.c_str(), bigFileBytes);
  if (rc != LIBRAW_SUCCESS && why) *why = libraw_strerror(rc);
  return rc;
}

}  // namespace zuv
