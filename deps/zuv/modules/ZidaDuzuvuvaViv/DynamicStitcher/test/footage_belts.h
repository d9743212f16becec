#pragma once

// Belts of a generated camera frame, made the way the seamless blender
// makes them: rows run once around the seam circle, columns across it
// (column 0 deepest into lens 0), both belts showing the same directions;
// each lens is sampled through kor::getFisheyeMapFromDirections.

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"

namespace kortest {

// The truth and the first frame (grey) of a generated footage file; false
// when either cannot be read.
inline bool loadFootage(const char* path, korv::Truth* truth, cv::Mat* grey) {
  std::string error;
  cv::Mat frame;
  if (!path || !korv::LoadTruth(std::string(path) + ".truth.json", truth, &error)) return false;
  cv::VideoCapture cap(path, cv::CAP_FFMPEG);
  if (!cap.read(frame)) return false;
  cv::cvtColor(frame, *grey, cv::COLOR_BGR2GRAY);
  return true;
}

// The rig an offset text describes.
inline korv::LensRig rigFromOffset(const std::string& offset) {
  kor::OffsetParams params;
  params.setOffset(offset);
  korv::LensRig rig;
  std::vector<int> widths, heights;
  params.getImageSizes(widths, heights);
  rig.width = widths.at(0);
  rig.height = heights.at(0);
  params.getLensType(rig.lens_type, 0);
  for (int i = 0; i < 2; ++i) {
    korv::Lens& l = rig.lenses[i];
    params.getLensCircle(l.cx, l.cy, l.radius, i);
    params.getRotation(l.rot_x, l.rot_y, l.rot_z, i);
  }
  return rig;
}

struct FootageBelts {
  cv::Mat directions;  // CV_32FC3, camera frame
  cv::Mat mapA, mapB;  // CV_32FC2, points normalised to the frame size
};

// Belt geometry of `rig`, W x H, square pixels (H rows make one turn).
inline FootageBelts makeFootageBelts(const korv::LensRig& rig, int W, int H) {
  FootageBelts f;
  const cv::Matx33d r0 = rig.LensRotation(0);
  const cv::Vec3d axis(r0(2, 0), r0(2, 1), r0(2, 2));  // lens 0's optical axis
  cv::Vec3d u = axis.cross(std::fabs(axis[2]) < 0.9 ? cv::Vec3d(0, 0, 1) : cv::Vec3d(1, 0, 0));
  u /= cv::norm(u);
  const cv::Vec3d v = axis.cross(u);
  const double R = H / (2 * CV_PI);
  f.directions.create(H, W, CV_32FC3);
  for (int i = 0; i < H; ++i) {
    const double psi = 2 * CV_PI * i / H;
    const cv::Vec3d s = std::cos(psi) * u + std::sin(psi) * v;
    for (int j = 0; j < W; ++j) {
      const double a = ((W - 1) * 0.5 - j) / R;
      const cv::Vec3d d = std::cos(a) * s + std::sin(a) * axis;
      f.directions.at<cv::Vec3f>(i, j) = cv::Vec3f(float(d[0]), float(d[1]), float(d[2]));
    }
  }
  for (int lens = 0; lens < 2; ++lens) {
    const korv::Lens& l = rig.lenses[lens];
    cv::Mat rot(rig.LensRotation(lens));
    rot.convertTo(rot, CV_32F);
    cv::Mat& map = lens == 0 ? f.mapA : f.mapB;
    map.create(H, W, CV_32FC2);
    kor::getFisheyeMapFromDirections(map, f.directions, l.cx, l.cy, l.radius, rig.lens_type, rig.width, rig.height,
                                     W, H, rot);
  }
  return f;
}

// Grey belt of `frame` through a normalised map.
inline cv::Mat sampleBelt(const cv::Mat& grey, const cv::Mat& map) {
  cv::Mat px = map.clone();
  px.forEach<cv::Vec2f>([&](cv::Vec2f& p, const int*) { p = cv::Vec2f(p[0] * grey.cols, p[1] * grey.rows); });
  cv::Mat belt;
  cv::remap(grey, belt, px, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return belt;
}

// The equirectangular scene seen along camera directions under the
// camera-to-world rotation q (column x <-> phi = 2 pi - x 2 pi / W, row
// y <-> theta = y pi / H).
inline cv::Mat sampleScene(const cv::Mat& sceneGrey, const cv::Mat& directions, const cv::Matx33d& q) {
  cv::Mat px(directions.size(), CV_32FC2);
  for (int y = 0; y < directions.rows; ++y)
    for (int x = 0; x < directions.cols; ++x) {
      const cv::Vec3f dc = directions.at<cv::Vec3f>(y, x);
      const cv::Vec3d w = q * cv::Vec3d(dc[0], dc[1], dc[2]);
      const double phi = std::atan2(w[1], w[0]);
      const double theta = std::acos(std::max(-1.0, std::min(1.0, w[2])));
      double sx = std::fmod((2 * CV_PI - phi) * sceneGrey.cols / (2 * CV_PI), sceneGrey.cols);
      if (sx < 0) sx += sceneGrey.cols;
      px.at<cv::Vec2f>(y, x) = cv::Vec2f(float(sx), float(theta * sceneGrey.rows / CV_PI));
    }
  cv::Mat out;
  cv::remap(sceneGrey, out, px, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
  return out;
}

}  // namespace kortest
