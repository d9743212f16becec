/*
 * Runs the tracker on drawn scenes, and checks the region, APCE and response crop helpers on small
 * inputs with known answers. A scene is drawn from fixed seeds, init takes the first one with a
 * box, and each track call rewrites that box in place, so the box carries over from frame to
 * frame. The expected results are 0 for tracking, 31 for lost, 32 for occluded and 34 for refused
 * input. Tests that look at messages run the call through a wrapper that captures stderr.
 */
#include "staple/staple_tracker.h"

#include <gtest/gtest.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// A 640 x 320 grey frame with soft blotches and a red disc of radius 25 with
// a blurred texture, centred at `centre`; `cover` paints a blue square over
// the disc.
cv::Mat scene(cv::Point2d centre, bool cover = false, bool shuffle = false) {
  cv::Mat frame(320, 640, CV_8UC3);
  // A constant seed keeps the backdrop identical between calls, so only the disc differs from
  // frame to frame.
  cv::RNG(5).fill(frame, cv::RNG::UNIFORM, 60, 200);
  cv::GaussianBlur(frame, frame, cv::Size(0, 0), 6);
  // The disc's texture moves with it.
  cv::Mat texture(51, 51, CV_8UC3);
  cv::RNG(9).fill(texture, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(texture, texture, cv::Size(0, 0), 2.5);
  cv::normalize(texture, texture, 0, 120, cv::NORM_MINMAX);
  // The texture spans 0 to 120 here, so blue and green end at 20 to 140 and red at 130 to 250.
  // Nothing saturates and the pattern survives.
  texture += cv::Scalar(20, 20, 130);
  if (shuffle) {  // the same colours, scattered
    // The reshaped matrix is a 2601 x 1 view of the same pixels, so shuffling it scatters the
    // texture in place while each pixel keeps its three channel values. The order depends on
    // OpenCV's global generator, which a caller must seed for a repeatable scene.
    cv::Mat pixels = texture.reshape(3, 51 * 51);
    cv::randShuffle(pixels, 1.0, &cv::theRNG());
  }
  cv::Mat mask = cv::Mat::zeros(51, 51, CV_8U);
  cv::circle(mask, {25, 25}, 25, cv::Scalar(255), cv::FILLED);
  // The 51 x 51 square has to lie inside the frame, or taking the region throws: x from 25 to 614
  // and y from 25 to 294 after rounding.
  const cv::Rect at(cvRound(centre.x) - 25, cvRound(centre.y) - 25, 51, 51);
  texture.copyTo(frame(at), mask);
  if (cover)
    cv::rectangle(frame, cv::Rect(cvRound(centre.x) - 35, cvRound(centre.y) - 35, 70, 70), cv::Scalar(200, 120, 0),
                  cv::FILLED);
  return frame;
}

cv::Rect2d boxAt(cv::Point2d centre, double w = 50, double h = 50) {
  return {centre.x - w / 2, centre.y - h / 2, w, h};
}

// Runs `call` with OpenCV's log level at warning and returns what it wrote.
template <typename Call>
std::string logOf(Call call) {
  // setLogLevel returns the previous level, which is put back after the call so that other tests
  // are not affected. Calls must not be nested, as gtest allows one stderr capture at a time.
  const auto level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_WARNING);
  testing::internal::CaptureStderr();
  call();
  const std::string text = testing::internal::GetCapturedStderr();
  cv::utils::logging::setLogLevel(level);
  return text;
}

// Worked for a mean side of 75. The background is 175 x 125, less one each way so that its margin
// round the box is even; the foreground is 100 - 0.2 x 75 = 85 by 35, plus one each way to match.
TEST(StapleTracker, GeometryOfAHundredByFiftyBox) {
  bva::StapleTracker tracker;
  ASSERT_EQ(tracker.init(scene({320, 160}), {270, 135, 100, 50}), 0);
  EXPECT_EQ(tracker.bgArea(), cv::Size(174, 124));
  EXPECT_EQ(tracker.fgArea(), cv::Size(86, 36));
  // sqrt(150 x 150 / (174 x 124)) = 1.0212. It takes the background to 178 x 127 and the box to
  // 102 x 51; whole cells of 4 pixels then give the 44 x 31 response.
  EXPECT_NEAR(tracker.areaResizeFactor(), 1.0212, 5e-5);
  EXPECT_EQ(tracker.normBgArea(), cv::Size(178, 127));
  EXPECT_EQ(tracker.responseSize(), cv::Size(44, 31));
  EXPECT_EQ(tracker.normTargetSize(), cv::Size(102, 51));
  // The normalised margin is (178 - 102) / 2 = 38 on each side, so the search spans 2 x 38 + 1 =
  // 77 with its centre at index 38, and 77 / 4 gives the crop side of 19.
  EXPECT_EQ(tracker.searchSize(), 77);
  EXPECT_EQ(tracker.colourSearchSize(), cv::Size(178, 127));
  // sqrt(102 x 51) x 0.0625 / 4 = 1.127 cells.
  EXPECT_NEAR(tracker.labelSigma(), 1.127, 5e-4);
  EXPECT_EQ(tracker.responseCropSide(), 19);
  EXPECT_EQ(tracker.centreIndex(), 38);
  EXPECT_EQ(tracker.colourCropSize(), cv::Size(174, 124));
  EXPECT_EQ(tracker.position(), cv::Point2f(320, 160));
  EXPECT_EQ(tracker.frameCount(), 1);
}

