/*
 * Checks the DCT denoiser from the inside out: the 8 x 8 transform against OpenCV's, then the
 * padding and block mask that dctDenoiseImpl leaves readable after process, then the results and
 * errors of the public dctDenoise, and last its gain on a noisy picture. The gain test draws its
 * picture from the fixture named by KOR_DENOISE_FIXTURE and fails without it; the others make
 * their own input.
 */
#include "Denoise/dctDenoise/dctDenoise.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/xphoto.hpp>

#include "Denoise/dctDenoise/private/dctDenoiseImpl.h"
#include "equirect_frames.h"

namespace {

TEST(DctDenoise, BlockTransformIsOpenCvsDct) {
  cv::Mat block(8, 8, CV_32F);
  cv::randu(block, -300, 300);
  cv::Mat want, got(8, 8, CV_32F), back(8, 8, CV_32F);
  cv::dct(block, want);
  zuv::dct8x8Forward(block.ptr<float>(), got.ptr<float>());
  // The bound is relative because coefficients outgrow the input: a block of constant 300 has a
  // first coefficient of 2400. The inverse is back in the input's range, so its bound is absolute.
  EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1e-4 * cv::norm(want, cv::NORM_INF));
  zuv::dct8x8Inverse(got.ptr<float>(), back.ptr<float>());
  EXPECT_LE(cv::norm(back, block, cv::NORM_INF), 1e-3);
}

TEST(DctDenoise, IdentitiesAndPadding) {
  cv::Mat image(61, 101, CV_8U);
  cv::randu(image, 0, 256);
  zuv::dctDenoiseImpl impl;
  cv::Mat out;
  impl.process(image, out, 0.f);
  EXPECT_EQ(cv::norm(out, image, cv::NORM_INF), 0.0) << "sigma 0 drops nothing";
  // 101 + 16 = 117 columns go up to 120, the next multiple of 4, while 100 + 16 = 116 below
  // already is one. The 61 rows just gain 16.
  EXPECT_EQ(impl.padded.cols, 120) << "8 columns left, 11 right";
  EXPECT_EQ(impl.padded.rows, 77);
  // One block corner in every 4 x 4 cell of the grid.
  const int cells = ((impl.padded.rows - 4 + 3) / 4) * ((impl.padded.cols - 4 + 3) / 4);
  // For 77 x 120 this is 19 x 29 = 551 blocks.
  EXPECT_EQ(cv::countNonZero(impl.blockMask), cells);
  impl.process(cv::Mat(61, 100, CV_8U, cv::Scalar(0)), out, 0.f);
  EXPECT_EQ(impl.padded.cols, 116) << "8 and 8";

  const cv::Mat flat(40, 52, CV_8U, cv::Scalar(143));
  impl.process(flat, out, 25.f);
  // A constant block has just its first coefficient, so any change would come from dropping that
  // one or from uneven averaging of the blocks.
  EXPECT_EQ(cv::countNonZero(out != 143), 0) << "a constant image stays constant";
}

TEST(DctDenoise, KeptAndReleasedWorkingImagesAgree) {
  cv::Mat image(64, 90, CV_8U);
  cv::randu(image, 0, 256);
  zuv::dctDenoise d;
  cv::Mat first, second;
  ASSERT_EQ(d.denoiseGrayscale(image, first, 12.f).code, 0);  // releases
  zuv::dctDenoiseImpl impl;
  impl.process(image, second, 12.f);
  // The second run overwrites the first result, so the comparison sees a pass over kept images;
  // sums left over from the first pass would show up here.
  impl.process(image, second, 12.f);  // mask and counts kept
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);
  cv::Mat inPlace = image.clone();
  ASSERT_EQ(d.denoiseGrayscale(inPlace, inPlace, 12.f).code, 0);
  EXPECT_EQ(cv::norm(first, inPlace, cv::NORM_INF), 0.0);

  cv::Mat colour(64, 90, CV_8UC3);
  cv::randu(colour, 0, 256);
  cv::Mat a = colour.clone(), b = colour.clone();
  ASSERT_EQ(d.denoise(a, 12.f).code, 0);
  ASSERT_EQ(d.denoise(b, 12.f).code, 0);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  // Guards against two equal results that are merely the untouched input.
  EXPECT_GT(cv::norm(a, colour, cv::NORM_INF), 0.0);
}

TEST(DctDenoise, GreyImageThroughTheColourEntryFails) {
  cv::Mat grey(32, 32, CV_8U, cv::Scalar(9));
  const zuv::Status s = zuv::dctDenoise().denoise(grey, 10.f);
  EXPECT_EQ(s.code, zuv::kException);
  EXPECT_FALSE(s.message.empty());
}

TEST(DctDenoise, GainOnANoisyGeneratorScene) {
  denoise_test::EquirectSource source;
  ASSERT_TRUE(source.Load());
  cv::Mat clean;
  cv::cvtColor(source.Frame(0, {960, 480}), clean, cv::COLOR_BGR2GRAY);
  const double sigma = 10;
  cv::Mat noise(clean.size(), CV_32F), f, noisy;
  // The fixed seed gives the same noise on every run, so the limits below are repeatable.
  cv::RNG(77).fill(noise, cv::RNG::NORMAL, 0, sigma);
  clean.convertTo(f, CV_32F);
  // Noise is added in float because it goes below zero; the conversion then rounds and clips to
  // 0..255. Sigma 10 puts the noisy picture near 28 dB, as 20 log10(255 / 10) = 28.1.
  cv::Mat(f + noise).convertTo(noisy, CV_8U);
  const cv::Rect all(0, 0, clean.cols, clean.rows);
  const double before = denoise_test::Psnr(noisy, clean, all);

  cv::Mat ours;
  ASSERT_EQ(zuv::dctDenoise().denoiseGrayscale(noisy, ours, float(sigma)).code, 0);
  cv::Mat theirs;
  cv::xphoto::dctDenoising(noisy, theirs, sigma, 8);
  const double gain = denoise_test::Psnr(ours, clean, all) - before;
  const double peer = denoise_test::Psnr(theirs, clean, all) - before;
  std::printf("DCT denoise at sigma 10: noisy %.2f dB, ours %+.2f dB, xphoto::dctDenoising %+.2f dB\n", before, gain,
              peer);
  EXPECT_GE(gain, 5.0);
  EXPECT_GE(gain, peer);
}

}  // namespace
