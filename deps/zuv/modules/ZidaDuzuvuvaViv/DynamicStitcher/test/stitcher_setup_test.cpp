// Geometry, valid areas, the flow maps and the per-frame entry.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "belt_fixture.h"

namespace {

constexpr int W = 60, H = 1080, N = 60;

void initDefault(kor::DynamicSticher& s, const cv::Mat& mapA = cv::Mat(), const cv::Mat& mapB = cv::Mat(),
                 bool fullWindowsOnly = false, int matchingOff = 0, int width = W, int height = H) {
  s.init(mapA, mapB, matchingOff, 20, "", fullWindowsOnly, true, true, true, width, height, N, 7);
}

// A belt map whose entries lie inside the lens image on columns [from, to).
cv::Mat beltMap(int from, int to) {
  cv::Mat m(H, W, CV_32FC2, cv::Scalar::all(0));
  for (int y = 0; y < H; ++y)
    for (int x = from; x < to; ++x) m.at<cv::Vec2f>(y, x) = cv::Vec2f(0.2f + 0.005f * x, 0.1f + 0.0005f * y);
  return m;
}

std::vector<int> windowColumns(const kor::DynamicSticher& s, int segment) {
  std::vector<int> xs;
  for (const cv::Rect& r : s.windowRects[segment]) xs.push_back(r.x);
  return xs;
}

TEST(DynamicSticherSetup, DefaultGeometry) {
  kor::DynamicSticher s;
  initDefault(s);
  EXPECT_EQ(s.segmentHeight, 35);
  EXPECT_EQ(s.segmentStep, 17);
  EXPECT_EQ(s.windowWidth, 8);
  EXPECT_EQ(s.searchHeight, 52);
  EXPECT_EQ(s.windowCount, 8);
  EXPECT_EQ(s.coarseFlow.size(), cv::Size(6, 108));
  // Empty maps: whole segments valid, so the far-edge window is added.
  EXPECT_EQ(s.validAreaA[3], cv::Rect(0, 51, 60, 35));
  EXPECT_EQ(windowColumns(s, 3), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 52}));
  // Search bands: centred on the segment, clipped at the top of the belt.
  EXPECT_EQ(s.searchRects[3][0], cv::Rect(0, 43, 60, 52));
  EXPECT_EQ(s.searchRects[0][0], cv::Rect(0, 0, 60, 44));
}

TEST(DynamicSticherSetup, ValidAreasFromTheBeltMaps) {
  {
    kor::DynamicSticher s;
    initDefault(s, beltMap(0, W), beltMap(0, W));
    // Valid to within two columns of the edge: the far-edge window too.
    EXPECT_EQ(s.validAreaA[5].x + s.validAreaA[5].width, 59);
    EXPECT_EQ(windowColumns(s, 5).back(), 52);
    EXPECT_EQ(windowColumns(s, 5).size(), 8u);
  }
  {
    kor::DynamicSticher s;
    initDefault(s, beltMap(0, 40), beltMap(20, W));
    EXPECT_EQ(s.validAreaA[5], cv::Rect(0, 85, 39, 35));
    EXPECT_EQ(s.validAreaB[5], cv::Rect(20, 85, 40, 35));
    EXPECT_EQ(windowColumns(s, 5), (std::vector<int>{0, 8, 16, 24, 32}));
    EXPECT_EQ(s.searchRects[5][0].x, 12);  // one window left of the valid part of beltB
    EXPECT_EQ(s.searchRects[5][0].width, 48);
  }
  {
    kor::DynamicSticher s;
    initDefault(s, beltMap(0, 40), beltMap(20, W), true);  // whole windows only
    EXPECT_EQ(windowColumns(s, 5), (std::vector<int>{0, 8, 16, 24}));
  }
  {
    // Lens type 33: segments touching rows 700 .. 900 keep to columns 18 .. 42.
    kor::DynamicSticher s;
    s.setLensType(33);
    initDefault(s, beltMap(0, W), beltMap(0, W));
    for (int i : {40, 46, 52}) {
      EXPECT_EQ(s.validAreaA[i].x + s.validAreaA[i].width, 42) << i;
      EXPECT_EQ(s.validAreaB[i].x, 18) << i;
      EXPECT_EQ(windowColumns(s, i).size(), 6u) << i;
    }
    for (int i : {39, 53}) {
      EXPECT_EQ(s.validAreaA[i].x + s.validAreaA[i].width, 59) << i;
      EXPECT_EQ(s.validAreaB[i].x, 0) << i;
    }
  }
}

struct FlowRig {
  kor::DynamicSticher s;
  cv::Mat flowA = cv::Mat(H, W, CV_32FC2, cv::Scalar::all(0));
  cv::Mat flowB = cv::Mat(H, W, CV_32FC2, cv::Scalar::all(0));
  FlowRig() {
    initDefault(s);
    s.flowA = flowA;
    s.flowB = flowB;
    s.segmentShift.assign(N, cv::Point2f(-5, 1));
  }
  float coarse(int row, int col) const { return s.coarseFlow(row, col)[0]; }
};

