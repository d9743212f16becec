// The RGBA to YUV kernels' per-pixel sums, run on the host through the
// kernels' launch layout (512-thread blocks over every pixel).
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Media/private/rgb2yuv_math.h"

namespace zetrender {
namespace {

using rgb2yuv::kBlockSize;

struct Picture {
  int width, height;
  std::vector<uint8_t> rgba;  // packed, row 0 on top
};

struct HostFetch {
  const Picture* picture;
  void operator()(int x, int y, int* r, int* g, int* b) const {
    const uint8_t* p = &picture->rgba[(size_t(y) * picture->width + x) * 4];
    *r = p[0];
    *g = p[1];
    *b = p[2];
  }
};

// Output planes with padded line sizes; bytes never written stay 0xEE.
struct Yuv {
  int yPitch, chromaPitch;
  std::vector<uint8_t> y, u, v;
};

Yuv Convert(const Picture& picture, bool fullRange, bool nv12, int padding) {
  Yuv out;
  const int cw = (picture.width + 1) / 2, ch = (picture.height + 1) / 2;
  out.yPitch = picture.width + padding;
  out.chromaPitch = (nv12 ? 2 * cw : cw) + padding;
  out.y.assign(size_t(out.yPitch) * picture.height, 0xEE);
  out.u.assign(size_t(out.chromaPitch) * ch, 0xEE);
  out.v.assign(nv12 ? 0 : out.u.size(), 0xEE);
  const int* table = fullRange ? rgb2yuv::kRgb2Yuv_bt601_full_range : rgb2yuv::kRgb2Yuv_bt601_video_range;
  const rgb2yuv::YuvPlanes planes{out.y.data(), out.u.data(), nv12 ? nullptr : out.v.data(), out.yPitch,
                                  out.chromaPitch, nv12};
  const int grid = rgb2yuv::GridSize(picture.width, picture.height);
  for (int block = 0; block < grid; block++) {
    for (int thread = 0; thread < kBlockSize; thread++) {
      rgb2yuv::ConvertPixel(static_cast<long long>(block) * kBlockSize + thread, picture.width, picture.height, table,
                            fullRange ? 0 : 16, HostFetch{&picture}, planes);
    }
  }
  return out;
}

uint8_t U(const Yuv& yuv, bool nv12, int cx, int cy) {
  return nv12 ? yuv.u[size_t(cy) * yuv.chromaPitch + 2 * cx] : yuv.u[size_t(cy) * yuv.chromaPitch + cx];
}
uint8_t V(const Yuv& yuv, bool nv12, int cx, int cy) {
  return nv12 ? yuv.u[size_t(cy) * yuv.chromaPitch + 2 * cx + 1] : yuv.v[size_t(cy) * yuv.chromaPitch + cx];
}

Picture Flat(int width, int height, uint8_t value) {
  return Picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4, value)};
}

TEST(Rgb2YuvMathTest, CoefficientTablesAreBt601ScaledBy256) {
  const int video[9] = {66, 129, 25, -38, -74, 112, 112, -94, -18};
  const int full[9] = {77, 150, 29, -43, -84, 127, 127, -106, -21};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(rgb2yuv::kRgb2Yuv_bt601_video_range[i], video[i]) << i;
    EXPECT_EQ(rgb2yuv::kRgb2Yuv_bt601_full_range[i], full[i]) << i;
  }
}

TEST(Rgb2YuvMathTest, WhiteAndBlackInBothRangesAndLayouts) {
  struct Case {
    uint8_t value;
    bool fullRange;
    uint8_t y;
  };
  for (const Case& c : {Case{255, true, 255}, Case{255, false, 235}, Case{0, true, 0}, Case{0, false, 16}}) {
    for (bool nv12 : {true, false}) {
      const Yuv yuv = Convert(Flat(8, 4, c.value), c.fullRange, nv12, 0);
      SCOPED_TRACE(testing::Message() << int(c.value) << " full " << c.fullRange << " nv12 " << nv12);
      for (uint8_t y : yuv.y) ASSERT_EQ(y, c.y);
      for (int cy = 0; cy < 2; cy++) {
        for (int cx = 0; cx < 4; cx++) {
          EXPECT_EQ(U(yuv, nv12, cx, cy), 128);
          EXPECT_EQ(V(yuv, nv12, cx, cy), 128);
        }
      }
    }
  }
}

