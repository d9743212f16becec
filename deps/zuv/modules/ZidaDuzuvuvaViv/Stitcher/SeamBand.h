#pragma once

// Seam bands: the ring of a lens image about 90 degrees from its axis,
// unrolled into a strip whose columns run once around the seam, so that the
// bands of both lenses of a good offset show the same scene pixel for pixel.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

// Samples a fisheye lens image into a latitude / longitude window of the
// sphere (polar angle 0 at the window's pole).
class SphereWindowRenderer {
 public:
  SphereWindowRenderer() = default;

  void setOffsetParams(const OffsetParams& offset);
  void setOffsetString(const std::string& text);
  void setLatitudeRange(float a, float b);
  // A maximum of 0 reads as 360.
  void setLongitudeRange(float a, float b);
  void setRotation(const cv::Mat& rotation) { rotation_ = rotation; }
  void setThreadCount(int count) { threads_ = count; }
  // For version-5 offsets lens 0's image is stored mirrored; false samples
  // it as it is (for images already flipped back).
  void setMirrorVersion5(bool mirror) { mirrorVersion5_ = mirror; }

  // Fills `window` (created by the caller, the source's type) from lens
  // `lens` of the offset. False (window left black) for a source that is
  // not 8-bit with 1 or 3 channels.
  bool render(const cv::Mat& source, cv::Mat& window, int lens, const std::vector<float>& table,
              float tableStep);

  // Normalised lens-image positions (CV_32FC2, (0, 0) where the lens does
  // not see) of every pixel of `map`, from the lens polynomial directly: for
  // the window as `render` fills it, or for an ideal equidistant fisheye
  // image of the map's size whose inscribed circle is the field of view.
  // False (map untouched) when `map` is not CV_32FC2 or the lens is unknown.
  bool buildEquirectMap(cv::Mat& map, int lens);
  bool buildEquidistantMap(cv::Mat& map, int lens);

 private:
  std::string text_;
  OffsetParams offset_;
  int threads_ = 8;
  float polarMin_ = 0.0f, polarMax_ = 0.0f;
  float azimuthMin_ = 0.0f, azimuthMax_ = 0.0f;
  cv::Mat rotation_;
  bool mirrorVersion5_ = true;

  struct Lens {
    float cx = 0, cy = 0, radius = 0, halfFov = 0, scale = 0;
    int width = 0, height = 0;
    bool mirror = false;
    std::vector<double> poly;
  };
  bool lensOf(int lens, Lens& out) const;
  // Normalised position of a lens-frame direction; false outside the image.
  static bool project(const Lens& lens, const float* d, float& u, float& v);
};

// The seam band of lens `lens`: floor((90 - angle) * width / 180) rows of
// `width` columns from polar angle `angle` (rounded down to a whole row).
// An unusable source gives an empty band and an error line.
void warpSeamBand(const OffsetParams& offset, const cv::Mat& source, cv::Mat& band, int lens,
                  const std::vector<float>& table, float tableStep, int width, float angle,
                  bool mirrorVersion5 = true);

}  // namespace kor
