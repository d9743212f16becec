// The tracker on generated clips: a red cap moving along the horizon of a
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

// Follows the cap through the clip named by `variable`; returns the number of
// frames reported lost.
int followCap(const char* variable) {
  const char* path = std::getenv(variable);
  EXPECT_TRUE(path) << variable;
  if (!path) return -1;
  std::vector<korv::CapTruth> caps;
  std::string error;
  EXPECT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", &caps, &error)) << error;
  if (caps.size() != 1) return -1;
  std::vector<cv::Mat> frames;
  cv::VideoCapture video(path);
  for (cv::Mat frame; video.read(frame);) frames.push_back(frame.clone());
  EXPECT_EQ(frames.size(), 60u);
  if (caps[0].frames.size() != frames.size() || frames.empty()) return -1;

  const double radius = caps[0].radius_deg * frames[0].cols / 360.0;
  const auto& t0 = caps[0].frames[0];
  cv::Rect2d box(t0.column - radius, t0.row - radius, 2 * radius, 2 * radius);
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  bva::StapleTracker tracker;
  EXPECT_EQ(tracker.init(frames[0], box), 0);
  int lost = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const int result = tracker.track(frames[i], box);
    // Never taken for occluded: the cap is in plain view all along.
    EXPECT_TRUE(result == bva::kStapleTracking || result == bva::kStapleLost) << "frame " << i << ": " << result;
    if (result != bva::kStapleTracking && result != bva::kStapleLost) break;
    lost += result == bva::kStapleLost;
    EXPECT_NEAR(box.x + box.width / 2, caps[0].frames[i].column, 3.0) << "frame " << i;
    EXPECT_NEAR(box.y + box.height / 2, caps[0].frames[i].row, 3.0) << "frame " << i;
  }
  cv::utils::logging::setLogLevel(level);
  return lost;
}

TEST(StapleOnAClip, FollowsTheCapAcrossTheBackdrop) {
  // At the generator's own bit rate the codec leaves a ripple of one to four
  // levels round the cap's rim and the grid lines; the search patch's
  // equalisation stretches it into strong texture (luma 127, 128 and 129
  // become about 99, 223 and 254), and a frame or so falls under the fixed
  // APCE threshold while the box stays on the cap.
  EXPECT_LE(followCap("STAPLE_CAP_CLIP"), 2);
  // Without that ripple every frame is tracking.
  EXPECT_EQ(followCap("STAPLE_CAP_CLIP_CLEAN"), 0);
}

}  // namespace
