// The matching steps on hand-made tables: window clusters, runs, seam
// chains and the track bookkeeping.

#include <deque>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "belt_fixture.h"

namespace {

using Candidate = kor::DynamicSticher::Candidate;
using HistoryEntry = kor::DynamicSticher::HistoryEntry;

constexpr int W = 60, H = 1080, N = 60;

struct Steps : testing::Test {
  kor::DynamicSticher s;
  void SetUp() override { s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, W, H, N, 7); }

  static Candidate cand(float dx, float dy, float quality = 0.8f, int width = 8, float score = 0.9f) {
    Candidate c;
    c.width = width;
    c.height = 35;
    c.dx = dx;
    c.dy = dy;
    c.score = score;
    c.quality = quality;
    return c;
  }
  void track(int segment, float dx, std::vector<int> statuses = {2}) {
    s.tracks[segment] = {{0.9f, dx, 0.f, 0, segment * 17, 8, 35}};
    std::deque<HistoryEntry> h;
    for (int st : statuses) h.push_back({st, 0.9f});
    s.trackHistory[segment] = {h};
  }
};

// --- Texture ---------------------------------------------------------------

// The texture mask and the windows' counts are OpenCV's Sobel, absolute
// value, thresholds and non-zero counts to the bit, on a belt of noise,
// flat stretches, hard edges both ways (saturating responses) and the belt's
// edges (replicated borders).
TEST_F(Steps, TextureMaskAndCountsAreOpenCvsToTheBit) {
  cv::Mat original = kortest::bandLimitedNoise({W, H}, 5, 0.8);
  original.convertTo(original, CV_8U);
  original.rowRange(200, 400).setTo(90);
  original(cv::Rect(20, 250, 15, 100)).setTo(250);
  original(cv::Rect(0, 500, 60, 3)).setTo(0);
  original.col(W - 1).setTo(255);
  s.beltA = original.clone();
  cv::GaussianBlur(s.beltA, s.beltA, cv::Size(5, 5), 1.0, 0);
  // Steps on the first and last columns that blurring left alone: only the
  // replicated border gives them a response.
  for (const int x : {0, W - 2}) {
    cv::Mat step = s.beltA(cv::Rect(x, 600, 2, 100));
    step.col(0).setTo(100);
    step.col(1).setTo(120);
    step.copyTo(original(cv::Rect(x, 600, 2, 100)));
  }
  s.buildTextureMask(original);

  cv::Mat sx, sy, d;
  cv::Sobel(s.beltA, sx, -1, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(s.beltA, sy, -1, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::convertScaleAbs(sx, sx);
  cv::convertScaleAbs(sy, sy);
  cv::threshold(sx, sx, 10, 255, cv::THRESH_BINARY);
  cv::threshold(sy, sy, 10, 255, cv::THRESH_BINARY);
  cv::absdiff(original, s.beltA, d);
  cv::threshold(d, d, 8, 255, cv::THRESH_BINARY);
  const cv::Mat want = d | sx | sy;
  ASSERT_EQ(s.textureMask.type(), CV_8UC1);
  EXPECT_EQ(cv::norm(s.textureMask, want, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::countNonZero(want), 1000);
  EXPECT_GT(int(want.total()) - cv::countNonZero(want), 1000);

  s.countTexture();
  for (int i = 0; i < N; ++i) {
    ASSERT_EQ(s.textureCounts[i].size(), s.windowRects[i].size());
    for (size_t j = 0; j < s.windowRects[i].size(); ++j)
      ASSERT_EQ(s.textureCounts[i][j], float(cv::countNonZero(want(s.windowRects[i][j])))) << i << " " << j;
  }
}

// The belts' blur is cv::GaussianBlur's (5 x 5, sigma 1) to the bit: noise,
// hard 0 / 255 stripes both ways (the largest sums), a flat image, and
// sizes whose last columns and rows take the one-by-one form and the
// reflected borders.
TEST_F(Steps, BeltBlurIsOpenCvsToTheBit) {
  // the form of its own, not OpenCV's blur again
  const std::vector<uint16_t> kernel = kor::DynamicSticher::beltBlurKernel();
  ASSERT_EQ(5u, kernel.size());
  EXPECT_EQ(256, kernel[0] + kernel[1] + kernel[2] + kernel[3] + kernel[4]);
  const cv::Size sizes[] = {{60, 1080}, {180, 3240}, {61, 7}, {8, 5}, {9, 1}, {23, 2}, {4, 6}};
  cv::RNG rng(7);
  for (const cv::Size size : sizes) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      SCOPED_TRACE(testing::Message() << size << " pattern " << pattern);
      cv::Mat belt(size, CV_8UC1);
      if (pattern == 0) rng.fill(belt, cv::RNG::UNIFORM, 0, 256);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          if (pattern == 1) belt.at<uint8_t>(y, x) = (x / 2) % 2 ? 255 : 0;
          if (pattern == 2) belt.at<uint8_t>(y, x) = (y + x / 3) % 2 ? 255 : 0;
        }
      if (pattern == 3) belt.setTo(255);
      cv::Mat want;
      cv::GaussianBlur(belt, want, cv::Size(5, 5), 1.0, 0);
      kor::DynamicSticher::blurBelt(belt);
      EXPECT_EQ(cv::norm(belt, want, cv::NORM_INF), 0.0);
    }
  }
}

