// Track sequences: frame steps with and without a filter, directions at any
// stamp, and the filtering and merging of finished fragments.

#include "mot/track_sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <Eigen/Geometry>

#include "detection/panorama_boxes.h"

namespace {

constexpr int W = 2000, H = 1000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The centre's direction on the panorama (longitude 2 pi x / W).
Eigen::Vector3d Direction(const cv::Rect2d& b) {
  const double lon = 2 * M_PI * (b.x + b.width / 2) / W, lat = M_PI / 2 - M_PI * (b.y + b.height / 2) / H;
  return Eigen::Vector3d(std::cos(lon) * std::cos(lat), std::sin(lon) * std::cos(lat), std::sin(lat));
}

bva::Detection Det(double x, double y, double w, double h, int classId = 0, const char* name = "person") {
  bva::Detection d;
  d.classId = classId;
  d.className = name;
  d.score = 0.9f;
  d.box = cv::Rect2d(x, y, w, h);
  return d;
}

bva::TrackSequencePtr Sequence(int64_t id, const std::vector<int64_t>& stamps, const std::vector<cv::Rect2d>& boxes) {
  auto s = std::make_shared<bva::TrackSequence>(id, stamps.front(), Det(boxes[0].x, boxes[0].y, boxes[0].width,
                                                                        boxes[0].height),
                                                W, Direction, false);
  for (size_t i = 1; i < stamps.size(); ++i) s->correct(Det(boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height), stamps[i]);
  return s;
}

// A subject moving `step` pixels a stamp from x over stamps [first, last].
bva::TrackSequencePtr Moving(int64_t id, int64_t first, int64_t last, double x, double step, double size = 40) {
  std::vector<int64_t> stamps;
  std::vector<cv::Rect2d> boxes;
  for (int64_t t = first; t <= last; ++t) {
    stamps.push_back(t);
    boxes.emplace_back(x + step * (t - first), 400, size, size);
  }
  return Sequence(id, stamps, boxes);
}

TEST(TrackSequence, DirectionsAtAndBetweenStamps) {
  auto one = Sequence(1, {100}, {{500, 400, 20, 20}});
  Eigen::Vector3d v(9, 9, 9);
  ASSERT_TRUE(one->directionAt(100, v));
  EXPECT_LT((v - Direction({500, 400, 20, 20})).norm(), 1e-12);
  v = Eigen::Vector3d(9, 9, 9);
  EXPECT_FALSE(one->directionAt(101, v));
  EXPECT_FALSE(one->directionAt(99, v));
  EXPECT_EQ(Eigen::Vector3d(9, 9, 9), v);

  // 90 degrees apart on the horizon (x 0 and W / 4): halfway is 45 degrees.
  auto quarter = Sequence(2, {0, 10, 30}, {{-10, 490, 20, 20}, {490, 490, 20, 20}, {700, 490, 20, 20}});
  ASSERT_TRUE(quarter->directionAt(5, v));
  EXPECT_NEAR(std::cos(M_PI / 4), v.x(), 1e-6);
  EXPECT_NEAR(std::sin(M_PI / 4), v.y(), 1e-6);
  double azimuth = 0, polar = 0;
  ASSERT_TRUE(quarter->anglesAt(10, azimuth, polar));
  EXPECT_NEAR(M_PI / 2, azimuth, 1e-9);
  EXPECT_NEAR(M_PI / 2, polar, 1e-9);
  ASSERT_TRUE(quarter->anglesAt(30, azimuth, polar));
  EXPECT_NEAR(2 * M_PI * 710 / W, azimuth, 1e-9);
  EXPECT_FALSE(quarter->anglesAt(31, azimuth, polar));
}

TEST(TrackSequence, FilterStepsPredictAndCorrect) {
  bva::TrackSequence s(7, 100, Det(1990, 100, 100, 50), W, Direction, true);
  EXPECT_EQ(cv::Rect2d(-10, 100, 100, 50), s.boxes[0]);  // the filter's state
  s.predictTo(100);  // the last stamp: nothing appended
  EXPECT_EQ(1u, s.boxes.size());
  s.predictTo(101);
  s.correct(Det(1995, 100, 100, 50), 101);
  EXPECT_EQ(2u, s.boxes.size());
  EXPECT_EQ((std::vector<int64_t>{100, 101}), s.timestamps);
  for (int64_t t = 102; t < 112; ++t) {
    s.predictTo(t);
    ++s.lostCount;
  }
  EXPECT_EQ(12u, s.boxes.size());
  s.lostCount = 3;
  EXPECT_EQ(9, s.observedCount());
  s.dropPredictions();
  EXPECT_EQ(9u, s.boxes.size());
  EXPECT_EQ(108, s.timestamps.back());

  // Without a filter only matched detections are entries.
  bva::TrackSequence plain(8, 5, Det(10, 10, 10, 10), W, Direction, false);
  plain.predictTo(6);
  plain.correct(Det(12, 10, 10, 10), 9);
  EXPECT_EQ((std::vector<int64_t>{5, 9}), plain.timestamps);
  plain.lostCount = 1;
  EXPECT_EQ(2, plain.observedCount());
}

// The distance over the common stamps walking every integer between the
// first and the last, as a reference for the walk over the entries.
void PerIntegerDistance(const bva::TrackSequencePtr& a, const bva::TrackSequencePtr& b, double* mean, double* max,
                        double* iou) {
  const auto da = a->directions(), db = b->directions();
  const int64_t s = std::min(a->timestamps.front(), b->timestamps.front());
  const int64_t e = std::max(a->timestamps.back(), b->timestamps.back());
  size_t j = 0, k = 0;
  double angles = 0, ious = 0, largest = 0;
  int count = 0;
  for (int64_t t = s; t <= e; ++t) {
    if (a->timestamps[j] == t && b->timestamps[k] == t) {
      const double d = da[j].dot(db[k]);
      const double angle = d >= 1 ? 0 : d <= -1 ? 1 : std::acos(d) / M_PI;
      angles += angle;
      ious += bva::panoramaIoU(a->boxes[j], b->boxes[k], W);
      largest = std::max(largest, angle);
      ++count;
    }
    while (a->timestamps[j] < t + 1 && j + 1 < a->timestamps.size()) ++j;
    while (b->timestamps[k] < t + 1 && k + 1 < b->timestamps.size()) ++k;
  }
  if (count < 1) {
    *mean = *max = *iou = kInf;
  } else {
    *mean = angles / count;
    *iou = 1 - ious / count;
    *max = largest;
  }
}

TEST(SequenceMerger, TheEntryWalkGivesThePerIntegerWalksResults) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> gap(0, 3), length(1, 25), start(0, 30);
  std::uniform_real_distribution<double> x(0, 200);
  auto randomSequence = [&](int64_t id) {
    std::vector<int64_t> stamps = {start(random)};
    std::vector<cv::Rect2d> boxes = {{x(random), 300, 30, 30}};
    for (int i = length(random); i > 0; --i) {
      stamps.push_back(stamps.back() + gap(random));  // gaps and equal stamps
      boxes.emplace_back(x(random), 300 + x(random) / 4, 30, 30);
    }
    return Sequence(id, stamps, boxes);
  };
  const bva::SequenceMerger merger(W, Direction);
  int common = 0;
  for (int round = 0; round < 500; ++round) {
    const auto a = randomSequence(1), b = randomSequence(2);
    double m1, x1, i1, m2, x2, i2;
    merger.sequenceDistance(a, b, m1, x1, i1);
    PerIntegerDistance(a, b, &m2, &x2, &i2);
    EXPECT_EQ(m2, m1);
    EXPECT_EQ(x2, x1);
    EXPECT_EQ(i2, i1);
    common += std::isfinite(m1);

    // The merge's stamps: each stamp of either once, the primary's box first.
    const auto merged = merger.mergeTwo(a, b);
    std::vector<int64_t> want;
    for (int64_t t = std::min(a->timestamps.front(), b->timestamps.front());
         t <= std::max(a->timestamps.back(), b->timestamps.back()); ++t) {
      if (std::count(a->timestamps.begin(), a->timestamps.end(), t) ||
          std::count(b->timestamps.begin(), b->timestamps.end(), t)) {
        want.push_back(t);
      }
    }
    ASSERT_EQ(want, merged->timestamps);
    const auto& primary = merged->id == a->id ? a : b;
    for (size_t i = 0; i < want.size(); ++i) {
      const auto at = std::find(primary->timestamps.begin(), primary->timestamps.end(), want[i]);
      if (at != primary->timestamps.end()) {
        EXPECT_EQ(primary->boxes[at - primary->timestamps.begin()], merged->boxes[i]);
      }
    }
  }
  EXPECT_GT(common, 100);
}