TEST(DynamicSticherSetup, FlowMapColumnsAndSign) {
  FlowRig r;
  r.s.buildFlowMaps();
  for (int col = 0; col < 6; ++col) EXPECT_EQ(r.coarse(50, col), col >= 1 && col <= 4 ? -5.f : 0.f) << col;
  // The caller's matrices receive the flows; flowB is exactly -flowA.
  const cv::Mat_<cv::Vec2f> a = r.flowA, b = r.flowB;
  EXPECT_FLOAT_EQ(a(500, 30)[0], -5.f);
  EXPECT_FLOAT_EQ(a(500, 30)[1], 1.f);
  EXPECT_EQ(cv::norm(a + b, cv::NORM_INF), 0.0);
  // The enlarged flow fades towards both long edges.
  EXPECT_EQ(a(500, 0), cv::Vec2f(0, 0));
  EXPECT_EQ(a(500, 59), cv::Vec2f(0, 0));

  FlowRig narrow;
  narrow.s.setBeltRange(1.f / 3, 2.f / 3);
  narrow.s.buildFlowMaps();
  for (int col = 0; col < 6; ++col) EXPECT_EQ(narrow.coarse(50, col), col == 2 || col == 3 ? -5.f : 0.f) << col;
}

TEST(DynamicSticherSetup, FlowMapPairsWrapAndInvalidSegments) {
  FlowRig r;
  r.s.segmentShift.assign(N, cv::Point2f(0, 0));
  r.s.segmentShift[N - 1] = cv::Point2f(-4, 0);
  r.s.segmentShift[0] = cv::Point2f(-2, 0);
  r.s.invalid[10] = r.s.invalid[11] = true;
  r.s.segmentShift[9] = r.s.segmentShift[12] = cv::Point2f(-5, 0);
  r.s.buildFlowMaps();
  // The pair (59, 0) runs from the centre of segment 59 past the last row
  // to the centre of segment 0 at the top.
  EXPECT_FLOAT_EQ(r.coarse(102, 2), -4.f);
  EXPECT_FLOAT_EQ(r.coarse(0, 2), -2.f);
  // Both of 10 and 11 invalid: their interval stays zero; their other
  // neighbours' shifts reach up to it.
  EXPECT_FLOAT_EQ(r.coarse(18, 2), -5.f);
  EXPECT_FLOAT_EQ(r.coarse(19, 2), 0.f);
  EXPECT_FLOAT_EQ(r.coarse(20, 2), -5.f);

  // A video frame fills it unless the pair was invalid the frame before too.
  FlowRig v;
  v.s.segmentShift = r.s.segmentShift;
  v.s.invalid = r.s.invalid;
  v.s.frameCount = 1;
  v.s.prevSegmentShift.assign(N, cv::Point2f(-6, 0));
  v.s.buildSmoothedFlowMaps();
  EXPECT_FLOAT_EQ(v.coarse(19, 2), -3.f);  // half of the previous -6
  v.s.coarseFlow.setTo(cv::Scalar::all(0));
  v.s.buildSmoothedFlowMaps();  // previous frame now has 10 and 11 invalid
  EXPECT_FLOAT_EQ(v.coarse(19, 2), 0.f);
}

TEST(DynamicSticherSetup, FirstSmoothedFrameEqualsThePlainOne) {
  FlowRig plain, smoothed;
  for (int i = 0; i < N; ++i) plain.s.segmentShift[i] = smoothed.s.segmentShift[i] = cv::Point2f(-0.1f * i, 0.05f * i);
  smoothed.s.prevSegmentShift.assign(N, cv::Point2f(9, 9));  // stale: replaced on the first frame
  plain.s.buildFlowMaps();
  smoothed.s.buildSmoothedFlowMaps();
  EXPECT_EQ(cv::norm(plain.flowA, smoothed.flowA, cv::NORM_INF), 0.0);
}

struct ProcessRig {
  kor::DynamicSticher s;
  kortest::BeltPair p = kortest::constantShift(W, H, 5);
  cv::Mat a = p.a.clone(), b = p.b.clone();
  cv::Mat flowA = cv::Mat(H, W, CV_32FC2, cv::Scalar::all(7));
  cv::Mat flowB = cv::Mat(H, W, CV_32FC2, cv::Scalar::all(7));
  explicit ProcessRig(int matchingOff = 0) { initDefault(s, cv::Mat(), cv::Mat(), false, matchingOff); }
  void process(int continuity) {
    testing::internal::CaptureStdout();
    s.process(a, b, flowA, flowB, continuity);
    testing::internal::GetCapturedStdout();
  }
};

