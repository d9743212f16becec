// The night-mode photo merge: the brightening law, the burst checks and the
// cancel points on small pictures; then a dark, noisy nine-shot burst drawn
// by the generator, against the same merge of the noise-free burst.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "equirect_frames.h"
#include "super_night/super_night.h"

namespace {

using denoise_test::EquirectSource;

TEST(NightBrighten, ExponentAndTableFollowTheMean) {
  struct Case {
    const char* what;
    double mean;  // of a flat picture
    float p;
  };
  const float pDark = logf(0.3529412f) / logf(32.f / 255.f);  // about 0.5018
  const Case cases[] = {
      {"black: the mean counts as 32", 0, pDark},
      {"mean 40", 40, logf(0.3529412f) / logf(40.f / 255.f)},
      {"mean 70: above 69.4 the exponent stops at 0.8", 70, 0.8f},
      {"mean 255: the exponent is 0.5", 255, 0.5f},
  };
  for (const Case& c : cases) {
    cv::Mat image(16, 16, CV_8UC3, cv::Scalar::all(c.mean));
    zuv::superNight night;
    EXPECT_FLOAT_EQ(night.brightenImage(image), c.p) << c.what;
  }
  EXPECT_NEAR(pDark, 0.5018f, 1e-4f);

  // In the shadows the slope is limited to 2 / p: 1 becomes 3, not 28.
  cv::Mat black(16, 16, CV_8UC3, cv::Scalar::all(0));
  black.at<cv::Vec3b>(3, 3) = cv::Vec3b(1, 2, 90);
  zuv::superNight night;
  night.brightenImage(black);
  EXPECT_EQ(black.at<cv::Vec3b>(3, 3), cv::Vec3b(3, 7, uint8_t(std::pow(90 / 255.0, double(pDark)) * 255)));
  EXPECT_EQ(black.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

std::vector<cv::Mat> SmallBurst(const EquirectSource& source, size_t count, cv::Size size = {256, 128}) {
  std::vector<cv::Mat> burst;
  cv::RNG rng(17);
  for (size_t i = 0; i < count; ++i) {
    cv::Mat frame = source.At(0.0, 0.0, size);
    frame.convertTo(frame, CV_8UC3, 0.25);
    cv::Mat noise(frame.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::Mat noisy;
    cv::add(frame, noise, noisy, cv::noArray(), CV_8UC3);
    burst.push_back(noisy);
  }
  return burst;
}

TEST(NightBurst, RefusesAnotherCountThanNineAndLeavesTheImages) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  for (size_t count : {8u, 10u}) {
    std::vector<cv::Mat> burst = SmallBurst(source, count);
    std::vector<cv::Mat> copies;
    for (const cv::Mat& m : burst) copies.push_back(m.clone());
    zuv::superNight night;
    cv::Mat out;
    testing::internal::CaptureStderr();
    const zuv::Status status = night.run(burst, out);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.code, -10);
    EXPECT_NE(log.find("input images count:" + std::to_string(count) + " != 9"), std::string::npos) << log;
    ASSERT_EQ(burst.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(cv::norm(burst[i], copies[i], cv::NORM_INF), 0.0);
    EXPECT_TRUE(out.empty());
  }
}

TEST(NightBurst, CancelOddSizeAndTheShotsThatCount) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  {
    std::vector<cv::Mat> burst = SmallBurst(source, 9);
    zuv::superNight night;
    night.canceled = true;
    cv::Mat out;
    EXPECT_EQ(night.run(burst, out).code, -5);
    EXPECT_TRUE(out.empty()) << "stopped before the fusion";
    EXPECT_EQ(burst.size(), 8u) << "the temporal denoise ran";
  }
  {
    std::vector<cv::Mat> burst = SmallBurst(source, 9, {255, 128});
    zuv::superNight night;
    cv::Mat out;
    const zuv::Status status = night.run(burst, out);
    EXPECT_EQ(status.code, -4);
    EXPECT_NE(status.message.find("OpenCV"), std::string::npos) << status.message;
  }

  // A bright square in one shot only: the reference (shot 1) keeps it, shot
  // 0 reaches the fusion as taken, any other shot is outvoted.
  const cv::Rect square(100, 40, 24, 24);
  auto merged = [&](int marked) {
    std::vector<cv::Mat> burst = SmallBurst(source, 9);
    if (marked >= 0) burst[marked](square).setTo(cv::Scalar::all(200));
    zuv::superNight night;
    cv::Mat out;
    EXPECT_TRUE(night.run(burst, out).ok());
    EXPECT_EQ(out.size(), cv::Size(256, 128));
    return out;
  };
  const cv::Mat plain = merged(-1);
  auto change = [&](int marked) {
    cv::Mat diff;
    cv::absdiff(merged(marked), plain, diff);
    return cv::mean(diff(square))[1];
  };
  EXPECT_GT(change(1), 40.0) << "shot 1 is the reference";
  EXPECT_GT(change(0), 10.0) << "shot 0 is fused as taken";
  EXPECT_LT(change(2), 5.0);
  EXPECT_LT(change(8), 5.0);
}

// The mean over the three channels, and the mean grey (full range).
double MeanLevel(const cv::Mat& bgr) {
  const cv::Scalar m = cv::mean(bgr);
  return (m[0] + m[1] + m[2]) / 3.0;
}
double MeanGrey(const cv::Mat& bgr) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  return cv::mean(grey)[0];
}

TEST(NightBurst, NineDarkNoisyShotsMakeOneBrighterCleanerPhoto) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  const cv::Size size(1920, 960);
  std::vector<cv::Mat> clean, noisy;
  for (int i = 0; i < 9; ++i) {
    // A slow pan: shifts of about a pixel from shot to shot.
    cv::Mat frame = source.At(i * 0.02, 10.0, size);
    frame.convertTo(frame, CV_8UC3, 30.0 / MeanLevel(frame));
    cv::Mat noise(size, CV_16SC3);
    cv::RNG(100 + i).fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::Mat n;
    cv::add(frame, noise, n, cv::noArray(), CV_8UC3);
    clean.push_back(frame);
    noisy.push_back(n);
  }
  zuv::superNight night;
  cv::Mat brightClean = clean[1].clone(), brightNoisy = noisy[1].clone();
  const float p = night.brightenImage(brightClean);
  EXPECT_FLOAT_EQ(night.brightenImage(brightNoisy), p) << "both below the mean of 32";
  const cv::Rect inner = denoise_test::Interior(size);
  const double framePsnr = denoise_test::Psnr(brightNoisy, brightClean, inner);
  const double inputGrey = MeanGrey(noisy[0]);

  cv::Mat fromClean, fromNoisy;
  ASSERT_TRUE(night.run(clean, fromClean).ok());
  ASSERT_TRUE(night.run(noisy, fromNoisy).ok());
  ASSERT_EQ(fromNoisy.type(), CV_8UC3);
  ASSERT_EQ(fromNoisy.size(), size);
  const double outputGrey = MeanGrey(fromNoisy);
  const double mergePsnr = denoise_test::Psnr(fromNoisy, fromClean, inner);
  // The fusion weighs the two dark entries in: about 1.9 times as bright
  // on this scene.
  EXPECT_GE(outputGrey, 1.8 * inputGrey) << inputGrey << " -> " << outputGrey;
  EXPECT_GE(mergePsnr, framePsnr + 3.0) << "merge " << mergePsnr << " dB, one brightened shot " << framePsnr;
}

}  // namespace
