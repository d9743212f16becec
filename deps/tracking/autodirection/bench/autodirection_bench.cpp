// Not a test: the direction of travel on a rendered travel clip, beside
// OpenCV's essential-matrix pose on the same lens-0 tracks.
//
//   build/deps/tracking/autodirection/autodirection_bench [frames]
//
// Renders a 540-pixel camera turning at 10 degrees a second while it
// travels 4 units a second along (1, 1, 0) in the generator's room, runs
// kor::autodirection::System::ProcessFrame on both lens images of every
// frame, and solves each step's lens-0 pairs again with cv::findEssentialMat
// and cv::recoverPose (bearings within 80 degrees of the lens axis as
// pinhole points). Prints the time per frame and the angle to the true
// direction of travel of both.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "autodirection/auto_direction_system.h"
#include "generator/camera_rig.h"
#include "generator/rotation_path.h"
#include "generator/scene.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

double AngleBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  return std::atan2(a.cross(b).norm(), a.dot(b));
}

struct Stats {
  std::vector<double> ms, errors_deg;
  void Print(const char* name) const {
    auto sorted = errors_deg;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double m : ms) total += m;
    std::printf("%-34s %7.2f ms/frame   error median %6.2f  p90 %6.2f  max %6.2f deg  (%zu steps)\n", name,
                ms.empty() ? 0.0 : total / ms.size(), sorted.empty() ? 0.0 : sorted[sorted.size() / 2],
                sorted.empty() ? 0.0 : sorted[sorted.size() * 9 / 10], sorted.empty() ? 0.0 : sorted.back(),
                sorted.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 45;
  const int h = 540;
  const double fps = 30;
  const cv::Vec3d velocity(2.8284271, 2.8284271, 0);
  const Eigen::Vector3d heading = Eigen::Vector3d(1, 1, 0).normalized();
  const korv::LensRig rig = korv::MakeRig(h, 13, 3, 1);
  const korv::FisheyeRenderer renderer(rig);
  const cv::Mat scene = korv::MakeScene(4 * h, 2 * h, 1);
  korv::RotationPath path;
  path.kind = korv::RotationKind::kConstant;
  path.rate_deg_per_s = 10;

  kor::autodirection::System system(rig.OffsetText(), {h, h});
  Stats ours, raw, theirs;
  std::shared_ptr<kor::Frame> previous;
  for (int i = 0; i < frames; ++i) {
    const double t = i / fps;
    const cv::Mat bgr = renderer.Render(scene, path.Orientation(t), {velocity * t, 20});
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const cv::Vec4d q = path.Quaternion(t);
    const Eigen::Quaterniond attitude = Eigen::Quaterniond(q[3], q[0], q[1], q[2]).conjugate();
    auto lens0 = std::make_shared<kor::Frame>(grey(cv::Rect(0, 0, h, h)).clone(), t);
    auto lens1 = std::make_shared<kor::Frame>(grey(cv::Rect(h, 0, h, h)).clone(), t);
    const auto start = std::chrono::steady_clock::now();
    const Eigen::Vector3d d = system.ProcessFrame({lens0, lens1}, attitude);
    ours.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (i >= 10) ours.errors_deg.push_back(AngleBetween(d, heading) / kDeg);
    // The step's own solve, before the smoothing (zero when it had too few pairs).
    const Eigen::Vector3d step = system.estimator()->lastDirection();
    if (i >= 10 && !step.isZero()) raw.errors_deg.push_back(AngleBetween(step, heading) / kDeg);

    if (previous) {
      // The step's lens-0 pairs in each frame's own camera frame.
      std::vector<cv::Point2d> a, b;
      for (int64_t id : kor::AutoDirectionDetect::CommonFeatureIds(*previous, *lens0)) {
        const Eigen::Vector3d pa = previous->attitude * previous->bearings.at(id);
        const Eigen::Vector3d pb = lens0->attitude * lens0->bearings.at(id);
        if (pa.z() < std::cos(80 * kDeg) || pb.z() < std::cos(80 * kDeg)) continue;
        a.emplace_back(pa.x() / pa.z(), pa.y() / pa.z());
        b.emplace_back(pb.x() / pb.z(), pb.y() / pb.z());
      }
      if (a.size() >= 5) {
        const auto cv_start = std::chrono::steady_clock::now();
        cv::Mat mask;
        const cv::Mat e = cv::findEssentialMat(a, b, 1.0, cv::Point2d(0, 0), cv::RANSAC, 0.999, 1e-3, mask);
        cv::Mat r, tr;
        if (e.rows == 3 && e.cols == 3) cv::recoverPose(e, a, b, r, tr, 1.0, cv::Point2d(0, 0), mask);
        theirs.ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cv_start).count());
        if (!r.empty() && i >= 10) {
          // x2 = R x1 + t: the second camera sits at -R^T t in the first's frame.
          Eigen::Matrix3d rm;
          Eigen::Vector3d tv;
          for (int k = 0; k < 3; ++k) {
            tv(k) = tr.at<double>(k);
            for (int j = 0; j < 3; ++j) rm(k, j) = r.at<double>(k, j);
          }
          const Eigen::Vector3d move = previous->attitude.conjugate() * (-rm.transpose() * tv);
          theirs.errors_deg.push_back(AngleBetween(move, heading) / kDeg);
        }
      }
    }
    previous = lens0;
  }
  std::printf("%d frames of two %d x %d lens images, the first 10 steps not scored\n", frames, h, h);
  ours.Print("ProcessFrame (both lenses)");
  raw.Print("  its step solves, unsmoothed");
  theirs.Print("findEssentialMat + recoverPose");
  return 0;
}