// --- Window clusters ------------------------------------------------------

struct ClusterTest : Steps {
  static constexpr int kSegment = 10;  // rows 170 .. 204, search band from row 162
  std::vector<cv::Mat> results;
  void SetUp() override {
    Steps::SetUp();
    s.textureCounts.assign(N, std::vector<float>(8, 100.f));
    for (int j = 0; j < s.windowCount; ++j) results.push_back(cv::Mat::zeros(18, 53, CV_32F));
  }
  // Window j's score at the position the shift (dx, 0) predicts.
  void agree(int j, float dx, float score = 0.9f) { results[j].at<float>(8, int(8 * j + dx)) = score; }
};

TEST_F(ClusterTest, GrowthStopsAtTheFirstFailingNeighbour) {
  s.windowMatches[kSegment][2] = {0.95f, -5.f, 0.f, 20.f, 187.f};
  agree(2, -5);
  agree(3, -5);
  agree(5, -5);  // beyond window 4, which fails
  agree(1, -5);
  s.collectCandidates(kSegment, results);
  ASSERT_EQ(s.candidates[kSegment].size(), 1u);
  const Candidate& c = s.candidates[kSegment][0];
  EXPECT_EQ(c.x, 8);  // windows 1 .. 3
  EXPECT_EQ(c.width, 24);
  EXPECT_FLOAT_EQ(c.dx, -5.f);
  EXPECT_FLOAT_EQ(c.score, (0.95f + 0.9f + 0.9f) / 3);
  EXPECT_NEAR(c.quality, 0.3 * 1 + 0.2 * 24 / 60.0 + 0.5 * c.score, 1e-6);
}

TEST_F(ClusterTest, SingleWindowQualityAndTheShiftedAreaCheck) {
  s.windowMatches[kSegment][2] = {0.95f, -5.f, 0.f, 20.f, 187.f};
  s.windowMatches[kSegment][0] = {0.9f, -5.f, 0.f, 4.f, 187.f};  // moved 5 columns off the belt
  s.collectCandidates(kSegment, results);
  ASSERT_EQ(s.candidates[kSegment].size(), 2u);
  const Candidate& edge = s.candidates[kSegment][0];
  EXPECT_EQ(cv::Rect(edge.x, edge.y, edge.width, edge.height), cv::Rect(5, 170, 3, 35));
  EXPECT_NEAR(edge.quality, 0.2 * 3 / 60.0 + 0.261 + 0.5 * 0.9, 1e-6);
  const Candidate& inner = s.candidates[kSegment][1];
  EXPECT_EQ(cv::Rect(inner.x, inner.y, inner.width, inner.height), cv::Rect(16, 170, 8, 35));
  EXPECT_NEAR(inner.quality, 0.2 * 8 / 60.0 + 0.261 + 0.5 * 0.95, 1e-6);
}

