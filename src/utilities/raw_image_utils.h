#pragma once

// Raw photos (DNG) as pictures, and the merges of photo groups.
//
// DngUtility: LibRaw decodes into RGB pictures, the landscape side-by-side
// picture of a two-lens camera (its lenses are stored one above the other),
// RGB video frames; the raw or developed image of a DNG through zuv::Dng and
// the way back into a DNG file.
//
// HDRFileProcessor: the merged picture of an HDR bracket (exposure fusion of
// JPEGs, raw HDR stacking of DNGs) or of a night shot, as an RGB frame for
// the preview and the thumbnails, and the stacked DNG of a raw bracket for
// export.
//
//   cv::Mat rgb; int w = 0, h = 0;
//   if (atelier::DngUtility::loadDngFileAsRGB(path, rgb, &w, &h)) ...
//   auto frame = atelier::DngUtility::loadConvertedDngAsFrame(path);  // RGB24, lenses side by side
//   auto merged = atelier::HDRFileProcessor::processHDRSequence(files);  // RGB24, null on failure

#include <memory>
#include <string>
#include <vector>

#include <QStringList>
#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"

struct AVFrame;

namespace atelier {

class DngUtility {
 public:
  // readDngImage's answer for a file that is no DNG.
  static constexpr int kNotDng = 100006;

  // RGB (LibRaw's order) 8-bit pictures of a whole DNG file in memory, or
  // of a file. On failure: an E line naming the step, false, `out` unchanged.
  static bool loadDngBufferAsRGB(const cv::Mat& bytes, cv::Mat& out);
  static bool loadDngFileAsRGB(const std::string& path, cv::Mat& out, int* width = nullptr, int* height = nullptr);
  // The RGB picture laid out landscape: stacked lenses side by side; a
  // picture already wider than high as it is (LibRaw turns a file stored
  // upside down, orientation 3, upright).
  static bool loadDngFileAsLandscapeRGB(const std::string& path, cv::Mat& out, int* long_side = nullptr,
                                        int* short_side = nullptr);
  // That landscape picture as an RGB24 frame (rows packed); null after
  // "failed to load raw file.".
  static std::shared_ptr<AVFrame> loadConvertedDngAsFrame(const std::string& path);
  // The DNG read into `negative`; mode 1 the developed picture in BGR order,
  // any other mode the raw image's samples. 0, kNotDng, or the DNG layer's
  // error code (then `out` must not be used).
  static int readDngImage(std::unique_ptr<zuv::Dng>& negative, const std::string& path, cv::Mat& out, int mode,
                          int* width = nullptr, int* height = nullptr);
  // The matrix as the negative's raw image, written to `path` (nothing
  // without a negative). Errors are logged.
  static void writeDng(std::unique_ptr<zuv::Dng>& negative, const std::string& path, const cv::Mat& image);
  // The developed picture in BGR order, in the file's layout (mode 1, the
  // only one). 0 on success; non-zero with `out` untouched otherwise.
  static int renderDng(const std::string& path, cv::Mat& out, int mode, int* width = nullptr, int* height = nullptr);
  // The developed BGR picture with its size; false when it cannot be read.
  static bool loadDngFileAsImage(const std::string& path, cv::Mat& out, int* width, int* height);
  // R x C with C < R: the upper half left of the lower half (R/2 x 2C); an
  // odd R is refused (E line, empty matrix); anything else is copied.
  static cv::Mat stackedLensesToSideBySide(const cv::Mat& stacked);
};

class HDRFileProcessor {
 public:
  // The merged frame (RGB24) of an HDR bracket or a night shot; null on
  // failure. The first file decides the DNG road.
  static std::shared_ptr<AVFrame> processHDRSequence(const QStringList& files);
  static std::shared_ptr<AVFrame> processSuperNightSequence(const QStringList& files);
  // The 8-bit merged picture (BGR) of a DNG bracket, side by side; empty on
  // failure (fewer than three readable files among them).
  static cv::Mat processHDRDngSequence(const QStringList& files);
  // The first file's DNG holding the stacked raw image of the bracket, in
  // the files' raw encoding; null on failure.
  static std::shared_ptr<zuv::Dng> processHDRRawStackingForExport(const QStringList& files);
  // The night shot's stacked raw data: its 8-bit picture (side by side) and
  // the first file's DNG holding it.
  static cv::Mat processSuperNightRawStackingForPreview(const QStringList& files);
  static std::shared_ptr<zuv::Dng> processSuperNightRawStackingForExport(const QStringList& files);
  // Raw images of the DNGs, 8-bit BGR pictures of the other files, in file
  // order; an unreadable file is left out after "failed to read one of HDR
  // sequence".
  static std::vector<cv::Mat> readImageSequence(const QStringList& files);
  // The DNG's raw parameters without its camera model; the defaults without
  // a DNG.
  static zuv::DngParams getDngParams(const std::shared_ptr<zuv::Dng>& dng);
  // The 8-bit picture (BGR) of one DNG's raw image; empty without a DNG.
  static cv::Mat processSingleDngPreview(const std::shared_ptr<zuv::Dng>& dng);
  // A file counts as a DNG by its suffix, whatever its case.
  static bool isDng(const QString& path);
};

// OpenCV depths and DNG (TIFF field type) pixel codes: 1 BYTE, 3 SHORT,
// 4 LONG, 11 FLOAT; -1 for a value without counterpart. Signed 16-bit
// matrices are written as SHORT, so they come back as CV_16U.
int cvDepthToDngPixelType(int depth);
int dngPixelTypeToCvDepth(int pixel_type);

}  // namespace atelier
