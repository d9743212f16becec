/*
 * Holds one decoded picture beside its metadata records and keeps the two in step while callers
 * edit either. Read parses into local objects, moves them into the members once parsing has
 * succeeded, and then turns an upside-down picture upright. The level, neutral and layout
 * accessors go to the records on demand, so no second copy can go stale. SetRawImage and
 * SetRgbImage undo the white balance and finish in SetImage, which updates the records that
 * describe the samples. Write saves the current state and therefore needs an earlier successful
 * Read.
 */
#include "dng/dng/Dng.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "dng/private/mapped_file.h"
#include "dng/private/negative.h"
#include "llog/llog.h"

namespace zuv {

using dng_detail::MappedFile;
using dng_detail::Negative;
namespace d = dng_detail;

namespace {

// Depths without a code, such as CV_8S and CV_64F, give -1, which SetImage uses to refuse a
// matrix. Signed and unsigned 16-bit samples share one code.
int PixelTypeOf(int depth) {
  switch (depth) {
    case CV_8U: return 1;
    case CV_16U:
    case CV_16S: return 3;
    case CV_32S: return 4;
    case CV_32F: return 11;
    default: return -1;
  }
}

// The CFA colour of a matrix site for a raw type (0 for none).
int SiteColour(int rawType, int row, int col) {
  // One row per RawType, holding the colours of (0, 0), (0, 1), (1, 0) and (1, 1). For RGGB, site
  // (5, 2) has row parity 1 and column parity 0, so index 2 gives 1, green.
  static const int kLayouts[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
  // Invalid ends here too, so a one-channel picture without a Bayer layout is balanced with
  // neutral[0] throughout.
  if (rawType < 0 || rawType > 3) return 0;
  return kLayouts[rawType][(row & 1) * 2 + (col & 1)];
}

// Works on one-channel matrices. A double holds 32-bit integers exactly, so callers can compare
// and sum without loss.
double SampleAt(const cv::Mat& m, int y, int x) {
  switch (m.depth()) {
    case CV_8U: return m.at<uint8_t>(y, x);
    case CV_16U: return m.at<uint16_t>(y, x);
    case CV_16S: return m.at<int16_t>(y, x);
    case CV_32S: return m.at<int32_t>(y, x);
    case CV_32F: return m.at<float>(y, x);
    default: return 0;
  }
}

// For the integer depths saturate_cast rounds and clamps instead of wrapping: 70000 stored in
// CV_16U becomes 65535.
void PutSample(cv::Mat& m, int y, int x, double v) {
  switch (m.depth()) {
    case CV_8U: m.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v); break;
    case CV_16U: m.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(v); break;
    case CV_16S: m.at<int16_t>(y, x) = cv::saturate_cast<int16_t>(v); break;
    case CV_32S: m.at<int32_t>(y, x) = cv::saturate_cast<int32_t>(v); break;
    case CV_32F: m.at<float>(y, x) = static_cast<float>(v); break;
    default: break;
  }
}

// Whether the file at `path` reads as a DNG (why not in *why).
bool ReadsAgain(const std::string& path, std::string* why) {
  MappedFile file(path);
  if (!file.ok()) {
    *why = "cannot open it";
    return false;
  }
  // The trial read fills throwaway objects, so checking a file leaves the loaded picture and
  // records alone.
  Negative negative;
  cv::Mat pixels;
  int type = 0;
  return d::ReadDng(file.data(), file.size(), &negative, &pixels, &type, why) == 0;
}

}  // namespace

// Defined here, where Negative is a complete type; the header only declares it, and unique_ptr
// needs the full type to destroy it.
Dng::Dng() = default;
Dng::~Dng() = default;

// Guard for methods that need a file: it logs the method's name and lets the caller return a
// default, so a call before Read doesn't dereference the null negative.
bool Dng::Loaded(const char* what) {
  if (loaded) return true;
  LOG(ERROR) << "Dng::" << what << ": no DNG file has been read";
  return false;
}

int Dng::Read(const std::string& path) {
  MappedFile file(path);
  if (!file.ok()) {
    LOG(ERROR) << "Error loading DNG file:" << path << " (cannot open it)";
    return 100009;
  }
  // Parsing fills locals, so an early return below leaves the previous picture and records in
  // place.
  auto next = std::make_unique<Negative>();
  cv::Mat pixels;
  int type = 0;
  std::string why;
  const int rc = d::ReadDng(file.data(), file.size(), next.get(), &pixels, &type, &why);
  if (rc == 100006) {
    LOG(ERROR) << "Not a DNG file:" << path << " (" << why << ")";
    return rc;
  }
  if (rc != 0) {
    LOG(ERROR) << "Error loading DNG file:" << path << " (" << why << ")";
    return rc;
  }
  if (!next->HasProfile() && !pixels.empty()) LOG(WARNING) << "DNG " << path << ": no ColorMatrix1, identity used";
  const d::TiffRecord* neutral = next->ifd.Find(d::kAsShotNeutral);
  bool usable = neutral && neutral->count >= 3;
  // GetDevelopedImage divides by these three values, so a zero, negative, infinite or NaN entry
  // makes the whole neutral unusable.
  for (int i = 0; usable && i < 3; ++i) usable = neutral->Number(i) > 0 && std::isfinite(neutral->Number(i));
  if (!usable) {
    LOG(WARNING) << "DNG " << path << ": no usable AsShotNeutral, 1, 1, 1 used";
    next->SetNeutral({1, 1, 1});
  }
  negative = std::move(next);
  image = pixels;
  pixelType = type;
  loaded = true;
  // Comes last because it passes the Loaded check and works on the members assigned just above.
  RotateToNormal();
  return 0;
}

int Dng::Write(const std::string& path) {
  if (!loaded) throw DngException(DngException::kGeneral, "Dng::Write: no DNG file has been read");
  if (image.empty()) throw DngException(DngException::kGeneral, "Dng::Write: no image");
  // Beside the target, renamed once complete: a failure leaves the old file.
  const size_t slash = path.find_last_of('/');
  // The temporary file shares the target's directory so that the rename stays within one file
  // system. For "/a/b.dng" the template is "/a/.b.dng.XXXXXX"; a bare name uses the current
  // directory.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + name + ".XXXXXX";
  // mkstemp replaces the X's in place and creates the file, so temp then holds the real name. The
  // descriptor isn't needed because WriteDng takes a path.
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) throw DngException(DngException::kOpenFile, "cannot create a file beside " + path);
  ::close(fd);
  try {
    d::WriteDng(temp, *negative, image, pixelType);
    // The written file must read again. LibRaw, for one, takes a file only
    // when it names a camera; a file it read through a name in an entry of
    // no TIFF type (which the records skip) would come out nameless.
    std::string why;
    if (!ReadsAgain(temp, &why)) {
      // Thrown inside the try block so that the handler below also deletes this rejected file.
      throw DngException(DngException::kBadFormat, "Dng::Write: the written file would not read again (" + why + ")");
    }
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
  ::chmod(temp.c_str(), 0644);
  // On POSIX, rename replaces an existing target in one step, so readers see either the old file
  // or the complete new one.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw DngException(DngException::kWriteFile, "cannot rename the written file to " + path);
  }
  return 0;
}