TEST_F(Steps, RunsSplitWhereTheShiftDiffersByTheTolerance) {
  const struct {
    float dx;
    size_t runs;
  } cases[] = {{-7.9f, 1}, {-8.f, 2}, {8.f, 2}};
  for (const auto& c : cases) {
    s.selected.assign(N, {});
    for (int k = 0; k < 3; ++k) s.selected[k] = {cand(0, 0)};
    s.selected[3] = {cand(c.dx, 0)};
    s.updateSegmentShifts(1);
    s.findSelectedRuns(8.f);
    EXPECT_EQ(s.runs.size(), c.runs) << c.dx;
  }
}

TEST_F(Steps, ShortRunsAreEmptied) {
  for (int k : {5, 6, 10, 11, 12, 20}) s.selected[k] = {cand(-5, 0)};
  s.selected[5].push_back(cand(-5, 0, 0.9f));  // two candidates: the better one would stay, but the run is short
  s.trimShortRuns();
  for (int k : {5, 6, 20}) {
    EXPECT_TRUE(s.selected[k].empty()) << k;
    EXPECT_TRUE(s.invalid[k]) << k;
  }
  for (int k : {10, 11, 12}) {
    EXPECT_EQ(s.selected[k].size(), 1u) << k;
    EXPECT_FALSE(s.invalid[k]) << k;
  }
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0].first, 10);
  EXPECT_EQ(s.runs[0].last, 12);
}

// --- Seam chains ----------------------------------------------------------

TEST_F(Steps, SeedTiesGoToTheLargerSegment) {
  // Equal affinity (same score, shift and width), different qualities: the
  // chain grown from segment 5 is taken.
  const float q[] = {0.9f, 0.7f, 0.5f};
  for (int k = 3; k <= 5; ++k) s.selected[k] = s.candidates[k] = {cand(-5, 0, q[k - 3])};
  s.updateSegmentShifts(1);
  s.findSelectedRuns(8.f);
  testing::internal::CaptureStdout();
  s.chainCandidates();
  testing::internal::GetCapturedStdout();
  // Seed 5: 0.5 + (0.3 + 0.7 * 0.7) + (0.3 + 0.7 * 0.9); seed 3 would give 0.415.
  const float fromFive = 0.5f * 3 / 60 + 0.5f * (0.5f + 0.79f + 0.93f) / 3;
  for (int k = 3; k <= 5; ++k) EXPECT_NEAR(s.selected[k][0].quality, fromFive, 1e-6) << k;
}

struct ExtendCase {
  const char* name;
  cv::Point2f previous;
  std::vector<cv::Point2f> shifts;
  bool taken;
  float dx;       // of the accepted candidate
  float quality;  // of the accepted copy (candidates have quality 0.5)
};

TEST_F(Steps, ExtendChainRules) {
  const auto q = [](float nearness, float direction) { return 0.3f * (0.5f * nearness + 0.5f * direction) + 0.35f; };
  const ExtendCase cases[] = {
      {"nearness 0.5 accepted", {-5, 0}, {{-13, 0}}, true, -13, q(0.5f, 1)},
      {"nearness below 0.5", {-5, 0}, {{-13.1f, 0}}, false, 0, 0},
      {"direction below 0.87", {-5, 0}, {{-5, 3}}, false, 0, 0},
      {"slow previous: nearness 0.8", {-1, 0}, {{-4.2f, 0}}, true, -4.2f, q(0.8f, 0.87f)},
      {"slow previous: below 0.8", {-1, 0}, {{-4.3f, 0}}, false, 0, 0},
      // A short candidate raises the mark for the later, long ones.
      {"mark is sticky", {-5, 0}, {{-1, 0}, {-5.5f, 0}}, true, -5.5f, q(1 - 0.5f / 16, 0)},
      {"marked: needs 0.8", {-5, 0}, {{-1, 0}, {-9.8f, 0}}, false, 0, 0},
      {"unmarked before the short one", {-5, 0}, {{-9.8f, 0}, {-1, 0}}, true, -9.8f, q(0.7f, 1)},
  };
  for (const ExtendCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<kor::DynamicSticher::SegmentSlot> slots(N);
    slots[4] = {cand(c.previous.x, c.previous.y), true};
    s.candidates[5].clear();
    for (const cv::Point2f& p : c.shifts) s.candidates[5].push_back(cand(p.x, p.y, 0.5f));
    kor::DynamicSticher::Chain chain;
    s.extendChain(4, 5, slots, chain);
    EXPECT_EQ(slots[5].taken, c.taken);
    ASSERT_EQ(chain.size(), c.taken ? 1u : 0u);
    if (!c.taken) continue;
    EXPECT_FLOAT_EQ(chain[0].candidate.dx, c.dx);
    EXPECT_NEAR(chain[0].candidate.quality, c.quality, 1e-6);
  }
}

