#pragma once

// Reading the ground truth the generator writes beside a file
// (<file>.truth.json), and scoring a panorama against it.
//
//   korv::Truth truth;
//   std::string error;
//   if (korv::LoadTruth(path + ".truth.json", &truth, &error)) {
//     const cv::Mat scene = cv::imread(truth.scene_path);
//     const cv::Mat want = korv::ExpectedPanorama(truth, scene, frame, pano.size(), false);
//     EXPECT_GT(korv::PanoramaPsnr(pano, want), 25.0);
//   }

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "generator/rotation_path.h"

namespace korv {

struct Truth {
  std::string kind;
  std::string camera_model;
  std::string offset;
  uint64_t seed = 0;
  int width = 0, height = 0;
  int fps_num = 0, fps_den = 1;
  int frames = 0;
  int64_t first_frame_timestamp_ms = 0;
  int frame_code_cell = 0;
  RotationPath rotation;
  std::vector<cv::Vec4d> frame_orientations;  // x, y, z, w; camera to world
  // Travel (world axes): the camera's position per frame inside a cube room
  // of side `room` centred on the start (0: no travel), and its unit
  // direction of travel (zero at rest).
  double room = 0;
  std::vector<cv::Vec3d> frame_positions;
  std::vector<cv::Vec3d> frame_travel_directions;
  std::string scene_path;                     // absolute, beside the truth file
};

bool LoadTruth(const std::string& truth_path, Truth* out, std::string* error);

// Camera-to-world rotation of frame `index` (identity outside the clip).
cv::Matx33d FrameOrientation(const Truth& truth, int index);

// The equirectangular picture a perfect stitch of frame `index` gives:
// the scene seen in the camera's frame, or, when `stabilized`, in the
// world frame (the camera's motion taken out).
cv::Mat ExpectedPanorama(const Truth& truth, const cv::Mat& scene, int index, cv::Size size, bool stabilized);

// The same picture at any set of view directions (CV_32FC3, camera frame,
// e.g. a stitcher's own direction image): pixel for pixel the scene along
// each direction. Use it to score a stitcher at its own pixel centres.
cv::Mat ExpectedAtDirections(const Truth& truth, const cv::Mat& scene, int index, const cv::Mat& directions,
                             bool stabilized);

// PSNR in dB of two BGR pictures of one size over the pixels where `mask`
// (optional, CV_8U) is set; 99 for identical pictures.
double PanoramaPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat());

// PanoramaPsnr of the two pictures both low-passed by a Gaussian of
// `sigma` pixels (about a lens pixel), over the mask shrunk by 3 pixels (off
// its blurred edges): a file's frames sample the sharp scene once and a
// stitch resamples them, so one-pixel lines alias apart from a direct
// sampling of the scene even where every position agrees.
double SmoothPanoramaPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, double sigma = 2.0);

}  // namespace korv