TEST(StapleTracker, ApceOfSmallResponses) {
  // (max - min)^2 over the mean squared distance from the minimum.
  const cv::Mat spike = (cv::Mat_<float>(3, 3) << 0, 0, 0, 0, 1, 0, 0, 0, 0);
  EXPECT_NEAR(bva::apce(spike, 1, 0), 9.0, 1e-4);
  const cv::Mat ramp = (cv::Mat_<float>(2, 2) << 1, 2, 3, 4);
  // The squared distances from the minimum are 0, 1, 4 and 9, with a mean of 3.5, so the value is
  // 9 / 3.5 = 2.57.
  EXPECT_NEAR(bva::apce(ramp, 4, 1), 9.0 / (14.0 / 4), 1e-5);
  const cv::Mat flat(4, 4, CV_32F, cv::Scalar(0.5));
  // A flat response has a zero mean square; the result must be 0, not the NaN of 0 / 0.
  EXPECT_EQ(bva::apce(flat, 0.5f, 0.5f), 0.0);
}

TEST(StapleTracker, ResponseCropCentresTheZeroShiftAndWraps) {
  cv::Mat response(5, 5, CV_32F);
  // Each value is 5 x row + column and so names its source cell. The crop's centre, 24, is row 4,
  // column 4, where a zero shift peaks.
  for (int i = 0; i < 25; ++i) response.at<float>(i / 5, i % 5) = float(i);
  // Output column j takes input column (j - 1 + 4) mod 5: 3, 4, 0; rows alike.
  const cv::Mat expected = (cv::Mat_<float>(3, 3) << 18, 19, 15, 23, 24, 20, 3, 4, 0);
  const cv::Mat crop = bva::cropResponse(response, 3, 3);
  ASSERT_EQ(crop.size(), cv::Size(3, 3));
  EXPECT_EQ(cv::countNonZero(crop != expected), 0) << crop;
}

TEST(StapleTracker, FrameSizedBackgroundIsReducedOnlyAtInit) {
  // A 160 x 160 box in 640 x 320: the background's height rounds to 320.
  const cv::Mat frame(320, 640, CV_8UC3, cv::Scalar(100, 100, 100));
  cv::Size bg, fg;
  bva::stapleRegions(160, 160, frame, 0.2, bg, fg);
  EXPECT_EQ(bg, cv::Size(320, 320));
  EXPECT_EQ(fg, cv::Size(128, 128));
  bva::StapleTracker tracker;
  ASSERT_EQ(tracker.init(scene({320, 160}), {240, 80, 160, 160}), 0);
  EXPECT_EQ(tracker.bgArea(), cv::Size(320, 318));  // 319, then even
}

// The size limit is not a minimum for each side: 5 x 5 is refused and 5 x 5.5 accepted, and
// another test starts with 4 x 8. An empty message means that nothing at all may be logged.
TEST(StapleTracker, InitRefusesWhatItCannotTrack) {
  struct Case {
    cv::Mat frame;
    cv::Rect2d box;
    int result;
    std::string message;
  } cases[] = {
      {scene({320, 160}), {300, 150, 5, 5}, 34, "object bbox is too small."},
      {scene({320, 160}), {300, 150, 5, 5.5}, 0, ""},
      {cv::Mat(), {300, 150, 50, 50}, 34, "staple tracking init is failed."},
      {cv::Mat(320, 640, CV_8UC1, cv::Scalar(100)), {300, 150, 50, 50}, 34, "8-bit 3-channel"},
      {cv::Mat(320, 640, CV_8UC4, cv::Scalar(100)), {300, 150, 50, 50}, 34, "8-bit 3-channel"},
  };
  for (const Case& c : cases) {
    bva::StapleTracker tracker;
    int result = -1;
    const std::string log = logOf([&] { result = tracker.init(c.frame, c.box); });
    EXPECT_EQ(result, c.result) << c.box;
    if (c.message.empty())
      EXPECT_EQ(log, "");
    else
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
  }
}

TEST(StapleTracker, TrackNeedsInitAndAColourFrame) {
  bva::StapleTracker tracker;
  cv::Rect2d box(300, 150, 50, 50);
  int result = -1;
  std::string log = logOf([&] { result = tracker.track(scene({325, 175}), box); });
  EXPECT_EQ(result, 34);
  EXPECT_NE(log.find("Invalid fg_area size or bg_area size."), std::string::npos) << log;
  EXPECT_EQ(box, cv::Rect2d(300, 150, 50, 50));

  ASSERT_EQ(tracker.init(scene({325, 175}), box), 0);
  const cv::Mat grey(320, 640, CV_8UC1, cv::Scalar(90));
  log = logOf([&] { result = tracker.track(grey, box); });
  EXPECT_EQ(result, 34);
  EXPECT_NE(log.find("8-bit 3-channel"), std::string::npos) << log;
  EXPECT_EQ(box, cv::Rect2d(300, 150, 50, 50));
  // Only init has counted; a refused frame leaves both the box and the count alone.
  EXPECT_EQ(tracker.frameCount(), 1);
}