cv::Mat Dng::GetImage() {
  if (!Loaded("GetImage")) return cv::Mat();
  if (image.channels() == 3) {
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
    return bgr;
  }
  // Edits made through this matrix reach the picture that Write stores; edits to the BGR copy
  // above need a call to SetRgbImage.
  return image;
}

void Dng::SetImage(const cv::Mat& next) {
  if (!Loaded("SetImage")) return;
  const int type = PixelTypeOf(next.depth());
  if (type < 0 || next.empty()) {
    LOG(ERROR) << "Dng::SetImage: matrices of type " << next.type() << " have no DNG pixel type";
    return;
  }
  bool bayer = true;
  // The layout is taken before SetGeometry moves the active area, because the stored pattern is
  // relative to that area's origin. It is put back at the end for the matrix's (0, 0).
  const int raw_type = negative->MatrixRawType(&bayer);
  // Must be compared before image is replaced, or the sizes would always match.
  const bool resized = next.rows != image.rows || next.cols != image.cols;
  image = next;
  pixelType = type;
  // Digests describe the old samples; sizes, masks, opcodes and black
  // deltas the old geometry.
  negative->ifd.Remove(d::kRawImageDigest);
  negative->ifd.Remove(d::kNewRawImageDigest);
  if (resized) {
    for (uint16_t tag : {d::kMaskedAreas, d::kOpcodeList1, d::kOpcodeList2, d::kOpcodeList3, d::kBlackLevelDeltaH,
                         d::kBlackLevelDeltaV}) {
      negative->ifd.Remove(tag);
    }
  }
  negative->SetGeometry(image.rows, image.cols);
  if (image.channels() == 1 && negative->HasMosaic() && bayer) negative->SetMatrixRawType(raw_type);
}

