#pragma once

// A DNG file as the raw pipeline sees it: the stage-1 raw image as an
// OpenCV matrix plus the raw parameters (Bayer layout, levels, as-shot
// neutral, colour matrix, camera model), and the way back: a processed
// matrix becomes the file's new raw image and the whole file is written
// again with its metadata.
//
//   zuv::Dng dng;
//   if (dng.Read(path) != 0) return;            // 100006 not a DNG, 100009 unreadable
//   cv::Mat mosaic = dng.GetImage();            // CV_16UC1, shares the object's pixels
//   zuv::DngParams p = dng.GetRawParams();
//   ...                                          // balance, blend, undo the balance
//   dng.SetImage(mosaic);
//   dng.Write(out);                              // throws zuv::DngException
//
// Reading goes through LibRaw (8- and 16-bit CFA and LinearRaw images; a
// LinearizationTable is applied while unpacking and the levels refer to its
// output) and, for 32-bit and signed samples, through libtiff's strips. The
// metadata that Write carries (IFD0, the Exif IFD, XMP, IPTC, private data,
// the camera profile, opcode lists) is kept as typed TIFF records. Writing
// goes through libtiff: one uncompressed IFD, DNG 1.4.0.0, no previews;
// the file is written beside the target, read again and renamed once
// complete.
//
// The raw type of a one-channel image always describes the layout at the
// matrix's (0, 0), whatever the file's ActiveArea origin (the DNG
// CFAPattern is relative to that origin).

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zuv {

// The 2 x 2 Bayer layout of a one-channel mosaic, by the colours of rows 0
// and 1 (DNG CFA colours: 0 red, 1 green, 2 blue).
enum RawType : int { GRBG = 0, RGGB = 1, BGGR = 2, GBRG = 3, Invalid = 4 };

// The raw parameters of a DNG. A white level of 0 marks invalid parameters.
struct DngParams {
  int rawType = RGGB;
  float blackLevel = 0;
  float whiteLevel = 0;
  float wbGains[3] = {1, 1, 1};  // as-shot neutral, red, green, blue
  float colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // ColorMatrix1 (XYZ to camera), row by row
  std::string cameraModel;       // the Exif user comment up to its first space
};

// Failures of Write, by the codes of the DNG error space.
class DngException : public std::runtime_error {
 public:
  enum Code : int {
    kGeneral = 100000,
    kMemory = 100005,
    kBadFormat = 100006,
    kOpenFile = 100008,
    kReadFile = 100009,
    kWriteFile = 100010,
  };
  DngException(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

namespace dng_detail {
struct Negative;
}

class Dng {
 public:
  Dng();
  virtual ~Dng();
  Dng(const Dng&) = delete;
  Dng& operator=(const Dng&) = delete;

  // 0; 100006 when the file is no DNG (a TIFF without DNGVersion, a JPEG);
  // 100009 when it cannot be opened or read (after the error line "Error
  // loading DNG file:<path>"). A failed Read leaves the object as it was.
  int Read(const std::string& path);
  // Writes the file (temporary beside it, renamed once complete and read
  // again). Throws DngException: 100000 before a successful Read, 100008
  // when the file cannot be made, 100010 when writing fails, 100006 when the
  // written file would not read again (it is not kept).
  int Write(const std::string& path);

  // A three-channel image as a new BGR copy; otherwise a header sharing the
  // object's pixels.
  cv::Mat GetImage();
  // Makes the matrix the new raw image (CV_8U, CV_16U, CV_16S, CV_32S or
  // CV_32F; one channel per plane). The raw digests are dropped; a new size
  // also drops the MaskedAreas, the opcode lists and the black deltas and
  // makes the active area, the default crop and the original sizes the
  // matrix's. A one-channel image gets the layout of its (0, 0) as its
  // CFAPattern.
  void SetImage(const cv::Mat& image);
  // Undoes a 180-degree orientation (Read calls it): rotates the image,
  // rewrites the Bayer layout; other orientations log "Not Supported".
  // The orientation is normal afterwards.
  void RotateToNormal();

  // The raw type at the matrix's (0, 0): 4 without mosaic information, and
  // 4 with "unkown bayer pattern!" for rows that are no Bayer layout.
  int GetBayerPattern();
  DngParams GetRawParams();
  virtual float GetBlackLevel();
  virtual void SetBlackLevel(float black);
  virtual float GetWhiteLevel();
  virtual void SetWhiteLevel(float white);  // truncated to an unsigned integer
  std::array<float, 3> GetWhiteBalanceGains();
  void SetWhiteBalanceGains(const float gains[3]);
  std::array<float, 9> GetColorMatrix();
  // Changes nothing: the profile stays as read.
  void SetColorMatrix(const float matrix[9]);
  std::string GetCameraModel();
  // Adobe orientation codes: 0 normal, 2 rotated 180 degrees, ...
  int GetOrientation();
  void SetOrientation(int code);
  void SetBayerPattern(int rawType);
  void SetRawParams(const DngParams& params);
  uint32_t GetIso();
  bool IsLowIso();
  double GetExposureTime();  // seconds; 0 for a zero denominator
  float GetAlignedWhiteLevel();

  // Replaces every sample of 1 by the mean of its same-colour neighbours
  // two sites away (a 2 x 2 layout), from `source` into `destination`.
  void FixBadPixels(const cv::Mat& source, cv::Mat& destination);
  // A white-balanced copy of the image, optionally through a tone table.
  cv::Mat GetDevelopedImage(const std::vector<uint16_t>& lut);
  // Stores a black-subtracted, white-balanced mosaic back as raw data (the
  // balance undone, black level 0, white level white - black).
  void SetRawImage(const cv::Mat& mosaic);
  // Stores a 16-bit BGR image as the file's linear RGB image (the balance
  // undone; mosaic information, linearization and opcode lists dropped).
  void SetRgbImage(const cv::Mat& bgr);

 private:
  bool Loaded(const char* what);

  std::unique_ptr<dng_detail::Negative> negative;
  bool loaded = false;
  cv::Mat image;
  int32_t pixelType = 0;
};

}  // namespace zuv