struct OverlapTest : Steps {
  // Run 0's chain covers 0 .. 12 at -5 px; run 1's covers 2 .. 14 and
  // disagrees on `disputed`.
  void run(const std::vector<int>& disputed, int widthA, int widthB) {
    std::vector<std::vector<kor::DynamicSticher::Chain>> chains(2);
    chains[0].resize(1);
    chains[1].resize(1);
    for (int k = 0; k <= 12; ++k) chains[0][0].push_back({k, cand(-5, 0, 0.6f, widthA)});
    for (int k = 2; k <= 14; ++k) {
      const bool d = std::find(disputed.begin(), disputed.end(), k) != disputed.end();
      chains[1][0].push_back({k, cand(d ? -12.f : -5.f, 0, 0.6f, widthB)});
    }
    s.selected.assign(N, {});
    for (int k = 0; k <= 14; ++k) s.selected[k] = {cand(-1, 0, 0.1f, 1)};
    s.processOverlapRegion(chains, {0, 0}, s.selected);
  }
};

TEST_F(OverlapTest, NearbyDisputedStretchesMergeAndTheBetterRunWins) {
  run({3, 4, 5, 7, 8, 9}, 8, 16);
  const float meanB = 0.8f * 16 / 60 + (1.f - 0.8f) * 0.9f;
  for (int k = 3; k <= 9; ++k) {  // 6 is undisputed but inside the merged stretch
    EXPECT_EQ(s.selected[k][0].width, 16) << k;
    EXPECT_FLOAT_EQ(s.selected[k][0].quality, meanB) << k;
  }
  for (int k : {2, 10}) EXPECT_EQ(s.selected[k][0].width, 1) << k;
}

TEST_F(OverlapTest, TiesGoToTheLaterRunAndShortStretchesAreIgnored) {
  run({3, 4, 5}, 8, 8);
  for (int k = 3; k <= 5; ++k) EXPECT_FLOAT_EQ(s.selected[k][0].dx, -12.f) << k;
  run({3, 4}, 8, 16);
  for (int k = 3; k <= 4; ++k) EXPECT_EQ(s.selected[k][0].width, 1) << k;
}

// --- Tracks ---------------------------------------------------------------

TEST_F(Steps, FailingReSearchesDropTheirRun) {
  for (int k = 10; k <= 12; ++k) track(k, -5, {3, 0, 3, 3});  // three failed searches among failures
  for (int k = 20; k <= 22; ++k) track(k, -5, {3, 3, 1, 3});  // only one since the last verification
  for (int k = 30; k <= 31; ++k) track(k, -5, {3, 3, 3});     // a run of two is left alone
  s.dropFailingTracks();
  for (int k = 10; k <= 12; ++k) {
    EXPECT_TRUE(s.tracks[k].empty()) << k;
    EXPECT_TRUE(s.trackHistory[k].empty()) << k;
    EXPECT_TRUE(s.invalid[k]) << k;
  }
  for (int k : {20, 21, 22, 30, 31}) EXPECT_EQ(s.tracks[k].size(), 1u) << k;
}

TEST_F(Steps, StableSegments) {
  const std::vector<int> steady(10, 1);
  std::vector<int> eightVerified = steady;
  eightVerified[3] = eightVerified[6] = 0;
  for (int k = 5; k <= 8; ++k) track(k, -5, steady);     // run of 4
  for (int k = 15; k <= 17; ++k) track(k, -5, steady);   // run of 3 inside the belt
  for (int k = 57; k <= 59; ++k) track(k, -5, steady);   // run of 3 at the last segment
  for (int k = 30; k <= 33; ++k) track(k, -5, std::vector<int>(9, 1));  // histories too short
  for (int k = 40; k <= 43; ++k) track(k, -5, eightVerified);
  for (int k = 50; k <= 53; ++k) {
    track(k, -5, steady);
    s.trackHistory[k][0][5].score = 0.5f;  // changes of 0.8 in 10 entries
  }
  s.findStableSegments();
  for (int k = 0; k < N; ++k) {
    const bool want = (k >= 5 && k <= 8) || k >= 57;
    EXPECT_EQ(s.stable[k], want) << k;
  }
}

