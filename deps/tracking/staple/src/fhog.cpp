#include "staple/fhog.h"

#include "staple/private/fhog_steps.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace bva {

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kTableHalf = 10010;

// Floats 16-byte aligned, zero-initialised, in whole vectors.
class AlignedColumn {
 public:
  explicit AlignedColumn(int length) : data_((length + 3) / 4) {}
  float* get() { return data_.front().v; }

 private:
  struct alignas(16) Quad {
    float v[4] = {0, 0, 0, 0};
  };
  std::vector<Quad> data_;
};

}  // namespace

const float* arccosLookup() {
  // Built once; a function-local static is initialised safely however many
  // threads reach it first.
  static const std::array<float, 2 * kTableHalf> table = [] {
    std::array<float, 2 * kTableHalf> t{};
    for (int i = -kTableHalf; i < kTableHalf; ++i) {
      float v;
      if (i < -10000)
        v = kPi;
      else if (i < 10000)
        v = std::acos(static_cast<float>(i) / 10000.0f);
      else
        v = 0.0f;
      if (i < 1000 && static_cast<double>(v) > M_PI - 1e-6) v = 3.1415915f;
      t[i + kTableHalf] = v;
    }
    return t;
  }();
  return table.data() + kTableHalf;
}

void gradientMagnitudeOrientation(const float* image, float* magnitude, float* orientation, int h, int w,
                                  int planes) {
  const float* acosTable = arccosLookup();
  const int hPadded = (h + 3) & ~3;
  // Per plane: the gradient columns and squared magnitudes of the current image column.
  std::vector<AlignedColumn> gx, gy, s;
  for (int p = 0; p < planes; ++p) {
    gx.emplace_back(hPadded);
    gy.emplace_back(hPadded);
    s.emplace_back(hPadded);
  }
  AlignedColumn mColumn(hPadded), oColumn(hPadded);

  const __m128 signMask = _mm_set1_ps(-0.0f);
  const __m128 maxInverse = _mm_set1_ps(1e10f);
  const __m128 tableScale = _mm_set1_ps(10000.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 pi = _mm_set1_ps(kPi);
  alignas(16) int index[4];

  for (int x = 0; x < w; ++x) {
    const int xl = x == 0 ? 0 : x - 1;
    const int xr = x == w - 1 ? w - 1 : x + 1;
    const float xFactor = (x == 0 || x == w - 1) ? 1.0f : 0.5f;
    for (int p = 0; p < planes; ++p) {
      const float* plane = image + static_cast<size_t>(p) * h * w;
      const float* left = plane + static_cast<size_t>(xl) * h;
      const float* mid = plane + static_cast<size_t>(x) * h;
      const float* right = plane + static_cast<size_t>(xr) * h;
      float* cgx = gx[p].get();
      float* cgy = gy[p].get();
      float* cs = s[p].get();
      for (int y = 0; y < h; ++y) {
        const int yu = y == 0 ? 0 : y - 1;
        const int yd = y == h - 1 ? h - 1 : y + 1;
        const float yFactor = (y == 0 || y == h - 1) ? 1.0f : 0.5f;
        cgx[y] = (right[y] - left[y]) * xFactor;
        cgy[y] = (mid[yd] - mid[yu]) * yFactor;
        cs[y] = cgx[y] * cgx[y] + cgy[y] * cgy[y];
      }
    }
    // The strongest plane wins; a tie keeps the earlier one.
    float* bgx = gx[0].get();
    float* bgy = gy[0].get();
    float* bs = s[0].get();
    for (int p = 1; p < planes; ++p) {
      const float* cgx = gx[p].get();
      const float* cgy = gy[p].get();
      const float* cs = s[p].get();
      for (int y = 0; y < h; ++y) {
        if (cs[y] > bs[y]) {
          bs[y] = cs[y];
          bgx[y] = cgx[y];
          bgy[y] = cgy[y];
        }
      }
    }
    float* cm = mColumn.get();
    float* co = oColumn.get();
    for (int y = 0; y < hPadded; y += 4) {
      const __m128 vgx = _mm_load_ps(bgx + y);
      const __m128 vgy = _mm_load_ps(bgy + y);
      const __m128 r = _mm_min_ps(_mm_rsqrt_ps(_mm_load_ps(bs + y)), maxInverse);
      _mm_store_ps(cm + y, _mm_rcp_ps(r));
      // cos of the angle, its sign flipped below the axis, as a table index.
      __m128 c = _mm_mul_ps(_mm_mul_ps(vgx, r), tableScale);
      c = _mm_xor_ps(c, _mm_and_ps(vgy, signMask));
      _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(c));
      const __m128 o = _mm_set_ps(acosTable[index[3]], acosTable[index[2]], acosTable[index[1]],
                                  acosTable[index[0]]);
      _mm_store_ps(co + y, _mm_add_ps(o, _mm_and_ps(_mm_cmplt_ps(vgy, zero), pi)));
    }
    std::copy(cm, cm + h, magnitude + static_cast<size_t>(x) * h);
    std::copy(co, co + h, orientation + static_cast<size_t>(x) * h);
  }
}

