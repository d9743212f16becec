#pragma once

// The truth of a tracked view for the playback tests: a track that pans
// steadily, and the generator-frame directions that a sphere model's
// camera sees when it looks along the track, for korv::ExpectedAtDirections.

#include <cmath>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vortra/model/tracks_object.h"
#include "vortra/tracker/abstract_analyzer.h"

namespace playback_test {

constexpr double kPi = 3.14159265358979323846;

// A subject at `polar` from the up axis, its azimuth growing by
// `radiansPerSecond` from 0: one sample a frame over `samples` frames at
// `fps`, as the analysis records them (the view's smoothing then leaves
// the steady pan as it is, away from the sequence's ends).
inline atelier::TracksObjectPtr PanTrack(int32_t id, int samples, double fps, double polar, double radiansPerSecond) {
  auto track = std::make_shared<atelier::TracksObject>();
  track->ti = id;
  for (int i = 0; i < samples; ++i) {
    auto state = std::make_shared<atelier::ObjectState>();
    state->t = std::llround(1000.0 * i / fps);
    state->o = atelier::viewOrientationOfAngles(radiansPerSecond * double(state->t) / 1000.0, polar);
    track->ss.push_back(state);
  }
  track->tsc = int32_t(track->ss.size());
  track->st = track->ss.front()->t;
  track->et = track->ss.back()->t;
  return track;
}

// Generator-frame directions (CV_32FC3) that the pixel centres of a square
// view of the unit sphere see, the camera looking along the subject at
// (azimuth, polar) of the render frame (azimuth about +y from +z, polar
// from +y) from `distance` behind the centre, with vertical field of view
// `fov`: the camera turned by yaw, then pitch, x to the right, y up, looking
// along -z. The generator's direction of a render direction d is
// (d.z, d.x, d.y).
inline cv::Mat TrackedViewDirections(int size, double azimuth, double polar, double fov, double distance) {
  const cv::Vec3d c(-std::sin(azimuth) * std::sin(polar), std::cos(polar), std::cos(azimuth) * std::sin(polar));
  const double yaw = std::atan2(-c[0], -c[2]), pitch = std::asin(c[1]);
  const cv::Matx33d ry(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(pitch), -std::sin(pitch), 0, std::sin(pitch), std::cos(pitch));
  const cv::Matx33d turn = ry * rx;
  const cv::Vec3d eye = turn * cv::Vec3d(0, 0, distance);
  const double half = std::tan(fov / 2);
  cv::Mat directions(size, size, CV_32FC3);
  for (int r = 0; r < size; ++r) {
    for (int col = 0; col < size; ++col) {
      cv::Vec3d v = turn * cv::Vec3d(((col + 0.5) / size * 2 - 1) * half, -((r + 0.5) / size * 2 - 1) * half, -1);
      v /= cv::norm(v);
      // The crossing of the unit sphere ahead of an eye inside it.
      const double b = eye.dot(v);
      const cv::Vec3d d = eye + (-b + std::sqrt(b * b - eye.dot(eye) + 1)) * v;
      directions.at<cv::Vec3f>(r, col) = cv::Vec3f(float(d[2]), float(d[0]), float(d[1]));
    }
  }
  return directions;
}

// PSNR of two pictures both low-passed a little: the render and the truth
// sample the scene's one-pixel lines at different places.
inline double SmoothPsnr(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat sa, sb;
  cv::GaussianBlur(a, sa, {0, 0}, 1.5);
  cv::GaussianBlur(b, sb, {0, 0}, 1.5);
  return cv::PSNR(sa, sb);
}

}  // namespace playback_test
