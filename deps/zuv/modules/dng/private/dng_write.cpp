// Writing a DNG through libtiff: one uncompressed IFD with the records the
// negative carries, and the Exif IFD as a custom directory.

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "dng/dng/Dng.h"
#include "dng/private/negative.h"
#include "llog/llog.h"

namespace zuv {
namespace dng_detail {

namespace {

// Writes the image and the negative's records in two passes. WriteDng lets libtiff lay out the
// strips, the main IFD and the Exif IFD, with SetRecord translating each carried record into the
// argument form libtiff expects. After the file is closed, RestoreRecords opens it again and
// patches values in place. libtiff's error messages gather in this per-thread string, which must
// be cleared after each tolerated failure, because text left in it at the end fails the whole
// write.
thread_local std::string g_tiff_error;

// Appends, so several errors of one step read as "first; second". A message longer than 511
// characters is cut.
void CollectTiffError(const char* module, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  if (!g_tiff_error.empty()) g_tiff_error += "; ";
  g_tiff_error += line;
}

bool IsReal(TIFFDataType t) {
  return t == TIFF_RATIONAL || t == TIFF_SRATIONAL || t == TIFF_FLOAT || t == TIFF_DOUBLE;
}

bool IsSigned(TIFFDataType t) {
  return t == TIFF_SBYTE || t == TIFF_SSHORT || t == TIFF_SLONG || t == TIFF_SLONG8;
}

// The record's values as libtiff stores the field: `size` bytes each, real
// or integer.
std::vector<uint8_t> Elements(const TiffRecord& r, size_t n, int size, bool real, bool sign) {
  // Zero-filled, so a record with fewer than n values leaves zeros at the end.
  std::vector<uint8_t> out(n * size, 0);
  // A byte field takes the record's bytes whatever its type (an IPTC block
  // stored as longs stays byte for byte).
  if (!real && size == 1) {
    const size_t n_bytes = std::min(out.size(), r.bytes.size());
    if (n_bytes) std::memcpy(out.data(), r.bytes.data(), n_bytes);
    return out;
  }
  for (size_t i = 0; i < n && i < r.count; ++i) {
    const double v = r.Number(i);
    uint8_t* p = out.data() + i * size;
    if (real && size == 4) {
      const float f = static_cast<float>(v);
      std::memcpy(p, &f, 4);
    } else if (real) {
      std::memcpy(p, &v, 8);
    } else if (sign) {
      // Negative values survive because the copy takes the low bytes of the two's complement: -2
      // in a 2-byte field becomes FE FF.
      const int64_t x = ToInteger(v, INT64_MIN / 2, INT64_MAX / 2);
      std::memcpy(p, &x, size);  // little-endian host: the low bytes
    } else {
      const uint64_t x = static_cast<uint64_t>(ToInteger(v, 0, INT64_MAX / 2));
      std::memcpy(p, &x, size);
    }
  }
  return out;
}

TIFFDataType LibTiffType(uint16_t type) { return static_cast<TIFFDataType>(type); }

// Sets one record through libtiff's own description of the field; a tag
// libtiff does not know is registered first with the record's type.
bool SetRecord(TIFF* tif, const TiffRecord& r) {
  // Finds out how libtiff wants the field passed, then picks the matching call. TIFFSetField is
  // variadic, so an argument of the wrong width or kind would be misread without any compile
  // error. False means the record was not set, and the caller drops it.
  const TIFFField* f = TIFFFindField(tif, r.tag, TIFF_ANY);
  if (!f) {
    static std::vector<std::string> names;  // libtiff keeps the name pointers
    names.push_back("Tag" + std::to_string(r.tag));
    TIFFFieldInfo info = {r.tag, TIFF_VARIABLE2, TIFF_VARIABLE2, LibTiffType(r.type), FIELD_CUSTOM, 1, 1,
                          const_cast<char*>(names.back().c_str())};
    if (TIFFMergeFieldInfo(tif, &info, 1) != 0) return false;
    f = TIFFFindField(tif, r.tag, TIFF_ANY);
    if (!f) return false;
  }
  const TIFFDataType type = TIFFFieldDataType(f);
  if (type == TIFF_ASCII) {
    const std::string text = r.Text();
    // Tags registered here take their count first, libtiff's own ones not.
    if (!TIFFFieldPassCount(f)) return TIFFSetField(tif, r.tag, text.c_str()) == 1;
    // The count includes the closing NUL: "Raw" is passed as 4.
    const uint32_t n = static_cast<uint32_t>(text.size() + 1);
    if (TIFFFieldSetGetCountSize(f) == 4) return TIFFSetField(tif, r.tag, n, text.c_str()) == 1;
    return TIFFSetField(tif, r.tag, static_cast<int>(n), text.c_str()) == 1;
  }
  // The element size in memory, not in the file: a rational takes 8 bytes on disk but is handed
  // over as a float or double.
  const int size = TIFFFieldSetGetSize(f);
  if (size <= 0) return false;
  const bool real = IsReal(type);
  const bool sign = IsSigned(type);
  const int read_count = TIFFFieldReadCount(f);
  if (TIFFFieldPassCount(f)) {
    // Bytes of a byte-sized field, values otherwise.
    size_t n = r.count;
    // In a byte-sized field the count is in bytes, so a record of 5 longs passes 20.
    if (size == 1 && !real) n = r.bytes.size();
    else if (size == 4 && !real && (r.type == kTiffUndefined || r.type == kTiffByte)) n = (r.bytes.size() + 3) / 4;
    std::vector<uint8_t> values;
    // Opaque bytes for a 4-byte field are packed as they are instead of each becoming a number.
    // The count rounds up: 10 bytes give (10 + 3) / 4 = 3 elements, with the last 2 bytes zero.
    if (size == 4 && !real && (r.type == kTiffUndefined || r.type == kTiffByte)) {
      values.assign(n * 4, 0);
      if (!r.bytes.empty()) std::memcpy(values.data(), r.bytes.data(), r.bytes.size());
    } else {
      values = Elements(r, n, size, real, sign);
    }
    if (TIFFFieldSetGetCountSize(f) == 4) return TIFFSetField(tif, r.tag, static_cast<uint32_t>(n), values.data()) == 1;
    return TIFFSetField(tif, r.tag, static_cast<int>(n), values.data()) == 1;
  }
  if (read_count == 1) {
    const double v = r.Number(0);
    // Variadic calls promote float to double, so this one call serves both sizes of real field.
    if (real) return TIFFSetField(tif, r.tag, v) == 1;
    if (size == 8) return TIFFSetField(tif, r.tag, static_cast<uint64_t>(ToInteger(v, 0, INT64_MAX / 2))) == 1;
    if (size == 4) return TIFFSetField(tif, r.tag, ToU32(v)) == 1;
    // Integers of 1 and 2 bytes are promoted to int in a variadic call.
    return TIFFSetField(tif, r.tag, ToInt(v)) == 1;
  }
  // Counts libtiff derives from other fields (per sample, per code value)
  // are not the record's to give.
  if (read_count <= 0) return false;
  const size_t n = static_cast<size_t>(read_count);
  // libtiff reads exactly read_count elements from the pointer, so the buffer must never be
  // shorter than that, even for a record with fewer values.
  const std::vector<uint8_t> values = Elements(r, std::max(n, size_t{r.count}), size, real, sign);
  return TIFFSetField(tif, r.tag, values.data()) == 1;
}

// Tags Write makes from the image itself, and what it never writes.
const std::set<uint16_t> kStructural = {
    kNewSubFileType, kImageWidth, kImageLength, kBitsPerSample, kCompression, kPhotometric, kStripOffsets,
    kOrientation, kSamplesPerPixel, kRowsPerStrip, kStripByteCounts, kPlanarConfig, 317, kTileWidth, kTileLength,
    kTileOffsets, kTileByteCounts, kSubIfds, kSampleFormat, kJpegTables, 513, 514, kExifIfd, kGpsIfd, kDngVersion,
    kDngBackwardVersion, kLinearizationTable, 330, 40965 /* interoperability IFD */,
    301 /* TransferFunction */, 320 /* ColorMap */, 338 /* ExtraSamples */, 340, 341 /* sample value bounds */};
// Copied only when WriteDng marks the image as a mosaic; otherwise they would describe a pattern
// the pixels do not have.
const std::set<uint16_t> kMosaicTags = {kCfaRepeatPatternDim, kCfaPattern, kCfaPlaneColor, kCfaLayout};

// libtiff keeps rational fields in single precision (0.01 comes back as
// 0.0099999998) and writes IPTC as bytes: put the records' own numerators
// and denominators back into the written file, entry by entry where type
// and count agree, and give an IPTC block read as longs its type again.
bool RestoreRecords(const std::string& path, const Negative& negative) {
  // Opened for update, since the patches overwrite bytes in place and never move anything or
  // change the file's length.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  TiffFile file;
  // The byte arithmetic below assumes little-endian, which WriteDng's "l" open mode guarantees.
  ok = ok && file.Open(bytes.data(), bytes.size()) && !file.BigEndian();
  // Walks one written directory and patches the entries that have a matching record in `want`.
  // Entries without one keep what libtiff wrote.
  auto patch = [&](uint64_t ifd_at, const TiffDirectory& want) {
    TiffDirectory written;
    if (!file.ReadDirectory(ifd_at, &written)) return false;
    const size_t n = bytes[ifd_at] | bytes[ifd_at + 1] << 8;
    for (size_t i = 0; i < n; ++i) {
      // A classic TIFF directory is a 2-byte entry count followed by 12-byte entries: tag 2, type
      // 2, count 4, value or offset 4. Entry 3 thus starts at ifd_at + 38.
      const size_t at = ifd_at + 2 + 12 * i;
      const uint16_t tag = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      const uint16_t type = static_cast<uint16_t>(bytes[at + 2] | bytes[at + 3] << 8);
      const TiffRecord* r = want.Find(tag);
      const uint32_t count = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t{bytes[at + 7]} << 24;
      if (r && tag == kIptc && r->type == kTiffLong && type == kTiffUndefined && count == r->bytes.size() &&
          count % 4 == 0) {
        // Only type and count change, and the data stays where it is: 1200 undefined bytes become
        // 300 longs, the same 1200 bytes.
        const uint8_t entry[6] = {kTiffLong, 0, static_cast<uint8_t>(count / 4), static_cast<uint8_t>(count / 4 >> 8),
                                  static_cast<uint8_t>(count / 4 >> 16), static_cast<uint8_t>(count / 4 >> 24)};
        if (std::fseek(f, static_cast<long>(at + 2), SEEK_SET) != 0 || std::fwrite(entry, 1, 6, f) != 6) return false;
        continue;
      }
      if (!r || r->type != type || (type != kTiffRational && type != kTiffSRational)) continue;
      // The lengths must agree exactly, or the write below would run over whatever follows the
      // values.
      if (count != r->count || r->bytes.size() != 8u * count) continue;
      // A rational needs 8 bytes, more than the entry's 4-byte value field, so that field holds
      // the file offset of the values.
      const uint32_t value_at = bytes[at + 8] | bytes[at + 9] << 8 | bytes[at + 10] << 16 | uint32_t{bytes[at + 11]} << 24;
      if (std::fseek(f, static_cast<long>(value_at), SEEK_SET) != 0 ||
          std::fwrite(r->bytes.data(), 1, r->bytes.size(), f) != r->bytes.size()) {
        return false;
      }
    }
    return true;
  };
  TiffDirectory ifd0;
  ok = ok && file.ReadDirectory(file.FirstDirectory(), &ifd0) && patch(file.FirstDirectory(), negative.ifd);
  if (ok) {
    // The Exif directory is found through the pointer in the written file, as libtiff chose its
    // place.
    if (const TiffRecord* e = ifd0.Find(kExifIfd)) ok = patch(static_cast<uint64_t>(ToU32(e->Number(0))), negative.exif);
  }
  // fclose stands first so that the file is closed even after a failed patch; its result counts
  // because buffered writes may fail only then.
  return std::fclose(f) == 0 && ok;
}

// Closes the file when a failure throws out of WriteDng.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

void WriteDng(const std::string& path, const Negative& negative, const cv::Mat& image, int pixelType) {
  TIFFSetErrorHandler(CollectTiffError);
  TIFFSetWarningHandler(nullptr);
  // Drops messages left on this thread by an earlier write; otherwise they would fail this one at
  // the end.
  g_tiff_error.clear();
  // "l" forces little-endian, and without "8" the file is a classic TIFF with 12-byte entries.
  // RestoreRecords depends on both.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "wl"));
  if (!tif) throw DngException(DngException::kOpenFile, "cannot create " + path + ": " + g_tiff_error);
  auto fail = [&](const std::string& what) {
    throw DngException(DngException::kWriteFile, what + (g_tiff_error.empty() ? "" : ": " + g_tiff_error));
  };

  const int spp = image.channels();
  const int bits = static_cast<int>(image.elemSize1() * 8);
  const bool mosaic = spp == 1 && negative.HasMosaic();
  // Pixel types 1, 3 and 4 are unsigned (a signed matrix given to SetImage
  // keeps its bits); 8 is the signed short a file was read with.
  int format = SAMPLEFORMAT_UINT;
  if (pixelType == 8) format = SAMPLEFORMAT_INT;
  if (image.depth() == CV_32F) format = SAMPLEFORMAT_IEEEFP;
  const size_t row_bytes = image.cols * image.elemSize();
  // Strips of at most 1 MiB, but at least one row: a 12000-byte row gives 1048576 / 12000 = 87
  // rows per strip.
  const uint32_t rows_per_strip = static_cast<uint32_t>(std::max<size_t>(1, (1 << 20) / std::max<size_t>(1, row_bytes)));
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.cols));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, mosaic ? 32803 : 34892);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  TIFFSetField(t, TIFFTAG_ORIENTATION, TiffFromAdobeOrientation(negative.Orientation()));
  const uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
  if (negative.ifd.Find(kLinearizationTable)) {
    LOG(INFO) << "DNG write: the LinearizationTable is dropped (the samples are already linear)";
  }
  for (const auto& r : negative.ifd.records) {
    if (kStructural.count(r.tag) || (!mosaic && kMosaicTags.count(r.tag))) continue;
    if (!SetRecord(t, r)) {
      LOG(WARNING) << "DNG write: tag " << r.tag << " is dropped (" << g_tiff_error << ")";
      // The record is given up, not the file, so its message must not reach the check after
      // closing.
      g_tiff_error.clear();
    }
  }
  const bool exif = !negative.exif.records.empty();
  // A placeholder: the real offset is known only after the Exif directory has been written, and is
  // filled in near the end.
  if (exif) TIFFSetField(t, TIFFTAG_EXIFIFD, uint64_t{0});

