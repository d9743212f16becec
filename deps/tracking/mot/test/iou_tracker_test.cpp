// The association tracker: greedy matching by cost under the thresholds,
// new sequences, aging and retiring, and joining retired fragments.

#include "mot/iou_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/core/utils/logger.hpp>

namespace {

bva::Detection Det(double x, double y, double w = 40, double h = 40, int classId = 0, const char* name = "person",
                   float score = 0.9f) {
  bva::Detection d;
  d.classId = classId;
  d.className = name;
  d.score = score;
  d.box = cv::Rect2d(x, y, w, h);
  return d;
}

bva::IOUTrackerConfig Config(bool kalman = false, uint32_t minLength = 12) {
  bva::IOUTrackerConfig c;
  c.lost_threshold = 10;
  c.min_track_seq_num = minLength;
  c.max_merge_gap = 40;
  c.use_kalman_filter = kalman;
  c.min_score = 0.5;
  return c;
}

TEST(IouTracker, StartsSequencesWithRunningIdsAcrossClasses) {
  bva::IOUTracker tracker(2000, 1000, Config());
  tracker.update({Det(100, 100), Det(500, 100, 40, 40, 2, "dog"), Det(900, 100, 40, 40, 1, "car", 0.4f),
                  Det(700, 100, 0, 40), Det(800, 100, NAN, 40)},
                 0);
  // The low score starts nothing; boxes without a width are left out.
  ASSERT_EQ(2u, tracker.activeTracks.size());
  EXPECT_EQ(0, tracker.activeTracks[0]->id);
  EXPECT_EQ(1, tracker.activeTracks[1]->id);
  EXPECT_EQ(2, tracker.activeTracks[1]->classId);
  // Another class never matches: it starts its own sequence.
  tracker.update({Det(102, 100), Det(101, 100, 40, 40, 1, "car")}, 1);
  ASSERT_EQ(2u, tracker.activeTracks.size());
  EXPECT_EQ(0, tracker.activeTracks[0]->id);
  EXPECT_EQ(2, tracker.activeTracks[1]->id);
  ASSERT_EQ(1u, tracker.lostTracks.size());  // the dog
  EXPECT_EQ(1u, tracker.lostTracks[0]->lostCount);
  EXPECT_EQ(2, tracker.frameCount);
}

TEST(IouTracker, TiesGoToTheLowestDetectionThenCandidate) {
  // Two detections 10 px either side of one sequence: the first wins.
  bva::IOUTracker one(2000, 1000, Config());
  one.update({Det(100, 100)}, 0);
  one.update({Det(110, 100), Det(90, 100)}, 1);
  ASSERT_EQ(2u, one.activeTracks.size());
  EXPECT_EQ(cv::Rect2d(110, 100, 40, 40), one.activeTracks[0]->boxes.back());
  EXPECT_EQ(1, one.activeTracks[1]->id);  // the other starts a sequence

  // One detection halfway between two sequences: the first sequence wins.
  bva::IOUTracker two(2000, 1000, Config());
  two.update({Det(100, 100), Det(120, 100)}, 0);
  two.update({Det(110, 100)}, 1);
  ASSERT_EQ(1u, two.activeTracks.size());
  EXPECT_EQ(0, two.activeTracks[0]->id);
  ASSERT_EQ(1u, two.lostTracks.size());
  EXPECT_EQ(1, two.lostTracks[0]->id);
}

TEST(IouTracker, ARejectedBestPairTakesBothOutOfTheFrame) {
  bva::IOUTracker tracker(2000, 1000, Config());
  tracker.update({Det(100, 100)}, 0);
  // Cost 1 - 10/70 = 0.857 is not below 0.65: the sequence ages and the
  // detection starts a new sequence.
  tracker.update({Det(130, 100)}, 1);
  ASSERT_EQ(1u, tracker.activeTracks.size());
  EXPECT_EQ(1, tracker.activeTracks[0]->id);
  ASSERT_EQ(1u, tracker.lostTracks.size());
  EXPECT_EQ(0, tracker.lostTracks[0]->id);

  // A dog is matched under the upper bound 1.3.
  bva::IOUTracker dogs(2000, 1000, Config());
  dogs.update({Det(100, 100, 40, 40, 2, "dog")}, 0);
  dogs.update({Det(130, 100, 40, 40, 2, "dog")}, 1);
  ASSERT_EQ(1u, dogs.activeTracks.size());
  EXPECT_EQ(0, dogs.activeTracks[0]->id);
  EXPECT_EQ(2u, dogs.activeTracks[0]->boxes.size());
}

TEST(IouTracker, RetiresOnTheEleventhMissAndFlushKeepsEqualLengths) {
  for (bool kalman : {false, true}) {
    SCOPED_TRACE(kalman ? "with the filter" : "without");
    // 13 matched frames: kept after retiring (13 > 12); 12 are not (12 is not > 12).
    for (int frames : {13, 12}) {
      bva::IOUTracker tracker(2000, 1000, Config(kalman));
      int64_t t = 0;
      for (; t < frames; ++t) tracker.update({Det(100 + t, 100)}, t);
      for (int miss = 1; miss <= 10; ++miss) tracker.update({}, t++);
      ASSERT_EQ(1u, tracker.lostTracks.size());
      EXPECT_TRUE(tracker.finishedTracks.empty());
      tracker.update({}, t++);
      EXPECT_TRUE(tracker.lostTracks.empty());
      ASSERT_EQ(frames == 13 ? 1u : 0u, tracker.finishedTracks.size());
      if (frames == 13) {
        EXPECT_EQ(13u, tracker.finishedTracks[0]->boxes.size());  // predictions dropped
      }
    }
  }
  // Flushing keeps live sequences of min_track_seq_num boxes (12 here), not fewer.
  bva::IOUTracker flushing(2000, 1000, Config());
  for (int64_t t = 0; t < 12; ++t) {
    std::vector<bva::Detection> found = {Det(100 + t, 100)};
    if (t > 0) found.push_back(Det(900, 100));
    flushing.update(found, t);
  }
  flushing.flush();
  ASSERT_EQ(1u, flushing.finishedTracks.size());
  EXPECT_EQ(0, flushing.finishedTracks[0]->id);
  EXPECT_TRUE(flushing.activeTracks.empty());
  EXPECT_TRUE(flushing.lostTracks.empty());
}

TEST(IouTracker, AnInconsistentConfigurationIsReportedAndRaised) {
  testing::internal::CaptureStdout();
  const bva::IOUTracker tracker(2000, 1000, Config(false, 10));
  EXPECT_EQ("IOUTracker Config: lost_threshold should not be larger than min_track_seq_num\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(11u, tracker.config.min_track_seq_num);
}

TEST(IouTracker, JoinsFragmentsThatFollowWithinTheGap) {
  // A finished fragment ends at stamp 100; a retired one starting `gap`
  // later at the same place is joined only for 0 < gap < 40.
  for (int gap : {0, 39, 40}) {
    bva::IOUTracker tracker(2000, 1000, Config());
    auto done = std::make_shared<bva::TrackSequence>(0, 90, Det(100, 100), 2000, tracker.boxToDirection, false);
    for (int64_t t = 91; t <= 100; ++t) done->correct(Det(100, 100), t);
    tracker.finishedTracks = {done};
    auto next = std::make_shared<bva::TrackSequence>(1, 100 + gap, Det(101, 100), 2000, tracker.boxToDirection, false);
    next->correct(Det(102, 100), 101 + gap);
    tracker.mergeFinished({next});
    EXPECT_EQ(gap == 39 ? 1u : 2u, tracker.finishedTracks.size()) << "gap " << gap;
    if (gap == 39) {
      EXPECT_EQ(13u, tracker.finishedTracks[0]->boxes.size());
    }
  }
}

TEST(IouTracker, ANanInTheMergeMatrixIsLoggedAndExcluded) {
  bva::IOUTracker tracker(2000, 1000, Config());
  tracker.similarity = [](const cv::Rect2d&, const cv::Rect2d&) { return NAN; };
  auto done = std::make_shared<bva::TrackSequence>(0, 10, Det(100, 100), 2000, tracker.boxToDirection, false);
  auto next = std::make_shared<bva::TrackSequence>(1, 20, Det(100, 100), 2000, tracker.boxToDirection, false);
  tracker.finishedTracks = {done};
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_FATAL);
  testing::internal::CaptureStderr();
  tracker.mergeFinished({next});
  const std::string err = testing::internal::GetCapturedStderr();
  cv::utils::logging::setLogLevel(level);
  EXPECT_NE(std::string::npos, err.find("Vortra_MOT:  NaN found in the matching matrix: row 0 col 0")) << err;
  EXPECT_EQ(2u, tracker.finishedTracks.size());
}

TEST(Iou, PlanarOverlapAndEmptyBoxes) {
  EXPECT_DOUBLE_EQ(30.0 * 40 / (2 * 1600 - 30 * 40), bva::iou({0, 0, 40, 40}, {10, 0, 40, 40}));
  EXPECT_EQ(0, bva::iou({0, 0, 40, 40}, {40, 0, 40, 40}));
  EXPECT_EQ(0, bva::iou({0, 0, 0, 0}, {0, 0, 0, 0}));  // a zero union counts as epsilon
}

}  // namespace
