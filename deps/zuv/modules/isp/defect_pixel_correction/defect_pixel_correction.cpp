#include "isp/defect_pixel_correction/defect_pixel_correction.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <opencv2/core/cuda.hpp>

#include "cumat/private/util_cuda.h"
#include "dng/dng/Dng.h"
#include "isp/common/common.h"
#include "isp/white_balance/private/white_balance_math.h"
#include "llog/llog.h"
#include "platform/cpu_paths.h"

namespace zuv {
namespace isp {

namespace {

struct Ratios {
  float mean;
  int64_t cross;
  float limit;
};

// The five rows around the site's row: rows[2] is its own.
using Window = const uint16_t* [5];

// The corrected value of site x of the middle row, or the sample itself.
uint16_t Corrected(const Window& rows, int x, const Ratios& r) {
  const uint16_t* up2 = rows[0];
  const uint16_t* up = rows[1];
  const uint16_t* mid = rows[2];
  const uint16_t* down = rows[3];
  const uint16_t* down2 = rows[4];
  const int v = mid[x];
  int ring[8] = {up2[x - 2], up2[x], up2[x + 2], mid[x - 2], mid[x + 2], down2[x - 2], down2[x], down2[x + 2]};
  int sum = 0, lo = ring[0], hi = ring[0];
  for (int s : ring) sum += s, lo = std::min(lo, s), hi = std::max(hi, s);
  const float mean6 = static_cast<float>(sum - lo - hi) / 6.f;

  const int64_t u = up[x], d = down[x], l = mid[x - 1], rt = mid[x + 1];
  const int64_t ul = up[x - 1], ur = up[x + 1], dl = down[x - 1], dr = down[x + 1];
  const int64_t v1 = v + 1;
  const bool hot = v > (1.f + r.mean) * mean6 && v1 > r.cross * (std::min({ul, ur, dl, dr}) + 1) &&
                   v1 > r.cross * (std::min(l, rt) + 1) && v1 > r.cross * (std::min(u, d) + 1);
  const bool cold = !hot && v < (1.f - r.mean) * mean6 && v1 * r.cross < std::max(u, d) + 1 &&
                    v1 * r.cross < std::max(l, rt) + 1 && v1 * r.cross < std::max({ul, ur, dl, dr}) + 1;
  if (!hot && !cold) return static_cast<uint16_t>(v);

  // Same-colour averages: horizontal, vertical and the two diagonals.
  int avg[4] = {(mid[x - 2] >> 1) + (mid[x + 2] >> 1), (up2[x] >> 1) + (down2[x] >> 1),
                (up2[x + 2] >> 1) + (down2[x - 2] >> 1), (down2[x + 2] >> 1) + (up2[x - 2] >> 1)};
  std::sort(ring, ring + 8);
  std::sort(avg, avg + 4);
  const float bound = (1.f + r.limit) * mean6;
  int value;
  if (hot) {
    const int second = ring[6];
    value = avg[3] == avg[2] ? second : avg[3];
    if (static_cast<float>(value) > bound) value = second;
  } else {
    // The same upper bound as for hot samples: a cold sample mostly takes
    // the second smallest ring sample.
    const int second = ring[1];
    value = avg[0] == avg[1] ? second : avg[0];
    if (bound > static_cast<float>(value)) value = second;
  }
  return static_cast<uint16_t>(value);
}

// ---- AVX2 ----------------------------------------------------------------
// Most samples are neither hot nor cold. Eight sites at a time are tested
// as Corrected tests them (the same single-precision products, exact
// integer ones); only a group with a flagged site goes through Corrected
// site by site, in order, so every site sees its left neighbours as already
// corrected, as in the plain loop.

bool HaveAvx2() { return kor::platform::CpuAvx2Path(); }

// The integer tests fit 32 bits when the cross ratio times 65536 does.
bool VectorCross(const Ratios& r) { return r.cross >= 0 && r.cross <= 16384; }

__attribute__((target("avx2"))) inline __m256i Load8(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// cross (m + 1) in every lane.
__attribute__((target("avx2"))) inline __m256i Scaled(__m256i cross, __m256i m) {
  return _mm256_mullo_epi32(cross, _mm256_add_epi32(m, _mm256_set1_epi32(1)));
}

// A mask of the sites among x .. x + 7 that Corrected would change.
__attribute__((target("avx2"))) int Flagged8(const Window& rows, int x, const Ratios& r) {
  const uint16_t* up2 = rows[0];
  const uint16_t* up = rows[1];
  const uint16_t* mid = rows[2];
  const uint16_t* down = rows[3];
  const uint16_t* down2 = rows[4];
  const __m256i ring[8] = {Load8(up2 + x - 2), Load8(up2 + x),     Load8(up2 + x + 2),   Load8(mid + x - 2),
                           Load8(mid + x + 2), Load8(down2 + x - 2), Load8(down2 + x), Load8(down2 + x + 2)};
  __m256i sum = ring[0], lo = ring[0], hi = ring[0];
  for (int i = 1; i < 8; ++i) {
    sum = _mm256_add_epi32(sum, ring[i]);
    lo = _mm256_min_epi32(lo, ring[i]);
    hi = _mm256_max_epi32(hi, ring[i]);
  }
  const __m256 mean6 =
      _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_sub_epi32(sum, lo), hi)), _mm256_set1_ps(6.f));
  const __m256i v = Load8(mid + x);
  const __m256 vf = _mm256_cvtepi32_ps(v);
  const __m256i one = _mm256_set1_epi32(1), cross = _mm256_set1_epi32(static_cast<int>(r.cross));
  const __m256i v1 = _mm256_add_epi32(v, one);
  const __m256i u = Load8(up + x), d = Load8(down + x), l = Load8(mid + x - 1), rt = Load8(mid + x + 1);
  const __m256i ul = Load8(up + x - 1), ur = Load8(up + x + 1), dl = Load8(down + x - 1), dr = Load8(down + x + 1);
  const __m256i diagMin = _mm256_min_epi32(_mm256_min_epi32(ul, ur), _mm256_min_epi32(dl, dr));
  const __m256i diagMax = _mm256_max_epi32(_mm256_max_epi32(ul, ur), _mm256_max_epi32(dl, dr));
  const __m256 hotBound = _mm256_mul_ps(_mm256_set1_ps(1.f + r.mean), mean6);
  const __m256i hot = _mm256_and_si256(
      _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(vf, hotBound, _CMP_GT_OQ)),
                       _mm256_cmpgt_epi32(v1, Scaled(cross, diagMin))),
      _mm256_and_si256(_mm256_cmpgt_epi32(v1, Scaled(cross, _mm256_min_epi32(l, rt))),
                       _mm256_cmpgt_epi32(v1, Scaled(cross, _mm256_min_epi32(u, d)))));
  const __m256 coldBound = _mm256_mul_ps(_mm256_set1_ps(1.f - r.mean), mean6);
  const __m256i v1c = _mm256_mullo_epi32(v1, cross);
  const __m256i cold = _mm256_and_si256(
      _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(vf, coldBound, _CMP_LT_OQ)),
                       _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_max_epi32(u, d), one), v1c)),
      _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_max_epi32(l, rt), one), v1c),
                       _mm256_cmpgt_epi32(_mm256_add_epi32(diagMax, one), v1c)));
  return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(hot, cold)));
}

