#pragma once

// Host frames for the colour conversion tests.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zuv {
namespace test {

constexpr uint8_t kSentinel = 0xAB;

// A host frame: NV12 (Y, UV) or planar (Y, U, V) with padded rows, filled
// with a sentinel so that writes outside the picture show.
struct Frame {
  Frame(bool nv12, int width, int height, int sampleBytes, int padding) : nv12(nv12), width(width), height(height) {
    const int chromaRows = (height + 1) / 2;
    const int chromaCols = nv12 ? 2 * ((width + 1) / 2) : (width + 1) / 2;
    rows[0] = height;
    cols[0] = width;
    for (int i = 1; i < 3; ++i) rows[i] = chromaRows, cols[i] = chromaCols;
    for (int i = 0; i < 3; ++i) {
      lines[i] = (nv12 ? std::max(cols[0], cols[1]) : cols[i]) * sampleBytes + padding * sampleBytes;
      planes[i].assign(size_t(lines[i]) * rows[i], kSentinel);
    }
    if (nv12) lines[1] = lines[0];
  }
  int count() const { return nv12 ? 2 : 3; }
  uint8_t* data(int i) { return planes[i].data(); }
  // Sample at (row, col) of plane i, 8 or 16 bits.
  int At8(int i, int r, int c) const { return planes[i][size_t(r) * lines[i] + c]; }
  int At16(int i, int r, int c) const {
    return reinterpret_cast<const uint16_t*>(planes[i].data() + size_t(r) * lines[i])[c];
  }
  // True when every byte right of the touched samples still holds the sentinel.
  bool PaddingIntact(int sampleBytes) const {
    for (int i = 0; i < count(); ++i) {
      for (int r = 0; r < rows[i]; ++r) {
        for (int b = cols[i] * sampleBytes; b < lines[i]; ++b) {
          if (planes[i][size_t(r) * lines[i] + b] != kSentinel) return false;
        }
      }
    }
    return true;
  }

  bool nv12;
  int width;
  int height;
  int rows[3];
  int cols[3];
  int lines[3];
  std::vector<uint8_t> planes[3];
};

cv::Mat RandomBgr(int width, int height, int depth) {
  cv::Mat bgr(height, width, CV_MAKETYPE(depth, 3));
  cv::randu(bgr, 0, depth == CV_8U ? 256 : 1024);
  return bgr;
}

}  // namespace test
}  // namespace zuv
