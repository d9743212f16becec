// The hero tracker: the choice by solid angle with its switching
// hysteresis, and the smoothed direction of the larger of two caps in a
// generated panorama video.

#include "mot/hero_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "colour_detector.h"
#include "generator/objects.h"

namespace {

constexpr int W = 2000, H = 1000;

// A grey panorama with a red disc of radius `a` px at longitude 90 degrees
// (view 1's centre) and a blue one of radius `b` at 180 degrees; 0: none.
cv::Mat Frame(int a, int b) {
  cv::Mat pano(H, W, CV_8UC3, cv::Scalar::all(128));
  if (a > 0) cv::circle(pano, {W / 4, H / 2}, a, cv::Scalar(0, 0, 255), cv::FILLED);
  if (b > 0) cv::circle(pano, {W / 2, H / 2}, b, cv::Scalar(255, 0, 0), cv::FILLED);
  return pano;
}

bva::HeroTrackerParams Params(bool kalman = true) {
  bva::HeroTrackerParams p;
  p.switchFrames = 5;
  p.trackerConfig.min_track_seq_num = 30;
  p.trackerConfig.use_kalman_filter = kalman;  // off: the areas are those of the detections
  return p;
}

TEST(HeroTracker, TheLargerTrackLeadsAtOnce) {
  bva::HeroTracker hero(std::make_shared<bva_test::ColourDetector>(), W, H, Params(false));
  ASSERT_EQ(0, hero.track(Frame(20, 32), 0));
  ASSERT_TRUE(hero.hero);
  EXPECT_EQ("dog", hero.hero->className);  // the blue disc
  EXPECT_EQ(0, hero.switchCount);
  EXPECT_EQ(nullptr, hero.candidate);
  const auto [azimuth, polar] = hero.heroAngles();
  EXPECT_NEAR(M_PI, std::abs(azimuth), 0.02);
  EXPECT_NEAR(M_PI / 2, polar, 0.02);

}

TEST(HeroTracker, AChallengerTakesOverAfterLeadingMoreThanSwitchFrames) {
  bva::HeroTracker hero(std::make_shared<bva_test::ColourDetector>(), W, H, Params(false));
  int64_t t = 0;
  ASSERT_EQ(0, hero.track(Frame(30, 25), t++));
  const auto red = hero.hero;
  ASSERT_EQ("person", red->className);
  // Blue is the larger from now on: candidate at count 0, then 1, 2, ...
  ASSERT_EQ(0, hero.track(Frame(25, 30), t++));
  const auto blue = hero.candidate;
  ASSERT_TRUE(blue);
  EXPECT_EQ("dog", blue->className);
  EXPECT_EQ(0, hero.switchCount);
  for (int count = 1; count <= 3; ++count) {
    ASSERT_EQ(0, hero.track(Frame(25, 30), t++));
    EXPECT_EQ(count, hero.switchCount);
  }
  // One frame of the old hero as the largest: the count drops by one.
  ASSERT_EQ(0, hero.track(Frame(30, 25), t++));
  EXPECT_EQ(2, hero.switchCount);
  EXPECT_EQ(red, hero.hero);
  for (int count = 3; count <= 5; ++count) ASSERT_EQ(0, hero.track(Frame(25, 30), t++));
  EXPECT_EQ(red, hero.hero);  // 5 is not more than 5
  ASSERT_EQ(0, hero.track(Frame(25, 30), t++));
  EXPECT_EQ(blue, hero.hero);
  EXPECT_EQ(red, hero.candidate);
  EXPECT_EQ(0, hero.switchCount);

  // No detection: 40 and the count reset; then the same hero.
  EXPECT_EQ(40, hero.track(Frame(0, 0), t++));
  EXPECT_EQ(blue, hero.hero);
  EXPECT_EQ(0, hero.track(Frame(25, 30), t++));
  EXPECT_EQ(blue, hero.hero);
}

// The centre's direction of a truth column and row (longitude 2 pi column / W).
Eigen::Vector3d TruthDirection(const korv::CapFrameTruth& f, int width, int height) {
  const double lon = 2 * CV_PI * f.column / width, lat = CV_PI / 2 - CV_PI * f.row / height;
  return Eigen::Vector3d(std::cos(lon) * std::cos(lat), std::sin(lon) * std::cos(lat), std::sin(lat));
}

TEST(HeroTracker, FollowsTheLargerCapOfAGeneratedVideo) {
  const char* path = std::getenv("BVA_HERO_VIDEO");
  ASSERT_NE(nullptr, path);
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", &caps, &error)) << error;
  ASSERT_EQ(2u, caps.size());
  ASSERT_GT(caps[0].radius_deg, caps[1].radius_deg);
  cv::VideoCapture video(path);
  ASSERT_TRUE(video.isOpened());
  const int width = 1024, height = 512;
  bva::HeroTracker hero(std::make_shared<bva_test::ColourDetector>(), width, height, Params());
  hero.setTargetClasses({"person", "car", "dog"});
  cv::Mat frame;
  int index = 0;
  double worst = 0;
  for (; video.read(frame); ++index) {
    ASSERT_EQ(0, hero.track(frame, std::llround(1000.0 * index / 30))) << "frame " << index;
    const auto [azimuth, polar] = hero.heroAngles();
    const Eigen::Vector3d got(std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar), std::cos(polar));
    const double apart =
        std::acos(std::min(1.0, got.dot(TruthDirection(caps[0].frames[index], width, height)))) * 180 / CV_PI;
    worst = std::max(worst, apart);
  }
  EXPECT_EQ(60, index);
  EXPECT_LT(worst, 2.0);
}

}  // namespace