TEST_F(Steps, VerificationNeedsAScoreAboveTheThreshold) {
  const kortest::BeltPair p = kortest::constantShift(W, H, 5);
  s.beltA = p.a;
  s.beltB = p.b;
  int passed = -1;
  float score = 0;
  // A slightly wrong shift, so the score is below 1.
  s.verifyWindow(cv::Rect(20, 100, 8, 35), cv::Rect(16, 100, 8, 35), 0.f, passed, score);
  ASSERT_GT(score, 0.5f);
  ASSERT_LT(score, 0.99f);
  const float at = score;
  s.verifyWindow(cv::Rect(20, 100, 8, 35), cv::Rect(16, 100, 8, 35), at, passed, score);
  EXPECT_EQ(passed, 0);
  EXPECT_EQ(score, at);
  // A target off the belt fails with score 0.
  s.verifyWindow(cv::Rect(20, 100, 8, 35), cv::Rect(), 0.f, passed, score);
  EXPECT_EQ(passed, 0);
  EXPECT_EQ(score, 0.f);
}

TEST_F(Steps, ResearchAnchors) {
  const struct {
    int h, l, anchor;
  } cases[] = {
      {5, 15, 10},   // starts before, ends inside
      {5, 25, 15},   // covers it
      {10, 15, 15},  // starts with it
      {15, 25, 20},  // starts inside, ends after
      {12, 17, 14},  // strictly inside
      {15, 20, 15},  // starts inside, ends with it
      {21, 30, 20},  // starts right after
      {2, 9, 10},    // ends right before
      {30, 40, -1},  // apart
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ".." << c.l);
    s = kor::DynamicSticher();  // init keeps tracks: start afresh
    SetUp();
    for (int k = c.h; k <= c.l; ++k) track(k, -5);
    std::vector<bool> marks(N, false);
    for (int k = 10; k <= 20; ++k) marks[k] = true;
    s.planResearch(marks);
    ASSERT_EQ(s.researchRuns.size(), 1u);
    EXPECT_EQ(s.researchRuns[0].first, 10);
    EXPECT_EQ(s.researchRuns[0].last, 20);
    if (c.anchor < 0) {
      EXPECT_TRUE(s.researchAnchors[0].empty());
      continue;
    }
    ASSERT_EQ(s.researchAnchors[0].size(), 1u);
    EXPECT_EQ(s.researchAnchors[0][0].segment, c.anchor);
    EXPECT_FLOAT_EQ(s.researchAnchors[0][0].dx, -5.f);
  }
}

TEST_F(Steps, ShortAndSlowTrackRunsArePruned) {
  const struct {
    int minRunLength;
    bool keepSlowRuns;
    float slowDx;
    bool shortKept, slowKept;
  } cases[] = {
      {3, true, -2.f, true, true},
      {4, true, -2.f, false, true},
      {3, false, -2.f, true, false},
      {3, false, -3.f, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minRunLength << " " << c.keepSlowRuns << " " << c.slowDx);
    s = kor::DynamicSticher();  // init keeps tracks: start afresh
    SetUp();
    s.setMinRunLength(c.minRunLength);
    s.keepSlowRuns = c.keepSlowRuns;
    for (int k = 10; k <= 12; ++k) track(k, -5);
    for (int k = 20; k <= 29; ++k) track(k, c.slowDx);
    s.researchRuns.clear();
    s.relinkResearched();
    for (int k = 10; k <= 12; ++k) EXPECT_EQ(!s.tracks[k].empty(), c.shortKept) << k;
    for (int k = 20; k <= 29; ++k) EXPECT_EQ(!s.tracks[k].empty(), c.slowKept) << k;
    EXPECT_EQ(s.invalid[11], !c.shortKept);
  }
}

}  // namespace
