// The dehaze filter on haze synthesised over generated pictures, its copies
// and guards, the guided filter against OpenCV's and the composite.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "ImageProc/Dehaze.h"
#include "test_util.h"

namespace zi = zuv::imageProc;
using imageproc_test::ErrorText;
using imageproc_test::maxDiff;
using imageproc_test::picture;
using imageproc_test::same;

namespace {

// OpenCV's own loops run on the calling thread in this program, so that
// ThreadSanitizer watches the filter's band threads alone (the joins inside
// TBB are invisible to it).
const bool kSerialOpenCv = (cv::setNumThreads(0), true);

const cv::Vec3d kLight(230, 230, 230);  // a bright grey

// I = J t + A (1 - t), t rising from 0.35 at the top to 0.9 at the bottom.
cv::Mat hazy(const cv::Mat& clear) {
  cv::Mat out(clear.size(), CV_8UC3);
  for (int y = 0; y < clear.rows; ++y) {
    const double t = 0.35 + 0.55 * y / (clear.rows - 1);
    for (int x = 0; x < clear.cols; ++x)
      for (int c = 0; c < 3; ++c)
        out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(clear.at<cv::Vec3b>(y, x)[c] * t + kLight[c] * (1 - t));
  }
  return out;
}

double lightError(const zi::Dehaze& d) {
  double worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(d.atmosphericLight[c] - kLight[c]) / kLight[c]);
  return worst;
}

}  // namespace

TEST(Dehaze, RecoversTheClearPictureAndTheLight) {
  const cv::Mat clear = picture(160);
  const cv::Mat haze = hazy(clear);
  const double before = cv::PSNR(haze, clear);
  zi::Dehaze full;
  cv::Mat out;
  full.run(haze, out, 3, 0.5, 40, 0.001, 0.95f);
  EXPECT_LT(lightError(full), 0.08) << full.atmosphericLight[0] << " " << full.atmosphericLight[1];
  EXPECT_GE(cv::PSNR(out, clear), before + 2) << before;
  EXPECT_EQ(full.width, clear.cols);
  zi::Dehaze scaled;
  scaled.runScaled(haze, out, 4, 0.5, 40, 0.001, 0.95f, 0.5f);  // patch radius 2 at half size
  EXPECT_LT(lightError(scaled), 0.08);
  EXPECT_GE(cv::PSNR(out, clear), before + 2) << before;
  EXPECT_EQ(scaled.width, clear.cols / 2);
  EXPECT_EQ(out.size(), clear.size());
  // The map pictures.
  cv::Mat darkPic, tPic, lightPic;
  scaled.darkChannelImage(darkPic, false);
  scaled.transmissionImage(tPic, true);
  scaled.atmosphericLightImage(lightPic);
  EXPECT_EQ(darkPic.type(), CV_8UC3);
  EXPECT_EQ(tPic.size(), cv::Size(scaled.width, scaled.height));
  EXPECT_EQ(lightPic.at<cv::Vec3b>(3, 3)[2], cv::saturate_cast<uint8_t>(scaled.atmosphericLight[2]));
}

TEST(Dehaze, WeakStrengthsAndUnusableSourcesCopy) {
  const cv::Mat src = hazy(picture(48));
  for (float omega : {0.0f, 0.0009f, -0.0005f}) {
    zi::Dehaze d;
    cv::Mat a, b;
    d.run(src, a, 3, 0.1, 8, 0.001, omega);
    d.runScaled(src, b, 3, 0.1, 8, 0.001, omega, 0.5f);
    EXPECT_TRUE(same(a, src));
    EXPECT_TRUE(same(b, src));
    EXPECT_EQ(d.width, 0) << "no map was estimated";
  }
  {
    // Black: the light stays 0, and the picture is copied, not divided by it.
    zi::Dehaze d;
    const cv::Mat black(40, 60, CV_8UC3, cv::Scalar::all(0));
    cv::Mat out;
    ErrorText log;
    d.run(black, out, 3, 0.1, 8, 0.001, 0.9f);
    EXPECT_EQ(d.atmosphericLight, (std::array<double, 3>{0, 0, 0}));
    EXPECT_TRUE(same(out, black));
    EXPECT_TRUE(log.has("atmospheric light is 0")) << log.text();
  }
  for (int type : {CV_8UC1, CV_16UC3, CV_8UC4}) {
    zi::Dehaze d;
    const cv::Mat other(20, 30, type, cv::Scalar::all(90));
    cv::Mat out;
    ErrorText log;
    d.run(other, out, 3, 0.1, 8, 0.001, 0.9f);
    EXPECT_TRUE(same(out, other)) << type;
    EXPECT_TRUE(log.has("8-bit three-channel")) << log.text();
  }
}

TEST(Dehaze, SmoothHazeFindsItsLightAtTheTopLevel) {
  // Every dark-channel value equal: the top level alone is more than the
  // share, so nothing lies above the threshold.
  const cv::Mat flat(30, 40, CV_8UC3, cv::Scalar(200, 210, 220));
  zi::Dehaze d;
  cv::Mat out;
  d.run(flat, out, 2, 0.1, 4, 0.001, 0.5f);
  EXPECT_EQ(d.atmosphericLight, (std::array<double, 3>{200, 210, 220}));
  EXPECT_LE(maxDiff(out, flat), 1);
}

