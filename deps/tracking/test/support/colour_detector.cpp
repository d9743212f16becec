/*
 * Finds blobs of strong red, green or blue and reports each as a detection. Every colour gets its
 * own mask and its own connected-component pass, so results come grouped by colour.
 */
#include "colour_detector.h"

#include <opencv2/imgproc.hpp>

namespace bva_test {

const char* ColourClassName(int colour) {
  static const char* const names[3] = {"person", "car", "dog"};
  return colour >= 0 && colour < 3 ? names[colour] : "";
}

int ColourDetector::detect(const cv::Mat& image, std::vector<bva::Detection>& out, bool) {
  // Counted before the checks, so refused images are included.
  ++calls_;
  if (image.empty()) return bva::kEmptyImage;
  if (image.type() != CV_8UC3) return bva::kBadChannels;
  cv::Mat bgr[3];
  cv::split(image, bgr);
  // Colour 0 is red (plane 2), 1 green (plane 1), 2 blue (plane 0).
  for (int colour = 0; colour < 3; ++colour) {
    const cv::Mat& own = bgr[2 - colour];
    cv::Mat others;
    // The modulo picks the two other planes: for red, plane 2, these are 0 and 1.
    cv::max(bgr[(2 - colour + 1) % 3], bgr[(2 - colour + 2) % 3], others);
    cv::Mat diff;
    // Signed 16-bit holds differences from -255 to 255; 8 bits would clip negative ones to 0.
    cv::subtract(own, others, diff, cv::noArray(), CV_16S);
    const cv::Mat mask = diff > excess_;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    // Label 0 is the background, so blobs start at 1.
    for (int k = 1; k < n; ++k) {
      if (stats.at<int>(k, cv::CC_STAT_AREA) < minArea_) continue;
      bva::Detection d;
      d.classId = colour;
      d.className = ColourClassName(colour);
      d.score = score_;
      d.box = cv::Rect2d(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                         stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
      out.push_back(d);
    }
  }
  return bva::kDetectorOk;
}

}  // namespace bva_test
