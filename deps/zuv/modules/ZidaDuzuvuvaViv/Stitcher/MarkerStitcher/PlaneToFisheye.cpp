/*
 * Carries points of a flat marker view to pixels of a fisheye image. planeToFisheye builds one
 * matrix from the lens angles, the extra turn and the view rotation, then sends each point through
 * planeToFisheyePoint, which forms a ray, turns it into the lens frame and places it by its angle
 * from the lens axis. No state is kept between calls.
 */
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/PlaneToFisheye.h"

#include <cmath>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {

cv::Point2f planeToFisheyePoint(const cv::Point2f& viewPoint, const float M[9], int width, int height,
                                float viewAngle, float fov, float cx, float cy, float radius, int lensType) {
  // A 300 pixel wide view at 30 degrees gives f = 900; the centre (150, 200) of a 300 x 400 view
  // then has x = y = 0 and the ray (-1, 0, 0).
  const float f = static_cast<float>(width * 90) / viewAngle;
  const float x = static_cast<float>((2.0 * viewPoint.x - width) / f);
  const float y = static_cast<float>((height - 2.0 * viewPoint.y) / f);
  const float q[3] = {-1.0f, x, y};
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = M[3 * i] * q[0] + M[3 * i + 1] * q[1] + M[3 * i + 2] * q[2];
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float phi = std::atan2(v[1] / n, v[0] / n);
  const float theta = static_cast<float>(std::acos(v[2] / n) * 180.0 / M_PI);
  const double r = ZidaDuzuvuvaViv::EvaluateLensPolynomial(theta, lensType) * radius /
                   ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2.0f, lensType);
  return {static_cast<float>(cx + r * std::cos(phi)), static_cast<float>(cy + r * std::sin(phi))};
}

void planeToFisheye(std::vector<cv::Point2f>& out, const std::vector<cv::Point2f>& viewPoints,
                    const FisheyeLens& lens, const LensAngles& lensRotation, const cv::Mat& viewRotation, int width,
                    int height, float viewAngle, float extraZ) {
  float M[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The turns come in the same order as in pixelToRay of LensRay.h; changed here alone, markers
  // and fit would disagree.
  rotateY(lensRotation.aboutY + 90.0f, M);
  rotateZ(lensRotation.aboutZ, M);
  rotateX(lensRotation.aboutX, M);
  rotateZ(extraZ, M);
  if (!viewRotation.empty()) {
    cv::Mat V;
    viewRotation.convertTo(V, CV_32F);
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = V.at<float>(i / 3, i % 3);
    multiplyInPlace(M, m);
  }
  // `out` must not be the same vector as viewPoints, which is read only after this.
  out.clear();
  out.reserve(viewPoints.size());
  for (const cv::Point2f& p : viewPoints) {
    out.push_back(
        planeToFisheyePoint(p, M, width, height, viewAngle, lens.fov, lens.cx, lens.cy, lens.radius, lens.lensType));
  }
}

}  // namespace kor
