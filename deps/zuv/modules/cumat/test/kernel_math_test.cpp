// The kernels' per-pixel arithmetic, run on the host.

#include "cumat/private/pixel_math.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"

namespace px = zuv::px;

namespace {

struct Yuv {
  int y, u, v;
};
Yuv EncodeLimited(int b, int g, int r) {
  return {px::SatU8(px::YLimited(r, g, b)), px::SatU8(px::ULimited(r, g, b)), px::SatU8(px::VLimited(r, g, b))};
}
// 134742016 is 128 * 2^20 + 2^19: the chroma midpoint and a rounding half in fixed point with 20
// fraction bits.
Yuv EncodeFull(int b, int g, int r) {
  return {px::SatU8(px::YFull(r, g, b)), px::SatU8(px::UFull(r, g, b, 134742016)),
          px::SatU8(px::VFull(r, g, b, 134742016))};
}

}  // namespace

TEST(YuvMath, EncodeReferenceColours) {
  struct Case {
    int b, g, r;
    Yuv limited, full;
  } cases[] = {
      {255, 255, 255, {235, 128, 128}, {255, 128, 128}},
      {0, 0, 0, {16, 128, 128}, {0, 128, 128}},
      {255, 0, 0, {41, 240, 110}, {29, 255, 107}},  // full-range U is 256 before saturation
  };
  for (const Case& c : cases) {
    const Yuv l = EncodeLimited(c.b, c.g, c.r);
    const Yuv f = EncodeFull(c.b, c.g, c.r);
    EXPECT_EQ(c.limited.y, l.y);
    EXPECT_EQ(c.limited.u, l.u);
    EXPECT_EQ(c.limited.v, l.v);
    EXPECT_EQ(c.full.y, f.y);
    EXPECT_EQ(c.full.u, f.u);
    EXPECT_EQ(c.full.v, f.v);
  }
  // 128 + 127.5 + 0.5 for rounding is exactly 256, one more than a byte holds, so storing it
  // without saturation would wrap to 0.
  EXPECT_EQ(256, px::UFull(0, 0, 255, 134742016));
  // 10-bit: pure blue gives U 1024, saturated to the 10-bit range.
  EXPECT_EQ(1024, px::UFull(0, 0, 1023, 537395200));
  // uint16_t samples saturate at 1023 and not at 65535, since they carry 10-bit values.
  EXPECT_EQ(1023, px::SatSample<uint16_t>(px::UFull(0, 0, 1023, 537395200)));
  const struct {
    int in;
    int u8, u10;
  } sat[] = {{-5, 0, 0}, {0, 0, 0}, {255, 255, 255}, {256, 255, 256}, {1023, 255, 1023}, {1024, 255, 1023},
             {70000, 255, 1023}};
  for (const auto& c : sat) {
    EXPECT_EQ(c.u8, px::SatSample<uint8_t>(c.in)) << c.in;
    EXPECT_EQ(c.u10, px::SatSample<uint16_t>(c.in)) << c.in;
  }
}

TEST(YuvMath, DecodeClampsLimitedLuma) {
  // Luma below 16 is treated as 16, so 0 and 16 decode to the same green.
  const px::Bgr black = px::DecodeLimited(0, 128, 128);
  EXPECT_EQ(0, px::SatU8(black.b));
  EXPECT_EQ(0, px::SatU8(black.r));
  EXPECT_EQ(px::DecodeLimited(16, 128, 128).g, black.g);
  const px::Bgr white = px::DecodeLimited(235, 128, 128);
  EXPECT_EQ(255, px::SatU8(white.b));
  EXPECT_EQ(255, px::SatU8(white.g));
  EXPECT_EQ(255, px::SatU8(white.r));
  // The last argument is the chroma midpoint, 512 for 10 bits and 128 for 8; chroma equal to it
  // leaves the luma unchanged in all three channels.
  const px::Bgr top = px::DecodeFull(1023, 512, 512, 512);
  EXPECT_EQ(1023, top.b);
  EXPECT_EQ(1023, top.g);
  EXPECT_EQ(1023, top.r);
  // Round trip of a mid colour stays within one step in full range.
  const Yuv f = EncodeFull(40, 120, 200);
  const px::Bgr back = px::DecodeFull(f.y, f.u, f.v, 128);
  EXPECT_NEAR(40, back.b, 2);
  EXPECT_NEAR(120, back.g, 2);
  EXPECT_NEAR(200, back.r, 2);
}

