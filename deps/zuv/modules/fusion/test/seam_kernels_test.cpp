// The per-pixel steps of the CUDA seam fusion, run on the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "fusion/private/seam_kernels.h"

namespace {

using zuv::seam::Args;

// Wraps the matrix without copying pixels: data and step point into m's own buffer, so m must
// outlive the view and whatever a kernel writes shows up in m.
zuv::seam::View view(cv::Mat& m) {
  zuv::seam::View v;
  v.data = m.data;
  v.step = m.step;
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

// The position in the list becomes the index in a.v, so the order of the images is part of each
// kernel's contract. The scalar settings f, i0 and i1 are left for the test to fill in.
Args argsOf(std::initializer_list<cv::Mat*> images) {
  Args a;
  int i = 0;
  for (cv::Mat* m : images) a.v[i++] = view(*m);
  return a;
}

// Every pixel of a cols x rows range, plus a margin the kernels must ignore.
void runAll(zuv::seam::Kernel k, const Args& a, int cols, int rows) {
  for (int y = 0; y < rows + 3; ++y) {
    for (int x = 0; x < cols + 3; ++x) zuv::seam::runPixel(k, a, x, y);
  }
}

cv::Mat ramp8(int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y) {
    // The channels change at different rates, so a shifted column or row shows up. Wide images
    // wrap in 8 bits: at x = 39, y = 0 the first channel is 390 - 256 = 134.
    for (int x = 0; x < cols; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * x + y, 3 * y + x, 200 - 7 * x);
  }
  return m;
}

TEST(SeamKernels, RemapExtendWrapsAndSkipsPointsOutside) {
  const int w = 12, h = 6;  // pad (trunc(14.40012) - 12) / 2 = 1
  ASSERT_EQ(zuv::seam::extendPad(w), 1);
  // The same factor as above: 200 * 1.20001 = 240.002, cut to 240, and (240 - 200) / 2 = 20.
  ASSERT_EQ(zuv::seam::extendPad(200), 20);
  cv::Mat src = ramp8(h, w);
  cv::Mat mx(h, w, CV_32F), my(h, w, CV_32F);
  // Identity maps, so apart from the two points changed below every pixel should come through
  // unaltered.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      mx.at<float>(y, x) = static_cast<float>(x);
      my.at<float>(y, x) = static_cast<float>(y);
    }
  }
  mx.at<float>(2, 3) = w - 1 + 0.5f;  // halfway between the last column and column 0
  mx.at<float>(4, 4) = -1.5f;         // outside: left unwritten
  // The fill value 7 marks unwritten pixels; the source holds (44, 16, 172) at row 4, column 4, so
  // a write there could not go unnoticed.
  cv::Mat dst1(h, w, CV_8UC3, cv::Scalar::all(7)), dst2 = dst1.clone();
  cv::Mat ext1(h, w + 2, CV_8UC3, cv::Scalar::all(7)), ext2 = ext1.clone();
  cv::Mat src2 = src.clone();
  const Args a = argsOf({&src, &src2, &mx, &my, &dst1, &dst2, &ext1, &ext2});
  runAll(zuv::seam::kRemapExtend, a, w, h);
  for (int c = 0; c < 3; ++c) {
    // The cast drops the fraction, and the kernel has to do the same. Row 2 has 17 and 6 in the
    // second channel, so 11.5 must become 11.
    const int want = static_cast<int>(0.5f * src.at<cv::Vec3b>(2, w - 1)[c] + 0.5f * src.at<cv::Vec3b>(2, 0)[c]);
    EXPECT_EQ(dst1.at<cv::Vec3b>(2, 3)[c], want);
  }
  EXPECT_EQ(dst1.at<cv::Vec3b>(4, 4), cv::Vec3b(7, 7, 7));
  EXPECT_EQ(dst1.at<cv::Vec3b>(1, 5), src.at<cv::Vec3b>(1, 5));
  // Extended rows: the last column, the row, the first column.
  EXPECT_EQ(ext1.at<cv::Vec3b>(1, 0), src.at<cv::Vec3b>(1, w - 1));
  // Image column 5 sits at column 6 because the pad of 1 shifts the row right.
  EXPECT_EQ(ext1.at<cv::Vec3b>(1, 6), src.at<cv::Vec3b>(1, 5));
  EXPECT_EQ(ext1.at<cv::Vec3b>(1, w + 1), src.at<cv::Vec3b>(1, 0));
  EXPECT_EQ(cv::norm(dst1, dst2, cv::NORM_INF), 0);
}

