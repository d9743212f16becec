// The stitcher on synthetic belts with a known displacement field.

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "belt_fixture.h"

namespace {

using kortest::BeltPair;

// Checks a stitcher's flow against the exact displacement that generated two noise belts. The
// helpers feed it belt pairs, either one at a time or as a clip through a single instance, and
// reduce its flow to a worst error or a jitter figure. Some tests go through process; others fill
// the stitcher's fields by hand and call a single stage, so that its segment tables can be read
// directly. Flow points from A to B, so a belt made with shift d is expected to yield -d.
constexpr int W = 60, H = 1080, N = 60;

// Keeps one stitcher and its flow buffers together across calls, so consecutive runs act as
// consecutive frames. A test that wants no carry-over makes a new object.
struct Stitch {
  kor::DynamicSticher s;
  cv::Mat flowA = cv::Mat(H, W, CV_32FC2, cv::Scalar::all(0));
  cv::Mat flowB = cv::Mat(H, W, CV_32FC2, cv::Scalar::all(0));

  explicit Stitch(bool keepSlowRuns = true) {
    s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, keepSlowRuns, true, true, W, H, N, 7);
  }
  // The belts are cloned so that process works on copies and the pair stays usable for later
  // comparison. Stdout is captured to keep the stitcher's printing out of the test log.
  const cv::Mat_<cv::Vec2f>& run(const BeltPair& p, int continuity) {
    cv::Mat a = p.a.clone(), b = p.b.clone();
    testing::internal::CaptureStdout();
    s.process(a, b, flowA, flowB, continuity);
    testing::internal::GetCapturedStdout();
    // This assignment shares flowA's pixels instead of copying them. The returned reference
    // therefore changes with the next run, and a caller that keeps several frames has to clone it.
    flow = flowA;
    return flow;
  }
  cv::Mat_<cv::Vec2f> flow;
};

// Largest |flow - truth| at the belt's centre column over rows where `keep` holds.
double worstError(const cv::Mat_<cv::Vec2f>& flow, const cv::Mat_<cv::Vec2f>& truth,
                  const std::function<bool(int)>& keep) {
  // Takes the larger of the two component errors, not the vector length: an error of (0.3, 0.4)
  // counts as 0.4. If `keep` accepts no row the result is 0, which would pass any upper bound.
  double worst = 0;
  for (int y = 0; y < H; ++y) {
    if (!keep(y)) continue;
    const cv::Vec2f d = flow(y, W / 2) - truth(y, W / 2);
    worst = std::max(worst, double(std::max(std::fabs(d[0]), std::fabs(d[1]))));
  }
  return worst;
}

// Rows at least `margin` rows away from every change of the true shift and
// from the wrap between the last and the first row.
std::function<bool(int)> awayFromChanges(const BeltPair& p, int margin) {
  // Truth is constant along a row, so column 0 is enough to find changes. With margin 60, a step
  // between rows 539 and 540 excludes rows 479 to 599, and the wrap excludes 1019 to 1079 and 0 to
  // 59. The double modulo keeps negative indices in range.
  std::vector<bool> near(H, false);
  for (int y = 0; y < H; ++y) {
    const int y1 = (y + 1) % H;
    if (p.truth(y, 0) != p.truth(y1, 0) || y1 == 0)
      for (int k = -margin; k <= margin; ++k) near[((y + k) % H + H) % H] = true;
  }
  // Captured by value because the local vector is gone once the function returns.
  return [near](int y) { return !near[y]; };
}

TEST(DynamicSticherBelts, KnownDisplacementFields) {
  struct Case {
    const char* name;
    std::function<float(int)> d, e;
  };
  const auto none = [](int) { return 0.f; };
  const Case cases[] = {
      {"constant 5 px", [](int) { return 5.f; }, none},
      {"near object, 8 px on rows 400-600", [](int y) { return y >= 400 && y <= 600 ? 8.f : 5.f; }, none},
      {"jump 3 -> 10 px", [](int y) { return y >= 540 ? 10.f : 3.f; }, none},
      {"jump 3 -> 15 px", [](int y) { return y >= 540 ? 15.f : 3.f; }, none},
      {"dy +4 on a band", [](int) { return 5.f; }, [](int y) { return y >= 300 && y < 700 ? 4.f : 0.f; }},
  };
  // The margin of 60 leaves out the transitions but still judges the inside of each region: for
  // the near object on rows 400 to 600, rows 460 to 539 remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BeltPair p = kortest::makeBelts(W, H, c.d, c.e);
    Stitch st;
    const cv::Mat_<cv::Vec2f>& flow = st.run(p, 0);
    EXPECT_LE(worstError(flow, p.truth, awayFromChanges(p, 60)), 0.5);
  }
}