TEST(ArithMath, OperandOrderAndSaturation) {
  // The primitive subtracts its first source from its second; the matrix
  // passes b first, so a − b.
  EXPECT_EQ(7, px::ScaleInt(px::ArithInt(px::kSub, 3, 10), 0, 255));
  EXPECT_EQ(0, px::ScaleInt(px::ArithInt(px::kSub, 10, 3), 0, 255));
  EXPECT_EQ(255, px::ScaleInt(px::ArithInt(px::kMul, 20, 20), 0, 255));
  // 65535 * 65535 is 4294836225, more than a 32-bit int holds, so the product needs a wider type
  // before it is clamped.
  EXPECT_EQ(65535, px::ScaleInt(px::ArithInt(px::kMul, 65535, 65535), 0, 65535));
  EXPECT_EQ(255, px::ScaleInt(px::ArithInt(px::kAdd, 200, 100), 0, 255));
  // The second argument is the power of two to divide by: 1 halves the value.
  EXPECT_EQ(2, px::ScaleInt(5, 1, 255));  // 2.5 rounds to even
  EXPECT_EQ(4, px::ScaleInt(7, 1, 255));  // 3.5 rounds to even
  EXPECT_FLOAT_EQ(-7.0f, px::ArithFloat(px::kSub, 10.0f, 3.0f));
}

TEST(ConvertMath, RoundingModes) {
  EXPECT_EQ(3, px::FloatToRange(2.5f, px::kRoundHalfAwayFromZero, 0, 255));
  EXPECT_EQ(2, px::FloatToRange(2.5f, px::kRoundNearestEven, 0, 255));
  EXPECT_EQ(2, px::FloatToRange(2.9f, px::kRoundTowardZero, 0, 255));
  EXPECT_EQ(0, px::FloatToRange(-3.0f, px::kRoundHalfAwayFromZero, 0, 255));
  EXPECT_EQ(255, px::FloatToRange(1e9f, px::kRoundHalfAwayFromZero, 0, 255));
  EXPECT_EQ(65535, px::FloatToRange(70000.0f, px::kRoundHalfAwayFromZero, 0, 65535));
  // Converting a NaN to int is undefined in C++, so it has to be caught and mapped to 0 first.
  EXPECT_EQ(0, px::FloatToRange(NAN, px::kRoundHalfAwayFromZero, 0, 255));
}

TEST(GaussianMath, TruncatesAndReplicatesTheBorder) {
  EXPECT_EQ(254, px::StoreTruncated<uint8_t>(254.99997f));
  EXPECT_EQ(0, px::StoreTruncated<uint8_t>(-1.5f));
  // Above the range the value wraps instead of saturating: 300 becomes 44. Below it, -1.5 stops at
  // 0.
  EXPECT_EQ(300 & 0xFF, px::StoreTruncated<uint8_t>(300.0f));  // low bits kept
  EXPECT_EQ(40000, px::StoreTruncated<uint16_t>(40000.7f));
  EXPECT_FLOAT_EQ(-1.25f, px::StoreTruncated<float>(-1.25f));
  // First column: taps left of the image take the first column's value.
  const float row[4] = {10, 20, 30, 40};
  const float w[3] = {0.25f, 0.5f, 0.25f};
  // Taps at x = -1, 0 and 1 read 10, 10 and 20: 2.5 + 5 + 5 = 12.5.
  EXPECT_FLOAT_EQ(0.25f * 10 + 0.5f * 10 + 0.25f * 20, px::GaussTapX(row, 0, 4, 1, 0, w, 3));
  const float one[1] = {1.0f};
  EXPECT_FLOAT_EQ(30, px::GaussTapX(row, 2, 4, 1, 0, one, 1));
}

// The two passes of the separable blur over a host image, as the kernels
// run them, against OpenCV's separable filter with a replicated border.
TEST(GaussianMath, SeparablePassesMatchOpenCV) {
  cv::Mat src(13, 17, CV_32FC3);
  cv::randu(src, 0, 255);
  // Different lengths and sigmas per direction, so that mixing up the two passes would show.
  const int nx = 5, ny = 7;
  const std::vector<float> wx = zuv::CUMatImplFilter::gaussianWeights(nx, 1.0f);
  const std::vector<float> wy = zuv::CUMatImplFilter::gaussianWeights(ny, 1.6f);
  cv::Mat tmp(src.size(), src.type()), dst(src.size(), src.type());
  // The horizontal pass has to finish first: the vertical one reads rows of tmp up to 3 above and
  // below the current one.
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x)
      for (int c = 0; c < 3; ++c)
        tmp.ptr<float>(y)[3 * x + c] = px::GaussTapX(src.ptr<float>(y), x, src.cols, 3, c, wx.data(), nx);
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x)
      for (int c = 0; c < 3; ++c)
        dst.ptr<float>(y)[3 * x + c] =
            px::GaussTapY<float>(tmp.data, static_cast<long long>(tmp.step[0]), x, y, src.rows, 3, c, wy.data(), ny);
  cv::Mat expected;
  // sepFilter2D takes the row kernel before the column kernel; BORDER_REPLICATE matches the way
  // taps beyond the edge repeat the edge pixel.
  cv::sepFilter2D(src, expected, CV_32F, cv::Mat(wx), cv::Mat(wy), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  EXPECT_LT(cv::norm(dst, expected, cv::NORM_INF), 1e-3);
}

