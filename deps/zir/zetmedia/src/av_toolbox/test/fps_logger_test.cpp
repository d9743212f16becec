/*
 * Checks that the frame counter reports a rate once its interval has passed and returns a negative
 * value until then. Time comes from a lambda over a local variable, so no test has to wait.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "av_toolbox/fps_logger.h"

namespace kor {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Nanoseconds in one millisecond.
constexpr int64_t kMs = 1000000;

TEST(FPSLoggerTest, ReportsOncePerIntervalInWholeMilliseconds) {
  struct Case {
    int64_t elapsedNs;
    bool reports;
  };
  // 999.9 ms truncates to 999: not yet a second.
  for (const Case& c : {Case{1000 * kMs, true}, Case{999 * kMs, false}, Case{1000 * kMs - 1, false}}) {
    int64_t now = 5 * kMs;
    FPSLogger fps("render", 1.0, [&now] { return now; });
    // The clock stands still for these 29 calls; the 30th call, after the jump, decides, giving 30
    // / 1.0 s = 30.
    for (int i = 0; i < 29; i++) {
      EXPECT_LT(fps.Inc(), 0.0);
    }
    now += c.elapsedNs;
    CaptureStdout();
    CaptureStderr();
    const double rate = fps.Inc();
    const std::string log = GetCapturedStdout() + GetCapturedStderr();
    if (c.reports) {
      EXPECT_DOUBLE_EQ(30.0, rate);
      EXPECT_EQ(0, fps.Count());
      EXPECT_NE(std::string::npos, log.find("FPSCounter:render fps:30")) << log;
      // Counting starts again from the report.
      now += 500 * kMs;
      EXPECT_LT(fps.Inc(), 0.0);
      now += 500 * kMs;
      // Two calls within the second since the last report make 2.0.
      EXPECT_DOUBLE_EQ(2.0, fps.Inc());
    } else {
      EXPECT_LT(rate, 0.0) << c.elapsedNs;
      EXPECT_EQ(30, fps.Count());
      EXPECT_EQ(std::string::npos, log.find("FPSCounter")) << log;
    }
  }
}

}  // namespace
}  // namespace kor
