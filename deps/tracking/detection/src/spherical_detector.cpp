/*
 * Runs an ordinary picture detector on a panorama by rendering overlapping wide-angle views of it.
 * The constructor computes, for each view, which panorama position every view pixel sees; the same
 * tables later render the views and carry found boxes back. detect renders the views, collects the
 * mapped boxes of all of them, then weakens duplicates found in more than one view. Boxes near the
 * seam may start below 0 or end beyond the panorama's width, and the overlap test takes that width
 * to compare them.
 */
#include "detection/spherical_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/panorama_boxes.h"

namespace bva {

ViewCamera::ViewCamera() {
  const double half = CV_PI / 2;
  // Chosen so that a point 0.5 away from (cx, cy) lies 90 degrees off the view axis. With xi = 1,
  // focal is 0.5, the scaled offset is 1, alpha is 45 degrees and unproject gets theta = 45 + 45 =
  // 90.
  focal = 0.5 * (xi + 1) / ((xi + 1) * std::sin(half) / (std::cos(half) + xi));
  inverseFocal = 1 / focal;
}

// Returns a unit vector: x runs along the view axis, y towards larger u and z upwards, hence the
// minus sign, as v grows downwards.
cv::Vec3f ViewCamera::unproject(float u, float v) const {
  const double a = (v - cy) * inverseFocal;
  const double b = (u - cx) * inverseFocal;
  const double alpha = std::atan(std::sqrt(a * a + b * b));
  // The clamp keeps asin from returning NaN when the product exceeds 1.
  const double theta = alpha + std::asin(std::clamp(xi * std::sin(alpha), -1.0, 1.0));
  const double phi = std::atan2(a, b);
  return cv::Vec3f(static_cast<float>(std::cos(theta)), static_cast<float>(std::cos(phi) * std::sin(theta)),
                   static_cast<float>(-std::sin(phi) * std::sin(theta)));
}

// The maps hold pixel positions for this panorama size, so frames passed to detect must have the
// same size. The float maps stay for sampleViewMap, while remap uses the fixed-point pair made
// from them.
SphericalDetector::SphericalDetector(std::shared_ptr<Detector> inner, int panoramaWidth, int panoramaHeight,
                                     const SphericalDetectorParams& params)
    : params_(params), inner_(std::move(inner)), panoramaWidth_(panoramaWidth), panoramaHeight_(panoramaHeight) {
  for (int j = 0; j < kViewCount; ++j) {
    cv::Mat rotation;
    // Each view is turned a further quarter turn about the vertical axis, so view 0 faces
    // longitude 0, which is the seam.
    cv::Rodrigues(cv::Vec3d(0, 0, j * CV_PI / 2), rotation);
    rotations_[j] = cv::Matx33d(rotation);
    viewMaps_[j].create(kViewSize, kViewSize, CV_32FC2);
    buildViewMap(j, rotations_[j]);
    cv::convertMaps(viewMaps_[j], cv::noArray(), renderMaps_[j], renderWeights_[j], CV_16SC2);
  }
}

int SphericalDetector::open() const { return inner_ ? inner_->open() : kModelNotLoaded; }

void SphericalDetector::buildViewMap(int view, const cv::Matx33d& rotation) {
  const cv::Matx33f r(rotation);
  const float W = static_cast<float>(panoramaWidth_), H = static_cast<float>(panoramaHeight_);
  cv::Mat& map = viewMaps_[view];
  for (int row = 0; row < kViewSize; ++row) {
    auto* out = map.ptr<cv::Vec2f>(row);
    for (int col = 0; col < kViewSize; ++col) {
      const cv::Vec3f ray = camera_.unproject(static_cast<float>(col) / kViewSize, static_cast<float>(row) / kViewSize);
      const cv::Vec3f p = r * ray;
      float lon = std::atan2(p[1], p[0]);
      // atan2 gives -pi to pi, but columns count from longitude 0. In a 2048 wide panorama -pi/2
      // becomes 3 pi/2, column 1536.
      if (lon < 0) lon += static_cast<float>(2 * CV_PI);
      const float lat = std::atan2(p[2], std::sqrt(p[0] * p[0] + p[1] * p[1]));
      out[col] = cv::Vec2f(W * lon / static_cast<float>(2 * CV_PI),
                           H * (static_cast<float>(CV_PI / 2) - lat) / static_cast<float>(CV_PI));
    }
  }
}

// Blends the four nearest map entries: px 10.25 takes 0.75 of column 10 and 0.25 of column 11.
// Clamped indices give positions outside the view the value at its edge.
cv::Point2f SphericalDetector::sampleViewMap(int view, float px, float py) const {
  const cv::Mat& map = viewMaps_[view];
  const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
  const float fx = px - x0, fy = py - y0;
  auto clampIndex = [](int i) { return std::clamp(i, 0, kViewSize - 1); };
  const int xa = clampIndex(x0), xb = clampIndex(x0 + 1), ya = clampIndex(y0), yb = clampIndex(y0 + 1);
  const cv::Vec2f m = (1 - fx) * (1 - fy) * map.at<cv::Vec2f>(ya, xa) + fx * (1 - fy) * map.at<cv::Vec2f>(ya, xb) +
                      (1 - fx) * fy * map.at<cv::Vec2f>(yb, xa) + fx * fy * map.at<cv::Vec2f>(yb, xb);
  return cv::Point2f(m[0], m[1]);
}

// Maps the four corners and the centre of a view's box, takes the upright box round the corners,
// then shrinks it and centres it on the mapped centre.
cv::Rect2d SphericalDetector::viewBoxToPanorama(const cv::Rect2d& box, int view) const {
  const float x = static_cast<float>(box.x), y = static_cast<float>(box.y);
  const float w = static_cast<float>(box.width), h = static_cast<float>(box.height);
  cv::Point2f p[5] = {sampleViewMap(view, x, y), sampleViewMap(view, x + w, y + h), sampleViewMap(view, x + w, y),
                      sampleViewMap(view, x, y + h), sampleViewMap(view, x + w / 2, y + h / 2)};
  const float W = static_cast<float>(panoramaWidth_);
  for (cv::Point2f& q : p) {
    // Brings points on both sides of the seam into one continuous range before the minimum and
    // maximum are taken. In view 0 of a 2048 wide panorama, column 2000 becomes -48; without this,
    // a box over the seam would span nearly the whole width.
    if (view == 0 && q.x > 0.5f * W) q.x -= W;
    if (view == 1 && q.x > 0.75f * W) q.x -= W;
    if (view == 3 && q.x < 0.25f * W) q.x += W;
  }
  float xmin = p[0].x, xmax = p[0].x, ymin = p[0].y, ymax = p[0].y;
  for (int i = 1; i < 4; ++i) {
    xmin = std::min(xmin, p[i].x);
    xmax = std::max(xmax, p[i].x);
    ymin = std::min(ymin, p[i].y);
    ymax = std::max(ymax, p[i].y);
  }
  const int x0 = static_cast<int>(xmin), x1 = static_cast<int>(xmax);
  const int y0 = static_cast<int>(ymin), y1 = static_cast<int>(ymax);
  const int bw = x1 - x0, bh = y1 - y0;
  const cv::Point2f centre = p[4];
  const double dx = x0 + bw / 2.0 - centre.x;
  const double dy = y0 + bh / 2.0 - centre.y;
  // The further the corner box's middle lies from the mapped centre, the more the size is cut.
  // With sizeDecay 0.001 and dx 10, a width of 100 becomes 100 * exp(-0.1), about 90.5.
  const double w2 = bw * std::exp(-dx * dx * params_.sizeDecay);
  const double h2 = bh * std::exp(-dy * dy * params_.sizeDecay);
  return cv::Rect2d(std::round(centre.x - w2 / 2), centre.y - h2 / 2, w2, h2);
}

int SphericalDetector::detectViews(const cv::Mat& panorama, std::vector<Detection>& candidates) {
  int failures = 0, lastCode = kDetectorOk;
  for (int i = 0; i < kViewCount; ++i) {
    cv::remap(panorama, viewImages_[i], renderMaps_[i], renderWeights_[i], cv::INTER_LINEAR, cv::BORDER_WRAP,
              cv::Scalar());
  }
  for (int i = 0; i < kViewCount; ++i) {
    std::vector<Detection> found;
    const int rc = inner_->detect(viewImages_[i], found, true);
    if (rc != kDetectorOk) {
      ++failures;
      lastCode = rc;
    }
    for (const Detection& d : found) {
      // Boxes cut by the view's left or right edge are left to another view.
      const double margin = std::max(5.0, 0.1 * d.box.width);
      if (!(d.box.x > margin && d.box.x + d.box.width < kViewSize - margin)) continue;
      // An empty classNames lets every class through.
      if (!classNames.empty() && std::find(classNames.begin(), classNames.end(), d.className) == classNames.end()) {
        continue;
      }
      Detection mapped = d;
      mapped.box = viewBoxToPanorama(d.box, i);
      candidates.push_back(mapped);
    }
  }
  // One working view is enough for success; an error is returned when all views failed, and it is
  // the last one seen.
  return failures == kViewCount ? lastCode : kDetectorOk;
}

// Lowers the scores of overlapping boxes instead of deleting them outright. The best unvisited box
// is fixed in each round and weakens the remaining ones, whatever their class. With
// suppressionDecay 2, an overlap of 0.5 turns 0.9 into 0.9 * exp(-0.5), about 0.55. Survivors keep
// their input order and their lowered scores.
void SphericalDetector::suppressDuplicates(std::vector<Detection>& detections) const {
  std::vector<bool> visited(detections.size(), false);
  for (size_t round = 0; round < detections.size(); ++round) {
    int best = -1;
    for (size_t k = 0; k < detections.size(); ++k) {
      if (!visited[k] && detections[k].score > 0 && (best < 0 || detections[k].score > detections[best].score)) {
        best = static_cast<int>(k);
      }
    }
    if (best < 0) break;
    visited[best] = true;
    for (size_t k = 0; k < detections.size(); ++k) {
      if (visited[k]) continue;
      const double iou = panoramaIoU(detections[k].box, detections[best].box, panoramaWidth_);
      if (iou > 0.01) {
        detections[k].score = static_cast<float>(detections[k].score * std::exp(-iou * iou * params_.suppressionDecay));
      }
    }
  }
  std::vector<Detection> kept;
  for (const Detection& d : detections) {
    if (d.score > params_.scoreThreshold) kept.push_back(d);
  }
  detections.swap(kept);
}

cv::Mat SphericalDetector::drawCandidates(const cv::Mat& panorama, const std::vector<Detection>& candidates) const {
  const int pad = panorama.cols / 2;
  cv::Mat wide;
  cv::copyMakeBorder(panorama, wide, 0, 0, pad, pad, cv::BORDER_WRAP);
  const cv::Scalar blue(255, 0, 0), green(0, 255, 0);
  cv::line(wide, {pad, 0}, {pad, wide.rows - 1}, blue, 2);
  cv::line(wide, {pad + panorama.cols, 0}, {pad + panorama.cols, wide.rows - 1}, blue, 2);
  for (const Detection& d : candidates) {
    // Shifts a copy of the box by whole panorama widths until its centre is inside the panorama.
    // At 2048 columns a centre of -48 moves to 2000 and is drawn at 2000 + 1024 = 3024.
    const double cx = d.box.x + d.box.width / 2;
    double wrapped = std::fmod(cx, static_cast<double>(panorama.cols));
    if (wrapped < 0) wrapped += panorama.cols;
    cv::Rect2d box = d.box;
    box.x += wrapped - cx + pad;
    cv::rectangle(wide, cv::Rect(box), green, 1);
    cv::circle(wide, cv::Point(cvRound(box.x + box.width / 2), cvRound(box.y + box.height / 2)), 2, blue, cv::FILLED);
  }
  return wide;
}

int SphericalDetector::detect(const cv::Mat& panorama, std::vector<Detection>& out, bool /*nms*/) {
  if (!inner_) return kModelNotLoaded;
  if (panorama.empty()) return kEmptyImage;
  std::vector<Detection> candidates;
  const int rc = detectViews(panorama, candidates);
  // Drawn before suppression, so the view shows every candidate, duplicates included.
  if (params_.showDebugView) {
    const cv::Mat view = drawCandidates(panorama, candidates);
    if (std::getenv("DISPLAY") != nullptr) {
      cv::imshow("det_pano", view);
      cv::waitKey(1);
    } else {
      CV_LOG_WARNING(NULL, "bva: no display for the detector's debug view");
    }
  }
  out = candidates;
  suppressDuplicates(out);
  return rc;
}

}  // namespace bva
