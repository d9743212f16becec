// The analyzers' own work: the view orientation of a subject's direction
// (checked with Eigen), the numbering and filtering of merged tracks, and
// the analyzers' refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <Eigen/Geometry>

#include "av_toolbox/video_sample_group.h"
#include "mot/spherical_tracker.h"
#include "vortra/tracker/abstract_analyzer.h"
#include "vortra/tracker/hero_follow_tracker.h"
#include "vortra/tracker/multi_target_analyzer.h"

namespace {

// The quaternion (x, y, z, w) of the inverse of R_y(yaw) R_x(pitch) of a
// render-frame direction, by Eigen.
Eigen::Quaterniond EigenView(const Eigen::Vector3d& d) {
  const double yaw = std::atan2(-d.x(), -d.z()), pitch = std::asin(d.y() / d.norm());
  const Eigen::Matrix3d r = (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()) *
                             Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitX())).toRotationMatrix();
  return Eigen::Quaterniond(Eigen::Matrix3d(r.transpose()));
}

TEST(ViewOrientation, HeroStraightAheadIsAHalfTurnAboutTheVertical) {
  // The tracker's direction (1, 0, 0): azimuth 0, polar angle pi / 2.
  const auto q = atelier::viewOrientationOfAngles(0.0, M_PI / 2);
  EXPECT_NEAR(0.0f, q[0], 1e-6f);
  EXPECT_NEAR(1.0f, std::fabs(q[1]), 1e-6f);
  EXPECT_NEAR(0.0f, q[2], 1e-6f);
  EXPECT_NEAR(0.0f, q[3], 1e-6f);
  const glm::vec3 d = atelier::anglesToDirection(0.0f, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(0.0f, d.x, 1e-6f);
  EXPECT_NEAR(0.0f, d.y, 1e-6f);
  EXPECT_NEAR(1.0f, d.z, 1e-6f);
}

TEST(ViewOrientation, TurnsTheForwardAxisOntoTheSubject) {
  for (double azimuth : {-3.0, -1.2, 0.4, 2.0, 3.1}) {
    for (double polar : {0.3, 1.0, M_PI / 2, 2.2, 2.9}) {
      SCOPED_TRACE(testing::Message() << azimuth << " " << polar);
      const auto o = atelier::viewOrientationOfAngles(azimuth, polar);
      const Eigen::Quaterniond got(o[3], o[0], o[1], o[2]);
      const Eigen::Vector3d d(-std::sin(azimuth) * std::sin(polar), std::cos(polar), std::cos(azimuth) * std::sin(polar));
      EXPECT_NEAR(1.0, std::fabs(got.dot(EigenView(d))), 1e-6);
      // The view's inverse turns the forward axis (0, 0, -1) onto the direction.
      EXPECT_LT((got.conjugate() * Eigen::Vector3d(0, 0, -1) - d).norm(), 1e-5);
    }
  }
}

// A merged track of `stamps` at one panorama point.
bva::TrackSequencePtr Merged(const std::vector<int64_t>& stamps, const std::string& name, const cv::Rect2d& box) {
  const auto direction = bva::panoramaBoxToDirection(640, 320);
  auto part = std::make_shared<bva::TrackSequence>(0, stamps.front(), bva::Detection{0, name, 0.9f, box}, 640,
                                                   direction, false);
  return std::make_shared<bva::TrackSequence>(1, stamps, std::vector<cv::Rect2d>(stamps.size(), box), direction,
                                              std::vector<bva::TrackSequencePtr>{part});
}

TEST(MultiTargetAnalyzer, KeepsTracksOfTwoSecondsNumberedWithoutGaps) {
  const cv::Rect2d ahead(150, 150, 20, 20);  // centre (160, 160): azimuth pi / 2 on the horizon
  const auto record = atelier::MultiTargetAnalyzer::coreOfMergedTracks(
      {Merged({0, 1000, 2000}, "person", ahead), Merged({100, 1099}, "car", ahead), Merged({100, 2099}, "car", ahead),
       Merged({500, 2500}, "dog", ahead)},
      60000);
  ASSERT_TRUE(record);
  EXPECT_EQ(60000, record->video_duration);
  EXPECT_EQ(640, record->frame_width);
  EXPECT_EQ("v0.0.1", record->version);
  ASSERT_EQ(2u, record->sequences.size());  // 1999 ms dropped
  const auto& first = record->sequences[0];
  EXPECT_EQ(1, first->ti);
  EXPECT_EQ("person", first->tn);
  EXPECT_EQ(3, first->tsc);
  EXPECT_EQ(0, first->st);
  EXPECT_EQ(2000, first->et);
  ASSERT_EQ(3u, first->ss.size());
  EXPECT_EQ(1000, first->ss[1]->t);
  const auto& second = record->sequences[1];
  EXPECT_EQ(2, second->ti);  // the dropped one used no id
  EXPECT_EQ("dog", second->tn);
  // Azimuth pi / 2 on the horizon: the render direction (-1, 0, 0).
  const auto o = first->ss[0]->o;
  const Eigen::Quaterniond q(o[3], o[0], o[1], o[2]);
  const Eigen::Vector3d forward = q.conjugate() * Eigen::Vector3d(0, 0, -1);
  EXPECT_LT((forward - Eigen::Vector3d(-1, 0, 0)).norm(), 1e-3) << forward.transpose();
  // No merged track, or only short ones: an empty list, still a record.
  EXPECT_TRUE(atelier::MultiTargetAnalyzer::coreOfMergedTracks({Merged({0, 10}, "car", ahead)}, 5)->sequences.empty());
}

TEST(Analyzers, RefuseToStartWithoutADetectorModel) {
  ::setenv("KOR_DETECTOR_MODEL", "/nonexistent/model.onnx", 1);
  ::setenv("KOR_DETECTOR_CLASSES", "/nonexistent/classes.names", 1);
  atelier::AnalyzerOptions options;
  options.width = 640;
  options.height = 320;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  atelier::MultiTargetAnalyzer multi;
  EXPECT_FALSE(multi.init(options));
  atelier::HeroFollowTracker hero;
  EXPECT_FALSE(hero.init(options));
  const std::string log = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("create detector with model file: /nonexistent/model.onnx, names path: "
                                        "/nonexistent/classes.names")) << log;
  EXPECT_NE(std::string::npos, log.find("failed to open detector, error code: ")) << log;
  EXPECT_NE(std::string::npos, log.find("Failed to open detector, please check model data of detector.")) << log;
  // Without a tracker nothing is analysed and nothing results.
  testing::internal::CaptureStderr();
  multi.analyzeFrame(nullptr, 0);
  multi.analyzeFrame(std::make_shared<kor::VideoSampleGroup>(), 0);
  hero.analyzeFrame(nullptr, 0);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Analyze empty frame!!!"));
  multi.finish();
  EXPECT_FALSE(multi.result());
  EXPECT_FALSE(hero.result());
  ::unsetenv("KOR_DETECTOR_MODEL");
  ::unsetenv("KOR_DETECTOR_CLASSES");
}

}  // namespace