TEST(Dehaze, MapsAndBandsOfSmallImages) {
  // Fewer rows than threads: the last band takes them all.
  const cv::Mat src = hazy(picture(48))(cv::Rect(10, 10, 25, 4)).clone();
  zi::Dehaze d;
  d.darkChannel(src, 2);
  EXPECT_EQ(d.height, 4);
  cv::Mat ch[3], expected;
  cv::split(src, ch);
  const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  for (cv::Mat& c : ch) cv::erode(c, c, box);
  expected = cv::min(cv::min(ch[0], ch[1]), ch[2]);
  EXPECT_TRUE(same(d.dark, expected));
  d.estimateAtmosphericLight(src, 10);
  d.estimateTransmission(0.8f);
  ASSERT_EQ(d.transmission.size(), src.size());
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      double m = 1e9;
      for (int c = 0; c < 3; ++c) m = std::min(m, ch[c].at<uint8_t>(y, x) / d.atmosphericLight[c]);
      ASSERT_NEAR(d.transmission.at<float>(y, x), 1 - 0.8 * m, 1e-5);
    }
  // Recovery into a destination of another size makes a new one.
  cv::Mat out(3, 3, CV_8UC1, cv::Scalar(1));
  d.recover(src, d.transmission, d.atmosphericLight, out, 0.3);
  EXPECT_EQ(out.size(), src.size());
  EXPECT_EQ(out.type(), CV_8UC3);
  {
    // Steps handed maps of another image do nothing outside them.
    ErrorText log;
    cv::Mat copy;
    d.recover(src, d.transmission(cv::Rect(0, 0, 10, 2)), d.atmosphericLight, copy, 0.3);
    EXPECT_TRUE(same(copy, src));
    const std::array<double, 3> before = d.atmosphericLight;
    d.estimateAtmosphericLight(hazy(picture(48)), 10);
    EXPECT_EQ(d.atmosphericLight, before);
    EXPECT_TRUE(log.has("recovery needs")) << log.text();
  }
  // Working scales are limited to 0.1..1.2.
  const cv::Mat big = hazy(picture(100));
  for (const auto& [asked, used] : {std::pair{0.05f, 0.1f}, {2.0f, 1.2f}, {0.5f, 0.5f}}) {
    zi::Dehaze s;
    cv::Mat o;
    s.runScaled(big, o, 7, 0.1, 20, 0.001, 0.9f, asked);
    EXPECT_FLOAT_EQ(s.scale, used);
    EXPECT_EQ(s.height, cvRound(big.rows * used));
    EXPECT_EQ(o.size(), big.size());
  }
}

TEST(GuidedFilter, MatchesOpenCvsWithGreyAndColourGuides) {
  const cv::Mat guide = picture(64);
  cv::Mat grey, p;
  cv::cvtColor(guide, grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, p, cv::Size(9, 9), 3);
  p += cv::Scalar(17);
  const int r = 4;
  const float eps = 0.01f;
  const cv::Rect inner(2 * r, 2 * r, guide.cols - 4 * r, guide.rows - 4 * r);
  for (const cv::Mat& I : {grey, guide}) {
    cv::Mat ours, theirs;
    zi::guidedFilter(p, I, ours, r, eps);
    cv::ximgproc::guidedFilter(I, p, theirs, r, eps * 255 * 255);
    EXPECT_LE(maxDiff(ours(inner), theirs(inner)), 1) << I.channels();
    // A three-channel source is filtered channel by channel.
    cv::Mat p3, ours3, theirs3;
    cv::merge(std::vector<cv::Mat>{p, grey, p}, p3);
    zi::guidedFilter(p3, I, ours3, r, eps);
    cv::ximgproc::guidedFilter(I, p3, theirs3, r, eps * 255 * 255);
    EXPECT_LE(maxDiff(ours3(inner), theirs3(inner)), 1) << I.channels();
  }
  cv::Mat copy;
  zi::guidedFilter(p, grey, copy, 0, eps);
  EXPECT_TRUE(same(copy, p));
  for (int channels : {2, 4}) {
    cv::Mat odd(p.size(), CV_8UC(channels), cv::Scalar::all(3)), kept(2, 2, CV_8UC1, cv::Scalar(5));
    zi::guidedFilter(p, odd, kept, r, eps);
    EXPECT_EQ(kept.size(), cv::Size(2, 2));
    EXPECT_EQ(kept.at<uint8_t>(1, 1), 5);
  }
}

TEST(DehazeEnhance, NeutralSettingsCopyAndMedianSizesAreOdd) {
  const cv::Mat src = hazy(picture(64));
  cv::Mat out;
  zi::dehazeEnhance(src, out, 0, 0, 0, 0);
  EXPECT_TRUE(same(out, src));
  zi::dehazeEnhance(src, out, 0, -4, 0, 0);  // a negative size counts as 0
  EXPECT_TRUE(same(out, src));
  cv::Mat median;
  cv::medianBlur(src, median, 5);
  zi::dehazeEnhance(src, out, 0, 4, 0, 0);
  EXPECT_TRUE(same(out, median));
  zi::dehazeEnhance(src, out, 60, 3, 40, 30);
  EXPECT_EQ(out.size(), src.size());
  EXPECT_LT(cv::mean(out)[0], cv::mean(src)[0] - 3) << "haze removed";
}
