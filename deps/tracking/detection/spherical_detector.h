#pragma once

// An ordinary image detector run round an equirectangular panorama: four
// fisheye-like views of the horizon 90 degrees apart (each spans 180 degrees
// through its centre) are rendered through tables made once, the inner
// detector runs on each, its boxes are mapped back to panorama pixels and
// the duplicates of overlapping views and of the seam are softly suppressed.
//
// World frame of the panorama: x forward, y right, z up; longitude
// atan2(y, x) in [0, 2 pi) is column W lon / 2 pi, latitude row
// H (pi/2 - lat) / pi. View j looks at longitude j x 90 degrees.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detection/detector.h"

namespace bva {

struct SphericalDetectorParams {
  bool showDebugView = false;     // draw the candidates in a window after each detect
  double sizeDecay = 0.00012;     // k of the box-size correction exp(-k d^2), d in panorama pixels
  double scoreThreshold = 0.2;    // a merged detection is kept only above this
  double suppressionDecay = 10.0; // soft suppression exp(-IoU^2 x this)
};

// The views' camera: the unified (sphere, then pinhole) projection, image
// measured in fractions of the view size, focal chosen so that a ray 90
// degrees off the axis lands on the view's edge.
struct ViewCamera {
  ViewCamera();
  // Unit ray of view point (u, v): x along the axis, +y to the right, -z
  // below the centre.
  cv::Vec3f unproject(float u, float v) const;

  float cx = 0.5f, cy = 0.5f;
  double focal = 0, inverseFocal = 0;
  double xi = 0.85;
};

class SphericalDetector : public Detector {
 public:
  static constexpr int kViewCount = 4;
  static constexpr int kViewSize = 416;

  // Bound to panoramas of this size: the view tables address them by pixel.
  SphericalDetector(std::shared_ptr<Detector> inner, int panoramaWidth, int panoramaHeight,
                    const SphericalDetectorParams& params = SphericalDetectorParams());

  // The inner detector's status.
  int open() const override;
  // Replaces `out` by the merged detections of the panorama (BGR, of the
  // constructed size); `nms` is not used. 0, or the inner detector's code
  // when it failed on every view; an empty panorama gives kEmptyImage.
  int detect(const cv::Mat& panorama, std::vector<Detection>& out, bool nms) override;

  // Accepted class names; empty accepts all.
  std::vector<std::string> classNames;

  // The panorama position (x, y) each pixel of view `view` shows (CV_32FC2).
  const cv::Mat& viewMap(int view) const { return viewMaps_[view]; }
  // A box of view `view` in panorama pixels (x may be negative, or the
  // right edge past W, near the seam).
  cv::Rect2d viewBoxToPanorama(const cv::Rect2d& box, int view) const;
  // Gaussian soft suppression across the seam, then the score threshold.
  void suppressDuplicates(std::vector<Detection>& detections) const;
  // The candidates drawn on the panorama widened by half its width a side.
  cv::Mat drawCandidates(const cv::Mat& panorama, const std::vector<Detection>& candidates) const;

 private:
  void buildViewMap(int view, const cv::Matx33d& rotation);
  cv::Point2f sampleViewMap(int view, float px, float py) const;
  int detectViews(const cv::Mat& panorama, std::vector<Detection>& candidates);

  SphericalDetectorParams params_;
  std::shared_ptr<Detector> inner_;
  int panoramaWidth_ = 0;
  int panoramaHeight_ = 0;
  ViewCamera camera_;
  cv::Mat viewMaps_[kViewCount];
  // The same tables in fixed point (cv::convertMaps), for rendering the views.
  cv::Mat renderMaps_[kViewCount];
  cv::Mat renderWeights_[kViewCount];
  cv::Mat viewImages_[kViewCount];
  cv::Matx33d rotations_[kViewCount];
};

}  // namespace bva