void orientationHistograms(const float* magnitude, const float* orientation, float* histogram, int h, int w,
                           int cell, int bins) {
  const int hb = h / cell;
  const int wb = w / cell;
  const int nb = hb * wb;
  const float inverse = 1.0f / cell;
  const float norm = inverse / cell;
  const float q = static_cast<float>(bins / (2.0 * M_PI));
  auto binOf = [&](float o) {
    const int k = static_cast<int>(o * q + 0.5f);
    return k >= bins ? k - bins : k;
  };

  if (cell == 1) {
    for (int x = 0; x < wb; ++x) {
      for (int y = 0; y < hb; ++y) {
        const size_t i = static_cast<size_t>(x) * h + y;
        histogram[binOf(orientation[i]) * nb + x * hb + y] += magnitude[i] * norm;
      }
    }
  } else {
    const float start = 0.5f * inverse - 0.5f;
    float xb = start;
    for (int x = 0; x < wb * cell; ++x, xb += inverse) {
      const int x0 = xb >= 0 ? static_cast<int>(xb) : -1;
      const float dx = xb - x0;
      const bool hasLeft = xb >= 0;
      const bool hasRight = x0 < wb - 1;
      float yb = start;
      for (int y = 0; y < hb * cell; ++y, yb += inverse) {
        const size_t i = static_cast<size_t>(x) * h + y;
        const float m = magnitude[i] * norm;
        float* plane = histogram + static_cast<size_t>(binOf(orientation[i])) * nb;
        const int y0 = yb >= 0 ? static_cast<int>(yb) : -1;
        const float dy = yb - y0;
        const bool hasUpper = yb >= 0;
        const bool hasLower = y0 < hb - 1;
        const float dxy = dx * dy;
        if (hasLeft && hasUpper) plane[x0 * hb + y0] += (1 - dx - dy + dxy) * m;
        if (hasLeft && hasLower) plane[x0 * hb + y0 + 1] += (dy - dxy) * m;
        if (hasRight && hasUpper) plane[(x0 + 1) * hb + y0] += (dx - dxy) * m;
        if (hasRight && hasLower) plane[(x0 + 1) * hb + y0 + 1] += dxy * m;
      }
    }
  }

  // The border cells receive interpolation weight from one side only.
  const float compensation = 8.0f / 7.0f;
  for (int k = 0; k < bins; ++k) {
    float* plane = histogram + static_cast<size_t>(k) * nb;
    for (int y = 0; y < hb; ++y) plane[y] *= compensation;
    for (int x = 0; x < wb; ++x) plane[x * hb] *= compensation;
    for (int y = 0; y < hb; ++y) plane[(wb - 1) * hb + y] *= compensation;
    for (int x = 0; x < wb; ++x) plane[x * hb + hb - 1] *= compensation;
  }
}

void blockNormalization(const float* histogram, float* norm, int bins, int hb, int wb, int cell) {
  const int nb = hb * wb;
  std::vector<float> energy(nb, 0.0f);
  for (int k = 0; k < bins; ++k) {
    const float* plane = histogram + static_cast<size_t>(k) * nb;
    for (int i = 0; i < nb; ++i) energy[i] += plane[i] * plane[i];
  }
  const float eps = 2.5e-5f / cell / cell / cell / cell;
  const int gh = hb + 1;
  auto e = [&](int x, int y) { return energy[x * hb + y]; };
  for (int bx = 0; bx + 1 < wb; ++bx) {
    for (int by = 0; by + 1 < hb; ++by) {
      const float sum = e(bx, by + 1) + e(bx, by) + e(bx + 1, by) + e(bx + 1, by + 1) + eps;
      norm[(bx + 1) * gh + by + 1] = 1.0f / std::sqrt(sum);
    }
  }
  for (int gx = 0; gx <= wb; ++gx) {
    for (int gy = 0; gy <= hb; ++gy) {
      const int sx = std::min(std::max(gx, 1), wb - 1);
      const int sy = std::min(std::max(gy, 1), hb - 1);
      norm[gx * gh + gy] = norm[sx * gh + sy];
    }
  }
}