TEST(SeamKernels, LaplacianOfEqualImagesIgnoresTheSeamWeights) {
  const int w = 7, h = 10;
  cv::Mat img = ramp8(h, w);
  // A ramp has no second difference away from the borders, so one outlier gives the kernel
  // something to find.
  img.at<cv::Vec3b>(5, 3) = cv::Vec3b(250, 0, 90);
  cv::Mat same = img.clone(), lap(h, w, CV_32FC3);
  Args a = argsOf({&img, &same, &lap});
  a.f = 1e-4f;
  runAll(zuv::seam::kLaplacian, a, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Clamped coordinates repeat the border pixel, which makes the difference across the border
      // 0.
      auto at = [&](int yy, int xx, int c) {
        return float(img.at<cv::Vec3b>(std::clamp(yy, 0, h - 1), std::clamp(xx, 0, w - 1))[c]);
      };
      for (int c = 0; c < 3; ++c) {
        const float dxx = at(y, x - 1, c) - 2 * at(y, x, c) + at(y, x + 1, c);
        const float dd = at(y + 1, x, c) - at(y, x, c), du = at(y, x, c) - at(y - 1, x, c);
        // Minus dd plus du is the negated vertical second difference. At the outlier, first
        // channel: 0.025 + 430 + 214 + 216 = 860.025.
        ASSERT_NEAR(lap.at<cv::Vec3f>(y, x)[c], 1e-4f * at(y, x, c) - dxx - dd + du, 1e-4) << y << ", " << x;
      }
    }
  }
}

TEST(SeamKernels, RatiosAddTheOffsetToBothColours) {
  const int w = 4, h = 4;
  // With s1 at 0, map 1 would divide by zero if the offset of 255 were missing from the
  // denominator.
  cv::Mat s1(h, w, CV_8UC3, cv::Scalar::all(0)), s2(h, w, CV_8UC3, cv::Scalar::all(255));
  cv::Mat f(h, w, CV_8UC3, cv::Scalar::all(255));
  f.rowRange(2, 4).setTo(cv::Scalar::all(0));  // lower half
  cv::Mat r1(h, w, CV_32FC3), r2(h, w, CV_32FC3);
  Args a = argsOf({&s1, &s2, &f, &r1, &r2});
  runAll(zuv::seam::kCalRatio, a, w, h);
  // Map 1: (255 + 255) / (0 + 255) over the upper half, repeated below;
  // map 2: (0 + 255) / (255 + 255) over the lower half, repeated above.
  EXPECT_EQ(cv::norm(r1, cv::Mat(h, w, CV_32FC3, cv::Scalar::all(2.0)), cv::NORM_INF), 0);
  // Both 2 and 0.5 are exact in float, so the comparison can demand a difference of exactly 0.
  EXPECT_EQ(cv::norm(r2, cv::Mat(h, w, CV_32FC3, cv::Scalar::all(0.5)), cv::NORM_INF), 0);
}

TEST(SeamKernels, BlurAveragesOverTheClippedWindow) {
  const int w = 8, h = 20;
  cv::Mat in1(h, w, CV_32FC3), in2;
  cv::randu(in1, 0, 10);
  // Doubling the second input tells the two outputs apart if a kernel mixes them up.
  in2 = in1 * 2;
  cv::Mat out1(h, w, CV_32FC3), out2(h, w, CV_32FC3);
  Args a = argsOf({&in1, &in2, &out1, &out2});
  a.i0 = 3;
  a.i1 = 11;
  runAll(zuv::seam::kBlur, a, w, h);
  const cv::Scalar corner = cv::mean(in1(cv::Rect(0, 0, 2, 6)));  // 2 columns, 6 rows
  // Around column 4, row 10 the 3 x 11 window fits whole: columns 3 to 5 and rows 5 to 15.
  const cv::Scalar inner = cv::mean(in1(cv::Rect(3, 5, 3, 11)));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(out1.at<cv::Vec3f>(0, 0)[c], corner[c], 1e-4);
    EXPECT_NEAR(out2.at<cv::Vec3f>(0, 0)[c], 2 * corner[c], 2e-4);
    EXPECT_NEAR(out1.at<cv::Vec3f>(10, 4)[c], inner[c], 1e-4);
  }
}

