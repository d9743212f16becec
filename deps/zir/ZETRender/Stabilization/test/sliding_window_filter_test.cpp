/*
 * Checks the live smoothing filter against synthetic gyro data, reading results from its output
 * queue, its getters and the text it logs. The order is Init, then Feed with a time range in
 * seconds, then a query, after which the queue holds outputs stamped in milliseconds. Log text is
 * captured per stream, and a capture has to be read back before the same stream is captured again.
 */
#include "Stabilization/SlidingWindowFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zetrender {
namespace {

// A gyro stabilizer with orientations from 0 to 11.2 s (a level camera
// turning slowly about z).
std::shared_ptr<kor::Stabilizer::GyroStabilizer> Gyro() {
  std::vector<kor::Stabilizer::GyroSample> samples;
  for (int i = 0; i <= 5600; ++i) {
    kor::Stabilizer::GyroSample s;
    s.rate[2] = 0.2;
    s.acc[2] = -1.0;
    s.time = i * 0.002;
    samples.push_back(s);
  }
  auto gyro = std::make_shared<kor::Stabilizer::GyroStabilizer>(0, kor::Stabilizer::KOR_AKF_FILTER, 1);
  // Sized to all 5601 samples before processing, so that orientations near 0 s and near 11 s can
  // both be asked for.
  gyro->setMaxOrientations(static_cast<int>(samples.size()));
  gyro->process(samples, true, false);
  return gyro;
}

TEST(SlidingWindowFilterTest, OutputsComeInBursts) {
  auto gyro = Gyro();
  // The second start shows that output times follow the fed range: the last stamp is 759 ms in one
  // run and 10759 ms in the other.
  for (double start : {0.0, 10.0}) {
    SCOPED_TRACE(start);
    RealTimeSlidingWindowFilter live;
    testing::internal::CaptureStdout();
    live.Init(0, 2, 0.05, {});
    EXPECT_TRUE(live.IsInited());
    live.Feed(gyro, start, start + 1.0);
    EXPECT_EQ(live.GetLastFedMs(), static_cast<uint64_t>((start + 1.0) * 1000));
    live.GetSmoothedFootageOrient(gyro, start);
    // Four bursts of six outputs: 0-165, 198-363, 396-561, 594-759 ms.
    EXPECT_EQ(live.GetQueue()->Count(), 24u);
    glm::quat q;
    const int64_t base = static_cast<int64_t>(start * 1000);
    // The quaternion itself is not checked; the call is made for the earliest and latest stamps it
    // logs.
    live.GetQueue()->GetQuat(q, base + 759);
    const std::string info = testing::internal::GetCapturedStdout();
    EXPECT_NE(info.find("hit earliest timestamp/ms:" + std::to_string(base)), std::string::npos);
    EXPECT_NE(info.find("hit latest timestamp/ms:" + std::to_string(base + 759)), std::string::npos);
    // Nothing newer is fed: a later query adds no output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    live.GetSmoothedFootageOrient(gyro, start + 0.5);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live.GetQueue()->Count(), 24u);
  }
}

TEST(SlidingWindowFilterTest, WindowSizeAndView) {
  RealTimeSlidingWindowFilter live;
  testing::internal::CaptureStdout();
  live.Init(18, 1, 0.05, {});
  // The inner window is odd, so an even size goes up by one (4 gives 5, 6 gives 7), while the
  // getter still returns the size asked for.
  for (auto [size, inner] : {std::pair<uint32_t, int>{4, 5}, {5, 5}, {6, 7}}) {
    live.SetWindowSize(size);
    EXPECT_EQ(live.GetWindowSize(), size);
    EXPECT_EQ(live.GetInnerFilter()->windowSize, inner);
  }
  live.SetWindowStep(20);
  EXPECT_EQ(live.GetWindowStep(), 20u);
  live.SetGyroFilterRenderFovAdjust(1.0, 0.5, 1.2, 0.5);
  const std::string info = testing::internal::GetCapturedStdout();
  EXPECT_EQ(live.sphereRadius_, 1.0);
  EXPECT_EQ(live.fov_, 1.2);
  // 2 atan(tan(0.6) / 0.5) in degrees.
  EXPECT_NE(info.find(" fov:107.678"), std::string::npos) << info;
  EXPECT_EQ(live.GetFilterKind(), 1);
}

TEST(SlidingWindowFilterTest, InvalidFeedIsIgnored) {
  auto gyro = Gyro();
  RealTimeSlidingWindowFilter live;
  testing::internal::CaptureStdout();
  live.Init(18, 1, 0.05, {});
  live.Feed(gyro, 0, 2.0);
  testing::internal::CaptureStderr();
  live.Feed(gyro, 3.0, 1.0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("gyro data invalid! begin/end time error!"),
            std::string::npos);
  testing::internal::GetCapturedStdout();
  // The rejected range ended at 1.0 s, yet the mark stays at the 2.0 s of the good feed.
  EXPECT_EQ(live.GetLastFedMs(), 2000u);
  RealTimeSlidingWindowFilter none;
  EXPECT_FALSE(none.IsInited());
  EXPECT_TRUE(none.GetSmoothedFootageOrient(gyro, 1.0).isApprox(Eigen::Quaterniond::Identity()));
}

}  // namespace
}  // namespace zetrender
