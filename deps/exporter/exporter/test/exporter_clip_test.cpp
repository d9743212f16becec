/*
 * Table-driven checks of how a clip turns its in and out points, speed segments and transition
 * lengths into times and frame counts. Rows of literal numbers build a clip, and the same object
 * then answers for its segment list, its duration, its extended start and end and its extension
 * frames. Speed acts as a duration factor here: 2.0 doubles the output time of a segment and 0.5
 * halves it. A transition reaches half its length into each of the two clips beside it, and
 * extension frames stand for the part of that reach which lies outside the source.
 */
#include "exporter/exporter_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kor::ExporterFileClip;
using kor::ExporterImageClip;
using kor::SpeedSegment;

using Segments = std::vector<SpeedSegment>;

// Exact comparison, doubles included, and order counts. That suits speeds which pass through
// unchanged, but a NaN speed would never equal itself, so the tests of bad speeds don't use this
// helper.
bool Same(const Segments& a, const Segments& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].speed != b[i].speed || a[i].start != b[i].start || a[i].end != b[i].end || a[i].hold != b[i].hold) {
      return false;
    }
  }
  return true;
}

std::string Text(const Segments& segments) {
  std::string text;
  for (const auto& g : segments) {
    text += "{" + std::to_string(g.speed) + "," + std::to_string(g.start) + "," + std::to_string(g.end) + "}";
  }
  return text;
}

TEST(ExporterFileClip, SegmentNormalisationAndDuration) {
  struct Case {
    const char* name;
    int64_t start, end;
    Segments given;
    Segments normalised;
    int64_t duration;
  };
  // Durations add up the part of each segment inside the clip times its speed. For "gaps filled"
  // that is 1000 + 2 * 1000 + 1000 + 500 + 500 = 5000, and for "outside the range" 2 * 500 + 500 =
  // 1500. In "truncation" each 0.5 is cut to 0 as it is added, where a single cut at the end would
  // give 1.
  const Case cases[] = {
      {"none", 1000, 5000, {}, {{1.0, 1000, 5000, 0}}, 4000},
      {"gaps filled",
       1000,
       5000,
       {{2.0, 2000, 3000, 0}, {1.0, 4000, 4500, 0}},
       {{1.0, 1000, 2000, 0}, {2.0, 2000, 3000, 0}, {1.0, 3000, 4000, 0}, {1.0, 4000, 4500, 0}, {1.0, 4500, 5000, 0}},
       5000},
      {"unsorted", 1000, 5000, {{1.0, 3000, 5000, 0}, {0.5, 1000, 3000, 0}},
       {{0.5, 1000, 3000, 0}, {1.0, 3000, 5000, 0}}, 3000},
      {"touching: no gap", 0, 3000, {{2.0, 0, 1000, 0}, {0.5, 1000, 3000, 0}},
       {{2.0, 0, 1000, 0}, {0.5, 1000, 3000, 0}}, 3000},
      // Overlaps stay as they are; both count in the duration.
      {"overlap", 0, 3000, {{1.0, 0, 2000, 0}, {2.0, 1000, 3000, 0}}, {{1.0, 0, 2000, 0}, {2.0, 1000, 3000, 0}}, 6000},
      // Outside [S, E] stays in the list; only the part inside counts.
      {"outside the range", 1000, 2000, {{2.0, 0, 1500, 0}, {1.0, 1500, 4000, 0}},
       {{2.0, 0, 1500, 0}, {1.0, 1500, 4000, 0}}, 1500},
      // The tail is filled from the last segment in sorted order, not the largest end.
      {"tail after the last start", 0, 5000, {{1.0, 0, 4000, 0}, {2.0, 1000, 2000, 0}},
       {{1.0, 0, 4000, 0}, {2.0, 1000, 2000, 0}, {1.0, 2000, 5000, 0}}, 9000},
      // Durations truncate after each addition.
      {"truncation", 0, 3, {{0.5, 0, 1, 0}, {0.5, 1, 2, 0}, {0.5, 2, 3, 0}}, {{0.5, 0, 1, 0}, {0.5, 1, 2, 0}, {0.5, 2, 3, 0}},
       0},
  };
  for (const auto& c : cases) {
    ExporterFileClip clip("a.mp4", c.start, c.end, c.given);
    EXPECT_TRUE(Same(c.normalised, clip.segments)) << c.name << ": " << Text(clip.segments);
    EXPECT_EQ(c.duration, clip.GetDuration()) << c.name;
    EXPECT_EQ(kor::kExporterClipFile, clip.GetType());
  }
}

