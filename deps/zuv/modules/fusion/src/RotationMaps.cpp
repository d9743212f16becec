/*
 * Builds lookup maps that rotate an equirectangular image. buildRotationMaps turns each pixel into
 * a unit vector, multiplies it by the matrix from rotationMatrix and converts the result back to a
 * column and a row.
 */
#include "fusion/RotationMaps.h"

#include <algorithm>
#include <cmath>

namespace zuv {

void rotationMatrix(float a, float b, float c, cv::Mat& out) {
  cv::Mat rx = cv::Mat::eye(3, 3, CV_32F), ry = cv::Mat::eye(3, 3, CV_32F), rz = cv::Mat::eye(3, 3, CV_32F);
  rx.at<float>(1, 1) = cosf(a);
  rx.at<float>(1, 2) = sinf(a);
  rx.at<float>(2, 1) = -sinf(a);
  rx.at<float>(2, 2) = cosf(a);
  ry.at<float>(0, 0) = cosf(b);
  ry.at<float>(0, 2) = sinf(b);
  ry.at<float>(2, 0) = -sinf(b);
  ry.at<float>(2, 2) = cosf(b);
  rz.at<float>(0, 0) = cosf(c);
  rz.at<float>(0, 1) = sinf(c);
  rz.at<float>(1, 0) = -sinf(c);
  rz.at<float>(1, 1) = cosf(c);
  out = rx * ry * rz;
}

void buildRotationMaps(float a, float b, float c, cv::Size size, cv::Mat& mapX, cv::Mat& mapY) {
  constexpr float kPi = 3.1415927f;
  constexpr float kTwoPi = 6.2831855f;
  const int w = size.width, h = size.height;
  mapX = cv::Mat::zeros(size, CV_32F);
  mapY = cv::Mat::zeros(size, CV_32F);
  cv::Mat rot;
  rotationMatrix(a, b, c, rot);
  float r[9];
  for (int i = 0; i < 9; ++i) r[i] = rot.at<float>(i / 3, i % 3);
  for (int i = 0; i < h; ++i) {
    // Row i has polar angle i * pi / h, so row 0 is a pole. With b = pi / 2 its vector (0, 0, 1)
    // turns into about (1, 0, 0), which gives column 0 and row (h - 1) / 2.
    const float theta = i * kPi / h;
    const float s = sinf(theta), k = cosf(theta);
    float* mx = mapX.ptr<float>(i);
    float* my = mapY.ptr<float>(i);
    for (int j = 0; j < w; ++j) {
      const float phi = j * kTwoPi / w;
      const float px = s * cosf(phi), py = s * sinf(phi), pz = k;
      const float x = r[0] * px + r[1] * py + r[2] * pz;
      const float y = r[3] * px + r[4] * py + r[5] * pz;
      // Rounding can push the unit vector's z just past 1: acos would be NaN.
      const float z = std::clamp(r[6] * px + r[7] * py + r[8] * pz, -1.f, 1.f);
      const float thetaR = acosf(z);
      // The small term prevents 0 / 0 at the poles, where x and y vanish; phi0 is then pi / 2.
      const float phi0 = acosf(x / sqrtf(y * y + x * x + 1e-10f));
      // acos covers only 0 to pi, so the sign of y selects the other half turn.
      const float phiR = y < 0 ? kTwoPi - phi0 : phi0;
      mx[j] = std::min(static_cast<float>(w - 1), w * phiR / kPi * 0.5f);
      my[j] = std::min(static_cast<float>(h - 1), (h - 1) * thetaR / kPi);
    }
  }
}

}  // namespace zuv