// Corrects the middle row of the window, sites 2 .. cols - 3, in place.
void CorrectRow(const Window& w, uint16_t* out, int cols, const Ratios& ratios, bool vector) {
  int x = 2;
  if (vector) {
    for (; x + 10 <= cols; x += 8) {
      if (Flagged8(w, x, ratios) == 0) continue;
      for (int i = x; i < x + 8; ++i) out[i] = Corrected(w, i, ratios);
    }
  }
  for (; x < cols - 2; ++x) out[x] = Corrected(w, x, ratios);
}

// The white balance of one row from `in` into `out` (may be the same):
// even and odd sites take their own neutral. Eight samples at a time with
// the single-precision steps of the per-sample form.
struct RowBalance {
  float black = 0, white = 0;
  float neutral[3] = {1, 1, 1};
  uint32_t filter = 0;

  void operator()(const uint16_t* in, uint16_t* out, int y, int cols) const {
    const float g[2] = {neutral[wb_math::NeutralIndex(y, 0, filter)], neutral[wb_math::NeutralIndex(y, 1, filter)]};
    int x = 0;
    const __m128 gain = _mm_setr_ps(g[0], g[1], g[0], g[1]), b = _mm_set1_ps(black), half = _mm_set1_ps(0.5f);
    const __m128 top = _mm_min_ps(_mm_set1_ps(white - black), _mm_set1_ps(65535.f)), zero = _mm_setzero_ps();
    const __m128i bias = _mm_set1_epi32(32768);
    for (; x + 8 <= cols; x += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
      const __m128i lo = _mm_unpacklo_epi16(v, _mm_setzero_si128()), hi = _mm_unpackhi_epi16(v, _mm_setzero_si128());
      auto balance = [&](__m128i s) {
        const __m128 t = _mm_add_ps(_mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(s), b), gain), half);
        // t < 0 gives 0; else min(white - black, t), limited to 16 bits, truncated.
        return _mm_sub_epi32(_mm_cvttps_epi32(_mm_max_ps(zero, _mm_min_ps(t, top))), bias);
      };
      const __m128i packed = _mm_xor_si128(_mm_packs_epi32(balance(lo), balance(hi)), _mm_set1_epi16(-32768));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
    for (; x < cols; ++x) out[x] = wb_math::Balance(in[x], black, white, g[x & 1]);
  }
};