// Colours constant over each 2 x 2 block, so the top-left pixel's chroma is
// the block's average that libyuv takes.
TEST(Rgb2YuvMathTest, MatchesLibyuvOnBlockConstantImages) {
  const int w = 64, h = 32;
  std::mt19937 random(7);
  Picture picture{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int by = 0; by < h / 2; by++) {
    for (int bx = 0; bx < w / 2; bx++) {
      const uint8_t rgba[4] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 255};
      for (int i = 0; i < 4; i++) {
        std::copy(rgba, rgba + 4, &picture.rgba[((size_t(2 * by + i / 2)) * w + 2 * bx + i % 2) * 4]);
      }
    }
  }
  for (bool fullRange : {false, true}) {
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * h / 2), v(u.size());
    // libyuv's ABGR is R, G, B, A in memory.
    const auto convert = fullRange ? libyuv::ABGRToJ420 : libyuv::ABGRToI420;
    ASSERT_EQ(0, convert(picture.rgba.data(), w * 4, y.data(), w, u.data(), w / 2, v.data(), w / 2, w, h));
    for (bool nv12 : {true, false}) {
      SCOPED_TRACE(testing::Message() << "full " << fullRange << " nv12 " << nv12);
      const Yuv ours = Convert(picture, fullRange, nv12, 6);
      for (int row = 0; row < h; row++) {
        for (int x = 0; x < w; x++) {
          ASSERT_NEAR(ours.y[size_t(row) * ours.yPitch + x], y[size_t(row) * w + x], 1) << x << "," << row;
        }
      }
      for (int cy = 0; cy < h / 2; cy++) {
        for (int cx = 0; cx < w / 2; cx++) {
          ASSERT_NEAR(U(ours, nv12, cx, cy), u[size_t(cy) * w / 2 + cx], 1) << cx << "," << cy;
          ASSERT_NEAR(V(ours, nv12, cx, cy), v[size_t(cy) * w / 2 + cx], 1) << cx << "," << cy;
        }
      }
    }
  }
}

// 720 x 360 is no multiple of 512: the last block is partial, and every
// pixel (the last one included) is written, nothing past it.
TEST(Rgb2YuvMathTest, ConvertsEveryPixelOfAPartialLastBlock) {
  ASSERT_NE(720 * 360 % kBlockSize, 0);
  EXPECT_EQ(rgb2yuv::GridSize(720, 360), 507);
  for (bool nv12 : {true, false}) {
    const Yuv yuv = Convert(Flat(720, 360, 255), true, nv12, 0);
    for (size_t i = 0; i < yuv.y.size(); i++) ASSERT_EQ(yuv.y[i], 255) << i;
    EXPECT_EQ(U(yuv, nv12, 359, 179), 128);
    EXPECT_EQ(V(yuv, nv12, 359, 179), 128);
  }
}

// Where each pixel and each block lands with padded line sizes: NV12 at
// k = ((y / 2) * pitch) / 2 + x / 2 (U at 2k, V at 2k + 1), planar at
// (y / 2) * pitch + x / 2; padding bytes are never written.
TEST(Rgb2YuvMathTest, PlaneOffsetsHoldWithPaddedLineSizes) {
  const int w = 6, h = 4, padding = 10;
  Picture picture = Flat(w, h, 0);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      picture.rgba[(size_t(y) * w + x) * 4 + 0] = uint8_t(40 * x);  // R marks the column
      picture.rgba[(size_t(y) * w + x) * 4 + 2] = uint8_t(60 * y);  // B marks the row
    }
  }
  for (bool nv12 : {true, false}) {
    SCOPED_TRACE(nv12 ? "nv12" : "planar");
    const Yuv yuv = Convert(picture, true, nv12, padding);
    EXPECT_EQ(yuv.yPitch, w + padding);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        const int r = 40 * x, b = 60 * y;
        EXPECT_EQ(yuv.y[size_t(y) * yuv.yPitch + x], (77 * r + 128 + 29 * b) >> 8) << x << "," << y;
      }
      for (int x = w; x < yuv.yPitch; x++) EXPECT_EQ(yuv.y[size_t(y) * yuv.yPitch + x], 0xEE);
    }
    const int used = nv12 ? w : w / 2;
    for (int cy = 0; cy < h / 2; cy++) {
      for (int cx = 0; cx < w / 2; cx++) {
        const int r = 40 * 2 * cx, b = 60 * 2 * cy;  // the block's top-left pixel
        EXPECT_EQ(U(yuv, nv12, cx, cy), ((-43 * r + 128 + 127 * b) >> 8) + 128) << cx << "," << cy;
        EXPECT_EQ(V(yuv, nv12, cx, cy), ((127 * r + 128 - 21 * b) >> 8) + 128) << cx << "," << cy;
      }
      for (int x = used; x < yuv.chromaPitch; x++) EXPECT_EQ(yuv.u[size_t(cy) * yuv.chromaPitch + x], 0xEE);
    }
  }
}

}  // namespace
}  // namespace zetrender