TEST(SeamKernels, RatioMapsFadeToOneTowardTheirPoles) {
  const int w = 3, h = 12;
  for (int n : {0, 3}) {
    cv::Mat r1(h, w, CV_32FC3, cv::Scalar::all(3)), r2 = r1.clone();
    Args a = argsOf({&r1, &r2});
    a.i0 = n;
    runAll(zuv::seam::kControlRatioMap, a, w, h);
    if (n == 0) {
      // countNonZero takes one channel only, hence the reshape. A fade length of 0 must leave both
      // maps untouched.
      EXPECT_EQ(cv::countNonZero(r1.reshape(1) != 3), 0);
      EXPECT_EQ(cv::countNonZero(r2.reshape(1) != 3), 0);
      continue;
    }
    EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(0, 1)[0], 1.f);
    // The weight is row / n, so row 1 of 3 gives 1 + (3 - 1) / 3. The second map mirrors this from
    // the bottom row up.
    EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(1, 1)[0], 1.f + 2.f / 3);
    EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(3, 1)[0], 3.f);
    EXPECT_FLOAT_EQ(r2.at<cv::Vec3f>(h - 1, 1)[0], 1.f);
    EXPECT_FLOAT_EQ(r2.at<cv::Vec3f>(h - 4, 1)[0], 3.f);
  }
}

TEST(SeamKernels, LeftAndRightEdgesMeetAtTheirMean) {
  const int w = 40, h = 2, side = 8;
  cv::Mat g(h, w, CV_32FC3, cv::Scalar::all(1));
  g.col(w - 1).setTo(cv::Scalar::all(3));
  g.row(1).setTo(cv::Scalar::all(2));  // equal edges: unchanged
  cv::Mat edges(h, 2, CV_32FC3);
  Args a = argsOf({&g, &edges});
  a.i0 = side;
  // This pass has to come first: edges starts with no set values, and the next pass rewrites g,
  // including its first and last columns.
  runAll(zuv::seam::kCopyEdges, a, w, h);
  runAll(zuv::seam::kControlLeftAndRight, a, w, h);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, 0)[0], 2.f);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, w - 1)[2], 2.f);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, side / 2)[1], 1.5f);
  // The correction is a factor that fades to 1 over side columns. The right edge needs 2 / 3, and
  // halfway in that is 1 - (1 / 3) / 2 = 5 / 6; on the left 2 / 1 fades to 1.5.
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, w - 1 - side / 2)[1], 5.f / 6);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, side)[0], 1.f);
  EXPECT_EQ(cv::countNonZero(g.row(1).reshape(1) != 2), 0);
}

TEST(SeamKernels, FoldingAnUnsolvedExtensionGivesBackTheImage) {
  for (int w : {40, 8}) {  // pad 4, and pad 0 below 10 columns
    const int h = 5, pad = zuv::seam::extendPad(w);
    cv::Mat img = ramp8(h, w);
    cv::Mat ext = img.clone();
    // Builds the 48-column extension for width 40: the last 4 columns, the image, the first 4.
    // With pad 0 the clone already is the extension.
    if (pad > 0) cv::hconcat(std::vector<cv::Mat>{img.colRange(w - pad, w), img, img.colRange(0, pad)}, ext);
    cv::Mat out(h, w, CV_8UC3, cv::Scalar::all(0));
    Args a = argsOf({&ext, &out});
    runAll(zuv::seam::kFusionSide, a, w, h);
    // Blending equal pixels may lose one level to rounding; without a pad the match must be exact.
    EXPECT_LE(cv::norm(out, img, cv::NORM_INF), 1) << "width " << w;
    if (pad == 0) {
      EXPECT_EQ(cv::norm(out, img, cv::NORM_INF), 0);
    }
  }
}

}  // namespace
