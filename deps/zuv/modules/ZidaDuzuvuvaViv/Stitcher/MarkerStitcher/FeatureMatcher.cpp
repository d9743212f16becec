/*
 * Two detectors feed one pair of working lists, which three filters then shrink in turn before the
 * survivors are copied to the caller. Each filter removes entries from both lists together, so
 * equal indices stay partners throughout. The cheap direction vote runs first and clears gross
 * mismatches before RANSAC, and the image patches are compared last, on the few pairs left. An
 * exception at any step discards everything.
 */
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/FeatureMatcher.h"

#include <cmath>
#include <exception>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/features/surf/surf.h"

namespace kor {

FeatureMatcher::FeatureMatcher()
    : akaze_(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.001f, 4, 4, cv::KAZE::DIFF_PM_G2)),
      surf_(cv::kor::features2d::SURF::create(100, 4, 3, false, false)),
      matcher_(cv::DescriptorMatcher::create("BruteForce")) {}

FeatureMatcher::~FeatureMatcher() = default;

void FeatureMatcher::match(const cv::Mat& imageA, const cv::Mat& imageB, std::vector<cv::Point2f>& pointsA,
                           std::vector<cv::Point2f>& pointsB) {
  pointsA.clear();
  pointsB.clear();
  try {
    std::vector<cv::Point2f> listA, listB;
    std::vector<cv::KeyPoint> keysA, keysB;
    cv::Mat descA, descB;
    akaze_->detectAndCompute(imageA, cv::noArray(), keysA, descA);
    akaze_->detectAndCompute(imageB, cv::noArray(), keysB, descB);
    crossCheckMatch(descA, descB, keysA, keysB, listA, listB);
    // The key points and descriptors of the first detector can be overwritten, since
    // crossCheckMatch has already copied the matched positions out.
    surf_->detectAndCompute(imageA, cv::noArray(), keysA, descA);
    surf_->detectAndCompute(imageB, cv::noArray(), keysB, descB);
    crossCheckMatch(descA, descB, keysA, keysB, listA, listB);
    filterByDirectionConsensus(listA, listB);
    filterByHomography(listA, listB);
    filterByPatchCorrelation(imageA, imageB, listA, listB);
    pointsA.insert(pointsA.end(), listA.begin(), listA.end());
    pointsB.insert(pointsB.end(), listB.begin(), listB.end());
  } catch (const std::exception&) {
    pointsA.clear();
    pointsB.clear();
  }
}

void FeatureMatcher::crossCheckMatch(const cv::Mat& descriptorsA, const cv::Mat& descriptorsB,
                                     const std::vector<cv::KeyPoint>& keypointsA,
                                     const std::vector<cv::KeyPoint>& keypointsB, std::vector<cv::Point2f>& listA,
                                     std::vector<cv::Point2f>& listB) const {
  // Leaving early keeps the matches the other detector may have added.
  if (keypointsA.empty() || keypointsB.empty()) return;
  std::vector<cv::DMatch> m12, m21;
  matcher_->match(descriptorsA, descriptorsB, m12);
  matcher_->match(descriptorsB, descriptorsA, m21);
  for (const cv::DMatch& m : m12) {
    // m21 holds one entry per descriptor of B, in order. If A's 3 picks B's 7, the pair survives
    // only when B's 7 picks A's 3.
    if (m21[m.trainIdx].trainIdx == m.queryIdx) {
      listA.push_back(keypointsA[m.queryIdx].pt);
      listB.push_back(keypointsB[m.trainIdx].pt);
    }
  }
}

void FeatureMatcher::filterByDirectionConsensus(std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB) {
  // A short displacement has an unstable direction; subtracting a long offset turns the angle test
  // into a limit on the sideways shift. With offset (220, 0), a pair displaced by (0, 0) points to
  // 180 degrees and one displaced by (0, 30) to 172, which fails against a peak at 180. Using both
  // axes limits both components.
  static const cv::Point2f kOffsets[] = {{220, 0}, {-220, 0}, {0, 220}, {0, -220},
                                         {200, 0}, {-200, 0}, {0, 200}, {0, -200}};
  for (const cv::Point2f& offset : kOffsets) filterByDirection(listA, listB, offset);
}

