#include "Denoise/dctDenoise/dctDenoise.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Denoise/dctDenoise/private/dctDenoiseImpl.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "llog/llog.h"

namespace zuv {

namespace {

constexpr float kThresholdFactor = 2.7f;
constexpr int kGridStep = 4;

// C[k][n] = s(k) cos((2n + 1) k pi / 16), s(0) = sqrt(1/8), else sqrt(2/8).
struct DctMatrix {
  float c[8][8];
  DctMatrix() {
    for (int k = 0; k < 8; ++k) {
      const double s = k == 0 ? std::sqrt(1.0 / 8) : std::sqrt(2.0 / 8);
      for (int n = 0; n < 8; ++n) c[k][n] = float(s * std::cos((2 * n + 1) * k * M_PI / 16));
    }
  }
};
const DctMatrix kDct;

// The matrix of a pass as columns over k: kRowsForward[n][k] = C[k][n],
// kRowsInverse[n][k] = C[n][k].
struct PassColumns {
  alignas(16) float forward[8][8];
  alignas(16) float inverse[8][8];
  PassColumns() {
    for (int n = 0; n < 8; ++n)
      for (int k = 0; k < 8; ++k) {
        forward[n][k] = kDct.c[k][n];
        inverse[n][k] = kDct.c[n][k];
      }
  }
};
const PassColumns kColumns;

// out = M in M^T (forward, M = C) or M^T in M (inverse). Eight outputs at a
// time (two SSE halves), each summed in the same order and precision as
// the plain loops: tmp[r][k] = sum over n of in[r][n] A[k][n], then
// out[k][c] = sum over r of A[k][r] tmp[r][c].
template <bool kInverse>
inline void transform(const float* in, float* out) {
  alignas(16) float tmp[64];
  const float(*columns)[8] = kInverse ? kColumns.inverse : kColumns.forward;
  for (int r = 0; r < 8; ++r) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int n = 0; n < 8; ++n) {
      const __m128 v = _mm_set1_ps(in[r * 8 + n]);
      lo = _mm_add_ps(lo, _mm_mul_ps(v, _mm_load_ps(columns[n])));
      hi = _mm_add_ps(hi, _mm_mul_ps(v, _mm_load_ps(columns[n] + 4)));
    }
    _mm_store_ps(tmp + r * 8, lo);
    _mm_store_ps(tmp + r * 8 + 4, hi);
  }
  for (int k = 0; k < 8; ++k) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int r = 0; r < 8; ++r) {
      const __m128 a = _mm_set1_ps(kInverse ? kDct.c[r][k] : kDct.c[k][r]);
      lo = _mm_add_ps(lo, _mm_mul_ps(a, _mm_load_ps(tmp + r * 8)));
      hi = _mm_add_ps(hi, _mm_mul_ps(a, _mm_load_ps(tmp + r * 8 + 4)));
    }
    _mm_storeu_ps(out + k * 8, lo);
    _mm_storeu_ps(out + k * 8 + 4, hi);
  }
}

// fn(r0, r1) for bands of [0, rows) of at least 96 rows, up to four a
// worker of the denoisers' shared pool, taken by the calling thread and the
// pool's workers as they come free (so denoisers called side by side share
// the pool's threads), all ended before it returns. The block loops run
// per band over every block that reaches into the band (blocks across a
// band edge are visited by both) and add only to the band's own rows, block
// after block in the serial order: every sum is the serial one, bit for
// bit, whatever the number of bands.
void ForRowBands(int rows, const std::function<void(int, int)>& fn) {
  static ThreadPool pool(std::max(8u, std::thread::hardware_concurrency()));
  const int workers = int(pool.workerCount());
  const int bands = std::max(1, std::min(4 * workers, rows / 96));
  const int bandRows = (rows + bands - 1) / bands;
  kor::runChunks(pool, bands, workers + 1, [&](int b) {
    const int r0 = std::min(rows, b * bandRows), r1 = std::min(rows, (b + 1) * bandRows);
    if (r0 < r1) fn(r0, r1);
  });
}

template <class Body>
Status guarded(const Body& body) {
  try {
    body();
    return Status();
  } catch (const std::exception& e) {
    LOG(ERROR) << "dct denoise exception:" << e.what();
    return Status(kException, e.what());
  } catch (...) {
    LOG(ERROR) << "dct denoise unknown exception";
    return Status(kException);
  }
}

}  // namespace

void dct8x8Forward(const float* in, float* out) { transform<false>(in, out); }
void dct8x8Inverse(const float* in, float* out) { transform<true>(in, out); }