TEST(DynamicSticherProcess, RefusesFlowsItCannotWriteInPlace) {
  ProcessRig r;
  cv::Mat wrongType(H, W, CV_64FC2), wrongSize(H, W - 1, CV_32FC2), empty;
  for (cv::Mat* bad : {&wrongType, &wrongSize, &empty}) {
    try {
      r.s.process(r.a, r.b, *bad, r.flowB, 0);
      ADD_FAILURE() << "accepted";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
  }
}

TEST(DynamicSticherProcess, BlursTheCallersBelts) {
  ProcessRig r;
  cv::Mat want;
  cv::GaussianBlur(r.p.a, want, cv::Size(5, 5), 1.0, 0);
  r.process(0);
  EXPECT_EQ(cv::norm(r.a, want, cv::NORM_INF), 0.0);
  EXPECT_NEAR(cv::Mat_<cv::Vec2f>(r.flowA)(500, 30)[0], -5.f, 1e-5);
}

TEST(DynamicSticherProcess, MatchingOffWritesNoFlow) {
  ProcessRig r(1);
  r.process(1);
  EXPECT_EQ(cv::norm(r.flowA, cv::Mat(H, W, CV_32FC2, cv::Scalar::all(7)), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(r.a, r.p.a, cv::NORM_INF), 0.0);
  EXPECT_EQ(r.s.frameCount, 1);
}

TEST(DynamicSticherProcess, IndependentFrameAfterVideoTracksOnceThenClearsFlags) {
  ProcessRig r;
  r.process(1);  // full search
  ASSERT_EQ(r.s.trackHistory[20].size(), 1u);
  EXPECT_EQ(r.s.trackHistory[20][0].back().status, 2);
  r.a = r.p.a.clone();
  r.b = r.p.b.clone();
  r.process(1);  // tracking
  EXPECT_EQ(r.s.trackHistory[20][0].back().status, 1);
  r.s.invalid[20] = true;
  r.s.stable[21] = true;
  r.a = r.p.a.clone();
  r.b = r.p.b.clone();
  r.process(0);  // frameCount stays 2: tracking once more
  EXPECT_EQ(r.s.frameCount, 2);
  EXPECT_EQ(r.s.trackHistory[20][0].size(), 3u);
  EXPECT_FALSE(r.s.invalid[20]);
  EXPECT_FALSE(r.s.stable[21]);
}

TEST(DynamicSticherProcess, CrossingCheck) {
  const int rows = 800;  // shorter than the fixed check rows
  kor::DynamicSticher s;
  s.setLensType(33);
  initDefault(s, cv::Mat(), cv::Mat(), false, 0, W, rows);
  cv::Mat_<cv::Vec2f> fa(rows, W, cv::Vec2f(0, 0)), fb(rows, W, cv::Vec2f(0, 0));
  s.flowA = fa;
  s.flowB = fb;
  fb(799, 20) = cv::Vec2f(30, 0);  // beyond (42 - 20) / 1
  s.checkCrossing();
  EXPECT_EQ(s.getState(), 0);  // never set

  s.setCrossingCheck(-1, 40, 1.f);
  s.checkCrossing();
  EXPECT_EQ(s.getState(), 0);

  s.setCrossingCheck(20, 200, 1.f);  // column B outside the belt: not read
  s.checkCrossing();
  EXPECT_EQ(s.getState(), 1);
  fb(799, 20) = cv::Vec2f(22, 0);  // exactly the limit: no crossing
  s.checkCrossing();
  EXPECT_EQ(s.getState(), 0);

  s.setCrossingCheck(20, 40, 1.f);
  fa(700, 40) = cv::Vec2f(-22.5f, 0);  // below (18 - 40) / 1
  s.checkCrossing();
  EXPECT_EQ(s.getState(), 1);
}

TEST(DynamicSticherProcess, SearchBandsWrapAtTheBottomOfTheBelt) {
  // Heights whose last search band passes the last row.
  const cv::Size sizes[] = {{180, 3240}, {60, 305}, {60, 306}, {60, 307}, {60, 732}, {60, 737}};
  for (const cv::Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size);
    kor::DynamicSticher s;
    s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, size.width, size.height, N, 7);
    const kortest::BeltPair p = kortest::constantShift(size.width, size.height, 4);
    cv::Mat a = p.a.clone(), b = p.b.clone();
    cv::Mat fa(size, CV_32FC2, cv::Scalar::all(0)), fb(size, CV_32FC2, cv::Scalar::all(0));
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(s.process(a, b, fa, fb, 0));
    testing::internal::GetCapturedStdout();
    // The last segment still finds the shift.
    EXPECT_NEAR(cv::Mat_<cv::Vec2f>(fa)(s.segmentStep * (N - 1) + s.segmentHeight / 2, size.width / 2)[0], -4.f, 0.5);
  }
}

}  // namespace