TEST(DynamicSticherBelts, JumpSplitsIntoTwoRuns) {
  const BeltPair p = kortest::makeBelts(W, H, [](int y) { return y >= 540 ? 15.f : 3.f; }, [](int) { return 0.f; });
  Stitch st;
  cv::Mat a = p.a.clone(), b = p.b.clone();
  testing::internal::CaptureStdout();
  // The full search alone, so the runs it leaves can be read.
  st.s.beltA = a;
  st.s.beltB = b;
  // Nothing computes a mask on this path, so the whole belt is marked as textured. The belts and
  // the mask must be in place before countTexture, and that runs before the search.
  st.s.textureMask = cv::Mat(H, W, CV_8U, cv::Scalar(255));
  st.s.countTexture();
  st.s.searchAllSegments();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("processOverlapRegion use: "), std::string::npos);
  // An assertion rather than an expectation, because the lines below index both runs.
  ASSERT_EQ(st.s.runs.size(), 2u);
  EXPECT_EQ(st.s.runs[0].first, 0);
  EXPECT_NEAR(st.s.runs[0].dx, -3, 0.1);
  EXPECT_EQ(st.s.runs[1].last, N - 1);
  EXPECT_NEAR(st.s.runs[1].dx, -15, 0.1);
  // Runs are bounded by segment index, not by row. With segments starting 17 rows apart, row 540
  // falls at 540 / 17 = 31, and the tolerance accepts 29 to 33.
  EXPECT_NEAR(st.s.runs[1].first, 540 / 17, 2);
}

// The first frame's full search on a pool's workers finds what the search
// of one segment after the other finds: the same window matches,
// candidates and runs of every segment, the same flows then and on the
// frames tracked from it.
TEST(DynamicSticherBelts, FullSearchOnAPoolFindsWhatTheSerialOneFinds) {
  const std::function<float(int)> shifts[] = {
      [](int y) { return y >= 400 && y <= 600 ? 8.f : 5.f; },
      [](int y) { return y >= 540 ? 15.f : 3.f; },
  };
  // Compares floating-point fields with == on purpose: the pooled search has to reproduce the
  // serial result exactly, not just closely.
  const auto same = [](const kor::DynamicSticher::Candidate& x, const kor::DynamicSticher::Candidate& y) {
    return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height && x.dx == y.dx && x.dy == y.dy &&
           x.score == y.score && x.quality == y.quality;
  };
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Declared before the stitchers that use it, so it is destroyed after them.
    ThreadPool workers(4);
    {
      // the search alone, so its tables can be read
      BeltPair p = kortest::makeBelts(W, H, shifts[k], [](int) { return 0.f; }, 7 + k);
      kortest::addNoise(p, 300, 3);
      Stitch pooled, serial;
      pooled.s.setPool(&workers);
      for (Stitch* st : {&pooled, &serial}) {
        st->s.beltA = p.a.clone();
        st->s.beltB = p.b.clone();
        st->s.textureMask = cv::Mat(H, W, CV_8U, cv::Scalar(255));
        st->s.countTexture();
        testing::internal::CaptureStdout();
        st->s.searchAllSegments();
        testing::internal::GetCapturedStdout();
      }
      // Without this check the test could pass with the pool idle, merely comparing two serial
      // searches.
      EXPECT_GT(workers.startedWorkers(), 0u) << "the workers took part";
      for (int s = 0; s < N; ++s) {
        SCOPED_TRACE(s);
        for (int j = 0; j < 7; ++j) {
          const auto &x = serial.s.windowMatches[s][j], &y = pooled.s.windowMatches[s][j];
          EXPECT_TRUE(x.score == y.score && x.dx == y.dx && x.dy == y.dy) << "window " << j;
        }
        ASSERT_EQ(serial.s.candidates[s].size(), pooled.s.candidates[s].size());
        for (size_t c = 0; c < serial.s.candidates[s].size(); ++c)
          EXPECT_TRUE(same(serial.s.candidates[s][c], pooled.s.candidates[s][c])) << "candidate " << c;
      }
      ASSERT_EQ(serial.s.runs.size(), pooled.s.runs.size());
      // Two empty run lists would also compare equal, so at least one run is required.
      ASSERT_GT(serial.s.runs.size(), 0u);
      for (size_t r = 0; r < serial.s.runs.size(); ++r) {
        EXPECT_EQ(serial.s.runs[r].first, pooled.s.runs[r].first);
        EXPECT_EQ(serial.s.runs[r].dx, pooled.s.runs[r].dx);
      }
    }
    // Fresh stitchers, since the pair above was driven by hand. Continuity 1 carries state over
    // three frames; the texture seed stays fixed while the noise seed changes with f, so a
    // divergence in tracking would show too.
    Stitch pooled, serial;
    pooled.s.setPool(&workers);
    for (int f = 0; f < 3; ++f) {
      BeltPair p = kortest::makeBelts(W, H, shifts[k], [](int) { return 0.f; }, 7 + k);
      kortest::addNoise(p, 300 + f, 3);
      const cv::Mat a = pooled.run(p, 1).clone(), b = serial.run(p, 1).clone();
      EXPECT_EQ(0.0, cv::norm(a, b, cv::NORM_INF)) << "frame " << f;
    }
  }
}