void Dng::RotateToNormal() {
  if (!Loaded("RotateToNormal")) return;
  const int orientation = negative->Orientation();
  // Read before SetImage, while the layout still belongs to the unturned picture.
  const int raw_type = GetBayerPattern();
  if (orientation == 2) {
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_180);
    // The masks and opcodes describe the unturned picture.
    for (uint16_t tag : {d::kMaskedAreas, d::kOpcodeList1, d::kOpcodeList2, d::kOpcodeList3, d::kBlackLevelDeltaH,
                         d::kBlackLevelDeltaV}) {
      // SetImage drops these only when the size changes, and a half turn keeps the size, so they
      // have to go here.
      negative->ifd.Remove(tag);
    }
    SetImage(turned);
    if (negative->HasMosaic() && raw_type >= 0 && raw_type < 4) {
      // The new (0, 0) is the old (rows - 1, cols - 1): RGGB becomes BGGR
      // for even sizes.
      int cell[4];
      // Looks up the old colour under each site of the new top-left cell. An RGGB picture of 4
      // rows and 5 columns reads old sites (3, 4), (3, 3), (2, 4) and (2, 3), giving 1, 2, 0, 1,
      // which is GBRG.
      for (int k = 0; k < 4; ++k) cell[k] = SiteColour(raw_type, image.rows - 1 - k / 2, image.cols - 1 - k % 2);
      for (int t = 0; t < 4; ++t) {
        if (cell[0] == SiteColour(t, 0, 0) && cell[1] == SiteColour(t, 0, 1) && cell[2] == SiteColour(t, 1, 0) &&
            cell[3] == SiteColour(t, 1, 1)) {
          // Follows SetImage, which has just restored the old layout. The four layouts differ, so
          // at most one t matches.
          negative->SetMatrixRawType(t);
        }
      }
    }
  } else if (orientation != 0) {
    LOG(ERROR) << "Not Supported";
  }
  negative->SetOrientation(0);
}

int Dng::GetBayerPattern() {
  if (!Loaded("GetBayerPattern")) return Invalid;
  // A picture without a mosaic returns quietly; the error line is kept for a mosaic whose pattern
  // isn't Bayer.
  if (!negative->HasMosaic()) return Invalid;
  bool bayer = true;
  const int t = negative->MatrixRawType(&bayer);
  if (!bayer) LOG(ERROR) << "unkown bayer pattern!";
  return t;
}

DngParams Dng::GetRawParams() {
  DngParams p;
  // The defaults returned here have a white level of 0, the mark of invalid parameters.
  if (!Loaded("GetRawParams")) return p;
  p.rawType = GetBayerPattern();
  // The level getters are virtual, so a subclass's override also decides what is reported here.
  p.blackLevel = GetBlackLevel();
  p.whiteLevel = GetWhiteLevel();
  const auto gains = GetWhiteBalanceGains();
  const auto matrix = GetColorMatrix();
  std::copy(gains.begin(), gains.end(), p.wbGains);
  std::copy(matrix.begin(), matrix.end(), p.colorMatrix);
  p.cameraModel = GetCameraModel();
  return p;
}

float Dng::GetBlackLevel() { return Loaded("GetBlackLevel") ? static_cast<float>(negative->Black()) : 0.f; }

void Dng::SetBlackLevel(float black) {
  if (Loaded("SetBlackLevel")) negative->SetBlack(black, image.channels());
}

float Dng::GetWhiteLevel() { return Loaded("GetWhiteLevel") ? static_cast<float>(negative->White()) : 0.f; }

void Dng::SetWhiteLevel(float white) {
  if (!Loaded("SetWhiteLevel")) return;
  // Zero, negative and NaN input all fail the comparison and store 0. Larger values are capped at
  // the 32-bit unsigned maximum, and 1023.7 becomes 1023.
  const double w = white > 0 ? std::trunc(std::min<double>(white, 4294967295.0)) : 0;
  negative->SetWhite(w, image.channels());
}

std::array<float, 3> Dng::GetWhiteBalanceGains() {
  if (!Loaded("GetWhiteBalanceGains")) return {1, 1, 1};
  // These are neutral values, which are divided out when balancing: 0.5 doubles a channel's
  // distance from black.
  const auto n = negative->Neutral();
  return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

void Dng::SetWhiteBalanceGains(const float gains[3]) {
  if (Loaded("SetWhiteBalanceGains")) negative->SetNeutral({gains[0], gains[1], gains[2]});
}

std::array<float, 9> Dng::GetColorMatrix() {
  std::array<float, 9> out = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!Loaded("GetColorMatrix")) return out;
  const auto m = negative->ColorMatrix1();
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i]);
  return out;
}

