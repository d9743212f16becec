/*
 * Fills remap tables for quarter turns of the panorama about Y, rotating each pixel's direction
 * and projecting it to a column and row.
 */
#include "ZidaDuzuvuvaViv/ColorAdjustment/private/Turn.h"

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {
namespace turn {

// The map must already be allocated as CV_32FC2, since its size sets the loop bounds.
void buildRotationMap(const cv::Mat& directions, cv::Mat& map, const float* R, int threads) {
  const int W = map.cols, H = map.rows;
  onThreads(H, threads, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const auto* d = directions.ptr<cv::Vec3f>(i);
      auto* out = map.ptr<cv::Vec2f>(i);
      for (int j = 0; j < W; ++j) {
        out[j] = panoramaPosition(R, d[j], W, H);
      }
    }
  });
}

void buildTurnMaps(const cv::Mat& directions, cv::Mat& forward, cv::Mat& backward) {
  for (float angle : {90.0f, -90.0f}) {
    // Starts from identity on each pass, so the -90 turn does not build on the +90 one.
    float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    rotateY(angle, R);
    cv::Mat& map = angle > 0 ? forward : backward;
    if (map.size() != directions.size() || map.type() != CV_32FC2) map.create(directions.size(), CV_32FC2);
    buildRotationMap(directions, map, R, 8);
  }
}

}  // namespace turn
}  // namespace kor