TEST(DynamicSticherBelts, BrightnessDifferenceBetweenLenses) {
  BeltPair p = kortest::constantShift(W, H, 5);
  // Lens B gets lower contrast and an offset: grey 128 becomes about 119, and a spread of 35
  // shrinks to about 30. A match relying on raw grey differences would be disturbed by this.
  p.b.convertTo(p.b, CV_8U, 0.85, 10);
  Stitch st;
  EXPECT_LE(worstError(st.run(p, 0), p.truth, [](int) { return true; }), 0.5);
}

TEST(DynamicSticherBelts, FlatSkyIsInvalidWithZeroFlow) {
  BeltPair p = kortest::constantShift(W, H, 5);
  cv::RNG rng(3);
  for (int y = 300; y < 500; ++y)
    for (int x = 0; x < W; ++x) {
      // The upper bound of uniform is exclusive, so values are 127 to 129. A and B draw
      // independently, leaving no common pattern to match in these rows.
      p.a.at<uchar>(y, x) = uchar(rng.uniform(127, 130));
      p.b.at<uchar>(y, x) = uchar(rng.uniform(127, 130));
    }
  Stitch st;
  cv::Mat a = p.a.clone(), b = p.b.clone();
  testing::internal::CaptureStdout();
  st.s.beltA = a;
  st.s.beltB = b;
  // These headers share pixels with the fixture's buffers, which is why the result can be read
  // from st.flowA after matchFrame.
  st.s.flowA = st.flowA;
  st.s.flowB = st.flowB;
  st.s.matchFrame();
  testing::internal::GetCapturedStdout();
  // Segments wholly inside the flat stretch: rows 306 .. 494.
  for (int s = 18; s <= 27; ++s) EXPECT_TRUE(st.s.invalid[s]) << s;
  EXPECT_FALSE(st.s.invalid[10]);
  const cv::Mat_<cv::Vec2f> flow = st.flowA;
  // Stays 40 rows inside the flat stretch, so rows near its edges are not judged.
  for (int y = 340; y <= 460; y += 10)
    for (int x = 0; x < W; x += 6) EXPECT_EQ(flow(y, x), cv::Vec2f(0, 0)) << y;
  EXPECT_NEAR(flow(100, W / 2)[0], -5, 0.01);
}

TEST(DynamicSticherBelts, SeamErrorFallsWellBelowTheTemplateStitch) {
  const BeltPair p = kortest::constantShift(W, H, 5);
  Stitch st;
  const cv::Mat_<cv::Vec2f> zero(H, W, cv::Vec2f(0, 0));
  const double e0 = kortest::seamError(p.a, p.b, zero, 20, 40);
  const double e = kortest::seamError(p.a, p.b, st.run(p, 0), 20, 40);
  // Makes the relative bound meaningful: the unshifted belts must differ clearly before a
  // reduction to 30 percent says anything.
  EXPECT_GT(e0, 10);
  EXPECT_LE(e, 0.3 * e0);
}

