#pragma once

// Matched pixel pairs of a known two-lens rig for the fit tests: directions
// near the seam projected into both lens images (lens 1's image is the right
// half of the frame, cut out, so its centre is measured from that half).

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/camera_rig.h"

namespace rigpairs {

struct Rig {
  int lensType = 13;
  float cx[2], cy[2], radius[2];
  float rx[2], ry[2], rz[2];

  kor::OffsetParams offset() const {
    kor::OffsetParams p;
    p.setLensCount(2);
    p.setVersion(3);
    p.setLensTypes({lensType, lensType});
    p.setImageSizes({960, 960}, {960, 960});
    p.setLensCircles({cx[0], cx[1]}, {cy[0], cy[1]}, {radius[0], radius[1]});
    p.setRotations({rx[0], rx[1]}, {ry[0], ry[1]}, {rz[0], rz[1]});
    return p;
  }
};

inline Rig fromGenerator(int lensType, uint64_t seed) {
  korv::LensRig g = korv::MakeRig(960, lensType, 3, seed);
  Rig rig;
  rig.lensType = lensType;
  for (int i = 0; i < 2; ++i) {
    rig.cx[i] = g.lenses[i].cx - 960.0f * i;
    rig.cy[i] = g.lenses[i].cy;
    rig.radius[i] = 0.97f * 480.0f;
    rig.rx[i] = g.lenses[i].rot_x;
    rig.ry[i] = g.lenses[i].rot_y;
    rig.rz[i] = g.lenses[i].rot_z;
  }
  return rig;
}

// Q = Ry(ay + 90) Rz(az) Rx(ax) Rz(e) in double precision; the lens frame
// direction is Q d.
inline cv::Matx33d lensMatrix(double ax, double ay, double az, double e) {
  auto rx = [](double a) {
    const double c = std::cos(a * CV_PI / 180), s = std::sin(a * CV_PI / 180);
    return cv::Matx33d(1, 0, 0, 0, c, -s, 0, s, c);
  };
  auto ry = [](double a) {
    const double c = std::cos(a * CV_PI / 180), s = std::sin(a * CV_PI / 180);
    return cv::Matx33d(c, 0, s, 0, 1, 0, -s, 0, c);
  };
  auto rz = [](double a) {
    const double c = std::cos(a * CV_PI / 180), s = std::sin(a * CV_PI / 180);
    return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
  };
  return ry(ay + 90) * rz(az) * rx(ax) * rz(e);
}

// Angle of d from the lens axis, degrees.
inline double offAxis(const Rig& rig, int lens, const cv::Vec3d& d) {
  const cv::Vec3d u = lensMatrix(rig.rx[lens], rig.ry[lens], rig.rz[lens], lens == 0 ? 180 : 0) * d;
  return std::acos(u[2] / cv::norm(u)) * 180 / CV_PI;
}

inline cv::Point2d project(const Rig& rig, int lens, const cv::Vec3d& d) {
  const cv::Vec3d u = lensMatrix(rig.rx[lens], rig.ry[lens], rig.rz[lens], lens == 0 ? 180 : 0) * d;
  const double theta = std::acos(u[2] / cv::norm(u)) * 180 / CV_PI;
  const double phi = std::atan2(u[1], u[0]);
  const double fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(rig.lensType));
  const double r = ZidaDuzuvuvaViv::EvaluateLensPolynomial(theta, rig.lensType) * rig.radius[lens] /
                   ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2, rig.lensType);
  return {rig.cx[lens] + r * std::cos(phi), rig.cy[lens] + r * std::sin(phi)};
}

// `count` pairs of directions within `band` degrees of the seam (the great
// circle halfway between the lens axes) and inside both image circles, with
// Gaussian pixel noise.
inline std::vector<std::vector<cv::Point2f>> seamPairs(const Rig& rig, int count, double band, double noise,
                                                       uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, 1);
  std::uniform_real_distribution<double> uniform(-1, 1);
  const cv::Matx33d q0 = lensMatrix(rig.rx[0], rig.ry[0], rig.rz[0], 180);
  const cv::Vec3d axis0 = q0.t() * cv::Vec3d(0, 0, 1);
  std::vector<std::vector<cv::Point2f>> pairs(2);
  while (static_cast<int>(pairs[0].size()) < count) {
    cv::Vec3d d(gauss(random), gauss(random), gauss(random));
    d /= cv::norm(d);
    const double off = 90 - std::acos(d.dot(axis0)) * 180 / CV_PI;
    if (std::fabs(off) > band) continue;
    const double half = ZidaDuzuvuvaViv::GetLensFovDegree(rig.lensType) / 2;
    if (offAxis(rig, 0, d) > half - 0.5 || offAxis(rig, 1, d) > half - 0.5) continue;
    for (int lens = 0; lens < 2; ++lens) {
      const cv::Point2d p = project(rig, lens, d);
      pairs[lens].emplace_back(static_cast<float>(p.x + noise * gauss(random)),
                               static_cast<float>(p.y + noise * gauss(random)));
    }
  }
  return pairs;
}

}  // namespace rigpairs