void Dng::SetColorMatrix(const float*) {}

std::string Dng::GetCameraModel() {
  if (!Loaded("GetCameraModel")) return "";
  const std::string comment = negative->UserComment();
  // Without a space, find returns npos and substr keeps the whole comment.
  return comment.substr(0, comment.find(' '));
}

int Dng::GetOrientation() { return Loaded("GetOrientation") ? negative->Orientation() : 0; }

void Dng::SetOrientation(int code) {
  if (Loaded("SetOrientation")) negative->SetOrientation(code);
}

void Dng::SetBayerPattern(int rawType) {
  if (Loaded("SetBayerPattern") && negative->HasMosaic()) negative->SetMatrixRawType(rawType);
}

// The camera model in p is not written back. The level setters are virtual, so overrides apply
// here as well.
void Dng::SetRawParams(const DngParams& p) {
  SetBayerPattern(p.rawType);
  SetBlackLevel(p.blackLevel);
  SetWhiteLevel(p.whiteLevel);
  SetWhiteBalanceGains(p.wbGains);
  SetColorMatrix(p.colorMatrix);
}

uint32_t Dng::GetIso() { return Loaded("GetIso") ? negative->Iso() : 0; }

bool Dng::IsLowIso() { return GetIso() < 150; }

double Dng::GetExposureTime() { return Loaded("GetExposureTime") ? negative->ExposureTime() : 0; }

float Dng::GetAlignedWhiteLevel() {
  const int64_t white = d::ToInteger(GetWhiteLevel(), 0, int64_t{1} << 40);
  // Integer division rounds down to a multiple of 16: 1023 gives 63 * 16 = 1008.
  return static_cast<float>(white / 16 * 16);
}

void Dng::FixBadPixels(const cv::Mat& source, cv::Mat& destination) {
  // Repairs go into a clone while neighbours are read from source, so a repaired sample never
  // feeds another one, and both arguments may be the same matrix.
  cv::Mat out = source.clone();
  if (source.channels() == 1) {
    for (int y = 0; y < source.rows; ++y) {
      for (int x = 0; x < source.cols; ++x) {
        if (SampleAt(source, y, x) != 1) continue;
        double sum = 0;
        int n = 0;
        // Steps of two stay on the same colour of a 2 x 2 layout. At (0, 0) only (0, 2), (2, 0)
        // and (2, 2) can lie inside the picture.
        for (int dy = -2; dy <= 2; dy += 2) {
          for (int dx = -2; dx <= 2; dx += 2) {
            const int yy = y + dy, xx = x + dx;
            if ((dy || dx) && yy >= 0 && xx >= 0 && yy < source.rows && xx < source.cols &&
                SampleAt(source, yy, xx) != 1) {
              sum += SampleAt(source, yy, xx);
              ++n;
            }
          }
        }
        // With no usable neighbour the sample stays 1. Neighbours 100, 101 and 103 average 101.33
        // and store 101.
        if (n) PutSample(out, y, x, std::round(sum / n));
      }
    }
  }
  destination = out;
}

