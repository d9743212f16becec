// Sweep flow, parallax, block matching, flow refinement and guided filter
// on belts with known shifts, and against OpenCV's references.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/SweepFlow.h"
#include "belt_fixture.h"

namespace {

constexpr int W = 60, H = 1080;

// B(x) = A(x - s): the forward flow of (A, B) is (s, 0).
void shiftedPair(cv::Mat& a, cv::Mat& b, int s, cv::Size size = {W, H}) {
  // The texture is 16 columns wider than the belt on each side, so both crops stay inside it for
  // shifts from -16 to 16. Column x of a is T(x + 16) and column x of b is T(x + 16 - s), which is
  // a(x - s).
  const cv::Mat T = kortest::bandLimitedNoise(cv::Size(size.width + 2 * 16, size.height), 5, 1.2);
  cv::Mat t8;
  T.convertTo(t8, CV_8U);
  // Cloning gives each belt its own continuous buffer instead of two overlapping views of t8.
  a = t8(cv::Rect(16, 0, size.width, size.height)).clone();
  b = t8(cv::Rect(16 - s, 0, size.width, size.height)).clone();
}

// Mean Euclidean distance to one constant flow, leaving out mx columns and my rows at each border.
// The margins must leave at least one pixel, or the result is 0 / 0.
double interiorEpe(const cv::Mat_<cv::Vec2f>& flow, cv::Vec2f truth, int mx, int my) {
  double sum = 0;
  long n = 0;
  for (int y = my; y < flow.rows - my; ++y)
    for (int x = mx; x < flow.cols - mx; ++x, ++n) sum += cv::norm(flow(y, x) - truth);
  return sum / n;
}

// --- Sweep flow -------------------------------------------------------------

TEST(SweepFlow, FindsAKnownShift) {
  cv::Mat a, b;
  shiftedPair(a, b, 2);
  cv::Mat flow;
  kor::SweepFlow().calc(a, b, flow, cv::Mat());
  ASSERT_EQ(flow.type(), CV_32FC2);
  ASSERT_EQ(flow.size(), a.size());
  // The margins leave 40 x 1040 of the 60 x 1080 pixels, so border effects do not count towards
  // the half pixel allowed.
  EXPECT_LE(interiorEpe(flow, cv::Vec2f(2, 0), 10, 20), 0.5);
}

TEST(SweepFlow, IdenticalImagesAndASingleLevel) {
  cv::Mat a, b;
  shiftedPair(a, b, 0, {48, 48});  // half size 24: one pyramid level
  cv::Mat flow;
  kor::SweepFlow().calc(a, a, flow, cv::Mat());
  // The block search finds no motion; the one-sided gradient steps of the
  // sweeps leave only a small residue.
  EXPECT_LE(cv::norm(flow, cv::NORM_L1) / (2 * flow.total()), 0.05);
  // The mean above could hide a single outlier; this bounds the largest component anywhere,
  // borders included.
  EXPECT_LE(cv::norm(flow, cv::NORM_INF), 0.3);
}

// The prior (-3, 1) lies 5 px and 1 px away from the true flow (2, 0), so a result that follows
// the images instead of the prior is easy to tell.
TEST(SweepFlow, ZeroMaskKeepsNinetyPercentOfThePrior) {
  cv::Mat a, b;
  shiftedPair(a, b, 2);
  cv::Mat flow(a.size(), CV_32FC2, cv::Scalar(-3, 1));
  kor::SweepFlow().calc(a, b, flow, cv::Mat::zeros(a.size(), CV_8U));
  // The final blend alone keeps 90 %; the estimate behind it was itself
  // pulled towards the prior on every level.
  const cv::Scalar mean = cv::mean(flow(cv::Rect(10, 20, W - 20, H - 40)));
  // With a perfect estimate the blend gives 0.9 * -3 + 0.1 * 2 = -2.5, which is 0.1 * 5 away from
  // the prior; 0.05 is slack.
  EXPECT_NEAR(mean[0], -3, 0.1 * 5 + 0.05);
  EXPECT_NEAR(mean[1], 1, 0.1 * 1 + 0.05);
  // Exactly -2.5 would mean an estimate unaffected by the prior, so the mean has to lie strictly
  // on the prior's side of it.
  EXPECT_LT(mean[0], -2.5);
}

TEST(SweepFlow, RefusesAnEmptyHalfSize) {
  // One row halves to 0 in integer arithmetic while 40 columns halve to 20, so the row count alone
  // has to cause the exception.
  cv::Mat tiny(1, 40, CV_8U, cv::Scalar(0)), flow;
  EXPECT_THROW(kor::SweepFlow().calc(tiny, tiny, flow, cv::Mat()), cv::Exception);
}

// --- Parallax ---------------------------------------------------------------

TEST(BeltParallax, RowShiftIsTheBackwardFlow) {
  cv::Mat a, b;
  shiftedPair(a, b, 4);  // right(x) = left(x - 4): backward flow (-4, 0)... of (right, left)
  // The fill value 99 is far from any expected flow, so a pixel that was not written shows up in
  // the checks below.
  cv::Mat out(a.size(), CV_32FC2, cv::Scalar::all(99));
  // The call prints a timing line. GoogleTest allows one stdout capture at a time, so each capture
  // is closed before the next one starts.
  testing::internal::CaptureStdout();
  kor::computeParallax(a, b, out);  // (left, right): backward flow
  const std::string line = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test; the measured time after it varies.
  EXPECT_EQ(line.rfind("kor::computeParallax time:", 0), 0u);
  const cv::Mat_<cv::Vec2f> f = out;
  // left(x) = right(x + 4): the backward flow maps right(x) onto left(x - 4).
  EXPECT_NEAR(f(500, 30)[0], -4, 0.25);
  EXPECT_EQ(f(500, 30)[1], 0.f);
  EXPECT_EQ(f(500, 0), f(500, 59));  // one value per row

  // Equal belts: 0, not the mean of the unmatched columns.
  cv::Mat same(a.size(), CV_32FC2);
  testing::internal::CaptureStdout();
  kor::computeParallax(a, a, same);
  testing::internal::GetCapturedStdout();
  EXPECT_LE(cv::norm(same, cv::NORM_INF), 0.1);

  // A one-channel output cannot hold a flow vector and has to be rejected rather than reallocated.
  cv::Mat wrong(a.size(), CV_32FC1);
  EXPECT_THROW(kor::computeParallax(a, b, wrong), cv::Exception);
}

// --- Block matching ---------------------------------------------------------

TEST(BlockMatch, KnownShiftIdenticalAndFlatBelts) {
  cv::Mat a, b;
  shiftedPair(a, b, 3, {60, 200});
  // The value 50 marks pixels that the matcher leaves alone; the margin check below relies on it.
  cv::Mat flow(a.size(), CV_32FC2, cv::Scalar::all(50));
  kor::computeBlockMatchFlow(a, b, flow);
  const cv::Mat_<cv::Vec2f> f = flow;
  // The right bound stops 3 columns earlier than in the identical case below, which is the size of
  // the shift. Displacements are whole pixels, so they are compared exactly.
  for (int y = 4; y < 200 - 6; y += 7)
    for (int x = 6; x < 60 - 13; x += 3) EXPECT_EQ(f(y, x), cv::Vec2f(3, 0)) << x << "," << y;
  EXPECT_EQ(f(0, 0), cv::Vec2f(50, 50));  // margins untouched

  cv::Mat same(a.size(), CV_32FC2, cv::Scalar::all(50));
  kor::computeBlockMatchFlow(a, a, same);
  const cv::Mat_<cv::Vec2f> s = same;
  for (int y = 4; y < 200 - 6; ++y)
    for (int x = 6; x < 60 - 10; ++x) ASSERT_EQ(s(y, x), cv::Vec2f(0, 0)) << x << "," << y;

  // On a flat belt all candidates cost the same, so the result exposes the tie rule: a later
  // candidate has to be strictly better to replace an earlier one.
  const cv::Mat flat(40, 40, CV_8U, cv::Scalar(90));
  cv::Mat ff(flat.size(), CV_32FC2, cv::Scalar::all(50));
  kor::computeBlockMatchFlow(flat, flat, ff);
  EXPECT_EQ(ff.at<cv::Vec2f>(20, 20), cv::Vec2f(-6, -4));  // first candidate in scan order
}

TEST(BlockMatch, SmallBeltsAndWrongOutputs) {
  // cv::Size takes the width first: one belt has too few rows, the other too few columns. Both
  // calls have to return normally with the output still at 50.
  for (const cv::Size size : {cv::Size(40, 8), cv::Size(12, 40)}) {
    const cv::Mat a(size, CV_8U, cv::Scalar(3));
    cv::Mat flow(size, CV_32FC2, cv::Scalar::all(50));
    kor::computeBlockMatchFlow(a, a, flow);
    EXPECT_EQ(cv::norm(flow, cv::Mat(size, CV_32FC2, cv::Scalar::all(50)), cv::NORM_INF), 0.0) << size;
  }
  const cv::Mat a(40, 40, CV_8U, cv::Scalar(3));
  cv::Mat small(39, 40, CV_32FC2);
  EXPECT_THROW(kor::computeBlockMatchFlow(a, a, small), cv::Exception);
}

// --- Refinement ---------------------------------------------------------------

TEST(RefineFlowPair, ConsistentPairIsUntouched) {
  // Components between -0.9 and 0.9 keep the sum of a forward and a backward vector within 1.8 px
  // per axis, which still has to count as consistent.
  cv::Mat fwd(30, 40, CV_32FC2), bwd(30, 40, CV_32FC2);
  cv::randu(fwd, -0.9, 0.9);
  cv::randu(bwd, -0.9, 0.9);
  // Refinement works in place, so the originals are kept for comparison. The exact match below
  // also shows that no blur runs when no pixel is bad.
  const cv::Mat f0 = fwd.clone(), b0 = bwd.clone();
  kor::refineFlowPair(fwd, bwd);
  EXPECT_EQ(cv::norm(fwd, f0, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(bwd, b0, cv::NORM_INF), 0.0);
}

TEST(RefineFlowPair, BadPixelTakesItsBlockMeanThenOneBlur) {
  cv::Mat fwd(30, 40, CV_32FC2), bwd(30, 40, CV_32FC2, cv::Scalar(0, 0));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) fwd.at<cv::Vec2f>(y, x) = cv::Vec2f(0.01f * x, 0.02f * y);
  fwd.at<cv::Vec2f>(11, 21) = cv::Vec2f(9, 0);  // points 9 px away: inconsistent
  cv::Mat want = fwd.clone();
  // Block (20..21, 10..11) without the bad pixel.
  const cv::Vec2f m = (want.at<cv::Vec2f>(10, 20) + want.at<cv::Vec2f>(10, 21) + want.at<cv::Vec2f>(11, 20)) / 3;
  // The three good neighbours are (0.20, 0.20), (0.21, 0.20) and (0.20, 0.22), so the mean is
  // about (0.2033, 0.2067).
  want.at<cv::Vec2f>(11, 21) = m;
  // The blur covers the whole forward field, not just the repaired pixel, so the ramp around it is
  // compared after smoothing too.
  cv::GaussianBlur(want, want, cv::Size(3, 3), 1.0);
  const cv::Mat b0 = bwd.clone();
  kor::refineFlowPair(fwd, bwd);
  EXPECT_LE(cv::norm(fwd, want, cv::NORM_INF), 1e-5);
  EXPECT_EQ(cv::norm(bwd, b0, cv::NORM_INF), 0.0);  // the backward flow was consistent
}

TEST(RefineFlowPair, NoValidPixelLeavesTheFlow) {
  // Vectors of 20 px leave a field only 7 columns wide from any pixel, so no block has a good
  // pixel to average.
  cv::Mat fwd(9, 7, CV_32FC2, cv::Scalar(20, 0)), bwd(9, 7, CV_32FC2, cv::Scalar(20, 0));
  const cv::Mat f0 = fwd.clone();
  kor::refineFlowPair(fwd, bwd);  // every pixel inconsistent: must end
  EXPECT_EQ(cv::norm(fwd, f0, cv::NORM_INF), 0.0);
  cv::Mat other(8, 7, CV_32FC2);
  EXPECT_THROW(kor::refineFlowPair(fwd, other), cv::Exception);
}

// --- Guided filter ------------------------------------------------------------

TEST(GuidedFilter, EqualsOpenCvsGuidedFilter) {
  cv::Mat guide, input3;
  shiftedPair(guide, input3, 0, {80, 60});
  cv::Mat colour(60, 80, CV_8UC3);
  cv::randu(colour, 0, 256);
  cv::GaussianBlur(colour, colour, cv::Size(5, 5), 2);
  // The one-channel pass filters the guide by itself; the three-channel pass checks that each
  // colour channel is filtered under the same grey guide.
  for (const cv::Mat& input : {guide, colour}) {
    const cv::Mat ours = kor::myGuidedFilter_GrayGuided(guide, input, 4, 100.0);
    ASSERT_EQ(ours.depth(), CV_64F);
    ASSERT_EQ(ours.channels(), input.channels());
    // OpenCV's filter takes a float guide at most.
    cv::Mat g32, i32, want;
    guide.convertTo(g32, CV_32F);
    input.convertTo(i32, CV_32F);
    cv::ximgproc::guidedFilter(g32, i32, want, 4, 100.0, CV_64F);
    // Radius 4 is applied twice, once for the window statistics and once for averaging the
    // coefficients, so border handling reaches 8 px inwards. That leaves 80 - 16 by 60 - 16
    // pixels.
    const cv::Rect inside(8, 8, 64, 44);
    EXPECT_LE(cv::norm(ours(inside), want(inside), cv::NORM_INF), 0.01) << input.channels();
  }
}

TEST(GuidedFilter, ChecksInOrder) {
  // Type and size alone decide these cases, so the pixels stay uninitialised.
  const cv::Mat g(10, 10, CV_8U), c3(10, 10, CV_8UC3), c4(10, 10, CV_8UC4), other(9, 10, CV_8U);
  const struct {
    cv::Mat guide, input;
    const char* message;
  } cases[] = {
      {c3, c4, "guidedImg.channels() == 1"},
      {g, c4, "inputImg.channels() == 1 || inputImg.channels() == 2 || inputImg.channels() == 3"},
      {g, other, "guidedImg.rows == inputImg.rows && guidedImg.cols == inputImg.cols"},
  };
  // The first case breaks both channel rules, and the guide's has to be reported. The messages are
  // the asserted expressions themselves, so rewording an assertion in the filter means changing
  // them here too.
  for (const auto& c : cases) {
    try {
      kor::myGuidedFilter_GrayGuided(c.guide, c.input, 2, 1.0);
      ADD_FAILURE() << "accepted";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.message);
    }
  }
}

}  // namespace