void clippedBlockSums(float* out, const float* histogram, const float* norm, int hb, int wb, int planes,
                      float clip, bool energy) {
  const int nb = hb * wb;
  const int gh = hb + 1;
  for (int x = 0; x < wb; ++x) {
    for (int y = 0; y < hb; ++y) {
      const int cellIndex = x * hb + y;
      // Right-below, right-above, left-below, left-above blocks.
      const float n[4] = {norm[(x + 1) * gh + y + 1], norm[(x + 1) * gh + y], norm[x * gh + y + 1],
                          norm[x * gh + y]};
      if (energy) {
        for (int c = 0; c < 4; ++c) {
          float sum = 0.0f;
          for (int p = 0; p < planes; ++p)
            sum += 0.2357f * std::min(histogram[p * nb + cellIndex] * n[c], clip);
          out[c * nb + cellIndex] = sum;
        }
      } else {
        for (int p = 0; p < planes; ++p) {
          const float v = histogram[p * nb + cellIndex];
          float sum = 0.0f;
          for (int c = 0; c < 4; ++c) sum += 0.5f * std::min(v * n[c], clip);
          out[p * nb + cellIndex] = sum;
        }
      }
    }
  }
}

void fhogPlanes(const float* magnitude, const float* orientation, float* planes, int h, int w, int cell,
                int orientations, float clip) {
  const int hb = h / cell;
  const int wb = w / cell;
  const int nb = hb * wb;
  const int sensitive = 2 * orientations;
  // Two spare floats past the last bin, as the interpolation's writes allow.
  std::vector<float> raw(static_cast<size_t>(sensitive) * nb + 2, 0.0f);
  orientationHistograms(magnitude, orientation, raw.data(), h, w, cell, sensitive);

  std::vector<float> folded(static_cast<size_t>(orientations) * nb);
  for (int k = 0; k < orientations; ++k)
    for (int i = 0; i < nb; ++i) folded[k * nb + i] = raw[k * nb + i] + raw[(k + orientations) * nb + i];

  std::vector<float> norm(static_cast<size_t>(hb + 1) * (wb + 1), 0.0f);
  blockNormalization(folded.data(), norm.data(), orientations, hb, wb, cell);

  clippedBlockSums(planes, raw.data(), norm.data(), hb, wb, sensitive, clip, false);
  clippedBlockSums(planes + static_cast<size_t>(sensitive) * nb, folded.data(), norm.data(), hb, wb, orientations,
                   clip, false);
  clippedBlockSums(planes + static_cast<size_t>(3 * orientations) * nb, raw.data(), norm.data(), hb, wb, sensitive,
                   clip, true);
}

namespace {

// Shared by both forms: `firstPlane` is the plane in channel `firstChannel`.
void fhogMap(cv::Mat& output, const cv::Mat& image, int cell, int orientations, float clip, int channels,
             int firstChannel) {
  const int h = image.rows;
  const int w = image.cols;
  if (h < 2 * cell || w < 2 * cell) {
    // No complete 2 x 2 block of cells to normalise with.
    output = cv::Mat(0, 0, CV_32FC(channels));
    return;
  }
  const size_t pixels = static_cast<size_t>(h) * w;
  std::vector<float> colour(3 * pixels);
  for (int y = 0; y < h; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(x) * h + y;
      colour[i] = row[3 * x + 2];
      colour[pixels + i] = row[3 * x + 1];
      colour[2 * pixels + i] = row[3 * x];
    }
  }
  std::vector<float> magnitude(pixels), orientation(pixels);
  gradientMagnitudeOrientation(colour.data(), magnitude.data(), orientation.data(), h, w, 3);

  const int hb = h / cell;
  const int wb = w / cell;
  const int nb = hb * wb;
  std::vector<float> planes(static_cast<size_t>(3 * orientations + 5) * nb, 0.0f);
  fhogPlanes(magnitude.data(), orientation.data(), planes.data(), h, w, cell, orientations, clip);

  cv::Mat map(hb, wb, CV_32FC(channels), cv::Scalar::all(0));
  for (int i = 0; i < hb; ++i) {
    float* row = map.ptr<float>(i);
    for (int j = 0; j < wb; ++j)
      for (int c = firstChannel; c < channels; ++c)
        row[j * channels + c] = planes[static_cast<size_t>(c - firstChannel) * nb + j * hb + i];
  }
  output = map;
}

}  // namespace

void fhogMap28(cv::Mat& output, const cv::Mat& image, int cellSize, int orientations, float truncation) {
  fhogMap(output, image, cellSize, orientations, truncation, 28, 1);
}

void fhogMap31(cv::Mat& output, const cv::Mat& image, int cellSize, int orientations, float truncation) {
  fhogMap(output, image, cellSize, orientations, truncation, 31, 0);
}

}  // namespace bva