  std::vector<uint8_t> strip;
  for (int y = 0, s = 0; y < image.rows; y += rows_per_strip, ++s) {
    // The last strip takes the rest: 4000 rows at 87 per strip leave 85 for strip 45.
    const int n = std::min<int>(rows_per_strip, image.rows - y);
    strip.resize(n * row_bytes);
    // Copied row by row because a matrix may have gaps between its rows.
    for (int r = 0; r < n; ++r) std::memcpy(strip.data() + r * row_bytes, image.ptr(y + r), row_bytes);
    if (TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) fail("writing the samples failed");
  }
  if (!TIFFWriteDirectory(t)) fail("writing the IFD failed");

  if (exif) {
    // From here on, fields go into the Exif directory instead of the main one, so all main tags
    // must be set and written before this.
    if (TIFFCreateEXIFDirectory(t) != 0) fail("cannot make the Exif IFD");
    for (const auto& r : negative.exif.records) {
      // Holds an offset into the file the record came from, which means nothing in the new one.
      if (r.tag == 40965) continue;
      if (!SetRecord(t, r)) {
        LOG(WARNING) << "DNG write: Exif tag " << r.tag << " is dropped (" << g_tiff_error << ")";
        g_tiff_error.clear();
      }
    }
    uint64_t exif_at = 0;
    if (!TIFFWriteCustomDirectory(t, &exif_at)) fail("writing the Exif IFD failed");
    // Makes the main directory current again so that the true Exif offset replaces the
    // placeholder; the rewrite then stores it.
    if (!TIFFSetDirectory(t, 0)) fail("cannot return to the first IFD");
    TIFFSetField(t, TIFFTAG_EXIFIFD, exif_at);
    if (!TIFFRewriteDirectory(t)) fail("rewriting the first IFD failed");
  }
  // Closed by hand so that errors from the final flush reach the check below and RestoreRecords
  // opens a finished file. release() keeps the pointer from closing it twice.
  TIFF* done = tif.release();
  TIFFClose(done);
  // Also catches errors from the TIFFSetField calls above whose results are not looked at.
  if (!g_tiff_error.empty()) throw DngException(DngException::kWriteFile, "libtiff: " + g_tiff_error);
  if (!RestoreRecords(path, negative)) throw DngException(DngException::kWriteFile, "cannot finish " + path);
}

}  // namespace dng_detail
}  // namespace zuv
