// The raw burst stacker's steps on small hand-made frames, its refusals, the
// incremental stack and the hand-over to the raw bracket merger (recorded).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "generator/raw_shot.h"
#include "isp/defect_pixel_correction/defect_pixel_correction.h"
#include "isp/white_balance/white_balance.h"
#include "raw_HDR/raw_stacking.h"
#include "raw_HDR/test/recording_hdr_plus.h"

namespace {

using zuv::rawStacking::Raw_hdr;

double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// A balanced record: black 0, white `white`, neutral 1.
zuv::DngParams Flat(float white) {
  zuv::DngParams p;
  p.blackLevel = 0;
  p.whiteLevel = white;
  return p;
}

// The generator's scene (256 x 128, RGGB, 12-bit, black 256) and its record.
struct Scene {
  cv::Mat mosaic;
  zuv::DngParams params;
};

Scene MakeScene(double ev, double sigma = 0, uint64_t noiseSeed = 1) {
  korv::RawShotOptions o;
  o.rig = false;
  o.height = 128;
  o.ev = ev;
  o.noise_sigma = sigma;
  o.noise_seed = noiseSeed;
  const korv::RawShot shot = korv::MakeRawShot(o);
  Scene s;
  s.mosaic = shot.mosaic.clone();
  s.params.rawType = shot.raw_type;
  s.params.blackLevel = static_cast<float>(shot.black);
  s.params.whiteLevel = static_cast<float>(shot.white);
  for (int c = 0; c < 3; ++c) s.params.wbGains[c] = static_cast<float>(shot.camera_model_matrix.neutral[c]);
  return s;
}

cv::Mat Balanced(const Scene& s) {
  cv::Mat m = s.mosaic.clone();
  zuv::isp::RawWhiteBalancingByParams(m, m, s.params);
  zuv::isp::DefectPixelCorrection(m, 0.5f, 5, 0.4f);
  return m;
}

std::string CapturedStdout(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

TEST(RawStacking, ThreeIdenticalFramesGiveTheBalancedFirstFrame) {
  const Scene s = MakeScene(0);
  std::vector<cv::Mat> frames = {s.mosaic.clone(), s.mosaic.clone(), s.mosaic.clone()};
  Raw_hdr stacker;
  stacker.SetDngParams({s.params, s.params, s.params});
  bool balanced = false, invert = false;
  cv::Mat out;
  stacker.StackRaw(frames, out, balanced, invert);
  ASSERT_EQ(out.type(), CV_16UC1);
  EXPECT_EQ(stacker.exposureRatios(), std::vector<float>({1.f, 1.f, 1.f}));
  EXPECT_EQ(stacker.range(), 4095 - 256);
  EXPECT_LE(MaxDiff(out, Balanced(s)), 1.0);
  // The frames themselves were balanced and corrected in place.
  EXPECT_EQ(MaxDiff(frames[1], Balanced(s)), 0.0);

  // With the balance undone the stack is back in the file's levels.
  std::vector<cv::Mat> again = {s.mosaic.clone(), s.mosaic.clone(), s.mosaic.clone()};
  invert = true;
  stacker.StackRaw(again, out, balanced, invert);
  cv::Mat expected = Balanced(s);
  zuv::isp::InvRawWhiteBalancingByParams(expected, expected, s.params);
  EXPECT_LE(MaxDiff(out, expected), 2.0);
}

TEST(RawStacking, AccumulationWeighsBlocksBySaturation) {
  const int R = 1000;  // a = 950, so T1[R - 1] = 1 / 50
  Raw_hdr stacker;
  stacker.SetRange(R);
  cv::Mat frame = (cv::Mat_<uint16_t>(2, 6) << R, 10, 999, 500, 100, 200,  //
                   20, 30, 40, 999, 300, 400);
  cv::Mat sum = cv::Mat::zeros(2, 6, CV_32FC1), weights = cv::Mat::zeros(1, 3, CV_32FC1);
  stacker.GetSumImage32F_rewrite(frame, sum, weights, 2.f);
  // Saturated block: weight 0.0001, values scaled by the ratio.
  EXPECT_FLOAT_EQ(weights.at<float>(0, 0), 0.0001f);
  EXPECT_FLOAT_EQ(sum.at<float>(0, 0), R * 0.0001f * 2.f);
  EXPECT_FLOAT_EQ(sum.at<float>(1, 1), 30 * 0.0001f * 2.f);
  // Largest sample R - 1: weight 1 - 49/50 (= 1/50) over the ratio.
  const float w = 1.f - 49.f / 50.f;
  EXPECT_NEAR(w, 0.02f, 1e-6f);
  EXPECT_FLOAT_EQ(weights.at<float>(0, 1), w * 0.5f);
  EXPECT_FLOAT_EQ(sum.at<float>(0, 3), 500 * w);
  // Far from saturation: weight 1 over the ratio.
  EXPECT_FLOAT_EQ(weights.at<float>(0, 2), 0.5f);
  EXPECT_FLOAT_EQ(sum.at<float>(1, 5), 400.f);

  // Refusals change nothing.
  const cv::Mat sumBefore = sum.clone();
  cv::Mat wrongWeights = cv::Mat::zeros(1, 2, CV_32FC1), wrongSum = cv::Mat::zeros(2, 4, CV_32FC1);
  stacker.GetSumImage32F_rewrite(frame, wrongSum, weights, 1.f);
  stacker.GetSumImage32F_rewrite(frame, sum, wrongWeights, 1.f);
  cv::Mat frame8;
  frame.convertTo(frame8, CV_8U);
  stacker.GetSumImage32F_rewrite(frame8, sum, weights, 1.f);
  EXPECT_EQ(MaxDiff(sum, sumBefore), 0.0);
  EXPECT_EQ(cv::countNonZero(wrongSum), 0);
}

TEST(RawStacking, ExposureRatioIsMeanUpToFiftySamplesThenUpperMedian) {
  Raw_hdr stacker;
  stacker.SetRange(4000);
  struct Case {
    int qualifying;
    float expected;
  };
  // Sample i is (100 + 3 i) / 100 at qualifying sites; the rest do not count
  // (A at most 10, A above the range, or B at most 10).
  for (const Case c : {Case{50, 0.f}, Case{51, 1.75f}, Case{0, 1.f}, Case{1, 1.f}}) {
    cv::Mat a(10, 10, CV_16UC1, cv::Scalar(5)), b(10, 10, CV_16UC1, cv::Scalar(100));
    a.at<uint16_t>(9, 9) = 4001;
    a.at<uint16_t>(9, 8) = 500;
    b.at<uint16_t>(9, 8) = 10;
    std::vector<float> values;
    for (int i = 0; i < c.qualifying; ++i) {
      a.at<uint16_t>(i / 10, i % 10) = static_cast<uint16_t>(100 + 3 * i);
      values.push_back((100.f + 3 * i) / 100.f);
    }
    float expected = c.expected;
    if (c.qualifying == 50) expected = std::accumulate(values.begin(), values.end(), 0.f) / 50.f;
    EXPECT_FLOAT_EQ(stacker.GetExposureRatio(a, b), expected) << c.qualifying;
  }
  // From 200000 pixels on, a grid of every second row and column.
  cv::Mat a(400, 500, CV_16UC1, cv::Scalar(300)), b(400, 500, CV_16UC1, cv::Scalar(100));
  for (int r = 0; r < 400; ++r)
    for (int c = 0; c < 500; ++c)
      if ((r | c) & 1) a.at<uint16_t>(r, c) = 700;
  EXPECT_FLOAT_EQ(stacker.GetExposureRatio(a, b), 3.f);
}

TEST(RawStacking, DarkestFrameIsTheEarlierOfEqualRatiosAndFrameZeroWhenAllAreBrighter) {
  // Frame 0: a ramp to 0.9 R with a bright patch; frames at half exposure,
  // one of them dark in the patch (a moved object).
  const int R = 4000;
  cv::Mat f0(64, 64, CV_16UC1);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) f0.at<uint16_t>(r, c) = static_cast<uint16_t>(2 * (200 + 25 * c));
  const cv::Rect patch(16, 16, 16, 16);
  f0(patch).setTo(3600);
  cv::Mat half = f0 / 2, moved = f0 / 2;
  moved(patch).setTo(0);
  auto stack = [&](std::vector<cv::Mat> frames, std::vector<float>* ratios) {
    Raw_hdr stacker;
    stacker.SetDngParams({Flat(R), Flat(R), Flat(R)});
    bool balanced = true, invert = false;
    cv::Mat out;
    stacker.StackRaw(frames, out, balanced, invert);
    if (ratios) *ratios = stacker.exposureRatios();
    return out;
  };
  std::vector<float> ratios;
  const cv::Mat cleanFirst = stack({f0.clone(), half.clone(), moved.clone()}, &ratios);
  EXPECT_EQ(ratios, std::vector<float>({1.f, 2.f, 2.f}));
  const cv::Mat movedFirst = stack({f0.clone(), moved.clone(), half.clone()}, nullptr);
  // The stack ends in the darkest frame's exposure where the tone curve
  // does not lift it: the clean frame as darkest keeps the patch at frame
  // 0's value over 2; the moved one pulls it towards its own dark patch.
  EXPECT_NEAR(cv::mean(cleanFirst(patch))[0], 1800, 60);
  EXPECT_LT(cv::mean(movedFirst(patch))[0], 1000);

  // All frames brighter than frame 0: frame 0 is the darkest and the tone
  // factor is 1, so the stack is frame 0.
  cv::Mat dim = f0 / 3;
  const cv::Mat brighter = stack({dim.clone(), dim * 2, dim * 3}, &ratios);
  EXPECT_LT(ratios[1], 1.f);
  EXPECT_LT(ratios[2], 1.f);
  EXPECT_LE(MaxDiff(brighter, dim), 1.0);
}

TEST(RawStacking, NormalisationGhostsAndToneCurve) {
  Raw_hdr stacker;
  stacker.SetRange(1000);
  // Weight sums at or below 0.0001 give 0 with the all-zero guide; others S / e.
  cv::Mat sum(2, 4, CV_32FC1, cv::Scalar(3.f));
  const cv::Mat weights = (cv::Mat_<float>(1, 2) << 0.0001f, 1.5f);
  stacker.NormalizeSumImage(sum, weights, cv::Mat::zeros(2, 4, CV_16UC1));
  EXPECT_EQ(cv::countNonZero(sum.colRange(0, 2)), 0);
  EXPECT_FLOAT_EQ(sum.at<float>(1, 3), 2.f);

  // Ghosts: blocks within 50 of the frame keep S d; blocks far off take the frame.
  cv::Mat frame(64, 64, CV_16UC1);
  cv::randu(frame, 100, 900);
  cv::Mat stack;
  frame.convertTo(stack, CV_32F, 2.0);  // d = 1/2
  stack(cv::Rect(0, 0, 2, 2)) += 60.f;  // mean differs by 30 after d: agrees
  stack(cv::Rect(2, 0, 2, 2)) += 2000.f;  // differs by 1000: w = 0.05
  const cv::Mat before = stack.clone();
  stacker.RemoveGhosts(stack, frame);
  EXPECT_FLOAT_EQ(stack.at<float>(1, 1), before.at<float>(1, 1) * 0.5f);
  EXPECT_FLOAT_EQ(stack.at<float>(40, 40), frame.at<uint16_t>(40, 40));
  const float w = 0.05f;
  EXPECT_NEAR(stack.at<float>(0, 2), before.at<float>(0, 2) * 0.5f * w + frame.at<uint16_t>(0, 2) * (1 - w), 1e-2);

  // The tone curve never lowers a sample; a black block rises by the ratio; ratio 1 changes nothing.
  cv::Mat toned(32, 32, CV_32FC1);
  cv::randu(toned, 0.f, 1200.f);
  toned(cv::Rect(0, 0, 2, 2)).setTo(0.5f);
  const cv::Mat untoned = toned.clone();
  float ratio = 3.f;
  stacker.ApplyToneCurve(toned, ratio, 1000);
  cv::Mat lowered = toned < untoned;
  EXPECT_EQ(cv::countNonZero(lowered), 0);
  EXPECT_FLOAT_EQ(toned.at<float>(0, 0), 1.5f);
  EXPECT_GT(cv::countNonZero(toned != untoned), 0);
  cv::Mat same = untoned.clone();
  ratio = 1.f;
  stacker.ApplyToneCurve(same, ratio, 1000);
  EXPECT_EQ(MaxDiff(same, untoned), 0.0);
}

TEST(RawStacking, RowBands) {
  using Bands = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Raw_hdr::RowBands(100, 8),
            (Bands{{0, 14}, {14, 28}, {28, 42}, {42, 56}, {56, 70}, {70, 84}, {84, 98}, {98, 100}}));
  EXPECT_EQ(Raw_hdr::RowBands(8, 8), (Bands{{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}));
  EXPECT_EQ(Raw_hdr::RowBands(6, 1), (Bands{{0, 6}}));
  for (int rows : {2, 16, 130, 3072}) {
    const Bands bands = Raw_hdr::RowBands(rows, 8);
    EXPECT_EQ(bands.back().second, rows);
    for (size_t k = 0; k < bands.size(); ++k) {
      EXPECT_EQ(bands[k].first % 2, 0) << rows;
      if (k) {
        EXPECT_EQ(bands[k].first, bands[k - 1].second) << rows;
      }
    }
  }
}

TEST(RawStacking, RefusedBurstsTouchNoFrameAndReleaseTheOutput) {
  const Scene s = MakeScene(0);
  const cv::Mat f = s.mosaic;
  cv::Mat wide(f.rows, f.cols + 2, CV_16UC1, cv::Scalar(300));
  zuv::DngParams badRange = s.params;
  badRange.whiteLevel = badRange.blackLevel;
  struct Case {
    const char* name;
    std::vector<cv::Mat> frames;
    std::vector<zuv::DngParams> params;
  };
  const std::vector<zuv::DngParams> three = {s.params, s.params, s.params};
  cv::Mat f8;
  f.convertTo(f8, CV_8U);
  const std::vector<Case> cases = {
      {"two frames", {f.clone(), f.clone()}, three},
      {"fewer records than frames", {f.clone(), f.clone(), f.clone()}, {s.params, s.params}},
      {"another size", {f.clone(), f.clone(), f(cv::Rect(0, 0, 64, 64)).clone()}, three},
      {"odd size", {f(cv::Rect(0, 0, 63, 64)).clone(), f(cv::Rect(0, 0, 63, 64)).clone(),
                    f(cv::Rect(0, 0, 63, 64)).clone()}, three},
      {"not continuous", {f.clone(), f.clone(), wide.colRange(0, f.cols)}, three},
      {"8-bit", {f.clone(), f.clone(), f8}, three},
      {"range below 1", {f.clone(), f.clone(), f.clone()}, {badRange, s.params, s.params}},
  };
  for (const Case& c : cases) {
    std::vector<cv::Mat> frames = c.frames, copies;
    for (const cv::Mat& m : frames) copies.push_back(m.clone());
    Raw_hdr stacker;
    stacker.SetDngParams(c.params);
    bool balanced = false, invert = false;
    cv::Mat out(4, 4, CV_16UC1, cv::Scalar(1));
    stacker.StackRaw(frames, out, balanced, invert);
    EXPECT_TRUE(out.empty()) << c.name;
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(MaxDiff(frames[i], copies[i]), 0.0) << c.name << " " << i;
  }
}

TEST(RawStacking, RunHandsTheBalancedStackAndRecordZeroToTheMerger) {
  const Scene s0 = MakeScene(0), s1 = MakeScene(-2), s2 = MakeScene(2);
  zuv::DngParams p0 = s0.params;
  p0.cameraModel = "KESTRA";
  const std::vector<zuv::DngParams> params = {p0, s1.params, s2.params};

  std::vector<cv::Mat> frames = {s0.mosaic.clone(), s1.mosaic.clone(), s2.mosaic.clone()};
  Raw_hdr direct;
  direct.SetDngParams(params);
  bool balanced = false, invert = false;
  cv::Mat stack;
  direct.StackRaw(frames, stack, balanced, invert);

  raw_hdr_test::MergerCalls().clear();
  frames = {s0.mosaic.clone(), s1.mosaic.clone(), s2.mosaic.clone()};
  Raw_hdr stacker;
  stacker.SetDngParams(params);
  cv::Mat photo;
  stacker.Run(frames, photo, false);
  ASSERT_EQ(raw_hdr_test::MergerCalls().size(), 1u);
  const raw_hdr_test::MergerCall& call = raw_hdr_test::MergerCalls()[0];
  EXPECT_EQ(call.scales, std::vector<float>({0.25f, 0.5f, 1.f, 2.f, 4.f}));
  EXPECT_EQ(call.params.cameraModel, "KESTRA");
  EXPECT_EQ(call.params.blackLevel, p0.blackLevel);
  EXPECT_EQ(call.params.whiteLevel, p0.whiteLevel);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(call.params.wbGains[c], p0.wbGains[c]);
  EXPECT_EQ(MaxDiff(call.raw, stack), 0.0);
  EXPECT_EQ(photo.size(), s0.mosaic.size());

  // RunWithRaw also hands back the stack with its balance undone.
  frames = {s0.mosaic.clone(), s1.mosaic.clone(), s2.mosaic.clone()};
  cv::Mat raw;
  stacker.RunWithRaw(frames, raw, photo, false);
  cv::Mat unbalanced = stack.clone();
  zuv::isp::InvRawWhiteBalancingByParams(unbalanced, unbalanced, p0);
  EXPECT_EQ(MaxDiff(raw, unbalanced), 0.0);

  // Fewer than three frames: no merge, and an earlier result does not survive.
  raw_hdr_test::MergerCalls().clear();
  frames = {s0.mosaic.clone(), s1.mosaic.clone()};
  stacker.Run(frames, photo, false);
  EXPECT_TRUE(photo.empty());
  EXPECT_TRUE(raw_hdr_test::MergerCalls().empty());
}

TEST(RawStacking, IncrementalStackMatchesTheBatchAndKeepsAccumulating) {
  const Scene s0 = MakeScene(0), s1 = MakeScene(-1), s2 = MakeScene(-2);
  const std::vector<zuv::DngParams> params = {s0.params, s1.params, s2.params};
  std::vector<cv::Mat> frames = {s0.mosaic.clone(), s1.mosaic.clone(), s2.mosaic.clone()};
  Raw_hdr batch;
  batch.SetDngParams(params);
  bool balanced = false, invert = true;
  cv::Mat expected;
  batch.StackRaw(frames, expected, balanced, invert);
  ASSERT_FALSE(expected.empty());

  Raw_hdr stacker;
  cv::Mat out;
  // Empty and 8-bit frames are ignored: nothing to finish yet.
  cv::Mat none, eight(s0.mosaic.size(), CV_8UC1, cv::Scalar(9));
  stacker.AddFrame(none, s0.params);
  stacker.AddFrame(eight, s0.params);
  EXPECT_EQ(CapturedStdout([&] { stacker.FinishStack(out, true); }), "input error\n");
  EXPECT_TRUE(out.empty());

  cv::Mat f0 = s0.mosaic.clone(), f1 = s1.mosaic.clone(), f2 = s2.mosaic.clone();
  stacker.AddFrame(f0, s0.params);
  stacker.AddFrame(f1, s1.params);
  cv::Mat two, twoAgain;
  stacker.FinishStack(two, true);
  stacker.FinishStack(twoAgain, true);
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(MaxDiff(two, twoAgain), 0.0);  // finishing changes no accumulated state
  stacker.AddFrame(f2, s2.params);
  stacker.FinishStack(out, true);
  EXPECT_EQ(MaxDiff(out, expected), 0.0);

  // Only brighter frames than the reference: no darkest frame.
  Raw_hdr brighter;
  const Scene b0 = MakeScene(-2), b1 = MakeScene(0);
  cv::Mat g0 = b0.mosaic.clone(), g1 = b1.mosaic.clone();
  brighter.SetReferenceFrame(g0, b0.params);
  brighter.AddFrame(g1, b1.params);
  cv::Mat photo(3, 3, CV_8UC3);
  EXPECT_EQ(CapturedStdout([&] { brighter.FinishAndMerge(photo); }), "input error\ncompute dng hdr error\n");
  EXPECT_TRUE(photo.empty());

  // FinishAndMerge renders through the merger with the last frame's record.
  raw_hdr_test::MergerCalls().clear();
  stacker.FinishAndMerge(photo);
  ASSERT_EQ(raw_hdr_test::MergerCalls().size(), 1u);
  EXPECT_EQ(raw_hdr_test::MergerCalls()[0].params.whiteLevel, s2.params.whiteLevel);
  EXPECT_EQ(photo.size(), s0.mosaic.size());
}

TEST(RawStacking, LegacyAccumulationEstimatesTheRatioAndFillsTheGuide) {
  Raw_hdr stacker;
  cv::Mat reference(8, 8, CV_16UC1);
  cv::randu(reference, 100, 3000);
  reference = reference / 2 * 2;  // even, so half is exact
  stacker.SetReferenceFrame(reference, Flat(4000));
  cv::Mat frame = reference / 2;
  frame.at<uint16_t>(0, 0) = 2500;  // scaled by 2 reaches the range: that block adds nothing
  cv::Mat sum = cv::Mat::zeros(8, 8, CV_32FC1), weights = cv::Mat::zeros(4, 4, CV_32FC1);
  cv::Mat guide = cv::Mat::zeros(8, 8, CV_16UC1);
  float ratio = -1.f;
  stacker.GetSumImage32F(frame, sum, weights, guide, ratio);
  EXPECT_FLOAT_EQ(ratio, 2.f);
  EXPECT_EQ(guide.at<uint16_t>(0, 0), 5000);
  EXPECT_EQ(guide.at<uint16_t>(5, 6), 2 * frame.at<uint16_t>(5, 6));
  EXPECT_EQ(weights.at<float>(0, 0), 0.f);
  EXPECT_EQ(sum.at<float>(1, 1), 0.f);
  EXPECT_FLOAT_EQ(weights.at<float>(2, 3), 0.5f);
  EXPECT_FLOAT_EQ(sum.at<float>(5, 6), frame.at<uint16_t>(5, 6));
}

TEST(RawStacking, HistogramMappingEqualsTheTableFormAtEightBits) {
  const int n = 255;
  Raw_hdr stacker;
  stacker.SetRange(n);
  std::mt19937 random(7);
  for (int trial = 0; trial < 3; ++trial) {
    cv::Mat image(40, 60, CV_32FC1);
    std::gamma_distribution<float> shape(trial + 1.f, 30.f);
    for (int i = 0; i < image.rows * image.cols; ++i) image.at<float>(i) = shape(random) - 5.f;
    // The table form: D[k][v] = |cdf[k] - target[v]|, the first v of the smallest.
    const int64_t count = image.rows * image.cols;
    std::vector<int64_t> target(n), cdf(n, 0);
    for (int v = 0; v < n; ++v) {
      const float t = static_cast<float>(v) / (n - 1);
      target[v] = static_cast<int64_t>(static_cast<float>(count) * std::min(12.f * t, std::pow(t, 0.45454544f)));
    }
    std::vector<int> level(image.total());
    for (size_t i = 0; i < level.size(); ++i) {
      level[i] = std::clamp(static_cast<int>(image.at<float>(static_cast<int>(i))), 0, n - 1);
      if (image.at<float>(static_cast<int>(i)) < 0) level[i] = 0;
      ++cdf[level[i]];
    }
    for (int k = 1; k < n; ++k) cdf[k] += cdf[k - 1];
    std::vector<int> map(n);
    for (int k = 0; k < n; ++k) {
      int64_t best = -1;
      for (int v = 0; v < n; ++v) {
        const int64_t d = std::llabs(cdf[k] - target[v]);
        if (best < 0 || d < best) best = d, map[k] = v;
      }
    }
    stacker.MatchHistogramToCurve(image);
    ASSERT_EQ(image.type(), CV_16UC1);
    for (size_t i = 0; i < level.size(); ++i)
      ASSERT_EQ(image.at<uint16_t>(static_cast<int>(i)), map[level[i]]) << trial << " " << i;
  }
}

}  // namespace