// Defect correction of `image` in place, after a white balance from `in`
// (the same matrix or one of its size) when `balance` is given.
Status CorrectOnHost(const cv::Mat& in, cv::Mat& image, const Ratios& ratios, const RowBalance* balance) {
  if (image.type() != CV_16UC1 || !image.isContinuous()) {
    LOG(ERROR) << "data type not supported";
    return Status(kUnsupport);
  }
  auto balanceRow = [&](int y) {
    if (balance) (*balance)(in.ptr<uint16_t>(y), image.ptr<uint16_t>(y), y, image.cols);
  };
  if (image.rows < 5 || image.cols < 5) {
    if (balance) {
      ForEachBand(image.rows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) balanceRow(y);
      });
    }
    return Status(kOk);
  }
  // Rows 2 .. rows - 3 in bands. The two rows on each side of a band belong
  // to a neighbour (or the frame): they are read from copies taken now
  // (balanced in the copy: the neighbour balances and corrects its own).
  const int count = image.rows - 4;
  cv::Mat halo(kRawBands * 4, image.cols, CV_16UC1);
  auto keep = [&](int y, int h) {
    uint16_t* to = halo.ptr<uint16_t>(h);
    if (balance) {
      (*balance)(in.ptr<uint16_t>(y), to, y, image.cols);
    } else {
      std::copy_n(image.ptr<uint16_t>(y), image.cols, to);
    }
  };
  for (int k = 0; k < kRawBands; ++k) {
    int begin = 0, end = 0;
    BandRange(count, k, begin, end);
    if (begin == end) continue;
    for (int i = 0; i < 2; ++i) {
      keep(begin + i, 4 * k + i);          // the two above
      keep(end + 2 + i, 4 * k + 2 + i);    // the two below
    }
  }
  // The frame's first and last two rows are never corrected and no band
  // reads them from the image.
  for (int y : {0, 1, image.rows - 2, image.rows - 1}) balanceRow(y);
  const bool vector = HaveAvx2() && VectorCross(ratios);
  ForEachNumberedBand(count, [&](int k, int begin, int end) {
    const int first = begin + 2, last = end + 2;  // image rows [first, last)
    auto row = [&](int y) -> const uint16_t* {
      if (y < first) return halo.ptr<uint16_t>(4 * k + (y - (first - 2)));
      if (y >= last) return halo.ptr<uint16_t>(4 * k + 2 + (y - last));
      return image.ptr<uint16_t>(y);
    };
    // Each row is balanced two rows ahead of its correction, while the
    // window's rows are in cache.
    for (int y = first; y < std::min(first + 2, last); ++y) balanceRow(y);
    for (int y = first; y < last; ++y) {
      if (y + 2 < last) balanceRow(y + 2);
      const Window w = {row(y - 2), row(y - 1), row(y), row(y + 1), row(y + 2)};
      CorrectRow(w, image.ptr<uint16_t>(y), image.cols, ratios, vector);
    }
  });
  return Status(kOk);
}