TEST(SequenceMerger, KeepsLongLargeSequencesAndMergesFragments) {
  const bva::SequenceMerger merger(W, Direction);
  const bva::VorTraMOTParams params;
  std::vector<bva::TrackSequencePtr> output = {Moving(99, 0, 1, 0, 0)};
  merger.VorTra_MOT({}, output, params);
  ASSERT_EQ(1u, output.size());  // an empty input leaves it
  merger.VorTra_MOT({Moving(1, 0, 28, 100, 1), Moving(2, 0, 28, 900, 1)}, output, params);
  EXPECT_TRUE(output.empty());  // 29 stamps are too few

  // Two fragments of one subject overlapping for 10 stamps (boxes half
  // overlapping): one merged sequence with the id of the larger in the
  // overlap; a third far away stays apart, a fourth without a common stamp too.
  const auto a = Moving(1, 0, 49, 100, 2, 40);
  const auto b = Moving(2, 40, 89, 100 + 80 + 20, 2, 44);
  const auto far = Moving(3, 0, 59, 1500, 0);
  const auto later = Moving(4, 95, 140, 300, 0);
  merger.VorTra_MOT({a, b, far, later}, output, params);
  ASSERT_EQ(3u, output.size());
  EXPECT_EQ(2, output[0]->id);  // b's boxes are larger
  EXPECT_EQ(90u, output[0]->timestamps.size());
  ASSERT_EQ(2u, output[0]->parts.size());
  EXPECT_EQ(3, output[1]->id);
  EXPECT_EQ(4, output[2]->id);
  EXPECT_EQ("person", output[0]->className);
  EXPECT_EQ(-1, output[0]->classId);
}

TEST(SequenceMerger, RecomputesOnlyFiniteDistancesOfTheMerged) {
  const bva::SequenceMerger merger(W, Direction, true);
  // A and B overlap; C overlaps B but not A: after A + B, C's distance to the
  // merged sequence stays +infinity, so C is never merged.
  const auto a = Moving(1, 0, 40, 100, 0);
  const auto b = Moving(2, 30, 70, 101, 0);
  const auto c = Moving(3, 60, 100, 110, 0);
  std::vector<bva::TrackSequencePtr> seqs = {a, b, c};
  int calls = 0;
  const auto counted = [&](const bva::TrackSequencePtr& x, const bva::TrackSequencePtr& y, double& d1, double& d2) {
    ++calls;
    merger.iouDistance()(x, y, d1, d2);
  };
  testing::internal::CaptureStdout();
  merger.mergeTracks(seqs, counted, 0.4, 0.95);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Three pairs first; (a, b) is the closest. After it is merged, (merged, c)
  // is not recomputed because (a, c) was +infinity, although they now overlap.
  ASSERT_EQ(2u, seqs.size());
  EXPECT_EQ(3, calls);
  EXPECT_NE(std::string::npos, printed.find("Track merging results: ")) << printed;
}

}  // namespace