TEST(MaskMath, FixedMaskKeepsAFlatImageAndAverages) {
  float w[25];
  int n = 0;
  ASSERT_TRUE(zuv::npp::GaussMask(zuv::npp::NPP_MASK_SIZE_5_X_5, w, &n));
  px::Mask mask{};
  mask.n = n;
  std::copy(w, w + 25, mask.w);
  std::vector<uint8_t> flat(6 * 6, 77);
  // At the corner, and at the right edge in the next check, part of the mask lies outside.
  // Dropping those taps would give less than 77, so they must repeat edge pixels.
  EXPECT_NEAR(77.0f, px::MaskSum<uint8_t>(flat.data(), 6, 6, 6, 0, 0, 0, 0, 1, 0, mask), 1e-3);
  EXPECT_NEAR(77.0f, px::MaskSum<uint8_t>(flat.data(), 6, 6, 6, 0, 0, 5, 3, 1, 0, mask), 1e-3);
  // A single bright pixel spreads by the mask's centre weight.
  std::vector<uint8_t> dot(9 * 9, 0);
  dot[4 * 9 + 4] = 255;
  EXPECT_NEAR(255.0f * 127 / 571, px::MaskSum<uint8_t>(dot.data(), 9, 9, 9, 0, 0, 4, 4, 1, 0, mask), 1e-3);
}

