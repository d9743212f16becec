// The reader's rounded chroma: every row kernel gives the scalar row's
// bytes at every width and alignment, and the plane writer gives the bytes
// of the plain per-block formula it replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Media/private/chroma_rows.h"

namespace zetrender {
namespace chroma {
namespace {

// The per-block formula: a 2 x kRows block's channel sums (an odd last
// column or row repeats) through the BT.601 video-range table, rounded.
template <int kRows>
void ReferenceChroma(const uint8_t* rgba, int stride, int width, int height, uint8_t* u, int uStride, uint8_t* v,
                     int vStride) {
  // Written out here, so an accidental change to the shared table shows up as a mismatch.
  const int T[9] = {66, 129, 25, -38, -74, 112, 112, -94, -18};
  // Sums two or four pixels as they are, where the kernels double a single row. The bytes agree
  // because doubling both the sum and the bias of 65792 gives the kernels' 131584, shifted one bit
  // further.
  const int shift = kRows == 2 ? 10 : 9;
  const int bias = (128 << shift) + (1 << (shift - 1));
  for (int cy = 0; cy * kRows < height; cy++) {
    for (int cx = 0; 2 * cx < width; cx++) {
      int sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kRows; dy++) {
        for (int dx = 0; dx < 2; dx++) {
          // Clamping repeats the edge: at width 3, cx 1 asks for columns 2 and 3 and reads column
          // 2 twice.
          const int x = std::min(2 * cx + dx, width - 1), y = std::min(kRows * cy + dy, height - 1);
          for (int ch = 0; ch < 3; ch++) sum[ch] += rgba[int64_t(y) * stride + 4 * x + ch];
        }
      }
      u[int64_t(cy) * uStride + cx] = uint8_t((T[3] * sum[0] + T[4] * sum[1] + T[5] * sum[2] + bias) >> shift);
      v[int64_t(cy) * vStride + cx] = uint8_t((T[6] * sum[0] + T[7] * sum[1] + T[8] * sum[2] + bias) >> shift);
    }
  }
}

// Random bytes, and channels only 0 or 255 (the extremes of every sum).
std::vector<uint8_t> Fill(size_t n, bool extremes, unsigned seed) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = extremes ? uint8_t(random() & 1 ? 255 : 0) : uint8_t(random());
  return bytes;
}

// Fills the output buffers beforehand; a byte outside the samples that no longer holds it was
// overwritten.
constexpr uint8_t kGuard = 0xA5;

// Compares each kernel with a direct call of the scalar row, then checks the bytes around its
// output. Widths up to 70 cover rows too short for any SIMD step, exact steps, and two 32-pixel
// AVX2 steps with 6 pixels left for the slower rows.
TEST(ChromaRowsTest, KernelsMatchTheScalarRowAtEveryWidthAndOffset) {
  int count = 0;
  const ChromaRowKernel* kernels = ChromaRowKernels(&count);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(kernels[0].name, "C");
  const int kMaxWidth = 70;
  // Entry 0 is the scalar row itself; for it the comparison is trivial, but the guard checks still
  // count.
  for (int k = 0; k < count; k++) {
    for (bool extremes : {false, true}) {
      // Odd offsets move the rows off their natural alignment, which a kernel using aligned loads
      // or stores would not survive.
      for (int srcOffset : {0, 1, 3}) {
        for (int dstOffset : {0, 1, 7}) {
          // Different seeds make the two rows differ, so a kernel that read one of them twice
          // would fail.
          const auto top = Fill(4 * kMaxWidth + srcOffset, extremes, 1);
          const auto bottom = Fill(4 * kMaxWidth + srcOffset, extremes, 2);
          for (int width = 1; width <= kMaxWidth; width++) {
            SCOPED_TRACE(testing::Message() << kernels[k].name << " width " << width << " source offset " << srcOffset
                                            << " output offset " << dstOffset << (extremes ? " extremes" : " random"));
            const int n = (width + 1) / 2;
            // Inputs end where the row ends, so a read past it is caught by
            // the sanitizer build; outputs carry guard bytes after.
            const std::vector<uint8_t> a(top.begin(), top.begin() + srcOffset + 4 * width);
            const std::vector<uint8_t> c(bottom.begin(), bottom.begin() + srcOffset + 4 * width);
            // `v` copies the guard bytes of `u`, which must be declared first; the reference
            // vectors have exactly n bytes and no guard.
            std::vector<uint8_t> u(dstOffset + n + 16, kGuard), v(u), uRef(n), vRef(n);
            VideoRangeChromaRow_C(a.data() + srcOffset, c.data() + srcOffset, width, uRef.data(), vRef.data());
            kernels[k].row(a.data() + srcOffset, c.data() + srcOffset, width, u.data() + dstOffset, v.data() + dstOffset);
            ASSERT_EQ(std::vector<uint8_t>(u.begin() + dstOffset, u.begin() + dstOffset + n), uRef);
            ASSERT_EQ(std::vector<uint8_t>(v.begin() + dstOffset, v.begin() + dstOffset + n), vRef);
            for (size_t i = 0; i < u.size(); i++) {
              // Skips the n samples, leaving the bytes before dstOffset and the 16 after the
              // samples to be checked.
              if (i >= size_t(dstOffset) && i < size_t(dstOffset + n)) continue;
              ASSERT_EQ(u[i], kGuard) << "U byte " << i;
              ASSERT_EQ(v[i], kGuard) << "V byte " << i;
            }
            // The same row as top and bottom (4:2:2, a last odd row).
            VideoRangeChromaRow_C(a.data() + srcOffset, a.data() + srcOffset, width, uRef.data(), vRef.data());
            kernels[k].row(a.data() + srcOffset, a.data() + srcOffset, width, u.data() + dstOffset,
                           v.data() + dstOffset);
            ASSERT_EQ(std::vector<uint8_t>(u.begin() + dstOffset, u.begin() + dstOffset + n), uRef);
            ASSERT_EQ(std::vector<uint8_t>(v.begin() + dstOffset, v.begin() + dstOffset + n), vRef);
          }
        }
      }
    }
  }
}

// Compares whole planes, row padding included, between the writer and ReferenceChroma for both
// block heights.
TEST(ChromaRowsTest, PlanesMatchThePerBlockFormula) {
  for (int rows : {2, 1}) {
    // With `rows` 2, heights 1 and 3 end in a single row that must be repeated, while 2 and 6 do
    // not.
    for (int height : {1, 2, 3, 6}) {
      for (int width = 1; width <= 70; width++) {
        SCOPED_TRACE(testing::Message() << "rows " << rows << " " << width << "x" << height);
        // Padding in both strides makes a mix-up of stride and width visible.
        const int stride = 4 * width + 12, chromaWidth = (width + 1) / 2, chromaStride = chromaWidth + 5;
        // Rounds up: height 3 needs 2 chroma rows at `rows` 2 and 3 at `rows` 1.
        const int chromaRows = (height + rows - 1) / rows;
        // One byte more than the picture, because it starts at the second byte; every third width
        // uses the 0 or 255 fill.
        const auto rgba = Fill(size_t(stride) * height + 1, width % 3 == 0, unsigned(width * 7 + height));
        const uint8_t* picture = rgba.data() + 1;  // odd address
        std::vector<uint8_t> u(chromaStride * chromaRows, kGuard), v(u), uRef(u), vRef(u);
        WriteVideoRangeChroma(picture, stride, width, height, rows, u.data(), chromaStride, v.data(), chromaStride);
        if (rows == 2) {
          ReferenceChroma<2>(picture, stride, width, height, uRef.data(), chromaStride, vRef.data(), chromaStride);
        } else {
          ReferenceChroma<1>(picture, stride, width, height, uRef.data(), chromaStride, vRef.data(), chromaStride);
        }
        // Both planes began as guard bytes, so a write into the padding after a row fails here
        // too.
        ASSERT_EQ(u, uRef);
        ASSERT_EQ(v, vRef);
      }
    }
  }
}

// BT.601 video-range chroma of flat colours.
TEST(ChromaRowsTest, FlatColours) {
  struct Case {
    uint8_t r, g, b, u, v;
  };
  // Red, for example, sums to 1020, so U is (-38 * 1020 + 131584) >> 10 = 90 and V is (112 * 1020
  // + 131584) >> 10 = 240. Black and white both give 128, as the chroma weights cancel.
  const Case cases[] = {
      {0, 0, 0, 128, 128}, {255, 255, 255, 128, 128}, {255, 0, 0, 90, 240}, {0, 255, 0, 54, 34}, {0, 0, 255, 240, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    // Both sizes are odd, so the last column and row repeat; 37 pixels also leave 5 after a
    // 32-pixel step.
    const int w = 37, h = 3;
    std::vector<uint8_t> rgba(4 * w * h);
    for (int i = 0; i < w * h; i++) {
      rgba[4 * i] = c.r, rgba[4 * i + 1] = c.g, rgba[4 * i + 2] = c.b, rgba[4 * i + 3] = 255;
    }
    // Chroma is 19 x 2 here, (37 + 1) / 2 by (3 + 1) / 2, with no padding.
    std::vector<uint8_t> u(19 * 2), v(u);
    WriteVideoRangeChroma(rgba.data(), 4 * w, w, h, 2, u.data(), 19, v.data(), 19);
    EXPECT_EQ(u, std::vector<uint8_t>(u.size(), c.u));
    EXPECT_EQ(v, std::vector<uint8_t>(v.size(), c.v));
  }
}

}  // namespace
}  // namespace chroma
}  // namespace zetrender