cv::Mat Dng::GetDevelopedImage(const std::vector<uint16_t>& lut) {
  if (!Loaded("GetDevelopedImage")) return cv::Mat();
  const double black = GetBlackLevel(), white = GetWhiteLevel();
  const auto neutral = negative->Neutral();
  const int raw_type = negative->HasMosaic() ? GetBayerPattern() : Invalid;
  cv::Mat out = image.clone();
  const int channels = out.channels();
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int colour = channels == 3 ? c : SiteColour(raw_type, y, x);
        double v = 0;
        switch (out.depth()) {
          case CV_8U: v = out.ptr<uint8_t>(y)[x * channels + c]; break;
          case CV_16U: v = out.ptr<uint16_t>(y)[x * channels + c]; break;
          case CV_16S: v = out.ptr<int16_t>(y)[x * channels + c]; break;
          case CV_32S: v = out.ptr<int32_t>(y)[x * channels + c]; break;
          default: break;
        }
        // Scales the distance from black and adds black back. With black 64 and neutral 0.5, a
        // sample of 564 becomes 500 / 0.5 + 64 = 1064. The extra 0.5 rounds mosaic samples, while
        // three-channel ones are truncated.
        v = std::trunc((v - black) / neutral[colour] + black + (channels == 3 ? 0.0 : 0.5));
        v = std::min(std::trunc(white), std::max(std::trunc(black), v));
        // Equal levels would divide by zero below, so the table is skipped unless white exceeds
        // black.
        if (!lut.empty() && white > black) {
          // Maps black to the first entry and white to the last, rounding between them. With
          // levels 0 and 100 and 11 entries, 46 gives 4.6 + 0.5, entry 5.
          const double at = std::trunc((v - black) / (white - black) * (lut.size() - 1) + 0.5);
          v = lut[static_cast<size_t>(std::min<double>(lut.size() - 1, std::max(0.0, at)))];
        }
        switch (out.depth()) {
          case CV_8U: out.ptr<uint8_t>(y)[x * channels + c] = cv::saturate_cast<uint8_t>(v); break;
          case CV_16U: out.ptr<uint16_t>(y)[x * channels + c] = cv::saturate_cast<uint16_t>(v); break;
          case CV_16S: out.ptr<int16_t>(y)[x * channels + c] = cv::saturate_cast<int16_t>(v); break;
          case CV_32S: out.ptr<int32_t>(y)[x * channels + c] = cv::saturate_cast<int32_t>(v); break;
          default: break;
        }
      }
    }
  }
  if (channels == 3) cv::cvtColor(out, out, cv::COLOR_RGB2BGR);
  return out;
}

void Dng::SetRawImage(const cv::Mat& mosaic) {
  if (!Loaded("SetRawImage")) return;
  const auto neutral = negative->Neutral();
  const int raw_type = GetBayerPattern();
  cv::Mat m;
  // Converting to double first lets one loop serve every input depth and keeps the fraction until
  // the product is truncated.
  mosaic.convertTo(m, CV_MAKETYPE(CV_64F, mosaic.channels()));
  cv::Mat out(mosaic.size(), CV_16UC(mosaic.channels()));
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.cols; ++x) {
      for (int c = 0; c < m.channels(); ++c) {
        const int colour = m.channels() == 3 ? c : SiteColour(raw_type, y, x);
        out.ptr<uint16_t>(y)[x * m.channels() + c] =
            cv::saturate_cast<uint16_t>(std::trunc(neutral[colour] * m.ptr<double>(y)[x * m.channels() + c]));
      }
    }
  }
  // Both levels are read before either is changed, since the new white depends on the old black:
  // 64 and 1023 become 0 and 959.
  const float black = GetBlackLevel(), white = GetWhiteLevel();
  SetWhiteLevel(white - black);
  SetBlackLevel(0);
  // The new samples are already past linearization, so a table left in place would be applied to
  // them again when the file is read.
  negative->ifd.Remove(d::kLinearizationTable);
  SetImage(out);
}

void Dng::SetRgbImage(const cv::Mat& bgr) {
  if (!Loaded("SetRgbImage")) return;
  if (bgr.channels() != 3) {
    LOG(ERROR) << "Dng::SetRgbImage: a three-channel image is needed";
    return;
  }
  // Unlike SetRawImage, this leaves the black and white levels as they are.
  const auto neutral = negative->Neutral();
  cv::Mat m;
  bgr.convertTo(m, CV_64FC3);
  cv::Mat rgb(bgr.size(), CV_16UC3);
  for (int y = 0; y < m.rows; ++y) {
    const auto* in = m.ptr<cv::Vec3d>(y);
    auto* out = rgb.ptr<cv::Vec3w>(y);
    for (int x = 0; x < m.cols; ++x) {
      // Index 2 - c turns BGR into the stored RGB order, so red, c = 0, comes from input channel 2
      // and is scaled by the red neutral.
      for (int c = 0; c < 3; ++c) out[x][c] = cv::saturate_cast<uint16_t>(std::trunc(in[x][2 - c] * neutral[c]));
    }
  }
  // The picture is linear RGB from now on.
  for (uint16_t tag : {d::kCfaRepeatPatternDim, d::kCfaPattern, d::kCfaPlaneColor, d::kCfaLayout,
                       d::kLinearizationTable, d::kOpcodeList1, d::kOpcodeList2, d::kOpcodeList3}) {
    negative->ifd.Remove(tag);
  }
  negative->exif.Remove(37500);  // maker note
  negative->ifd.Put(d::MakeRecord(d::kPhotometric, d::kTiffShort, {34892}));
  SetImage(rgb);
}

}  // namespace zuv
