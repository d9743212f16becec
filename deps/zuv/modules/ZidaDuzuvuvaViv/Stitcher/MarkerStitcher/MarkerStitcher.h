#pragma once

// The feature-based calibration stage: small rectilinear views ("markers")
// laid along the seam between each lens and the next, six per lens, are
// rendered from both lenses of every image set, matched with FeatureMatcher,
// carried back to lens pixels and fitted with CalculateParams.
//
//   kor::MarkerStitcher stitcher;
//   stitcher.setOffset(start);          // lens-image coordinates
//   stitcher.setImages(imageSets);      // each set: one image per lens
//   if (stitcher.checkMatches()) ok = stitcher.optimize(result);

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/FisheyeLens.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

struct Marker {
  int lensA = 0;
  int lensB = 0;  // (lensA + 1) mod lens count
  int viewWidth = 300;
  int viewHeight = 400;
  float viewAngle = 30.0f;
  cv::Mat viewRotation = cv::Mat::eye(3, 3, CV_32F);
  // viewWidth x viewHeight (x, y) lens-image positions seen by each view
  // pixel in lens A and lens B.
  std::unique_ptr<float[]> mapA;
  std::unique_ptr<float[]> mapB;
};

class MarkerStitcher {
 public:
  static constexpr int kMarkersPerLens = 6;
  // A marker with fewer matched points is poor.
  static constexpr size_t kGoodMarkerPoints = 9;
  // At most this many pairs of one marker reach the fit.
  static constexpr int kMaxPairsPerMarker = 30;

  MarkerStitcher() = default;
  ~MarkerStitcher() = default;

  // Lays out the markers and builds their maps.
  void setOffset(const OffsetParams& offset);
  // Non-zero: Ceres fit with the mask; 0: Gauss-Newton.
  void setRobustFit(int robust) { robustFit_ = robust; }
  void setFixedParameterMask(int mask) { mask_ = mask; }
  // Seeds the subsampling of the matches instead of the tick count; for
  // reproducible runs.
  void setRandomSeed(uint32_t seed) {
    seed_ = seed;
    seeded_ = true;
  }
  // Matches every marker of every image set; adds to the points so far.
  void setImages(const std::vector<std::vector<cv::Mat>>& imageSets);
  // False when four poor markers follow each other along the seam.
  bool checkMatches() const;
  // Fits the subsampled pairs; the fitted offset goes to `out` (whatever
  // the status). True when the fit accepted it.
  bool optimize(OffsetParams& out);

  const std::vector<Marker>& markers() const { return markers_; }
  const std::vector<std::vector<cv::Point2f>>& pointsA() const { return pointsA_; }
  const std::vector<std::vector<cv::Point2f>>& pointsB() const { return pointsB_; }
  // The coverage walk of checkMatches over per-marker point counts.
  static bool checkMatchCounts(const std::vector<size_t>& counts);
  // How many of k pairs one marker keeps: min(floor(0.9 k), 30).
  static int keptPairs(int k);

 private:
  void matchMarker(const Marker& marker, size_t index, const std::vector<cv::Mat>& imageSet);

  OffsetParams offset_;
  std::vector<FisheyeLens> cameras_;
  std::vector<LensAngles> rotations_;
  std::vector<Marker> markers_;
  std::vector<std::vector<cv::Point2f>> pointsA_;
  std::vector<std::vector<cv::Point2f>> pointsB_;
  std::mutex mutex_;
  int robustFit_ = 1;
  int mask_ = 0;
  bool seeded_ = false;
  uint32_t seed_ = 0;
};

// Rotation of marker j (0 ... 5) of lens b: Rz(-90 - 180 b) Ry(90 - 36 j).
cv::Mat markerViewRotation(int lens, int j);

}  // namespace kor
