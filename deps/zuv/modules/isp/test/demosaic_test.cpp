// The raw stand-in: flat colours survive mosaic and demosaic for every
// layout, and the mosaic refuses an output it would have to allocate.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "isp/Demosaic.h"

namespace {

using Bgr16 = cv::Vec<uint16_t, 3>;

TEST(Demosaic, FlatColourRoundTripsForEveryLayout) {
  const Bgr16 colour(1000, 2000, 3000);  // B, G, R
  for (int type = 0; type < 4; ++type) {
    auto d = zuv::isp::Demosaic::Create(type, 4095.0f, 0, 0);
    ASSERT_TRUE(d);
    const cv::Mat flat(8, 10, CV_16UC3, cv::Scalar(colour[0], colour[1], colour[2]));
    cv::Mat mosaic(flat.size(), CV_16UC1, cv::Scalar(0));
    d->Mosaic(flat, mosaic);
    // The site colours of the top-left cell, row by row.
    static const char* names[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    const std::string layout = names[type];
    auto value = [&](char c) { return c == 'R' ? 3000 : (c == 'G' ? 2000 : 1000); };
    EXPECT_EQ(mosaic.at<uint16_t>(0, 0), value(layout[0])) << layout;
    EXPECT_EQ(mosaic.at<uint16_t>(0, 1), value(layout[1])) << layout;
    EXPECT_EQ(mosaic.at<uint16_t>(1, 0), value(layout[2])) << layout;
    EXPECT_EQ(mosaic.at<uint16_t>(1, 1), value(layout[3])) << layout;
    cv::Mat back;
    d->Exec(mosaic, back);
    ASSERT_EQ(back.type(), CV_16UC3);
    for (int y = 2; y < 6; ++y)
      for (int x = 2; x < 8; ++x) EXPECT_EQ(back.at<Bgr16>(y, x), colour) << layout << " " << x << "," << y;
  }
}

TEST(Demosaic, RefusesWhatItCannotDo) {
  EXPECT_FALSE(zuv::isp::Demosaic::Create(0, 1.0f, 1, 0));
  auto d = zuv::isp::Demosaic::Create(2, 1.0f, 0, 0);
  const cv::Mat flat(4, 4, CV_16UC3, cv::Scalar::all(5));
  cv::Mat unallocated;
  testing::internal::CaptureStderr();
  d->Mosaic(flat, unallocated);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("output not pre-allocated"), std::string::npos);
  EXPECT_TRUE(unallocated.empty());
  cv::Mat wrongSize(2, 4, CV_16UC1, cv::Scalar(9));
  d->Mosaic(flat, wrongSize);
  EXPECT_EQ(cv::countNonZero(wrongSize != 9), 0);
}

}  // namespace