TEST(ResizeMath, HalvingAndModes) {
  // 4 × 4 to 2 × 2: bilinear and super-sampling average each 2 × 2 block,
  // nearest picks one pixel of it.
  const float img[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
  const px::Rect roi{0, 0, 4, 4};
  const long long pitch = 4 * sizeof(float);
  // The 2, 2 after the region are source pixels per destination pixel. Block 0, 2, 8, 10 averages
  // to 5; the last one, 20, 22, 28, 30, to 25.
  EXPECT_FLOAT_EQ(5.0f, px::ResizeSample<float>(img, pitch, roi, 2, 2, 0, 0, 1, 0, px::kInterLinear));
  EXPECT_FLOAT_EQ(25.0f, px::ResizeSample<float>(img, pitch, roi, 2, 2, 1, 1, 1, 0, px::kInterLinear));
  EXPECT_FLOAT_EQ(5.0f, px::ResizeSample<float>(img, pitch, roi, 2, 2, 0, 0, 1, 0, px::kInterSuper));
  // Nearest takes the block's lower right pixel, index 5, with value 10.
  EXPECT_FLOAT_EQ(10.0f, px::ResizeSample<float>(img, pitch, roi, 2, 2, 0, 0, 1, 0, px::kInterNN));
  // Lanczos reproduces a constant image.
  const float flat[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  // A scale of 0.5 enlarges to 8 x 8, and pixel (3, 5) is interpolated; the weights must sum to 1
  // for the constant to survive.
  EXPECT_NEAR(7.0f, px::ResizeSample<float>(flat, pitch, roi, 0.5f, 0.5f, 3, 5, 1, 0, px::kInterLanczos), 1e-4);
  // Same size, linear: the identity.
  EXPECT_FLOAT_EQ(img[6], px::ResizeSample<float>(img, pitch, roi, 1, 1, 2, 1, 1, 0, px::kInterLinear));
}

TEST(ResizeMath, BilinearHalvingMatchesOpenCV) {
  cv::Mat src(12, 20, CV_32FC3);
  cv::randu(src, 0, 255);
  cv::Mat expected;
  // At exactly half size each sample falls midway between two pixels, (0 + 0.5) * 2 - 0.5 = 0.5,
  // so both sides average 2 x 2 blocks.
  cv::resize(src, expected, cv::Size(10, 6), 0, 0, cv::INTER_LINEAR);
  const px::Rect roi{0, 0, src.cols, src.rows};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected.ptr<float>(y)[3 * x + c],
                    px::ResizeSample<float>(src.data, static_cast<long long>(src.step[0]), roi, 2, 2, x, y, 3, c,
                                            px::kInterLinear),
                    1e-2);
}

namespace {

// The encoders' thread layout on the host: every odd (x, y) inside the
// frame encodes the block it closes.
void EncodeNV12OnHost(const cv::Mat& bgr, std::vector<uint8_t>& y, std::vector<uint8_t>& uv, int lineSize, bool full) {
  // Starting at 1 in steps of 2 means a block needs both its rows and both its columns; an odd
  // last row or column gets no call.
  for (int yy = 1; yy < bgr.rows; yy += 2)
    for (int x = 1; x < bgr.cols; x += 2) {
      if (full)
        px::EncodeBlockNV12<true, uint8_t>(bgr.data, bgr.step[0], y.data(), uv.data(), lineSize, x, yy, 134742016);
      else
        px::EncodeBlockNV12<false, uint8_t>(bgr.data, bgr.step[0], y.data(), uv.data(), lineSize, x, yy, 134742016);
    }
}

}  // namespace

TEST(YuvBlocks, NV12KeepsPaddingAndTakesChromaFromTheTopLeftPixel) {
  cv::Mat bgr(4, 6, CV_8UC3);
  cv::randu(bgr, 0, 256);
  const int line = 8;
  // 8 bytes per line for 6 pixels leave 2 bytes of padding; 0xAA marks bytes that were not
  // written.
  std::vector<uint8_t> y(line * 4, 0xAA), uv(line * 2, 0xAA);
  EncodeNV12OnHost(bgr, y, uv, line, false);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(r, c);
      EXPECT_EQ(px::SatU8(px::YLimited(p[2], p[1], p[0])), y[r * line + c]) << r << "," << c;
    }
    EXPECT_EQ(0xAA, y[r * line + 6]);  // bytes beyond the width keep their content
    EXPECT_EQ(0xAA, y[r * line + 7]);
  }
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      // Chroma is not averaged: each pair comes from the block's top left pixel, U at the even
      // byte and V after it.
      const cv::Vec3b p = bgr.at<cv::Vec3b>(2 * r, 2 * c);
      EXPECT_EQ(px::SatU8(px::ULimited(p[2], p[1], p[0])), uv[r * line + 2 * c]);
      EXPECT_EQ(px::SatU8(px::VLimited(p[2], p[1], p[0])), uv[r * line + 2 * c + 1]);
    }
}

TEST(YuvBlocks, OddSizesLeaveTheLastColumnAndRowUnwritten) {
  cv::Mat bgr(3, 5, CV_8UC3, cv::Scalar(255, 255, 255));
  const int line = 5;
  std::vector<uint8_t> y(line * 3, 7), uv(line * 2, 7);
  // With 3 rows and 5 columns, blocks close at x = 1 and x = 3 in row 1 alone, so column 4 and row
  // 2 are not reached.
  EncodeNV12OnHost(bgr, y, uv, line, true);
  EXPECT_EQ(255, y[0]);
  EXPECT_EQ(255, y[1 * line + 3]);
  EXPECT_EQ(7, y[4]);              // last column
  EXPECT_EQ(7, y[2 * line + 0]);   // last row
  EXPECT_EQ(128, uv[0]);
  EXPECT_EQ(7, uv[4]);             // chroma of the last column's block
  EXPECT_EQ(7, uv[line]);          // and of the last row's
}

TEST(YuvBlocks, PlanarFullRangeAndTenBit) {
  cv::Mat bgr(2, 2, CV_8UC3, cv::Scalar(255, 0, 0));  // pure blue
  uint8_t y[4] = {}, u = 0, v = 0;
  // Each plane is followed by its stride; the 1, 1 before the constant is the pixel that closes
  // the only block.
  px::EncodeBlockPlanar<true, uint8_t>(bgr.data, bgr.step[0], y, 2, &u, 1, &v, 1, 1, 1, 134742016);
  EXPECT_EQ(29, y[0]);
  EXPECT_EQ(29, y[3]);
  EXPECT_EQ(255, u);
  EXPECT_EQ(107, v);
  cv::Mat blue10(2, 2, CV_16UC3, cv::Scalar(1023, 0, 0));
  uint16_t y10[4] = {}, u10 = 0, v10 = 0;
  // The strides are in bytes, so two 16-bit luma samples take 4. 537395200 is 512 * 2^20 + 2^19,
  // the 10-bit counterpart of the chroma constant.
  px::EncodeBlockPlanar<true, uint16_t>(blue10.data, blue10.step[0], y10, 4, &u10, 2, &v10, 2, 1, 1, 537395200);
  EXPECT_EQ(1023, u10);  // 1024 before saturation
  EXPECT_EQ(117, y10[2]);   // (119538 * 1023 + 2^19) >> 20
}

