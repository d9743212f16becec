// Belt flow by band template matching: a belt pair cut from the generator's
// scene with a known shift, the spreading of band offsets into the maps, the
// one-call delay, score fusion, the best-path variants and the clamped shift.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/BeltMatch.h"
#include "generator/scene.h"

namespace {

constexpr int kR = 480, kC = 120;  // bands of 12 rows, patches 48 x 4

// First belt and a second one whose content sits (sx, sy) further on.
struct BeltPair {
  cv::Mat first, second;
};
BeltPair cutBelts(int sx, int sy) {
  static const cv::Mat grey = [] {
    cv::Mat g;
    cv::cvtColor(korv::MakeScene(1024, 512, 11), g, cv::COLOR_BGR2GRAY);
    return g;
  }();
  const int x0 = 300, y0 = 16;
  return {grey(cv::Rect(x0, y0, kC, kR)).clone(), grey(cv::Rect(x0 - sx, y0 - sy, kC, kR)).clone()};
}

cv::Vec2f rowValue(const cv::Mat& map, int r) { return map.at<cv::Vec2f>(r, 0); }

// Every column of every row equal to its first column.
bool rowsUniform(const cv::Mat& map) {
  for (int r = 0; r < map.rows; ++r) {
    cv::Mat d;
    cv::absdiff(map.row(r), cv::Scalar(rowValue(map, r)[0], rowValue(map, r)[1]), d);
    if (cv::countNonZero(d.reshape(1)) != 0) return false;
  }
  return true;
}

TEST(BeltMatch, KnownShiftGivesThatOffsetInEveryRowAndMarksBothImages) {
  for (const cv::Point shift : {cv::Point(3, 1), cv::Point(-2, 0), cv::Point(0, -1)}) {
    SCOPED_TRACE(shift);
    BeltPair p = cutBelts(shift.x, shift.y);
    cv::Mat A(kR, kC, CV_32FC2, cv::Scalar(7, 7)), B(kR, kC, CV_32FC2, cv::Scalar(7, 7));
    kor::computeBeltFlowByTemplateMatch(p.first, p.second, A, B, false);
    cv::Mat diff;
    cv::absdiff(B, cv::Scalar(-shift.x, -shift.y), diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(cv::norm(A, -B, cv::NORM_INF), 0.0);
    EXPECT_TRUE(rowsUniform(B));
    // Band 0: centre patch outline at (C/10 + dx, dy + 2) in the first
    // image; the chosen match, shifted by the same amount, cleared to 0 in
    // the second.
    EXPECT_EQ(p.first.at<uint8_t>(2 + 2, 12 + 24), 255);
    EXPECT_EQ(p.first.at<uint8_t>(2 + 2 + 3, 12 + 24 + 47), 255);
    EXPECT_EQ(p.second.at<uint8_t>(4 + shift.y + 12 * 20, 36 + shift.x + 10), 0);
  }
}

TEST(BeltMatch, BadArgumentsRaiseBeforeAnythingIsWritten) {
  const BeltPair good = cutBelts(1, 0);
  const cv::Mat map(kR, kC, CV_32FC2, cv::Scalar(5, 5));
  struct Case {
    std::string name;
    cv::Mat first, second, A, B;
  };
  const std::vector<Case> cases = {
      {"map type", good.first, good.second, cv::Mat(kR, kC, CV_32FC1), map},
      {"map size", good.first, good.second, map, cv::Mat(kR - 1, kC, CV_32FC2, cv::Scalar(5, 5))},
      {"image sizes", good.first, good.second.colRange(0, kC - 1), map, map},
      {"image types", good.first, cv::Mat(kR, kC, CV_32F, cv::Scalar(1)), map, map},
      {"too few rows", good.first.rowRange(0, 200), good.second.rowRange(0, 200), map.rowRange(0, 200),
       map.rowRange(0, 200)},
      {"too few columns", good.first.colRange(0, 9), good.second.colRange(0, 9), map.colRange(0, 9),
       map.colRange(0, 9)},
  };
  for (const Case& c : cases) {
    cv::Mat f = c.first.clone(), s = c.second.clone(), A = c.A.clone(), B = c.B.clone();
    EXPECT_THROW(kor::computeBeltFlowByTemplateMatch(f, s, A, B, false), cv::Exception) << c.name;
    EXPECT_EQ(cv::norm(f, c.first, cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(s, c.second, cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(A, c.A, cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(B, c.B, cv::NORM_INF), 0.0) << c.name;
  }
}

TEST(BeltMatch, DelayReturnsOwnMapsFirstThenThePreviousDelayedCall) {
  auto run = [](cv::Point shift, bool delay) {
    BeltPair p = cutBelts(shift.x, shift.y);
    cv::Mat A(kR, kC, CV_32FC2), B(kR, kC, CV_32FC2);
    kor::computeBeltFlowByTemplateMatch(p.first, p.second, A, B, delay);
    return rowValue(B, 100);
  };
  EXPECT_EQ(run({2, 1}, true), cv::Vec2f(-2, -1));   // the first delayed call: its own
  EXPECT_EQ(run({-3, 0}, true), cv::Vec2f(-2, -1));  // the previous delayed call's
  EXPECT_EQ(run({1, 1}, false), cv::Vec2f(-1, -1));  // undelayed: own, state untouched
  EXPECT_EQ(run({0, 1}, true), cv::Vec2f(3, 0));
}

TEST(BeltMatch, OffsetsSpreadFromBandCentresAndWrapBand39IntoBand0) {
  std::vector<cv::Point2f> offsets;
  for (int b = 0; b < 40; ++b) offsets.emplace_back(static_cast<float>(b), static_cast<float>(-2 * b));
  cv::Mat A(kR, 3, CV_32FC2, cv::Scalar(99, 99)), B(kR, 3, CV_32FC2, cv::Scalar(99, 99));
  kor::spreadBandOffsets(offsets, A, B);
  // Band b's rows start at 12 b; its centre row 12 b + 6 holds its offset.
  EXPECT_EQ(rowValue(B, 6), cv::Vec2f(0, 0));
  EXPECT_EQ(rowValue(B, 12 * 7 + 6), cv::Vec2f(7, -14));
  EXPECT_EQ(rowValue(B, 12 * 7 + 8), cv::Vec2f(7, -14));  // first quarter: t = 2/11
  EXPECT_NEAR(rowValue(B, 12 * 7 + 12)[0], 7 + (2 * 6.0 / 11 - 0.5), 1e-5);  // middle: ramps
  EXPECT_EQ(rowValue(B, 12 * 7 + 16), cv::Vec2f(8, -16));  // last quarter: the next band's
  // Rows 474..479 and 0..5 blend band 39 into band 0.
  EXPECT_EQ(rowValue(B, 474), cv::Vec2f(39, -78));
  EXPECT_NEAR(rowValue(B, 0)[0], 39 * (1 - (2 * 6.0 / 11 - 0.5)), 1e-4);
  EXPECT_EQ(rowValue(B, 5), cv::Vec2f(0, 0));
  EXPECT_EQ(cv::norm(A, -B, cv::NORM_INF), 0.0);
  EXPECT_TRUE(rowsUniform(B));
  cv::Mat untouched = B == 99;
  EXPECT_EQ(cv::countNonZero(untouched.reshape(1)), 0);
}

TEST(BeltMatch, FusionAveragesOnlyNeighboursInside) {
  // Centre map 1, the others 0 but one cell of the right neighbour.
  std::vector<cv::Mat> maps(9, cv::Mat());
  for (auto& m : maps) m = cv::Mat::zeros(3, 5, CV_32F);
  maps[4].setTo(1);
  maps[5].at<float>(1, 3) = 10;  // read by cell (1, 3 - dx)
  const cv::Mat f = kor::fusePatchScores(maps, 1, 1);
  ASSERT_EQ(f.size(), cv::Size(3, 3));
  const float inner = 1 + 4 * 0.9f + 4 * 0.8f;  // all eight inside
  const float edge = 1 + 3 * 0.9f + 2 * 0.8f;   // top or bottom row: no row above / below
  EXPECT_NEAR(f.at<float>(0, 1), 1 / edge, 1e-6);
  EXPECT_NEAR(f.at<float>(2, 0), 1 / edge, 1e-6);
  EXPECT_NEAR(f.at<float>(1, 0), 1 / inner, 1e-6);
  EXPECT_NEAR(f.at<float>(1, 1), (1 + 0.9f * 10) / inner, 1e-6);
  EXPECT_NEAR(f.at<float>(1, 2), 1 / inner, 1e-6);
}

std::vector<cv::Mat> layers(int n, float value) {
  std::vector<cv::Mat> maps;
  for (int k = 0; k < n; ++k) maps.push_back(cv::Mat(6, 14, CV_32F, cv::Scalar(value)));
  return maps;
}

TEST(BeltMatch, PathRules) {
  std::vector<cv::Point> path;
  // Constant maps: the start point repeats.
  kor::traceScorePath(layers(4, 0.3f), path);
  EXPECT_EQ(path, std::vector<cv::Point>(5, cv::Point(0, 0)));

  // A confident layer 1 pins layer 0's step to its peak; confident layer 0
  // starts the path at its own peak; from layer 1 the path takes the best
  // of layer 2 within 5 columns and 2 rows.
  std::vector<cv::Mat> m = layers(3, 0.1f);
  m[0].at<float>(1, 2) = 0.95f;
  m[1].at<float>(3, 7) = 0.9f;
  m[2].at<float>(4, 9) = 0.5f;
  m[2].at<float>(0, 0) = 0.6f;  // higher, but out of reach from (7, 3)
  kor::traceScorePath(m, path);
  EXPECT_EQ(path, (std::vector<cv::Point>{{2, 1}, {7, 3}, {9, 4}, {9, 4}}));

  // Ties: the own cell first, then the first candidate in row-major order.
  std::vector<cv::Mat> t = layers(2, 0.0f);
  t[0].at<float>(2, 3) = 0.6f;
  t[1].at<float>(3, 2) = 0.5f;
  t[1].at<float>(1, 4) = 0.5f;
  kor::traceScorePath(t, path);
  EXPECT_EQ(path, (std::vector<cv::Point>{{3, 2}, {4, 1}, {4, 1}}));
  t[1].at<float>(2, 3) = 0.5f;
  kor::traceScorePath(t, path);
  EXPECT_EQ(path, (std::vector<cv::Point>{{3, 2}, {3, 2}, {3, 2}}));
}

TEST(BeltMatch, PathVariants) {
  std::vector<cv::Point> path;
  // Peak 0.75 in layer 0: confident for the plain path (start there), not
  // for the wide one, which starts at the accumulator's best.
  std::vector<cv::Mat> m = layers(2, 0.0f);
  m[0].at<float>(1, 2) = 0.75f;
  m[0].at<float>(5, 12) = 0.3f;
  m[1].at<float>(5, 12) = 0.79f;
  kor::traceScorePath(m, path);
  EXPECT_EQ(path.front(), cv::Point(2, 1));
  kor::traceScorePathWide(m, path);
  EXPECT_EQ(path, (std::vector<cv::Point>{{12, 5}, {12, 5}, {12, 5}}));  // 0.3 + 0.79 beats 0.75

  // Weighted: a confident layer's peak becomes 1000 in the caller's map;
  // far steps are discounted, near ones win.
  std::vector<cv::Mat> w = layers(2, 0.0f);
  w[0].at<float>(2, 5) = 0.9f;
  w[1].at<float>(2, 4) = 0.5f;
  w[1].at<float>(4, 13) = 0.55f;
  kor::traceScorePathWeighted(w, path);
  EXPECT_EQ(w[0].at<float>(2, 5), 1000.0f);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0], cv::Point(5, 2));
  // From (5, 2): 0.5 at (4, 2) weighs 0.99, 0.55 at (13, 4) weighs 1 - 0.08 - 0.12.
  EXPECT_EQ(path[1], cv::Point(4, 2));
}

TEST(BeltMatch, ShiftMapClampedReadsEdgeValuesBeyondTheSize) {
  cv::Mat in(3, 4, CV_8U);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) in.at<uint8_t>(y, x) = static_cast<uint8_t>(10 * y + x);
  const cv::Mat far = kor::shiftMapClamped(in, 5, -7);
  ASSERT_EQ(far.type(), CV_32F);
  EXPECT_EQ(cv::countNonZero(far != 3.0f), 0);
  const cv::Mat one = kor::shiftMapClamped(in, 1, 1);
  EXPECT_EQ(one.at<float>(0, 0), 11.0f);
  EXPECT_EQ(one.at<float>(2, 3), 23.0f);
  EXPECT_EQ(one.at<float>(1, 3), 23.0f);
  EXPECT_EQ(in.at<uint8_t>(0, 0), 0);
}

}  // namespace
