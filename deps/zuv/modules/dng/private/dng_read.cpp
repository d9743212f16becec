// Reading a DNG: the records from the file's directories, the samples from
// LibRaw (8- and 16-bit images; a LinearizationTable applied) or from
// libtiff's strips (32-bit and signed samples, which LibRaw does not
// decode).

#include <libraw/libraw.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dng/dng/LibRawOpen.h"
#include "dng/private/negative.h"

namespace zuv {
namespace dng_detail {

namespace {

// Turns a DNG held in memory into its records, a cv::Mat and a pixel type. ReadDng finds the main
// image's directory, checks its fields and creates a matrix of the right size and type; then
// either ReadStrips or ReadLibRaw fills that matrix. The checks must come first, since both
// readers trust the matrix for the row and column counts and compare the decoder's own sizes with
// it. Failures travel back as a reason in *why and a nonzero code.
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 30;

// A read-only libtiff stream over the file in memory.
struct MemoryStream {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

// Copies what is left when fewer than n bytes remain. StreamSeek may leave `at` beyond the end, so
// the remainder is compared before it is subtracted; otherwise it would wrap to a huge size.
tmsize_t StreamRead(thandle_t h, void* buffer, tmsize_t n) {
  auto* s = static_cast<MemoryStream*>(h);
  const size_t left = s->at < s->size ? s->size - s->at : 0;
  const size_t take = std::min(left, static_cast<size_t>(n));
  std::memcpy(buffer, s->data + s->at, take);
  s->at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t StreamWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t StreamSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  const uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
  s->at = static_cast<size_t>(base + offset);
  return s->at;
}
// Nothing to release: the bytes belong to the caller and the MemoryStream lives on the stack of
// ReadStrips.
int StreamClose(thandle_t) { return 0; }
toff_t StreamSize(thandle_t h) { return static_cast<MemoryStream*>(h)->size; }
// Zero tells libtiff that there is no mapping, so it fetches everything through StreamRead.
int StreamMap(thandle_t, void**, toff_t*) { return 0; }
void StreamUnmap(thandle_t, void*, toff_t) {}

void QuietTiff(const char*, const char*, va_list) {}

// The samples of the raw IFD through libtiff (uncompressed or compressed
// strips, chunky planes).
bool ReadStrips(const uint8_t* data, size_t size, uint64_t subIfd, cv::Mat* out, std::string* why) {
  // libtiff's handlers are global, not per file, which is why WriteDng sets its own again when it
  // starts.
  TIFFSetErrorHandler(QuietTiff);
  TIFFSetWarningHandler(QuietTiff);
  // Declared before `tif` so that it is destroyed after it: TIFFClose still calls back into the
  // stream.
  MemoryStream stream{data, size};
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpen("dng", "rm", &stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize, StreamMap,
                     StreamUnmap),
      TIFFClose);
  if (!tif) {
    *why = "libtiff cannot open the file";
    return false;
  }
  // An offset of 0 stands for IFD0, which the open has already made current.
  if (subIfd && !TIFFSetSubDirectory(tif.get(), subIfd)) {
    *why = "libtiff cannot read the raw IFD";
    return false;
  }
  if (TIFFIsTiled(tif.get())) {
    *why = "tiled 32-bit or signed samples are not supported";
    return false;
  }
  const tmsize_t strip_size = TIFFStripSize(tif.get());
  const uint32_t strips = TIFFNumberOfStrips(tif.get());
  uint32_t rows_per_strip = 0;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  const size_t row_bytes = out->cols * out->elemSize();
  // The scanline must equal a matrix row exactly, because the copy below moves whole rows. This
  // also turns away separate planes when there are several samples per pixel, as libtiff's
  // scanline then covers just one of them.
  if (strip_size <= 0 || rows_per_strip == 0 || TIFFScanlineSize(tif.get()) != static_cast<tmsize_t>(row_bytes)) {
    *why = "the strips do not fit the image";
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(strip_size));
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t first = uint64_t{s} * rows_per_strip;
    // Strips that start below the last row are ignored; copying them would write past the matrix.
    if (first >= static_cast<uint64_t>(out->rows)) break;
    const tmsize_t got = TIFFReadEncodedStrip(tif.get(), s, buffer.data(), strip_size);
    // The last strip may hold fewer rows: with 3000 rows at 1024 per strip, strip 2 starts at 2048
    // and gives 952.
    const uint64_t rows = std::min<uint64_t>(rows_per_strip, out->rows - first);
    // Having this many decoded bytes also proves that the row copies stay inside the buffer.
    if (got < static_cast<tmsize_t>(rows * row_bytes)) {
      *why = "strip " + std::to_string(s) + " is short";
      return false;
    }
    for (uint64_t r = 0; r < rows; ++r) std::memcpy(out->ptr(static_cast<int>(first + r)), buffer.data() + r * row_bytes, row_bytes);
  }
  return true;
}

// The samples through LibRaw. It applies a LinearizationTable as it unpacks.
bool ReadLibRaw(const uint8_t* data, size_t size, int spp, cv::Mat* out, std::string* why) {
  auto raw = std::make_unique<LibRaw>(0);
  raw->imgdata.params.use_camera_matrix = 1;
  // LibRaw takes this limit in megabytes: 2^30 >> 20 is 1024.
  raw->imgdata.params.max_raw_memory_mb = static_cast<unsigned>(kMaxImageBytes >> 20);
  std::string reason;
  if (OpenLibRawBuffer(*raw, data, size, &reason) != LIBRAW_SUCCESS) {
    *why = "LibRaw: " + reason;
    return false;
  }
  const int rc = raw->unpack();
  if (rc != LIBRAW_SUCCESS) {
    *why = std::string("LibRaw: ") + libraw_strerror(rc);
    return false;
  }
  const auto& sizes = raw->imgdata.sizes;
  // LibRaw chooses the image by itself, so a file with several may give another one than the IFD
  // ReadDng picked. The copy loop relies on equal sizes.
  if (sizes.raw_width != out->cols || sizes.raw_height != out->rows) {
    *why = "LibRaw reads " + std::to_string(sizes.raw_width) + " x " + std::to_string(sizes.raw_height) +
           ", the IFD says " + std::to_string(out->cols) + " x " + std::to_string(out->rows);
    return false;
  }
  const auto& rd = raw->imgdata.rawdata;
  const size_t pitch = sizes.raw_pitch ? sizes.raw_pitch : sizes.raw_width * 2 * spp;
  const uint8_t* base = nullptr;
  int have = 0;
  // `have` is the number of samples LibRaw stores per pixel, which can exceed spp. Three-sample
  // pixels found only in color4_image are read with a step of 4, and the fourth sample is skipped.
  if (spp == 1 && rd.raw_image) base = reinterpret_cast<const uint8_t*>(rd.raw_image), have = 1;
  else if (spp == 3 && rd.color3_image) base = reinterpret_cast<const uint8_t*>(rd.color3_image), have = 3;
  else if (rd.color4_image) base = reinterpret_cast<const uint8_t*>(rd.color4_image), have = 4;
  if (!base || have < spp) {
    *why = "LibRaw decoded no image of " + std::to_string(spp) + " samples per pixel";
    return false;
  }
  cv::Mat wide(out->rows, out->cols, CV_16UC(spp));
  for (int y = 0; y < out->rows; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(base + y * pitch);
    auto* dst = wide.ptr<uint16_t>(y);
    for (int x = 0; x < out->cols; ++x) {
      for (int c = 0; c < spp; ++c) dst[x * spp + c] = row[x * have + c];
    }
  }
  // LibRaw's samples are 16-bit even for an 8-bit image; convertTo narrows them to the caller's
  // type, saturating at 255 for 8 bits.
  wide.convertTo(*out, out->type());
  return true;
}

}  // namespace

// Answers 0, 100006 when the bytes are no DNG (no TIFF header or no DNGVersion), or 100009 when
// they are one that cannot be read. *negative and *image change only on success, while *pixelType
// may already be set when decoding fails.
int ReadDng(const uint8_t* data, size_t size, Negative* negative, cv::Mat* image, int* pixelType, std::string* why) {
  TiffFile file;
  if (!file.Open(data, size)) {
    *why = "no TIFF header";
    return 100006;
  }
  TiffDirectory ifd0;
  if (!file.ReadDirectory(file.FirstDirectory(), &ifd0)) {
    *why = "the first IFD lies outside the file";
    return 100009;
  }
  if (!ifd0.Find(kDngVersion)) {
    *why = "no DNGVersion";
    return 100006;
  }

  // The raw image: IFD0 when it is the main image, else a SubIFD that is.
  Negative n;
  // Stays 0 while the raw image is IFD0, the value ReadStrips takes as "no SubIFD".
  uint64_t raw_sub_ifd = 0;
  // A directory without NewSubFileType counts as the main image.
  auto is_main = [](const TiffDirectory& d) {
    const TiffRecord* t = d.Find(kNewSubFileType);
    return !t || t->Number(0) == 0;
  };
  if (is_main(ifd0)) {
    n.ifd = ifd0;
  } else if (const TiffRecord* subs = ifd0.Find(kSubIfds)) {
    // Ends at the first SubIFD that is a main image; unreadable ones are passed over.
    for (uint32_t i = 0; i < subs->count && n.ifd.records.empty(); ++i) {
      TiffDirectory sub;
      const uint64_t at = static_cast<uint64_t>(ToU32(subs->Number(i)));
      if (file.ReadDirectory(at, &sub) && is_main(sub)) {
        n.ifd = sub;
        raw_sub_ifd = at;
        // The IFD0 metadata a camera keeps there comes along.
        for (const auto& r : ifd0.records) {
          // The SubIFD's own records win over those of IFD0. NewSubFileType is left out because
          // IFD0's nonzero value would otherwise mark the raw image as a secondary one.
          if (!n.ifd.Find(r.tag) && r.tag != kSubIfds && r.tag != kNewSubFileType) n.ifd.records.push_back(r);
        }
      }
    }
  }
  if (n.ifd.records.empty()) {
    *why = "no raw image IFD";
    return 100009;
  }
  if (const TiffRecord* e = ifd0.Find(kExifIfd)) {
    // A broken Exif directory does not fail the read; the negative just has no Exif records.
    if (!file.ReadDirectory(static_cast<uint64_t>(ToU32(e->Number(0))), &n.exif)) n.exif.records.clear();
  }

  auto number = [&](uint16_t tag, double fallback) {
    const TiffRecord* r = n.ifd.Find(tag);
    return r && r->count ? r->Number(0) : fallback;
  };
  const double width = number(kImageWidth, 0), height = number(kImageLength, 0);
  const int spp = ToInt(number(kSamplesPerPixel, 1));
  const int bits = ToInt(number(kBitsPerSample, 1));
  const int format = ToInt(number(kSampleFormat, 1));
  const int photometric = ToInt(number(kPhotometric, 0));
  if (photometric != 32803 && photometric != 34892) {
    *why = "photometric interpretation " + std::to_string(photometric) + " is no raw image";
    return 100009;
  }
  if (format == 3) {
    *why = "floating-point samples are not supported";
    return 100009;
  }
  // Written to fail for a NaN size too (a floating-point ImageWidth).
  if (!(width >= 1) || !(height >= 1) || spp < 1 || spp > 4 || (photometric == 32803 && spp != 1)) {
    *why = "bad image size or samples per pixel";
    return 100009;
  }
  const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
  // Computed in double so that huge sizes cannot wrap: 40000 x 30000 x 1 x 2 bytes is 2.4e9 and is
  // refused. As every factor is at least 1, passing also means that width and height fit the int
  // casts below.
  if (width * height * spp * bytes > static_cast<double>(kMaxImageBytes)) {
    *why = "the image (" + std::to_string(ToInteger(width, 0, INT64_MAX)) + " x " +
           std::to_string(ToInteger(height, 0, INT64_MAX)) + ") is larger than 1 GiB";
    return 100009;
  }
  if (photometric == 32803) {
    const TiffRecord* dim = n.ifd.Find(kCfaRepeatPatternDim);
    const TiffRecord* pattern = n.ifd.Find(kCfaPattern);
    if (!dim || dim->count != 2 || dim->Number(0) != 2 || dim->Number(1) != 2) {
      *why = "a CFA repeat pattern of " + std::string(dim ? std::to_string(ToInt(dim->Number(0))) + " x " +
                                                                std::to_string(ToInt(dim->Number(1)))
                                                          : "no size") +
             " is not supported";
      return 100009;
    }
    if (!pattern || pattern->count != 4) {
      *why = "the CFAPattern does not hold 2 x 2 colours";
      return 100009;
    }
    for (int i = 0; i < 4; ++i) {
      // Written as a negated range so that a NaN colour fails too.
      if (!(pattern->Number(i) >= 0 && pattern->Number(i) <= 2)) {
        *why = "CFA colour " + std::to_string(ToInt(pattern->Number(i))) + " is outside 0 to 2";
        return 100009;
      }
    }
  }

  // The samples.
  const int rows = static_cast<int>(height), cols = static_cast<int>(width);
  const bool is_signed = format == 2;
  int type = -1;
  // Unsigned 32-bit samples go into a signed matrix with their bits unchanged, and pixel type 4
  // records that. A type still at -1 after these branches means LibRaw decodes: unsigned samples
  // of up to 16 bits.
  if (bits == 32 && !is_signed) type = CV_32SC(spp), *pixelType = 4;
  else if (is_signed && bits == 16) type = CV_16SC(spp), *pixelType = 8;
  else if (is_signed || bits > 16) {
    *why = std::to_string(bits) + "-bit " + (is_signed ? "signed " : "") + "samples are not supported";
    return 100009;
  }
  bool ok = false;
  cv::Mat pixels;
  // OpenCV and the allocations report failure by throwing; here that becomes a reason and 100009
  // like the other failures.
  try {
    if (type >= 0) {
      pixels.create(rows, cols, type);
      ok = ReadStrips(data, size, raw_sub_ifd, &pixels, why);
    } else {
      // A table lifts 8-bit codes to its own 16-bit values.
      const bool eight = bits <= 8 && !n.ifd.Find(kLinearizationTable);
      pixels.create(rows, cols, eight ? CV_8UC(spp) : CV_16UC(spp));
      *pixelType = eight ? 1 : 3;
      ok = ReadLibRaw(data, size, spp, &pixels, why);
    }
  } catch (const std::exception& e) {
    *why = e.what();
    ok = false;
  }
  if (!ok) return 100009;
  *negative = std::move(n);
  *image = pixels;
  return 0;
}

}  // namespace dng_detail
}  // namespace zuv