TEST(ExporterFileClip, SegmentsInRangeReachOpenBounds) {
  const int64_t open = ExporterFileClip::kOpenEnd;
  struct Case {
    const char* name;
    int64_t start, end;
    Segments given;
    Segments inRange;
  };
  // The first segment that overlaps the clip gets start 0 and the last gets the open end, so a
  // lookup just outside the in and out points still finds a speed. One segment that is both first
  // and last, such as 1000 to 4000 around a clip of 2000 to 3000, gets both bounds.
  const Case cases[] = {
      {"one segment covers both ends", 1000, 5000, {}, {{1.0, 0, open, 0}}},
      {"first, inner, last", 1000, 5000, {{2.0, 2000, 3000, 0}},
       {{1.0, 0, 2000, 0}, {2.0, 2000, 3000, 0}, {1.0, 3000, open, 0}}},
      {"segments outside skipped", 2000, 3000, {{2.0, 0, 1000, 0}, {1.0, 1000, 4000, 0}, {3.0, 4000, 6000, 0}},
       {{1.0, 0, open, 0}}},
  };
  for (const auto& c : cases) {
    ExporterFileClip clip("a.mp4", c.start, c.end, c.given);
    EXPECT_TRUE(Same(c.inRange, clip.GetSegmentsInRange())) << c.name << ": " << Text(clip.GetSegmentsInRange());
  }
}

TEST(ExporterClip, ExtensionsAndExtensionFrames) {
  // An image clip of 3000 ms into a 1000 ms transition, after a 600 ms one.
  ExporterImageClip image("still.jpg", 3000);
  image.transitionDuration = 1000;
  // Starts at 0 so that the 1.0 expected after the first call proves the speed was written back
  // through the reference.
  double speed = 0;
  // Half of the incoming 600 ms lies before the start, hence -300, and half of the clip's own 1000
  // ms lies after the end, hence 3500. The 300 ms before the start are 9 frames at 30 fps.
  EXPECT_EQ(-300, image.GetExtendedStart(speed, 600));
  EXPECT_EQ(1.0, speed);
  EXPECT_EQ(3500, image.GetExtendedEnd(speed));
  EXPECT_EQ(9, image.GetHeadExtensionFrames(30.0, 600));
  EXPECT_TRUE(image.mute);
  EXPECT_EQ(0, image.GetStart());
  EXPECT_EQ(3000, image.GetEnd());

  struct Case {
    const char* name;
    int64_t start, end;
    Segments given;
    int64_t incoming, transition;
    int64_t extendedStart, extendedEnd;
    double fps;
    int32_t head;
    int64_t sourceLength;
    int32_t tail;
  };
  // Head frames count only the reach before source time 0: an in point of 2000 with a reach of 500
  // starts at 1500, so none are needed. Tail frames count the reach past sourceLength: 4500 - 4200
  // = 300 ms, or 9 frames. At speed 2 the reach is 250 ms of source, but it still fills 500 ms of
  // output, so the count stays at 15.
  const Case cases[] = {
      {"in point 0", 0, 4000, {}, 1000, 0, -500, 4000, 30.0, 15, 4000, 0},
      {"in point 2000", 2000, 4000, {}, 1000, 0, 1500, 4000, 30.0, 0, 4000, 0},
      {"25 fps", 0, 4000, {}, 1000, 1000, -500, 4500, 25.0, 13, 4000, 13},  // 12.5 rounds up
      {"30000/1001", 0, 4000, {}, 1000, 1000, -500, 4500, 30000.0 / 1001, 15, 4200, 9},
      // Slow motion at both ends: the source reach halves.
      {"speed 2", 0, 4000, {{2.0, 0, 4000, 0}}, 1000, 1000, -250, 4250, 30.0, 15, 4000, 15},
      {"tail reaches past the source", 0, 4000, {}, 0, 2000, 0, 5000, 30.0, 0, 4500, 15},
  };
  for (const auto& c : cases) {
    ExporterFileClip clip("a.mp4", c.start, c.end, c.given);
    clip.transitionDuration = c.transition;
    EXPECT_EQ(c.extendedStart, clip.GetExtendedStart(speed, c.incoming)) << c.name;
    EXPECT_EQ(c.extendedEnd, clip.GetExtendedEnd(speed)) << c.name;
    EXPECT_EQ(c.head, clip.GetHeadExtensionFrames(c.fps, c.incoming)) << c.name;
    EXPECT_EQ(c.tail, clip.GetTailExtensionFrames(c.fps, c.sourceLength)) << c.name;
  }
}

TEST(ExporterFileClip, SpeedsThatCannotBeDividedByCountAsOne) {
  const double bad[] = {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()};
  for (double speed : bad) {
    // The bad speed sits in the middle, with filled gaps of speed 1.0 on both sides. A duration of
    // 4000 shows the middle 1000 ms counted at 1.0 too, while HasValidSpeeds still reports the bad
    // value.
    ExporterFileClip clip("a.mp4", 0, 4000, {{speed, 1000, 2000, 0}});
    clip.transitionDuration = 1000;
    EXPECT_FALSE(clip.HasValidSpeeds()) << speed;
    EXPECT_EQ(4000, clip.GetDuration()) << speed;
    double s = 0;
    EXPECT_EQ(-500, clip.GetExtendedStart(s, 1000)) << speed;
    EXPECT_EQ(4500, clip.GetExtendedEnd(s)) << speed;
    for (const auto& g : clip.GetSegmentsInRange()) EXPECT_EQ(1.0, g.speed) << speed;
  }
  EXPECT_TRUE(ExporterFileClip("a.mp4", 0, 4000, {{0.5, 1000, 2000, 0}}).HasValidSpeeds());
  const auto error = kor::TimeScalesError();
  ASSERT_NE(nullptr, error);
  EXPECT_EQ("time scales invalid", error->desc);
}

}  // namespace