// The flow at the centre column of every frame of a clip, with the
// researched segment count per frame.
struct ClipResult {
  std::vector<cv::Mat_<cv::Vec2f>> flows, truths;
  std::vector<int> researched;
  std::vector<std::vector<bool>> stable;
  int verifiedOrFound = 0, histories = 0;  // newest history entries at the end
};

ClipResult runClip(int frames, int continuity, const std::function<BeltPair(int)>& frame) {
  Stitch st;
  ClipResult r;
  for (int f = 0; f < frames; ++f) {
    const BeltPair p = frame(f);
    r.flows.push_back(st.run(p, continuity).clone());
    r.truths.push_back(p.truth);
    int n = 0;
    // Both ends of a run are inclusive: first 3 and last 5 add three segments.
    for (const auto& rr : st.s.researchRuns) n += rr.last - rr.first + 1;
    r.researched.push_back(n);
    r.stable.push_back(st.s.stable);
  }
  for (const auto& segment : st.s.trackHistory)
    for (const auto& h : segment) {
      // Counted before the emptiness check, so an empty history lowers the share of verified or
      // found ones.
      ++r.histories;
      if (!h.empty() && (h.back().status == 1 || h.back().status == 2)) ++r.verifiedOrFound;
    }
  return r;
}

// Mean change of the flow from frame to frame beyond the change of the truth.
double jitter(const ClipResult& r) {
  // Only horizontal flow is used, and subtracting the truth's own change keeps real motion from
  // counting. A flow going from -5 to -6 over a constant truth adds 1 for that row. Needs at least
  // two frames, as the divisor is the number of frame pairs.
  double sum = 0;
  for (size_t f = 1; f < r.flows.size(); ++f)
    for (int y = 0; y < H; ++y)
      sum += std::fabs((r.flows[f](y, W / 2)[0] - r.flows[f - 1](y, W / 2)[0]) -
                       (r.truths[f](y, W / 2)[0] - r.truths[f - 1](y, W / 2)[0]));
  return sum / ((r.flows.size() - 1) * H);
}

TEST(DynamicSticherVideo, MovingNearObjectKeepsTracksAndJittersLess) {
  // An object 8 px near on 200 rows moves 5 rows a frame over a background
  // whose half-pixel shift makes single frames pick 5 or 6 px by noise.
  const auto frame = [](int f) {
    BeltPair p = kortest::makeBelts(
        W, H, [f](int y) { return y >= 400 + 5 * f && y <= 600 + 5 * f ? 8.f : 5.5f; }, [](int) { return 0.f; });
    kortest::addNoise(p, 100 + f, 4);
    return p;
  };
  const ClipResult video = runClip(60, 1, frame);
  const ClipResult single = runClip(60, 0, frame);

  EXPECT_GE(video.verifiedOrFound, 0.9 * video.histories);
  // Keeps the 90 percent condition above from holding trivially on few or no histories.
  EXPECT_GE(video.histories, 50);
  // Frames 20 and 40 search every segment that is not stable again.
  for (int f : {20, 40}) {
    int unstable = 0;
    for (int s = 0; s < N; ++s) unstable += !video.stable[f][s];
    EXPECT_GT(unstable, 0) << f;
    EXPECT_GE(video.researched[f], unstable) << f;
    EXPECT_GT(video.researched[f], video.researched[f + 1]) << f;
  }
  EXPECT_LT(jitter(video), 0.75 * jitter(single));
  // Confirms that independent frames really do flicker on this clip, so the comparison above
  // measures an actual improvement.
  EXPECT_GT(jitter(single), 0.05);
}

TEST(DynamicSticherVideo, RisingParallaxIsTracked) {
  const ClipResult video = runClip(60, 1, [](int f) {
    // The shift grows from 2 px at frame 0 to 12 px at frame 59, about 0.17 px a frame. Sigma 1.0
    // gives a finer texture than the default 1.6.
    BeltPair p = kortest::constantShift(W, H, 2 + 10.f * f / 59, 0, 1, 1.0);
    kortest::addNoise(p, 200 + f, 2);
    return p;
  });
  double worst = 0;
  for (size_t f = 0; f < video.flows.size(); ++f)
    worst = std::max(worst, worstError(video.flows[f], video.truths[f], [](int) { return true; }));
  EXPECT_LE(worst, 2.0);
  EXPECT_NEAR(video.flows.back()(500, W / 2)[0], -12, 2);
}

}  // namespace
