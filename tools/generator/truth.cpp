/*
 * Loads a clip's ground truth from JSON and turns it into pictures and scores for judging a
 * stitcher. LoadTruth fills a Truth, FrameOrientation picks one frame's rotation from it, and the
 * two Expected functions render the scene under that rotation. The PSNR functions then compare
 * such a picture with the stitched one; the smooth variant prepares its inputs and leaves the
 * scoring to PanoramaPsnr.
 */
#include "generator/truth.h"

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/camera_rig.h"

namespace korv {

// Fields read with at() are required and throw when absent, while value() and contains() leave a
// default. Everything goes into a local Truth that is copied out at the end, so a failure leaves
// *out untouched and only sets *error.
bool LoadTruth(const std::string& truth_path, Truth* out, std::string* error) {
  std::ifstream in(truth_path);
  if (!in) {
    *error = "cannot open " + truth_path;
    return false;
  }
  try {
    const nlohmann::json j = nlohmann::json::parse(in);
    Truth t;
    t.kind = j.at("kind").get<std::string>();
    t.seed = j.at("seed").get<uint64_t>();
    t.width = j.at("width").get<int>();
    t.height = j.at("height").get<int>();
    t.camera_model = j.value("camera_model", "");
    t.offset = j.value("offset", "");
    if (j.contains("fps")) {
      t.fps_num = j["fps"].at(0).get<int>();
      t.fps_den = j["fps"].at(1).get<int>();
    }
    t.frames = j.value("frames", 0);
    t.first_frame_timestamp_ms = j.value("first_frame_timestamp_ms", int64_t{0});
    if (j.contains("frame_code")) t.frame_code_cell = j["frame_code"].at("cell").get<int>();
    const auto& r = j.at("rotation");
    if (!ParseRotationKind(r.at("kind").get<std::string>(), &t.rotation.kind)) {
      *error = "unknown rotation kind in " + truth_path;
      return false;
    }
    for (int k = 0; k < 3; ++k) t.rotation.axis[k] = r.at("axis").at(k).get<double>();
    t.rotation.rate_deg_per_s = r.at("rate_deg_per_s").get<double>();
    t.rotation.step_deg = r.at("step_deg").get<double>();
    t.rotation.step_period_s = r.at("step_period_s").get<double>();
    t.rotation.step_ramp_s = r.at("step_ramp_s").get<double>();
    if (j.contains("frame_orientations_xyzw")) {
      for (const auto& q : j["frame_orientations_xyzw"]) {
        t.frame_orientations.emplace_back(q.at(0).get<double>(), q.at(1).get<double>(), q.at(2).get<double>(),
                                          q.at(3).get<double>());
      }
    }
    auto vectors = [&j](const char* key, std::vector<cv::Vec3d>* out) {
      if (!j.contains(key)) return;
      for (const auto& v : j[key]) out->emplace_back(v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>());
    };
    vectors("frame_positions", &t.frame_positions);
    vectors("frame_travel_directions", &t.frame_travel_directions);
    if (j.contains("travel")) t.room = j["travel"].at("room").get<double>();
    // The scene is looked up beside the truth file: for /a/clip.truth.json the folder part is
    // "/a/", and without a slash it is empty, which means the working directory.
    const size_t slash = truth_path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : truth_path.substr(0, slash + 1);
    t.scene_path = dir + j.at("scene").at("file").get<std::string>();
    *out = t;
    return true;
  } catch (const std::exception& e) {
    *error = "bad truth file " + truth_path + ": " + e.what();
    return false;
  }
}

// The standard matrix of a quaternion, which is a pure rotation only when the quaternion has unit
// length; nothing here normalises it. With z = w = sqrt(0.5) it is a 90-degree turn about +Z that
// takes camera x to world y.
cv::Matx33d FrameOrientation(const Truth& truth, int index) {
  if (index < 0 || index >= static_cast<int>(truth.frame_orientations.size())) return cv::Matx33d::eye();
  const cv::Vec4d q = truth.frame_orientations[static_cast<size_t>(index)];
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return cv::Matx33d(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                     2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                     2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
}

cv::Mat ExpectedPanorama(const Truth& truth, const cv::Mat& scene, int index, cv::Size size, bool stabilized) {
  // Identity leaves the scene in world axes, so a stabilised picture is the same for every index.
  const cv::Matx33d q = stabilized ? cv::Matx33d::eye() : FrameOrientation(truth, index);
  return RenderEquirect(scene, q, size.width, size.height);
}

cv::Mat ExpectedAtDirections(const Truth& truth, const cv::Mat& scene, int index, const cv::Mat& directions,
                             bool stabilized) {
  const cv::Matx33d q = stabilized ? cv::Matx33d::eye() : FrameOrientation(truth, index);
  return RenderDirections(scene, q, directions);
}

double PanoramaPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  if (a.size() != b.size() || a.type() != b.type() || a.empty()) return 0;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  // Squaring must happen in floating point: 8-bit products would saturate at 255, hiding any
  // difference above 15.
  diff.convertTo(diff, CV_64F);
  diff = diff.mul(diff);
  const cv::Scalar sum = mask.empty() ? cv::sum(diff) : cv::sum(diff.setTo(0, mask == 0));
  // The mean is per channel value, not per pixel, so three-channel pictures count each pixel three
  // times. A mask with nothing set scores 0, as mismatched pictures do.
  const double count = static_cast<double>(mask.empty() ? a.total() : cv::countNonZero(mask)) * a.channels();
  if (count == 0) return 0;
  const double mse = (sum[0] + sum[1] + sum[2] + sum[3]) / count;
  // A zero error would make the logarithm infinite, hence the fixed 99. A mean squared error of 1
  // gives about 48.1 dB.
  return mse <= 1e-10 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double SmoothPanoramaPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, double sigma) {
  if (a.size() != b.size() || a.empty()) return 0;
  cv::Mat sa, sb, inner;
  // A zero kernel size lets OpenCV derive it from sigma.
  cv::GaussianBlur(a, sa, cv::Size(0, 0), sigma);
  cv::GaussianBlur(b, sb, cv::Size(0, 0), sigma);
  // The empty kernel means a 3 x 3 square, which takes one pixel off the mask per iteration, three
  // in all.
  cv::erode(mask, inner, cv::Mat(), cv::Point(-1, -1), 3);
  return PanoramaPsnr(sa, sb, inner);
}

}  // namespace korv
