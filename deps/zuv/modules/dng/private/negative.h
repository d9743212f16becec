#pragma once

// What zuv::Dng holds of a file: the raw IFD's and the Exif IFD's records
// (the values Write emits again) and what the reader learnt of the image.
// The accessors read and change the records; Write turns them back into
// libtiff fields.

#include <array>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "dng/private/tiff_records.h"

namespace zuv {
namespace dng_detail {

enum Tag : uint16_t {
  kNewSubFileType = 254, kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kCompression = 259,
  kPhotometric = 262, kStripOffsets = 273, kOrientation = 274, kSamplesPerPixel = 277, kRowsPerStrip = 278,
  kStripByteCounts = 279, kPlanarConfig = 284, kTileWidth = 322, kTileLength = 323, kTileOffsets = 324,
  kTileByteCounts = 325, kSubIfds = 330, kSampleFormat = 339, kJpegTables = 347, kXmp = 700,
  kCfaRepeatPatternDim = 33421, kCfaPattern = 33422, kExposureTime = 33434, kIptc = 33723, kExifIfd = 34665,
  kGpsIfd = 34853, kIsoSpeed = 34855, kUserComment = 37510, kDngVersion = 50706, kDngBackwardVersion = 50707,
  kCfaPlaneColor = 50710, kCfaLayout = 50711, kLinearizationTable = 50712, kBlackLevelRepeatDim = 50713,
  kBlackLevel = 50714, kBlackLevelDeltaH = 50715, kBlackLevelDeltaV = 50716, kWhiteLevel = 50717,
  kDefaultCropOrigin = 50719, kDefaultCropSize = 50720, kColorMatrix1 = 50721, kAsShotNeutral = 50728,
  kDngPrivateData = 50740, kActiveArea = 50829, kMaskedAreas = 50830, kRawImageDigest = 50972,
  kOpcodeList1 = 51008, kOpcodeList2 = 51009, kOpcodeList3 = 51022, kOriginalDefaultFinalSize = 51089,
  kOriginalBestQualityFinalSize = 51090, kOriginalDefaultCropSize = 51091, kNewRawImageDigest = 51111,
};

struct Negative {
  TiffDirectory ifd;   // the raw image's IFD (IFD0 for the files written here)
  TiffDirectory exif;  // the Exif IFD

  bool HasMosaic() const;
  // The layout at the matrix's (0, 0) from CFAPattern and the ActiveArea
  // origin; 4 without a mosaic or for rows that are no Bayer layout (*bayer
  // false then).
  int MatrixRawType(bool* bayer) const;
  // Writes the CFAPattern of `rawType` at the matrix's (0, 0), relative to
  // the current ActiveArea origin.
  void SetMatrixRawType(int rawType);
  std::array<uint32_t, 4> ActiveArea(int rows, int cols) const;  // top, left, bottom, right
  double Black() const;
  double White() const;
  void SetBlack(double black, int planes);
  void SetWhite(double white, int planes);
  std::array<double, 3> Neutral() const;  // 1, 1, 1 without a usable AsShotNeutral
  void SetNeutral(const std::array<double, 3>& neutral);
  bool HasProfile() const;
  std::array<double, 9> ColorMatrix1() const;  // identity without a profile
  int Orientation() const;                     // Adobe code
  void SetOrientation(int code);
  uint32_t Iso() const;
  double ExposureTime() const;
  std::string UserComment() const;
  // The geometry of a new image of rows x cols (active area, default crop,
  // original sizes); the caller drops what depends on the old size.
  void SetGeometry(int rows, int cols);
};

// Adobe orientation code <-> TIFF Orientation.
int AdobeFromTiffOrientation(int tiff);
int TiffFromAdobeOrientation(int adobe);

// Reads a DNG held in memory. 0, 100006 or 100009 (with *why set); fills
// negative, image (one channel per plane) and pixel type.
int ReadDng(const uint8_t* data, size_t size, Negative* negative, cv::Mat* image, int* pixelType, std::string* why);

// Writes the negative with `image` as its raw image to `path` (no
// temporary); throws DngException.
void WriteDng(const std::string& path, const Negative& negative, const cv::Mat& image, int pixelType);

}  // namespace dng_detail
}  // namespace zuv