// Encoding then decoding each pixel through the kernels' addressing: with
// one colour per 2 × 2 block every pixel comes back within rounding.
TEST(YuvBlocks, DecodersFindEachPixelsBlock) {
  cv::Mat blocks(3, 4, CV_8UC3);
  cv::randu(blocks, 0, 256);
  cv::Mat bgr;
  // Doubling by nearest neighbour gives each 2 x 2 block one colour, so chroma subsampling loses
  // nothing and rounding alone remains.
  cv::resize(blocks, bgr, cv::Size(8, 6), 0, 0, cv::INTER_NEAREST);
  const int line = 10;  // padded rows
  std::vector<uint8_t> y(line * 6, 0), uv(line * 3, 0);
  EncodeNV12OnHost(bgr, y, uv, line, true);
  std::vector<uint8_t> py(8 * 6), pu(4 * 3), pv(4 * 3);
  // Limited range into tightly packed planes, against full range and padded rows above, so both
  // layouts are decoded below.
  for (int r = 1; r < 6; r += 2)
    for (int c = 1; c < 8; c += 2)
      px::EncodeBlockPlanar<false, uint8_t>(bgr.data, bgr.step[0], py.data(), 8, pu.data(), 4, pv.data(), 4, c, r,
                                            134742016);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(r, c);
      const px::Bgr full = px::DecodeNV12<true, uint8_t>(y.data(), uv.data(), line, c, r, 128);
      const px::Bgr limited =
          px::DecodePlanar<false, uint8_t>(py.data(), 8, pu.data(), 4, pv.data(), 4, c, r, 128);
      for (const px::Bgr& back : {full, limited}) {
        EXPECT_NEAR(p[0], px::SatU8(back.b), 2) << r << "," << c;
        EXPECT_NEAR(p[1], px::SatU8(back.g), 2) << r << "," << c;
        EXPECT_NEAR(p[2], px::SatU8(back.r), 2) << r << "," << c;
      }
    }
  // 10-bit NV12: full white at the last pixel of a padded frame.
  const uint16_t y10[2 * 4] = {0, 0, 0, 0, 0, 0, 1023, 0};
  const uint16_t uv10[4] = {0, 0, 512, 512};
  // Here the line size counts samples, not bytes: row 1, column 2 is y10[1 * 4 + 2], and its
  // chroma pair is uv10[2] and uv10[3].
  const px::Bgr top = px::DecodeNV12<true, uint16_t>(y10, uv10, 4, 2, 1, 512);
  EXPECT_EQ(1023, top.b);
  EXPECT_EQ(1023, top.r);
  // white with full blue chroma overshoots the 10-bit range and saturates
  const uint16_t blueUv10[4] = {0, 0, 1023, 512};
  const px::Bgr over = px::DecodeNV12<true, uint16_t>(y10, blueUv10, 4, 2, 1, 512);
  EXPECT_GT(over.b, 1023);
  EXPECT_EQ(1023, px::SatSample<uint16_t>(over.b));
}

TEST(ChannelMath, CopyChannelAndGrey) {
  const uint16_t src[2 * 3] = {1, 2, 3, 4, 5, 6};
  uint16_t dst[2 * 4] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Channel 2 of three goes to channel 1 of four: src[2] = 3 lands in dst[1], src[5] = 6 in
  // dst[5].
  for (int x = 0; x < 2; ++x) px::CopyChannelAt(src, 3, 2, dst, 4, 1, x);
  const uint16_t expected[2 * 4] = {9, 3, 9, 9, 9, 6, 9, 9};  // nothing else changes
  EXPECT_TRUE(std::equal(dst, dst + 8, expected));
  const uint8_t blue[3] = {255, 0, 0};
  // The first byte counts as blue with true, about 18.4, and as red with false, about 54.2.
  EXPECT_FLOAT_EQ(0.0722f * 255, px::GrayOf(blue, zuv::dispatch::GrayWeights(true)));
  EXPECT_FLOAT_EQ(0.2126f * 255, px::GrayOf(blue, zuv::dispatch::GrayWeights(false)));
}