void dctDenoiseImpl::process(const cv::Mat& source, cv::Mat& destination, float sigma) {
  CV_Assert(source.type() == CV_8UC1);
  const int b = blockWidth;
  const int p = (4 - (source.cols + 2 * b) % 4) % 4;
  cv::copyMakeBorder(source, padded, blockHeight, blockHeight, b, b + p, cv::BORDER_REPLICATE);
  paddedFloat.create(padded.size(), CV_32F);
  if (accumulator.size() != padded.size() || accumulator.type() != CV_32F) accumulator.create(padded.size(), CV_32F);
  if (blockMask.size() != padded.size()) drawGrid();
  // The block counts depend on the grid alone: they are kept for the next
  // image of the size, else counted beside the first one's blocks.
  const bool count = weightMap.size() != blockMask.size() || weightMap.type() != CV_32F;
  if (count) weightMap.create(blockMask.size(), CV_32F);
  ForRowBands(padded.rows, [&](int r0, int r1) {
    cv::Mat f = paddedFloat.rowRange(r0, r1);
    padded.rowRange(r0, r1).convertTo(f, CV_32F);
    accumulator.rowRange(r0, r1).setTo(0);
    if (count) weightMap.rowRange(r0, r1).setTo(0);
  });
  filterBlocks(kThresholdFactor * sigma, count);
  destination.create(source.size(), CV_8U);
  ForRowBands(padded.rows, [&](int r0, int r1) {
    cv::Mat a = accumulator.rowRange(r0, r1);
    cv::divide(a, weightMap.rowRange(r0, r1), a);
    const int first = std::max(r0, blockHeight), last = std::min(r1, blockHeight + source.rows);
    if (first >= last) return;
    cv::Mat out = destination.rowRange(first - blockHeight, last - blockHeight);
    accumulator(cv::Rect(b, first, source.cols, last - first)).convertTo(out, CV_8U);
  });
}

void dctDenoiseImpl::release() {
  padded.release();
  paddedFloat.release();
  accumulator.release();
  weightMap.release();
  blockMask.release();
}

void dctDenoiseImpl::drawGrid() {
  blockMask = cv::Mat::zeros(padded.size(), CV_8U);
  cv::RNG rng;  // the same grid for every image of a size
  const int H = blockMask.rows, W = blockMask.cols;
  for (int y = 2; y < H - 2; y += kGridStep) {
    for (int x = 2; x < W - 2; x += kGridStep) {
      const int dx = rng.uniform(-2, 2);
      const int dy = rng.uniform(-2, 2);
      blockMask.at<uchar>(y + dy, x + dx) = 1;
    }
  }
}

void dctDenoiseImpl::filterBlocks(float threshold, bool count) {
  const int H = paddedFloat.rows, W = paddedFloat.cols;
  ForRowBands(H, [&](int r0, int r1) {
    float block[64], coeffs[64];
    for (int i = std::max(0, r0 - 7); i < std::min(r1, H - 8); ++i) {
      const uchar* mask = blockMask.ptr<uchar>(i);
      const int first = std::max(r0, i) - i, last = std::min(r1, i + 8) - i;
      for (int j = 0; j < W - 8; ++j) {
        if (!mask[j]) continue;
        for (int r = 0; r < 8; ++r) std::memcpy(block + r * 8, paddedFloat.ptr<float>(i + r) + j, 8 * sizeof(float));
        dct8x8Forward(block, coeffs);
        for (int k = 1; k < 64; ++k) {
          if (std::fabs(coeffs[k]) <= threshold) coeffs[k] = 0.f;
        }
        dct8x8Inverse(coeffs, block);
        for (int r = first; r < last; ++r) {
          float* acc = accumulator.ptr<float>(i + r) + j;
          for (int c = 0; c < 8; ++c) acc[c] += block[r * 8 + c];
        }
        if (!count) continue;
        for (int r = first; r < last; ++r) {
          float* w = weightMap.ptr<float>(i + r) + j;
          for (int c = 0; c < 8; ++c) w[c] += 1.f;
        }
      }
    }
  });
}

dctDenoise::dctDenoise() : impl(std::make_shared<dctDenoiseImpl>()) {}
dctDenoise::~dctDenoise() = default;

Status dctDenoise::denoise(cv::Mat& bgr, float sigma) {
  return guarded([&] {
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    std::vector<cv::Mat> planes;
    cv::split(yuv, planes);
    impl->process(planes[0], planes[0], sigma);
    cv::merge(planes, yuv);
    cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR);
  });
}

Status dctDenoise::denoiseGrayscale(const cv::Mat& source, cv::Mat& destination, float sigma) {
  return guarded([&] {
    impl->process(source, destination, sigma);
    impl->release();
  });
}

}  // namespace zuv
