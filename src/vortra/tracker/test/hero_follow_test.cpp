// The hero-follow analyzer on the frame parser: of two caps of a generated
// panorama video, the larger is followed, and its one sequence (id 9999)
// looks at it on every sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <Eigen/Geometry>

#include "generator/objects.h"
#include "kor_test/shell.h"
#include "onnx_nets.h"
#include "vortra/tracker/frame_parser.h"
#include "vortra/tracker/hero_follow_tracker.h"

namespace {

// Runs the real hero tracker through the frame parser on a video with two caps and compares its
// single track with the recorded truth of the larger cap. The detector gets a generated net and
// names file through environment variables, which stay set until parseFrames has returned. The
// result is read after that, and each sample's orientation is turned back into a look direction to
// measure its angle to the cap.
TEST(HeroFollowTracker, FollowsTheLargerCapThroughTheParser) {
  const char* path = std::getenv("VORTRA_HERO");
  ASSERT_NE(nullptr, path);
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", &caps, &error)) << error;
  ASSERT_EQ(2u, caps.size());
  // The truth check below reads caps[0], so the larger cap has to come first.
  ASSERT_GT(caps[0].radius_deg, caps[1].radius_deg);

  // The process id keeps test processes running at the same time from writing the same net files.
  const std::string net = testing::TempDir() + "/vortra_hero_net_" + std::to_string(::getpid());
  bva_test::PanoramaNetOptions options;
  options.tw = options.th = 1.0f;
  ASSERT_TRUE(bva_test::WritePanoramaNet(net + ".onnx", options));
  ASSERT_TRUE(bva_test::WritePanoramaNames(net + ".names"));
  ::setenv("KOR_DETECTOR_MODEL", (net + ".onnx").c_str(), 1);
  ::setenv("KOR_DETECTOR_CLASSES", (net + ".names").c_str(), 1);

  atelier::FrameParserConfig config;
  config.files = {path};
  config.end_time = 2000;
  atelier::FrameParser parser(config);
  auto hero = std::make_shared<atelier::HeroFollowTracker>();
  parser.setHeroFollowAnalyzer(hero);
  bool succeeded = false;
  QObject::connect(&parser, &atelier::FrameParser::processingFinished, [&](bool ok) { succeeded = ok; });
  parser.parseFrames();
  ::unsetenv("KOR_DETECTOR_MODEL");
  ::unsetenv("KOR_DETECTOR_CLASSES");
  ASSERT_TRUE(succeeded);

  const auto record = hero->result();
  ASSERT_TRUE(record);
  EXPECT_EQ(2000, record->video_duration);
  ASSERT_EQ(1u, record->sequences.size());
  const auto& track = record->sequences[0];
  EXPECT_EQ(atelier::kHeroTrackId, track->ti);
  EXPECT_TRUE(track->tn.empty());
  EXPECT_EQ(static_cast<int>(track->ss.size()), track->tsc);
  // Two seconds at 30 frames per second are 60 frames, and stride 2 leaves 30, so up to five may
  // lack a sample.
  EXPECT_GE(track->tsc, 25);  // of 30 analysed frames
  EXPECT_EQ(track->ss.front()->t, track->st);
  EXPECT_EQ(track->ss.back()->t, track->et);
  double worst = 0;
  for (const auto& state : track->ss) {
    const Eigen::Quaterniond q(state->o[3], state->o[0], state->o[1], state->o[2]);
    const Eigen::Vector3d d = q.conjugate() * Eigen::Vector3d(0, 0, -1);
    // Reorders the render axes (x, y, z) to the truth's (z, x, y): the forward axis (0, 0, -1)
    // becomes (-1, 0, 0).
    const cv::Vec3d look(d.z(), d.x(), d.y());
    // Finds the video frame from the time: 67 ms * 30 / 1000 = 2.01, rounded to frame 2.
    const cv::Vec3d truth = caps[0].frames[static_cast<size_t>(std::llround(state->t * 30.0 / 1000.0))].world;
    // Rounding can push the cosine of two equal directions just above 1, where acos gives NaN; the
    // min prevents that.
    worst = std::max(worst, std::acos(std::min(1.0, look.dot(truth) / cv::norm(look) / cv::norm(truth))) * 180 / M_PI);
  }
  EXPECT_LT(worst, 4.0);
  // A second call builds an equal, separate record.
  const auto again = hero->result();
  ASSERT_TRUE(again);
  EXPECT_NE(record, again);
  EXPECT_EQ(track->ss.size(), again->sequences[0]->ss.size());
}

}  // namespace
