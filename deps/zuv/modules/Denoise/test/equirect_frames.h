#pragma once

// Clean equirectangular test pictures: the scene and motion of the
// generator's fixture (KOR_DENOISE_FIXTURE), drawn at any time, and PSNR
// over the picture's interior.

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/camera_rig.h"
#include "generator/truth.h"

namespace denoise_test {

struct EquirectSource {
  korv::Truth truth;
  cv::Mat scene;

  // Loads the fixture's truth and scene; false (with a test failure) when absent.
  bool Load() {
    const char* path = std::getenv("KOR_DENOISE_FIXTURE");
    if (!path) {
      ADD_FAILURE() << "KOR_DENOISE_FIXTURE is not set";
      return false;
    }
    std::string error;
    if (!korv::LoadTruth(std::string(path) + ".truth.json", &truth, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    scene = cv::imread(truth.scene_path);
    if (scene.empty()) ADD_FAILURE() << "no scene at " << truth.scene_path;
    return !scene.empty();
  }
  double FrameSeconds() const { return double(truth.fps_den) / double(truth.fps_num); }
  // The picture at time t (seconds) of a pan about the fixture's axis at `rate` degrees a second.
  cv::Mat At(double t, double rate, cv::Size size = {1920, 960}) const {
    korv::RotationPath path = truth.rotation;
    path.rate_deg_per_s = rate;
    return korv::RenderEquirect(scene, path.Orientation(t), size.width, size.height);
  }
  // Frame `index` as the fixture's camera saw it.
  cv::Mat Frame(int index, cv::Size size = {1920, 960}) const {
    return korv::RenderEquirect(scene, korv::FrameOrientation(truth, index), size.width, size.height);
  }
};

// PSNR (dB) of two 8-bit pictures of one size and type over `region`.
inline double Psnr(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
  const double mse = cv::norm(a(region), b(region), cv::NORM_L2SQR) / double(region.area() * a.channels());
  return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The picture without a margin of `fx` of its width and `fy` of its height on each side.
inline cv::Rect Interior(cv::Size size, double fx = 0.05, double fy = 0.1) {
  const int mx = int(size.width * fx), my = int(size.height * fy);
  return cv::Rect(mx, my, size.width - 2 * mx, size.height - 2 * my);
}

inline cv::Mat Luma(const cv::Mat& bgr) {
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  return yuv.rowRange(0, bgr.rows).clone();
}

}  // namespace denoise_test