Status CudaCopyFailed(int rc) {
  const std::string text = rt::GetErrorString(rc);
  LOG(ERROR) << "cuda error: " << text;
  return Status(-1, text);
}

}  // namespace

Status DefectPixelCorrection(cv::InputOutputArray image, float meanRatio, int crossRatio, float limitRatio) {
  using K = cv::_InputArray;
  const Ratios ratios{meanRatio, crossRatio, limitRatio};
  switch (image.kind()) {
    case K::MAT: {
      cv::Mat& m = image.getMatRef();
      return CorrectOnHost(m, m, ratios, nullptr);
    }
    case K::UMAT: {
      cv::UMat& device = image.getUMatRef();
      cv::Mat host;
      device.copyTo(host);
      const Status s = CorrectOnHost(host, host, ratios, nullptr);
      if (s.ok()) host.copyTo(device);
      return s;
    }
    case K::CUDA_GPU_MAT: {
      // The headers themselves: this OpenCV has no CUDA module to copy them.
      auto& device = *static_cast<cv::cuda::GpuMat*>(image.getObj());
      if (device.type() != CV_16UC1) {
        LOG(ERROR) << "data type not supported";
        return Status(kUnsupport);
      }
      cv::Mat host(device.rows, device.cols, CV_16UC1);
      const size_t width = static_cast<size_t>(device.cols) * 2;
      int rc = rt::Memcpy2D(host.data, host.step, device.data, device.step, width, device.rows,
                            rt::CopyKind::kDeviceToHost);
      if (rc != rt::kSuccess) return CudaCopyFailed(rc);
      const Status s = CorrectOnHost(host, host, ratios, nullptr);
      if (!s.ok()) return s;
      rc = rt::Memcpy2D(device.data, device.step, host.data, host.step, width, device.rows,
                        rt::CopyKind::kHostToDevice);
      if (rc != rt::kSuccess) return CudaCopyFailed(rc);
      return Status(kOk);
    }
    default:
      LOG(ERROR) << "unsupported data type.";
      return Status(kUnsupport);
  }
}

Status BalanceAndCorrectDefects(const cv::Mat& in, cv::Mat& out, const DngParams& params, float meanRatio,
                                int crossRatio, float limitRatio) {
  const bool inPlace = out.data == in.data && out.data != nullptr;
  if (in.type() != CV_16UC1 || (inPlace && !in.isContinuous())) {
    LOG(ERROR) << "data type not supported";
    return Status(kUnsupport);
  }
  if (!inPlace && (out.size() != in.size() || out.type() != CV_16UC1 || !out.isContinuous())) {
    out.create(in.size(), CV_16UC1);
  }
  RowBalance balance;
  balance.black = params.blackLevel;
  balance.white = params.whiteLevel;
  for (int c = 0; c < 3; ++c) balance.neutral[c] = params.wbGains[c];
  GetFilterFromRawType(params.rawType, balance.filter);  // unknown types balance with neutral[0]
  return CorrectOnHost(in, out, Ratios{meanRatio, crossRatio, limitRatio}, &balance);
}

}  // namespace isp
}  // namespace zuv
