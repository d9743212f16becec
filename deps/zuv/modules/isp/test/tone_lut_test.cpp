// The 16-bit table mapping of the raw paths.

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "isp/ToneLut.h"

namespace {

// Maps through a four-entry table, so samples of 4 and 5 must read the last entry, 40, and not run
// past the end.
TEST(ApplyLutU16, BandsClampAndRefusals) {
  const std::vector<uint16_t> table = {10, 20, 30, 40};
  // Row counts around the eight bands: every row is mapped.
  for (int rows : {0, 1, 7, 8, 9}) {
    // The zero-row image must be accepted with code 0 as well.
    cv::Mat in(rows, 5, CV_16UC1);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < 5; ++j) in.at<uint16_t>(i, j) = static_cast<uint16_t>((i + j) % 6);
    cv::Mat out(rows, 5, CV_16UC1, cv::Scalar(0));
    ASSERT_EQ(zuv::isp::ApplyLutU16(in, out, table).code, 0) << rows;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < 5; ++j)
        EXPECT_EQ(out.at<uint16_t>(i, j), table[std::min((i + j) % 6, 3)]) << rows << " " << i << " " << j;
    // In place.
    ASSERT_EQ(zuv::isp::ApplyLutU16(in, in, table).code, 0);
    // in now holds its own mapped samples, which must equal the separate output.
    EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0.0);
  }
  cv::Mat a(4, 4, CV_16UC1, cv::Scalar(1)), b(4, 4, CV_16UC1, cv::Scalar(0)), small(3, 4, CV_16UC1);
  cv::UMat u(4, 4, CV_16UC1);
  EXPECT_EQ(zuv::isp::ApplyLutU16(u, b, table).code, -2);
  EXPECT_EQ(zuv::isp::ApplyLutU16(a, b, {}).code, -10);
  EXPECT_EQ(zuv::isp::ApplyLutU16(a, small, table).code, -10);
  cv::Mat wide(4, 8, CV_16UC1);
  // Four columns of an eight-column image have the right size but gaps between the rows, which is
  // refused for the output.
  cv::Mat view = wide.colRange(0, 4);
  EXPECT_EQ(zuv::isp::ApplyLutU16(a, view, table).code, -10);
  // The two refused calls that were given b must have left its zeros alone.
  EXPECT_EQ(cv::countNonZero(b), 0);
}

}  // namespace
