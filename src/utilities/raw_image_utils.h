#pragma once

// Raw photos (DNG) as pictures, decoded with LibRaw: RGB pictures, the
// landscape side-by-side picture of a two-lens camera (its lenses are
// stored one above the other), RGB video frames and developed BGR
// pictures; the depth codes of DNG images. The HDR and night-shot merges
// of photo groups are not available in this build (they answer null).
//
//   cv::Mat rgb; int w = 0, h = 0;
//   if (atelier::DngUtility::loadDngFileAsRGB(path, rgb, &w, &h)) ...
//   auto frame = atelier::DngUtility::loadConvertedDngAsFrame(path);  // RGB24, lenses side by side

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct AVFrame;

namespace atelier {

class DngUtility {
 public:
  // RGB (LibRaw's order) 8-bit pictures of a whole DNG file in memory, or
  // of a file. On failure: an E line naming the step, false, `out` unchanged.
  static bool loadDngBufferAsRGB(const cv::Mat& bytes, cv::Mat& out);
  static bool loadDngFileAsRGB(const std::string& path, cv::Mat& out, int* width = nullptr, int* height = nullptr);
  // The RGB picture laid out landscape: stacked lenses side by side; a
  // picture already wider than high as it is.
  static bool loadDngFileAsLandscapeRGB(const std::string& path, cv::Mat& out, int* long_side = nullptr,
                                        int* short_side = nullptr);
  // That landscape picture as an RGB24 frame (rows packed); null after
  // "failed to load raw file.".
  static std::shared_ptr<AVFrame> loadConvertedDngAsFrame(const std::string& path);
  // The developed picture in BGR order, in the file's layout (mode 1, the
  // only one). 0 on success; non-zero with `out` untouched otherwise.
  static int renderDng(const std::string& path, cv::Mat& out, int mode, int* width = nullptr, int* height = nullptr);
  // The developed BGR picture with its size; false when it cannot be read.
  static bool loadDngFileAsImage(const std::string& path, cv::Mat& out, int* width, int* height);
  // R x C with C < R: the upper half left of the lower half (R/2 x R);
  // anything else is copied.
  static cv::Mat stackedLensesToSideBySide(const cv::Mat& stacked);
};

class HDRFileProcessor {
 public:
  // The merged frame of an HDR bracket or night shot; null (with its error
  // line) in this build.
  static std::shared_ptr<AVFrame> processHDRSequence(const std::vector<std::string>& paths);
  static std::shared_ptr<AVFrame> processSuperNightSequence(const std::vector<std::string>& paths);
};

// OpenCV depths and DNG (TIFF field type) pixel codes: 1 BYTE, 3 SHORT,
// 4 LONG, 11 FLOAT; -1 for a value without counterpart. Signed 16-bit
// matrices are written as SHORT, so they come back as CV_16U.
int cvDepthToDngPixelType(int depth);
int dngPixelTypeToCvDepth(int pixel_type);

}  // namespace atelier
