/*
 * Supplies features in two steps: flow carries the points of the last image into the current one
 * and marks which to keep, then detection adds corners where the image has too few. Tracking
 * judges a point by comparing its flow length with the others' and by flowing it back. Detection
 * makes one whole-image pass when there are no points yet, and otherwise works bin by bin, then
 * thins or fills the result towards the wanted count. Both end in the same sub-pixel refinement.
 */
#include "autodirection/klt_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace kor {

namespace {

// Bin quotas [column][row]: more features in the middle of the image than
// at its corners; they add up to the maximum features.
constexpr int kDefaultQuotas[KLTTracker::kGridColumns][KLTTracker::kGridRows] = {
    {4, 8, 8, 4}, {8, 12, 12, 8}, {8, 12, 12, 8}, {4, 8, 8, 4}};

// Both coordinates, truncated to integers, less than `spacing` apart.
bool TooClose(const cv::Point2f& a, const cv::Point2f& b, int spacing) {
  // A square neighbourhood on truncated values: x of 10.9 and 30.0 count as 20 apart, so at
  // spacing 20 they do not clash.
  return std::abs(static_cast<int>(a.x) - static_cast<int>(b.x)) < spacing &&
         std::abs(static_cast<int>(a.y) - static_cast<int>(b.y)) < spacing;
}

bool TooCloseToAny(const cv::Point2f& p, const std::vector<cv::Point2f>& points, int spacing) {
  for (const cv::Point2f& q : points)
    if (TooClose(p, q, spacing)) return true;
  return false;
}

void SortByResponse(std::vector<cv::KeyPoint>& keypoints) {
  std::stable_sort(keypoints.begin(), keypoints.end(),
                   [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
}

}  // namespace

KLTTracker::KLTTracker() {
  std::copy(&kDefaultQuotas[0][0], &kDefaultQuotas[0][0] + kGridColumns * kGridRows, &quotas_[0][0]);
}

void KLTTracker::SetupGrid(int width, int height) {
  // Integer division: a width of 1023 gives bins of 255, and the last 3 pixel columns belong to no
  // bin.
  bin_width_ = width / kGridColumns;
  bin_height_ = height / kGridRows;
  std::copy(&kDefaultQuotas[0][0], &kDefaultQuotas[0][0] + kGridColumns * kGridRows, &quotas_[0][0]);
  max_features_ = kMaxFeatures;
}

void KLTTracker::Refine(const cv::Mat& image, std::vector<cv::Point2f>& points) const {
  // Points the flow lost may lie anywhere, or be no numbers at all; only
  // those within reach of the picture are refined.
  const float margin = static_cast<float>(std::max(refine_window_.width, refine_window_.height));
  std::vector<cv::Point2f> inside;
  // at[k] is the place of inside[k] in `points`, so results go back without changing the order.
  std::vector<size_t> at;
  for (size_t i = 0; i < points.size(); ++i) {
    const cv::Point2f& p = points[i];
    if (std::isfinite(p.x) && std::isfinite(p.y) && p.x > -margin && p.y > -margin && p.x < image.cols + margin &&
        p.y < image.rows + margin) {
      inside.push_back(p);
      at.push_back(i);
    }
  }
  if (inside.empty()) return;
  cv::cornerSubPix(image, inside, refine_window_, cv::Size(-1, -1), refine_criteria_);
  for (size_t k = 0; k < at.size(); ++k) points[at[k]] = inside[k];
}

void KLTTracker::Track(const cv::Mat& previous, const cv::Mat& current, const std::vector<cv::Point2f>& previous_points,
                       std::vector<cv::Point2f>& next_points, std::vector<uchar>& status,
                       std::vector<float>& errors) const {
  if (previous_points.empty()) return;
  // With the eigenvalue flag, `errors` holds the minimum eigenvalue measure of each patch, not a
  // matching difference.
  cv::calcOpticalFlowPyrLK(previous, current, previous_points, next_points, status, errors, window_, levels_,
                           flow_criteria_, flow_flags_, min_eigen_threshold_);
  std::vector<cv::Point2f> back_points;
  std::vector<uchar> back_status;
  std::vector<float> back_errors;
  cv::calcOpticalFlowPyrLK(current, previous, next_points, back_points, back_status, back_errors, window_, levels_,
                           flow_criteria_, flow_flags_, min_eigen_threshold_);

  // Points whose flow length is out of step with the rest: split the sorted
  // lengths where neighbours are more than the gap apart, and reject every
  // run of fewer than 10.
  const size_t n = previous_points.size();
  std::vector<std::pair<size_t, float>> lengths(n);
  for (size_t i = 0; i < n; ++i) {
    const cv::Point2f d = next_points[i] - previous_points[i];
    lengths[i] = {i, std::sqrt(d.x * d.x + d.y * d.y)};
  }
  std::stable_sort(lengths.begin(), lengths.end(),
                   [](const std::pair<size_t, float>& a, const std::pair<size_t, float>& b) { return a.second < b.second; });
  // Integer division first: an image 1000 px wide gives 33 * 1.414, a gap of about 46.7 px.
  const float gap = static_cast<float>(previous.cols / 30) * std::sqrt(2.0f);
  size_t run_start = 0;
  // k = n closes the last run. With 12 lengths near 3 px and 2 near 90 px at a gap of 46.7, the
  // two are rejected; with fewer than 10 points in all, every one is, and a caller that passes on
  // only the kept points then detects from nothing.
  for (size_t k = 1; k <= n; ++k) {
    if (k < n && !(std::abs(lengths[k - 1].second - lengths[k].second) > gap)) continue;
    if (k - run_start < 10) {
      for (size_t j = run_start; j < k; ++j) status[lengths[j].first] = 0;
    }
    run_start = k;
  }

  for (size_t i = 0; i < n; ++i) {
    if (!status[i]) continue;
    const cv::Point2f d = back_points[i] - previous_points[i];
    // Squared distance: an offset of (0.6, 0.6) gives 0.72 and stays, (0.7, 0.6) gives 0.85 and
    // goes.
    if (!back_status[i] || d.x * d.x + d.y * d.y > 0.8f) status[i] = 0;
  }
  Refine(current, next_points);
}

bool KLTTracker::Detect(const cv::Mat& image, const std::vector<cv::Point2f>& existing,
                        std::vector<cv::Point2f>& new_points, int requested) {
  // May be zero or negative: a first pass can yield 180 corners, and 150 surviving ones give -22,
  // so nothing is added until fewer than 128 are left.
  const int n = requested != 0 ? requested : max_features_ - static_cast<int>(existing.size());
  if (existing.empty()) {
    if (n > 0) {
      cv::goodFeaturesToTrack(image, new_points, kMaxCorners, quality_level_, kMinDistance, cv::noArray(), block_size_,
                              use_harris_, harris_k_);
    }
  } else if (n > 0) {
    SetupGrid(image.cols, image.rows);
    if (bin_width_ <= 0 || bin_height_ <= 0) return false;  // smaller than the grid
    int counts[kGridColumns][kGridRows] = {};
    for (const cv::Point2f& p : existing) {
      // The cast truncates towards zero, so a point less than one bin left of the image still
      // counts in column 0.
      const int column = static_cast<int>(p.x / static_cast<float>(bin_width_));
      const int row = static_cast<int>(p.y / static_cast<float>(bin_height_));
      if (column < 0 || column >= kGridColumns) {
        std::printf("Warning: writing to binX out of bounds: %d >= %d\n", column, kGridColumns);
      } else if (row < 0 || row >= kGridRows) {
        std::printf("Warning: writing to binY out of bounds: %d >= %d\n", row, kGridRows);
      } else {
        ++counts[column][row];
      }
    }

    std::vector<cv::KeyPoint> selection, leftovers;
    for (int column = 0; column < kGridColumns; ++column) {
      for (int row = 0; row < kGridRows; ++row) {
        // A bin over its quota needs none, and its surplus is not taken from the other bins, so
        // the needs can add up to more than n.
        const int need = std::max(0, quotas_[column][row] - counts[column][row]);
        if (need == 0) continue;
        const int x0 = column * bin_width_, y0 = row * bin_height_;
        const cv::Rect region(x0, y0, std::min(image.cols, (column + 1) * bin_width_) - x0,
                              std::min(image.rows, (row + 1) * bin_height_) - y0);
        std::vector<cv::KeyPoint> keypoints;
        cv::FAST(image(region), keypoints, kFastThreshold, true);
        // FAST reports positions within the region; the distance tests need image coordinates.
        for (cv::KeyPoint& k : keypoints) k.pt += cv::Point2f(static_cast<float>(x0), static_cast<float>(y0));
        SortByResponse(keypoints);
        std::vector<cv::Point2f> accepted;
        size_t k = 0;
        // k is left at the first corner not looked at, so that the tail joins the leftovers with
        // those found too close.
        for (; k < keypoints.size() && static_cast<int>(accepted.size()) < need; ++k) {
          const cv::Point2f& p = keypoints[k].pt;
          if (TooCloseToAny(p, existing, kMinDistance) || TooCloseToAny(p, accepted, kMinDistance)) {
            leftovers.push_back(keypoints[k]);
          } else {
            accepted.push_back(p);
            selection.push_back(keypoints[k]);
          }
        }
        leftovers.insert(leftovers.end(), keypoints.begin() + static_cast<std::ptrdiff_t>(k), keypoints.end());
      }
    }

    const int size = static_cast<int>(selection.size());
    // With size 50 and n 40, f is 4; indices 0, 6, ..., 48 go and 41 corners stay, so n is a
    // target here rather than a strict limit.
    if (size > n) {
      // Thin out evenly: drop every (f + 2)-th keypoint, the first included.
      const int f = n / (size - n);
      std::vector<cv::KeyPoint> kept;
      for (int i = 0; i < size; ++i)
        if (i % (f + 2) != 0) kept.push_back(selection[static_cast<size_t>(i)]);
      selection.swap(kept);
    } else if (size < n) {
      // Fill up from the leftovers at half the spacing.
      SortByResponse(leftovers);
      std::vector<cv::Point2f> chosen;
      for (const cv::KeyPoint& k : selection) chosen.push_back(k.pt);
      // Strongest first over the whole image, without regard to quotas; `chosen` grows along,
      // which keeps the fillers apart from one another as well.
      for (const cv::KeyPoint& k : leftovers) {
        if (static_cast<int>(selection.size()) >= n) break;
        if (TooCloseToAny(k.pt, existing, kMinDistance / 2) || TooCloseToAny(k.pt, chosen, kMinDistance / 2)) continue;
        selection.push_back(k);
        chosen.push_back(k.pt);
      }
    }
    if (selection.empty()) return false;
    for (const cv::KeyPoint& k : selection) new_points.push_back(k.pt);
  }
  if (!new_points.empty()) Refine(image, new_points);
  return true;
}

}  // namespace kor
