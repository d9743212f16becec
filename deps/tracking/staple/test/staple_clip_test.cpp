// The tracker on a generated clip: a red cap moving along the horizon of a
// grey backdrop, followed from frame 0's truth box and scored against the
// generator's per-frame truth.
#include "staple/staple_tracker.h"

#include <gtest/gtest.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "generator/objects.h"

namespace {

TEST(StapleOnAClip, FollowsTheCapAcrossTheBackdrop) {
  const char* path = std::getenv("STAPLE_CAP_CLIP");
  ASSERT_TRUE(path);
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", &caps, &error)) << error;
  ASSERT_EQ(caps.size(), 1u);
  std::vector<cv::Mat> frames;
  cv::VideoCapture video(path);
  for (cv::Mat frame; video.read(frame);) frames.push_back(frame.clone());
  ASSERT_EQ(frames.size(), 60u);
  ASSERT_EQ(caps[0].frames.size(), frames.size());

  const double radius = caps[0].radius_deg * frames[0].cols / 360.0;
  const auto& t0 = caps[0].frames[0];
  cv::Rect2d box(t0.column - radius, t0.row - radius, 2 * radius, 2 * radius);
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  bva::StapleTracker tracker;
  ASSERT_EQ(tracker.init(frames[0], box), 0);
  int lost = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const int result = tracker.track(frames[i], box);
    // Never taken for occluded: the cap is in plain view all along.
    ASSERT_TRUE(result == bva::kStapleTracking || result == bva::kStapleLost) << "frame " << i << ": " << result;
    lost += result == bva::kStapleLost;
    EXPECT_NEAR(box.x + box.width / 2, caps[0].frames[i].column, 3.0) << "frame " << i;
    EXPECT_NEAR(box.y + box.height / 2, caps[0].frames[i].row, 3.0) << "frame " << i;
  }
  cv::utils::logging::setLogLevel(level);
  // The fixed APCE threshold still calls a frame or so of this flat, two-tone
  // picture lost while the box stays on the cap.
  EXPECT_LE(lost, 2);
}

}  // namespace
