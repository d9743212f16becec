#pragma once

// Corresponding points in two renderings of one scene region (a marker view
// from each lens): AKAZE and SURF features matched by a cross-checked brute
// force search, then filtered by a consensus on the displacement direction,
// a RANSAC homography and the normalised correlation of 50 x 50 patches.
// Entry k of one output list matches entry k of the other. Any failure gives
// empty lists.

#include <vector>

#include <opencv2/features2d.hpp>

namespace kor {

class FeatureMatcher {
 public:
  FeatureMatcher();
  ~FeatureMatcher();

  void match(const cv::Mat& imageA, const cv::Mat& imageB, std::vector<cv::Point2f>& pointsA,
             std::vector<cv::Point2f>& pointsB);

  // The steps of `match`, on the working lists.
  void crossCheckMatch(const cv::Mat& descriptorsA, const cv::Mat& descriptorsB,
                       const std::vector<cv::KeyPoint>& keypointsA, const std::vector<cv::KeyPoint>& keypointsB,
                       std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB) const;
  static void filterByDirectionConsensus(std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB);
  // Keeps the pairs whose direction of A - B - offset is within 5 degrees of
  // the most frequent whole-degree direction.
  static void filterByDirection(std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB,
                                cv::Point2f offset);
  static void filterByHomography(std::vector<cv::Point2f>& listA, std::vector<cv::Point2f>& listB);
  static void filterByPatchCorrelation(const cv::Mat& imageA, const cv::Mat& imageB, std::vector<cv::Point2f>& listA,
                                       std::vector<cv::Point2f>& listB);

 private:
  cv::Ptr<cv::Feature2D> akaze_;
  cv::Ptr<cv::Feature2D> surf_;
  cv::Ptr<cv::DescriptorMatcher> matcher_;
};

}  // namespace kor
