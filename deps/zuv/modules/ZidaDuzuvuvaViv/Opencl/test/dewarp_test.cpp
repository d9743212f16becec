// The dewarp kernels against the stitching library's remap and pinned
// sampling cases.

#include "ZidaDuzuvuvaViv/Opencl/Dewarp/OpenclDewarp.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ocl_test_util.h"

namespace {

namespace ok = kor::opencl_kor;
using kor_test::device;
using kor_test::host;

cv::Mat randomImage(int rows, int cols, int type, int seed) {
  cv::Mat m(rows, cols, type);
  // The upper bound of the uniform fill is exclusive for integers, so 65536 and 256 still let the
  // largest value of each depth occur.
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
  return m;
}

cv::Mat randomMap(int rows, int cols, int seed) {
  cv::Mat m(rows, cols, CV_32FC2);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0.0, 1.0);
  return m;
}

// Both sides sample the same random image through the same normalised map, for one and two
// channels, so only their arithmetic can differ.
TEST(OclDewarp, EqualsTheStitchingLibrarysRemap) {
  KOR_REQUIRE_OPENCL();
  for (int channels : {1, 2}) {
    const cv::Mat src = randomImage(60, 90, CV_8UC(channels), channels);
    const cv::Mat map = randomMap(40, 70, 3);
    cv::UMat dst = cv::UMat::zeros(40, 70, CV_8UC(channels));
    ok::mapImageNorm(device(src), dst, device(map));
    cv::Mat reference(40, 70, CV_8UC(channels));
    kor::parallelRemap(src.ptr<uint8_t>(), reference.ptr<uint8_t>(), map.ptr<float>(), src.cols, src.rows, map.cols,
                       map.rows, channels, 1);
    cv::Mat diff;
    cv::absdiff(host(dst), reference, diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 1.0) << channels;  // the library rounds, the kernel truncates
  }
}

TEST(OclDewarp, SamplingEdgesAndTruncation) {
  KOR_REQUIRE_OPENCL();
  cv::Mat src(2, 10, CV_8UC1, cv::Scalar(254));
  src.at<uchar>(0, 9) = 9;    // last column
  src.at<uchar>(1, 9) = 17;   // last pixel
  src.at<uchar>(0, 0) = 5;    // first pixel
  src.at<uchar>(0, 5) = 255;  // 254 * 0.1 + 255 * 0.9 = 254.9
  cv::Mat map(1, 4, CV_32FC2);
  // Positions are the map entry times the image size, clamped to the last pixel: 1.0 * 10 becomes
  // column 9 and 1.0 * 2 becomes row 1, which holds 17.
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(1.0f, 1.0f);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(0.0f, 0.0f);
  // Columns 4 and 5 hold 254 and 255, so the blend is 254.9; the expected 254 shows truncation,
  // where rounding would give 255.
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(0.49f, 0.0f);  // x = 4.9
  // 1.7 * 10 = 17 clamps to column 9 and -3 * 2 = -6 clamps to row 0, which holds 9.
  map.at<cv::Vec2f>(0, 3) = cv::Vec2f(1.7f, -3.0f);  // clamped to the border
  cv::UMat dst = cv::UMat::zeros(1, 4, CV_8UC1);
  ok::mapImageNorm(device(src), dst, device(map));
  const cv::Mat d = host(dst);
  EXPECT_EQ(d.at<uchar>(0, 0), 17);
  EXPECT_EQ(d.at<uchar>(0, 1), 5);
  EXPECT_EQ(d.at<uchar>(0, 2), 254);
  EXPECT_EQ(d.at<uchar>(0, 3), 9);

  // Three channels are not this function's: the output stays.
  cv::UMat rgb(1, 4, CV_8UC3, cv::Scalar::all(3));
  kor_test::LogCapture log;
  ok::mapImageNorm(device(cv::Mat(2, 10, CV_8UC3)), rgb, device(map));
  EXPECT_NE(log.text().find("not supported mapImageNorm type"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(host(rgb).reshape(1) != 3), 0);
}

// The reference is a full remap copied through the mask onto the same fill value as the output, so
// one comparison covers both the written pixels and those that must stay.
TEST(OclDewarp, MaskedDewarpWritesOnlyMaskedPixels) {
  KOR_REQUIRE_OPENCL();
  for (int type : {CV_8UC3, CV_16UC1}) {
    const cv::Mat src = randomImage(30, 40, type, 5);
    const cv::Mat map = randomMap(20, 24, 6);
    cv::Mat mask = cv::Mat::zeros(20, 24, CV_8UC1);
    // Selects columns 3 to 12 and rows 4 to 11, which is 80 of the 480 pixels.
    mask(cv::Rect(3, 4, 10, 8)).setTo(255);
    cv::UMat dst(20, 24, type, cv::Scalar::all(77));
    ASSERT_EQ(ok::mapMaskImageNorm(device(src), dst, device(map), device(mask), 0), 0);
    cv::Mat reference(20, 24, type, cv::Scalar::all(77));
    cv::Mat full = cv::Mat::zeros(20, 24, type);
    if (type == CV_8UC3) {
      kor::parallelRemap(src.ptr<uint8_t>(), full.ptr<uint8_t>(), map.ptr<float>(), src.cols, src.rows, 24, 20, 3, 1);
    } else {
      // 16-bit: the same clamped bilinear, truncated, evaluated here.
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
          const cv::Vec2f uv = map.at<cv::Vec2f>(y, x);
          // Only the upper side needs a clamp, since the map holds no negative values. With 40
          // columns, 0.99 gives 39.6 and becomes 39.
          const float X = std::min(uv[0] * src.cols, src.cols - 1.0f), Y = std::min(uv[1] * src.rows, src.rows - 1.0f);
          const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
          // On the last column or row the neighbour would lie outside the image; it falls back to
          // the pixel itself, and its weight is 0 there anyway.
          const int nx = std::min(ix + 1, src.cols - 1), ny = std::min(iy + 1, src.rows - 1);
          const double fx = X - ix, fy = Y - iy;
          const double v = (1 - fx) * (1 - fy) * src.at<ushort>(iy, ix) + fx * (1 - fy) * src.at<ushort>(iy, nx) +
                           (1 - fx) * fy * src.at<ushort>(ny, ix) + fx * fy * src.at<ushort>(ny, nx);
          full.at<ushort>(y, x) = static_cast<ushort>(v);
        }
    }
    full.copyTo(reference, mask);
    cv::Mat diff;
    cv::absdiff(host(dst), reference, diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, type == CV_16UC1 ? 2.0 : 1.0) << type;
  }
  cv::UMat wrong(4, 4, CV_32FC1);
  kor_test::LogCapture log;
  EXPECT_EQ(ok::mapMaskImageNorm(cv::UMat(4, 4, CV_32FC1), wrong, cv::UMat(4, 4, CV_32FC2), cv::UMat(4, 4, CV_8UC1), 0),
            -5);
  // 5 is OpenCV's type number for CV_32FC1, a depth of 5 with one channel.
  EXPECT_NE(log.text().find("not supported mapImageNorm type :5"), std::string::npos);
}

}  // namespace