void FeatureMatcher::filterByDirection(std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB,
                                       cv::Point2f offset) {
  const size_t n = std::min(listA.size(), listB.size());
  std::vector<int> angles(n);
  int histogram[360] = {0};
  for (size_t k = 0; k < n; ++k) {
    const float dy = listA[k].y - listB[k].y - offset.y;
    const float dx = listA[k].x - listB[k].x - offset.x;
    const float degrees = std::atan2(dy, dx) * 180.0f / static_cast<float>(CV_PI);
    // Adding 360.5 rounds to the nearest degree and keeps the index within 0 to 359: -90 gives
    // 270, and -0.3 gives 0.
    angles[k] = static_cast<int>(std::fmod(degrees + 360.5f, 360.0f));
    ++histogram[angles[k]];
  }
  int peak = 0;
  for (int a = 1; a < 360; ++a) {
    // On a tie the smallest angle wins.
    if (histogram[a] > histogram[peak]) peak = a;
  }
  std::vector<cv::Point2f> keptA, keptB;
  for (size_t k = 0; k < n; ++k) {
    int d = std::abs(angles[k] - peak);
    // Distance is measured around the circle: 358 against a peak of 1 differs by 357, which
    // becomes 3 and is kept.
    if (d > 180) d = 360 - d;
    if (d < 5) {
      keptA.push_back(listA[k]);
      keptB.push_back(listB[k]);
    }
  }
  listA.swap(keptA);
  listB.swap(keptB);
}

void FeatureMatcher::filterByHomography(std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB) {
  const std::vector<cv::Point2f> a = listA, b = listB;
  listA.clear();
  listB.clear();
  // The lists are already cleared, so fewer than 7 pairs yield no matches at all.
  if (a.size() < 7 || a.size() != b.size()) return;
  std::vector<uchar> inliers;
  cv::findHomography(a, b, cv::RANSAC, 3.0, inliers);
  for (size_t k = 0; k < inliers.size() && k < a.size(); ++k) {
    if (inliers[k] != 0) {
      listA.push_back(a[k]);
      listB.push_back(b[k]);
    }
  }
}

void FeatureMatcher::filterByPatchCorrelation(const cv::Mat& imageA, const cv::Mat& imageB,
                                              std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB) {
  constexpr int kPatch = 50;
  auto corner = [](const cv::Point2f& p) {
    // The cast truncates toward zero, so x = 24.6 gives corner 0 and still counts as inside.
    return cv::Point(static_cast<int>(p.x - 25.0f), static_cast<int>(p.y - 25.0f));
  };
  auto inside = [](const cv::Point& c, const cv::Mat& image) {
    return c.x >= 0 && c.x + kPatch <= image.cols && c.y >= 0 && c.y + kPatch <= image.rows;
  };
  std::vector<cv::Point2f> keptA, keptB;
  const size_t n = std::min(listA.size(), listB.size());
  for (size_t k = 0; k < n; ++k) {
    const cv::Point ca = corner(listA[k]), cb = corner(listB[k]);
    if (!inside(ca, imageA) || !inside(cb, imageB)) continue;
    cv::Mat score;
    // Patch and template have the same size, so the result is a single score.
    cv::matchTemplate(imageA(cv::Rect(ca.x, ca.y, kPatch, kPatch)), imageB(cv::Rect(cb.x, cb.y, kPatch, kPatch)),
                      score, cv::TM_CCORR_NORMED);
    if (score.at<float>(0, 0) >= 0.9f) {
      keptA.push_back(listA[k]);
      keptB.push_back(listB[k]);
    }
  }
  listA.swap(keptA);
  listB.swap(keptB);
}

}  // namespace kor
