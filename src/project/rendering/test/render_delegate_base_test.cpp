/*
 * Drives RenderDelegateBase with a clock the tests own, so its progress throttle, frame time and
 * do-nothing defaults are checked without real waiting. ClockedDelegate moves the clock and then
 * reports a group built by GroupAt, while its two callbacks append their numbers to a list that
 * shows both whether and in what order they ran. Each test builds its own delegates, so no timing
 * carries over between tests.
 */
#include "project/rendering/render_delegate_base.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "av_toolbox/video_sample_group.h"

namespace atelier {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr int64_t kMs = 10000;  // ticks of 100 ns

std::shared_ptr<kor::VideoSampleGroup> GroupAt(double ms) {
  auto sample = std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>());
  sample->GetMeta()->sampleTimeMs = ms;
  auto second = std::make_shared<kor::MediaSample>(std::shared_ptr<AVFrame>());
  second->GetMeta()->sampleTimeMs = 999.0;  // only the first sample counts
  return std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample, second});
}

// A delegate on a clock the test moves, recording its callbacks' runs.
struct ClockedDelegate {
  int64_t now = 5'000'000'000;
  std::vector<int> runs;
  // Must stay declared after now: members initialise in order, and the interval is counted from
  // construction. The lambda holds this, so a copy would still read the original's clock.
  RenderDelegateBase delegate{[this] { return now; }};

  ClockedDelegate() {
    delegate.AddProgressCallback([this] { runs.push_back(1); });
    delegate.AddProgressCallback([this] { runs.push_back(2); });
  }
  void ReportAfter(int64_t ticks, double frameMs = 0.0) {
    now += ticks;
    delegate.OnFrameGroupUpdated(nullptr, nullptr, GroupAt(frameMs));
  }
};

TEST(RenderDelegateBaseTest, CallbacksRunOnlyAfterMoreThanSixtyMilliseconds) {
  ClockedDelegate clocked;
  clocked.ReportAfter(59 * kMs);  // since construction
  EXPECT_TRUE(clocked.runs.empty());
  clocked.ReportAfter(1 * kMs);  // exactly 60 ms
  EXPECT_TRUE(clocked.runs.empty());
  // 590,000 + 10,000 + 1 ticks make 600,001, the first value past the strict 600,000 limit.
  clocked.ReportAfter(1);  // 60.0001 ms
  EXPECT_EQ((std::vector<int>{1, 2}), clocked.runs);

  // Counted again from that run.
  clocked.runs.clear();
  // Reports inside the interval run no callback but still update the frame time.
  clocked.ReportAfter(59 * kMs, 100.0);
  EXPECT_EQ(100, clocked.delegate.GetCurrentFrameTime());
  clocked.ReportAfter(kMs - 1, 133.0);
  EXPECT_EQ(133, clocked.delegate.GetCurrentFrameTime());
  EXPECT_TRUE(clocked.runs.empty());
  clocked.ReportAfter(1);  // exactly 60 ms
  EXPECT_TRUE(clocked.runs.empty());
  clocked.ReportAfter(1);
  EXPECT_EQ((std::vector<int>{1, 2}), clocked.runs);
  // A gap of many intervals gives one run, with no catching up.
  clocked.ReportAfter(1000 * kMs);
  EXPECT_EQ((std::vector<int>{1, 2, 1, 2}), clocked.runs);
}

TEST(RenderDelegateBaseTest, FrameTimeOfTheFirstSampleTruncated) {
  struct Case {
    double ms;
    int64_t frameTime;
  };
  // Truncation goes towards zero, so -2.7 gives -2 where rounding down would give -3; 3.6e9 does
  // not fit in 32 bits.
  for (const Case& c : {Case{123.9, 123}, Case{0.99, 0}, Case{-0.5, 0}, Case{-2.7, -2}, Case{3.6e9, 3600000000}}) {
    ClockedDelegate clocked;
    clocked.ReportAfter(1, c.ms);
    EXPECT_EQ(c.frameTime, clocked.delegate.GetCurrentFrameTime()) << c.ms;
  }
  ClockedDelegate clocked;
  // A nonzero time first, so the 0 below proves a reset.
  clocked.ReportAfter(1, 500.0);
  clocked.delegate.OnFrameGroupUpdated(nullptr, nullptr, std::make_shared<kor::VideoSampleGroup>());
  EXPECT_EQ(0, clocked.delegate.GetCurrentFrameTime());
  clocked.ReportAfter(1, 500.0);
  clocked.delegate.OnFrameGroupUpdated(nullptr, GroupAt(1.0), nullptr);
  EXPECT_EQ(0, clocked.delegate.GetCurrentFrameTime());
}

TEST(RenderDelegateBaseTest, TheBaseTakesNoScreenshot) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "delegate_base_shot.png";
  // A file left by an earlier run would fail the existence check.
  std::filesystem::remove(path);
  RenderDelegateBase delegate;
  CaptureStderr();
  delegate.TakeScreenShot(path.string());
  const std::string log = GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find(" W ")) << log;
  EXPECT_NE(std::string::npos, log.find("Please override this method in child class")) << log;
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_FALSE(std::filesystem::exists(path));
  delegate.ApplyViewValues();  // does nothing
}

}  // namespace
}  // namespace atelier
