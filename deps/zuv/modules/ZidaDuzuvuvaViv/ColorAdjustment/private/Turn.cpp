#include "ZidaDuzuvuvaViv/ColorAdjustment/private/Turn.h"

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {
namespace turn {

void buildRotationMap(const cv::Mat& directions, cv::Mat& map, const float* R, int threads) {
  const int W = map.cols, H = map.rows;
  const float twoPi = 6.2831855f;
  onThreads(H, threads, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const auto* d = directions.ptr<cv::Vec3f>(i);
      auto* out = map.ptr<cv::Vec2f>(i);
      for (int j = 0; j < W; ++j) {
        const cv::Vec3f& v = d[j];
        const float a = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
        const float b = R[3] * v[0] + R[4] * v[1] + R[5] * v[2];
        const float c = R[6] * v[0] + R[7] * v[1] + R[8] * v[2];
        const float g = std::sqrt(a * a + b * b + c * c);
        const float h = std::fmod(std::atan2(b / g, a / g) + twoPi, twoPi);
        const float col = (twoPi - h) / twoPi * static_cast<float>(W);
        const float row = static_cast<float>(std::acos(std::max(-1.0f, std::min(1.0f, c / g))) / M_PI * (H - 1));
        out[j] = cv::Vec2f(col, row);
      }
    }
  });
}

void buildTurnMaps(const cv::Mat& directions, cv::Mat& forward, cv::Mat& backward) {
  for (float angle : {90.0f, -90.0f}) {
    float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    rotateY(angle, R);
    cv::Mat& map = angle > 0 ? forward : backward;
    if (map.size() != directions.size() || map.type() != CV_32FC2) map.create(directions.size(), CV_32FC2);
    buildRotationMap(directions, map, R, 8);
  }
}

}  // namespace turn
}  // namespace kor
