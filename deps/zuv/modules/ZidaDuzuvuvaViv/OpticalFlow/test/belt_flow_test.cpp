// The belt flow entry points: methods, history slots, change mask, workers,
// and the flows on belts of generated footage with a stale lens offset.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"
#include "belt_fixture.h"
#include "footage_belts.h"
#include "generator/truth.h"

namespace {

constexpr int W = 60, H = 1080;

struct Belts {
  cv::Mat left, right;
};

// Cuts both belts from one noise texture that is 32 columns wider. The left one starts at column
// 16 and the right one at 16 - s, so left(x) equals right(x + s): the true forward flow is +s and
// the backward flow -s. s must lie in -16 .. 16 for the cut to stay inside. The clones let a test
// change one belt without touching the other.
Belts shifted(int s, cv::Size size = {W, H}) {
  const cv::Mat T = kortest::bandLimitedNoise(cv::Size(size.width + 32, size.height), 9, 1.4);
  cv::Mat t8;
  T.convertTo(t8, CV_8U);
  return {t8(cv::Rect(16, 0, size.width, size.height)).clone(), t8(cv::Rect(16 - s, 0, size.width, size.height)).clone()};
}

cv::Mat filled(cv::Size size, float v) { return cv::Mat(size, CV_32FC2, cv::Scalar::all(v)); }

// Fills the flows with 7 beforehand, so a write of zeros would show up as well as a real result.
TEST(BeltFlow, UnknownMethodTouchesNothing) {
  Belts b = shifted(2);
  const cv::Mat l0 = b.left.clone();
  cv::Mat fwd = filled(b.left.size(), 7), bwd = filled(b.left.size(), 7);
  kor::BeltFlowHistory history;
  kor::computeBeltFlow(history, b.left, b.right, fwd, bwd, 0, 5);
  EXPECT_EQ(cv::norm(fwd, filled(b.left.size(), 7), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(bwd, filled(b.left.size(), 7), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(b.left, l0, cv::NORM_INF), 0.0);
}

// Pins a side effect: a grey left belt comes back as its 5 x 5 Gaussian blur with sigma 0.5, while
// a three-channel belt keeps its pixels. Standard output is captured only to keep it out of the
// test log.
TEST(BeltFlow, BlockMatchingAndParallaxBlurGreyBeltsInPlace) {
  for (int method : {2, 3}) {
    SCOPED_TRACE(method);
    Belts b = shifted(3, {60, 120});
    cv::Mat want;
    cv::GaussianBlur(b.left, want, cv::Size(5, 5), 0.5);
    cv::Mat fwd = filled(b.left.size(), 0), bwd = filled(b.left.size(), 0);
    kor::BeltFlowHistory history;
    testing::internal::CaptureStdout();
    kor::computeBeltFlow(history, b.left, b.right, fwd, bwd, 0, method);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cv::norm(b.left, want, cv::NORM_INF), 0.0);

    cv::Mat colourL, colourR;
    cv::cvtColor(shifted(3, {60, 120}).left, colourL, cv::COLOR_GRAY2BGR);
    cv::cvtColor(shifted(3, {60, 120}).right, colourR, cv::COLOR_GRAY2BGR);
    const cv::Mat c0 = colourL.clone();
    testing::internal::CaptureStdout();
    kor::computeBeltFlow(history, colourL, colourR, fwd, bwd, 0, method);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cv::norm(colourL, c0, cv::NORM_INF), 0.0);
  }
}

TEST(BeltFlow, ChangeMaskDensityWindows) {
  kor::BeltFlowHistory history;
  const cv::Size size(60, 100);
  const cv::Mat prev(size, CV_8U, cv::Scalar(100));
  auto maskOf = [&](const cv::Mat& cur) {
    cv::Mat mask;
    kor::computeChangeMask(history, cur, prev, prev, prev, mask);
    return mask;
  };
  {
    // A lone changed pixel stays 1 and changes nothing else.
    cv::Mat cur = prev.clone();
    cur.at<uchar>(50, 30) = 110;
    const cv::Mat m = maskOf(cur);
    EXPECT_EQ(m.at<uchar>(50, 30), 1);
    EXPECT_EQ(cv::countNonZero(m), 1);
  }
  {
    // Interior window of pixel (30, 50): rows 41 .. 60, columns 25 .. 36.
    cv::Mat cur = prev.clone();
    // Four odd rows of 12 columns make 48 changed pixels out of 20 * 12 = 240, exactly a fifth.
    // Row 50 is even and stays unchanged, so the 255 at the centre comes from the window and not
    // from the pixel itself.
    int n = 0;
    for (int y = 41; y <= 60 && n < 48; y += 2)
      for (int x = 25; x <= 36 && n < 48; ++x, ++n) cur.at<uchar>(y, x) = 90;
    EXPECT_EQ(maskOf(cur).at<uchar>(50, 30), 255);
    cv::Mat fewer = prev.clone();
    n = 0;
    for (int y = 41; y <= 60 && n < 47; y += 2)
      for (int x = 25; x <= 36 && n < 47; ++x, ++n) fewer.at<uchar>(y, x) = 90;
    EXPECT_NE(maskOf(fewer).at<uchar>(50, 30), 255);  // 47 of 240
  }
  {
    // The corner's window: rows 1 .. 10, columns 1 .. 6, area 60: 12 needed.
    cv::Mat cur = prev.clone();
    // Rows 1 .. 10 of column 1 and rows 1 and 2 of column 2 make 12 of 60, again a fifth.
    // Resetting (2, 2) below removes the last of them and leaves 11.
    for (int k = 0; k < 12; ++k) cur.at<uchar>(1 + k % 10, 1 + k / 10) = 80;
    EXPECT_EQ(maskOf(cur).at<uchar>(0, 0), 255);
    cur.at<uchar>(2, 2) = 100;  // 11
    EXPECT_EQ(maskOf(cur).at<uchar>(0, 0), 0);
  }
}

TEST(BeltFlow, HistorySlots) {
  Belts b = shifted(2, {60, 200});
  kor::BeltFlowHistory history;
  history.reset(1);
  cv::Mat fwd = filled(b.left.size(), 0), bwd = filled(b.left.size(), 0);
  // Written as try and catch instead of EXPECT_THROW because the error code is checked too. After
  // reset(1) only index 0 is valid.
  try {
    kor::computeBeltFlowWithHistory(history, b.left, b.right, fwd, bwd, 1, 1);
    ADD_FAILURE() << "slot 1 accepted";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsOutOfRange);
  }
  // The first call on an empty slot is the plain computation and fills it.
  kor::computeBeltFlowWithHistory(history, b.left, b.right, fwd, bwd, 0, 1);
  // The plain call gets its own copies, so that b stays as it is for the comparison with the
  // stored reference.
  cv::Mat l = b.left.clone(), r = b.right.clone();
  cv::Mat pf = filled(b.left.size(), 0), pb = filled(b.left.size(), 0);
  kor::computeBeltFlow(history, l, r, pf, pb, 0, 1);
  EXPECT_EQ(cv::norm(fwd, pf, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(bwd, pb, cv::NORM_INF), 0.0);
  ASSERT_FALSE(history.previousLeft[0].empty());
  EXPECT_EQ(cv::norm(history.previousLeft[0], b.left, cv::NORM_INF), 0.0);
  // The next call follows the history and moves the reference towards the
  // (blurred) current belt.
  kor::computeBeltFlowWithHistory(history, b.left, b.right, fwd, bwd, 0, 1);
  // The mean leaves out 10 columns and 20 rows at each edge and should match the shift of 2 built
  // into the belts.
  EXPECT_NEAR(cv::mean(fwd(cv::Rect(10, 20, 40, 160)))[0], 2, 0.3);
  cv::Mat blurred, want;
  cv::GaussianBlur(b.left, blurred, cv::Size(5, 5), double(0.8f));
  // The new reference is 0.7 of the old one plus 0.3 of the blurred belt. The tolerance of one
  // grey level allows for rounding in a different order of steps.
  cv::addWeighted(b.left, 0.7, blurred, 0.3, 0, want);
  EXPECT_LE(cv::norm(history.previousLeft[0], want, cv::NORM_INF), 1.0);
}

TEST(BeltFlow, WorkerErrorsReachTheCallerAfterBothJoin) {
  // Belts too small for the dense inverse search: both workers throw.
  Belts tiny = shifted(0, {6, 6});
  // Empty flows offer no initial guess, and 6 pixels cannot hold one patch of the size 8 that
  // DISOpticalFlow::create sets.
  cv::Mat fwd, bwd;
  kor::BeltFlowHistory history;
  EXPECT_THROW(kor::computeBeltFlow(history, tiny.left, tiny.right, fwd, bwd, 0, 1), cv::Exception);

  // Only worker A fails (masked search without a previous forward flow);
  // worker B still completes its flow.
  Belts b = shifted(2, {60, 200});
  // Empties the slot again, so the next call fills it and the one after that takes the masked
  // path.
  history.reset(1);
  cv::Mat f = filled(b.left.size(), 0), k = filled(b.left.size(), 0);
  kor::computeBeltFlowWithHistory(history, b.left, b.right, f, k, 0, 1);
  cv::Mat broken;
  cv::Mat back = filled(b.left.size(), 0);
  EXPECT_THROW(kor::computeBeltFlowWithHistory(history, b.left, b.right, broken, back, 0, 1), cv::Exception);
  // back is read after the exception has arrived, so these checks pass only if worker B had
  // finished writing by then.
  EXPECT_TRUE(cv::checkRange(back));
  EXPECT_LT(cv::mean(back(cv::Rect(10, 20, 40, 160)))[0], -0.5);  // towards the true -2
}

// --- Generated footage ----------------------------------------------------------

struct Footage {
  korv::Truth truth;
  cv::Mat grey;
};

const Footage& footage() {
  // Loaded once on first use and shared from then on. A test must check grey for being empty
  // before it uses the rest.
  static const Footage f = [] {
    Footage out;
    kortest::loadFootage(std::getenv("KOR_FIXTURE_FOOTAGE"), &out.truth, &out.grey);
    return out;
  }();
  return f;
}

TEST(BeltFlowFootage, MethodsLowerTheSeamErrorOfAStaleOffset) {
  if (footage().grey.empty()) GTEST_SKIP() << "no generated footage (KOR_FIXTURE_FOOTAGE)";
  korv::LensRig rig = kortest::rigFromOffset(footage().truth.offset);
  // Turns and shifts one lens away from the true offset, so the two belts no longer agree and a
  // flow has an error to remove.
  rig.lenses[1].rot_z += 0.7f;
  rig.lenses[1].cx += 3.f;
  const kortest::FootageBelts belts = kortest::makeFootageBelts(rig, W, H);
  const cv::Mat left = kortest::sampleBelt(footage().grey, belts.mapA);
  const cv::Mat right = kortest::sampleBelt(footage().grey, belts.mapB);
  const cv::Mat_<cv::Vec2f> zero(H, W, cv::Vec2f(0, 0));
  const double e0 = kortest::seamError(left, right, zero, 20, 40);
  for (int method : {0, 1, 3}) {
    // The methods can blur their belts in place, so each works on fresh copies and the error is
    // measured on the untouched originals. A new history per method keeps the runs independent.
    cv::Mat l = left.clone(), r = right.clone();
    cv::Mat fwd = filled(left.size(), 0), bwd = filled(left.size(), 0);
    kor::BeltFlowHistory history;
    kor::computeBeltFlow(history, l, r, fwd, bwd, 0, method);
    const double e = kortest::seamError(left, right, fwd, 20, 40);
    std::printf("method %d: seam error %.2f (no flow %.2f)\n", method, e, e0);
    // Each method has to remove more than a fifth of the error without flow: if that is 10, the
    // result must be below 8.
    EXPECT_LT(e, 0.8 * e0) << method;
  }
}

}  // namespace
