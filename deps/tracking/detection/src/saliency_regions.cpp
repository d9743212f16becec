/*
 * Prepares the input of a saliency network and turns its score map into scored boxes. Before the
 * run, sizeSaliencyInput resizes the frame and, for a panorama, repeats a strip of the left edge
 * on the right so that an object on the seam appears whole. After it, extractSalientRegions splits
 * the map into a mask and a copy of the scores, boxes the contours of the mask and rates them by
 * their weighted mean score.
 */
#include "detection/saliency_regions.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "detection/detector.h"

namespace bva {

namespace {

int kernelSize(bool panorama) { return panorama ? 15 : 13; }
double rowPower(bool panorama) { return panorama ? 1.2 : 1.1; }
constexpr int kMinRegionSide = 20;  // regions must be wider and higher than this (map pixels)

int alignDown(int v, int alignment) { return v - v % alignment; }

}  // namespace

int sizeSaliencyInput(const cv::Mat& source, cv::Size target, float marginRatio, int alignment, cv::Mat& out,
                      bool panorama) {
  const int W = source.cols, H = source.rows;
  const int tw = target.width, th = target.height;
  if (alignment < 1 || source.empty()) return kEmptyImage;
  cv::Size size;
  if (panorama) {
    size = cv::Size(2 * th, th);
  } else if (W > tw || H > th) {
    // One side takes the target's size and the other follows the frame's shape, rounded down. With
    // target 832 x 416 and alignment 32, a 1920 x 1080 frame gives 1920 * 416 / 1080 = 739, hence
    // 736 x 416.
    size = H < W ? cv::Size(alignDown(W * th / H, alignment), th) : cv::Size(tw, alignDown(H * tw / W, alignment));
  } else {
    size = cv::Size(alignDown(W, alignment), alignDown(H, alignment));
  }
  if (size.width <= 0 || size.height <= 0) return kEmptyImage;
  cv::Mat resized;
  cv::resize(source, resized, size, 0, 0, cv::INTER_AREA);
  if (!panorama) {
    out = resized;
    return kDetectorOk;
  }
  const int c = static_cast<int>(2.f * th * marginRatio);
  // With th 416, marginRatio 0.1 and alignment 32, c is 83 and the margin 64, so an 832 wide
  // panorama becomes 896 wide.
  const int margin = std::min(c - c % alignment, resized.cols);
  cv::copyMakeBorder(resized, out, 0, 0, 0, margin, cv::BORDER_WRAP);
  return kDetectorOk;
}

float regionSaliencyScore(const cv::Mat& mask, const cv::Mat& scoreMap, const cv::Rect& rect, bool panorama) {
  std::vector<cv::Point> points;
  cv::findNonZero(mask(rect), points);
  if (points.empty()) return 0;
  const int R = scoreMap.rows;
  const float lowerThird = (R + R) / 3.f, upperThird = R / 3.f;
  const double p = rowPower(panorama);
  float sum = 0;
  for (const cv::Point& q : points) {
    const int row = rect.y + q.y, col = rect.x + q.x;
    double f = 1;
    // Rows in the middle third count fully, the others less. With 416 rows and p 1.1, row 400
    // weighs 277.3 / 400^1.1, about 0.38, and row 0 weighs nothing.
    if (row > lowerThird) {
      f = lowerThird / std::pow(static_cast<double>(row), p);
    } else if (row < upperThird) {
      f = std::pow(row / (2.0 * upperThird), p);
    }
    sum += static_cast<float>(f * scoreMap.at<float>(row, col));
  }
  return sum / static_cast<float>(points.size());
}

int salientContours(cv::Mat& saliency, bool panorama, cv::Mat& scoreMap, std::vector<std::vector<cv::Point>>& contours) {
  // The scores must be copied out first, because saliency itself is overwritten below with the
  // 0/255 mask.
  saliency.convertTo(scoreMap, CV_32F);
  cv::Mat binary;
  cv::threshold(scoreMap, binary, 0, 255, cv::THRESH_BINARY);
  const int k = kernelSize(panorama);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
  cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
  binary.convertTo(saliency, CV_8U);
  contours.clear();
  cv::findContours(saliency.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  if (contours.empty()) return kNoSalientRegion;
  // Without chain approximation a contour's size is its count of border pixels, so the longest
  // outline comes first; ties keep their order.
  std::stable_sort(contours.begin(), contours.end(),
                   [](const std::vector<cv::Point>& a, const std::vector<cv::Point>& b) { return a.size() > b.size(); });
  return kDetectorOk;
}

void contoursToRegions(const std::vector<std::vector<cv::Point>>& contours, const cv::Mat& mask,
                       const cv::Mat& scoreMap, cv::Size source, float threshold, bool panorama,
                       std::vector<SalientRegion>& out) {
  const int R = scoreMap.rows, C = scoreMap.cols;
  const float sy = static_cast<float>(source.height) / R;
  // A panorama's map also holds the wrapped margin, so source.width / C would be too small. For a
  // 2048 x 1024 source and an 896 x 416 map it gives 2.29, while the true scale is sy = 2.46.
  const float sx = panorama ? sy : static_cast<float>(source.width) / C;
  for (const auto& contour : contours) {
    const cv::Rect r = cv::boundingRect(contour);
    if (r.width <= kMinRegionSide || r.height <= kMinRegionSide) continue;
    const float score = regionSaliencyScore(mask, scoreMap, r, panorama);
    if (threshold > score) continue;
    // A panorama's region that starts in the wrapped margin is moved back by
    // one panorama width (2 R map columns).
    const int x = panorama && r.x - 2 * R >= 0 ? r.x - 2 * R : r.x;
    SalientRegion region;
    region.score = score;
    region.box = cv::Rect2d(static_cast<double>(x * sx), static_cast<double>(r.y * sy),
                            static_cast<double>(sx) * r.width, static_cast<double>(sy) * r.height);
    out.push_back(region);
  }
  // The regions are in order of contour length; this puts the better scored of the first two in
  // front and leaves the rest in place.
  if (out.size() >= 2 && out[1].score > out[0].score) std::swap(out[0], out[1]);
}

int extractSalientRegions(const cv::Mat& source, float threshold, cv::Mat& saliency, bool panorama,
                          std::vector<SalientRegion>& out) {
  out.clear();
  cv::Mat scoreMap;
  std::vector<std::vector<cv::Point>> contours;
  if (saliency.empty() || saliency.channels() != 1) return kNoSalientRegion;
  if (salientContours(saliency, panorama, scoreMap, contours) != kDetectorOk) return kNoSalientRegion;
  contoursToRegions(contours, saliency, scoreMap, source.size(), threshold, panorama, out);
  return out.empty() ? kNoSalientRegion : kDetectorOk;
}

}  // namespace bva