TEST(StapleTracker, SmallBoxGetsTheMinimumForeground) {
  bva::StapleTracker tracker;
  ASSERT_EQ(tracker.init(scene({320, 160}), {318, 156, 4, 8}), 0);
  EXPECT_EQ(tracker.fgArea().width, 4);
}

TEST(StapleTracker, FollowsAMovingDisc) {
  bva::StapleTracker tracker;
  cv::Point2d centre(200, 150);
  cv::Rect2d box = boxAt(centre);
  ASSERT_EQ(tracker.init(scene(centre), box), 0);
  for (int frame = 1; frame <= 30; ++frame) {
    // Half-pixel rows are rounded when the disc is drawn, so the truth itself can be half a pixel
    // off; the tolerance of 3 covers that.
    centre += cv::Point2d(3, 0.5);
    ASSERT_EQ(tracker.track(scene(centre), box), 0) << frame;
    EXPECT_NEAR(box.x + box.width / 2, centre.x, 3) << frame;
    EXPECT_NEAR(box.y + box.height / 2, centre.y, 3) << frame;
  }
}

TEST(StapleTracker, CoveredTargetIsOccludedThenFoundAgain) {
  bva::StapleTracker tracker;
  const cv::Point2d centre(320, 160);
  cv::Rect2d box = boxAt(centre);
  ASSERT_EQ(tracker.init(scene(centre), box), 0);
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(tracker.track(scene(centre), box), 0);
  const cv::Rect2d before = box;
  int result = -1;
  // The blue square reaches 35 pixels from the centre and hides the whole disc of radius 25. The
  // box must stay as it was, and the next clear frame must be tracked at once.
  const std::string log = logOf([&] { result = tracker.track(scene(centre, true), box); });
  EXPECT_EQ(result, 32);
  EXPECT_NE(log.find("staple tracking status is occlusion."), std::string::npos) << log;
  EXPECT_EQ(box, before);
  EXPECT_EQ(tracker.track(scene(centre), box), 0);
  EXPECT_NEAR(box.x + box.width / 2, centre.x, 3);
}

TEST(StapleTracker, ScrambledTextureIsLostButNotOccluded) {
  bva::StapleTracker tracker;
  const cv::Point2d centre(320, 160);
  cv::Rect2d box = boxAt(centre);
  ASSERT_EQ(tracker.init(scene(centre), box), 0);
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(tracker.track(scene(centre), box), 0);
  // The shuffle draws from the global generator, so its state is set before the scene is built to
  // get the same scramble on each run.
  cv::theRNG().state = 77;
  int result = -1;
  const std::string log = logOf([&] { result = tracker.track(scene(centre, false, true), box); });
  EXPECT_EQ(result, 31);
  EXPECT_NE(log.find("staple tracking status is lost."), std::string::npos) << log;
  EXPECT_EQ(log.find("occlusion"), std::string::npos) << log;
  // Still moved to the response peak: centred on the new position.
  EXPECT_FLOAT_EQ(float(box.x + box.width / 2), tracker.position().x);
  // One for init, five tracked frames and the lost one, which counts too.
  EXPECT_EQ(tracker.frameCount(), 7);
}

TEST(StapleTracker, BoxAtTheLeftEdgeShrinksRoundTheCentre) {
  bva::StapleTracker tracker;
  const cv::Point2d centre(30, 160);
  cv::Rect2d box = boxAt(centre, 80, 50);  // starts at x = -10
  ASSERT_EQ(tracker.init(scene(centre), box), 0);
  ASSERT_EQ(tracker.track(scene(centre), box), 0);
  EXPECT_EQ(box.x, 0.0);
  // With the centre at 30 the box keeps 30 pixels on either side, about 60 wide. Cutting off only
  // the part left of the frame would give 70 and move the centre, hence the limit below.
  EXPECT_FLOAT_EQ(float(box.width), 2 * tracker.position().x);
  EXPECT_LT(box.width, 70);
  EXPECT_NEAR(tracker.position().x, 30, 3);
}

TEST(StapleTracker, AFlatBoxTracks) {
  // 200 x 6: a scale sample with fewer rows than two FHOG cells before.
  bva::StapleTracker tracker;
  cv::Mat frame = scene({320, 160});
  cv::rectangle(frame, cv::Rect(220, 157, 200, 6), cv::Scalar(20, 20, 230), cv::FILLED);
  cv::Rect2d box(220, 157, 200, 6);
  ASSERT_EQ(tracker.init(frame, box), 0);
  for (int i = 0; i < 3; ++i) {
    const int result = tracker.track(frame, box);
    // Lost is accepted as well: the point is that so thin a box runs through without an error or
    // an occlusion report.
    EXPECT_TRUE(result == 0 || result == 31) << result;
  }
}

}  // namespace
