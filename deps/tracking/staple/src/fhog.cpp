/*
 * Turns a colour image into a grid of gradient-orientation features, one vector per square cell.
 * The image is split into column-major float planes, from which each pixel gets a magnitude and a
 * direction. Those are pooled into cell histograms, normalised by the energy of the surrounding 2
 * x 2 blocks, truncated, and copied into an interleaved row-major map. The intermediate stages
 * share the column-major layout, so an index that swaps rows and columns breaks them without any
 * error. Working buffers are local to each call; only the constant arc-cosine table is shared.
 */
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
// Ten spare entries on each side of +-10000 catch a cosine that rounding pushes slightly past 1.
constexpr int kTableHalf = 10010;

// Floats 16-byte aligned, zero-initialised, in whole vectors.
class AlignedColumn {
 public:
  // Rounding up to whole vectors lets loops run to the padded height without a scalar tail, and
  // the alignment is what _mm_load_ps and _mm_store_ps require. The length must be at least 1,
  // because get() takes the first element.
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
      // Pi is stored slightly low, as 3.1415915. For a direction just short of a full turn the
      // caller adds pi to this entry, and the sum, about 6.2831842, then stays below 2 pi.
      if (i < 1000 && static_cast<double>(v) > M_PI - 1e-6) v = 3.1415915f;
      t[i + kTableHalf] = v;
    }
    return t;
  }();
  return table.data() + kTableHalf;
}

namespace {

// One colour plane's gradient in image column x: one-sided differences on
// the frame's border, central ones inside, and the squared magnitude.
void columnGradient(const float* left, const float* mid, const float* right, float xFactor, int h, float* gx,
                    float* gy, float* s) {
  const __m128 xf = _mm_set1_ps(xFactor);
  const __m128 half = _mm_set1_ps(0.5f);
  gx[0] = (right[0] - left[0]) * xFactor;
  // A single-row image takes its own pixel as the neighbour, which gives a vertical gradient of 0.
  gy[0] = mid[h > 1 ? 1 : 0] - mid[0];
  int y = 1;
  // Stops early enough that the read at y + 1 stays inside the column. With h = 12 the vectors
  // cover rows 1 to 8, the scalar loop rows 9 and 10, and the first and last rows are done apart.
  for (; y + 4 <= h - 1; y += 4) {
    const __m128 vgx = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(right + y), _mm_loadu_ps(left + y)), xf);
    const __m128 vgy = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(mid + y + 1), _mm_loadu_ps(mid + y - 1)), half);
    _mm_storeu_ps(gx + y, vgx);
    _mm_storeu_ps(gy + y, vgy);
  }
  for (; y < h - 1; ++y) {
    gx[y] = (right[y] - left[y]) * xFactor;
    gy[y] = (mid[y + 1] - mid[y - 1]) * 0.5f;
  }
  if (h > 1) {
    gx[h - 1] = (right[h - 1] - left[h - 1]) * xFactor;
    gy[h - 1] = mid[h - 1] - mid[h - 2];
  }
  for (y = 0; y + 4 <= h; y += 4) {
    const __m128 vgx = _mm_loadu_ps(gx + y);
    const __m128 vgy = _mm_loadu_ps(gy + y);
    _mm_storeu_ps(s + y, _mm_add_ps(_mm_mul_ps(vgx, vgx), _mm_mul_ps(vgy, vgy)));
  }
  for (; y < h; ++y) s[y] = gx[y] * gx[y] + gy[y] * gy[y];
}

}  // namespace

// Works one image column at a time: the gradient of each plane is computed, the strongest is kept
// per pixel, and only then is it converted to magnitude and angle. Planes are compared by squared
// magnitude, so a single square root per pixel is enough.
void gradientMagnitudeOrientation(const float* image, float* magnitude, float* orientation, int h, int w,
                                  int planes) {
  const float* acosTable = arccosLookup();
  const int hPadded = (h + 3) & ~3;
  // The strongest plane's gradient of the current image column, and one
  // more plane's to compare with it.
  AlignedColumn bestX(hPadded), bestY(hPadded), bestS(hPadded);
  AlignedColumn nextX(hPadded), nextY(hPadded), nextS(hPadded);
  AlignedColumn mColumn(hPadded), oColumn(hPadded);

  const __m128 signMask = _mm_set1_ps(-0.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 minMagnitude = _mm_set1_ps(1e-10f);
  const __m128 tableScale = _mm_set1_ps(10000.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 pi = _mm_set1_ps(kPi);
  alignas(16) int index[4];

  float* bgx = bestX.get();
  float* bgy = bestY.get();
  float* bs = bestS.get();
  float* ngx = nextX.get();
  float* ngy = nextY.get();
  float* ns = nextS.get();
  for (int x = 0; x < w; ++x) {
    const int xl = x == 0 ? 0 : x - 1;
    const int xr = x == w - 1 ? w - 1 : x + 1;
    // In a border column the clamped neighbour is the pixel itself, so the difference spans one
    // pixel instead of two and must not be halved.
    const float xFactor = (x == 0 || x == w - 1) ? 1.0f : 0.5f;
    for (int p = 0; p < planes; ++p) {
      const float* plane = image + static_cast<size_t>(p) * h * w;
      const float* left = plane + static_cast<size_t>(xl) * h;
      const float* mid = plane + static_cast<size_t>(x) * h;
      const float* right = plane + static_cast<size_t>(xr) * h;
      if (p == 0) {
        columnGradient(left, mid, right, xFactor, h, bgx, bgy, bs);
        continue;
      }
      columnGradient(left, mid, right, xFactor, h, ngx, ngy, ns);
      // The strongest plane wins; a tie keeps the earlier one.
      for (int y = 0; y < hPadded; y += 4) {
        // The mask is computed once, before `bs` is overwritten, so all three picks use the same
        // decision and a pixel's x and y gradients come from one plane.
        const __m128 stronger = _mm_cmpgt_ps(_mm_load_ps(ns + y), _mm_load_ps(bs + y));
        const auto pick = [&](float* best, const float* next) {
          _mm_store_ps(best + y, _mm_or_ps(_mm_and_ps(stronger, _mm_load_ps(next + y)),
                                           _mm_andnot_ps(stronger, _mm_load_ps(best + y))));
        };
        pick(bs, ns);
        pick(bgx, ngx);
        pick(bgy, ngy);
      }
    }
    float* cm = mColumn.get();
    float* co = oColumn.get();
    for (int y = 0; y < hPadded; y += 4) {
      const __m128 vgx = _mm_load_ps(bgx + y);
      const __m128 vgy = _mm_load_ps(bgy + y);
      // The exact square root and division, not the approximate reciprocals,
      // whose bits differ from one processor family to the next: a direction
      // near a bin boundary would fall in another bin on another machine. A
      // pixel without gradient keeps a magnitude of 1e-10.
      const __m128 m = _mm_max_ps(_mm_sqrt_ps(_mm_load_ps(bs + y)), minMagnitude);
      const __m128 r = _mm_div_ps(one, m);
      _mm_store_ps(cm + y, m);
      // cos of the angle, its sign flipped below the axis, as a table index.
      __m128 c = _mm_mul_ps(_mm_mul_ps(vgx, r), tableScale);
      // acos covers only half a turn, so the lower half uses acos(-cos) + pi. For a gradient of
      // (3, -4) the magnitude is 5 and the index about 6000, flipped to -6000; acos(-0.6) is about
      // 2.214, and adding pi gives about 5.356, or 307 degrees.
      c = _mm_xor_ps(c, _mm_and_ps(vgy, signMask));
      _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(c));
      const __m128 o = _mm_set_ps(acosTable[index[3]], acosTable[index[2]], acosTable[index[1]],
                                  acosTable[index[0]]);
      _mm_store_ps(co + y, _mm_add_ps(o, _mm_and_ps(_mm_cmplt_ps(vgy, zero), pi)));
    }
    // Only h values are copied; the padding rows of the last vector are dropped here.
    std::copy(cm, cm + h, magnitude + static_cast<size_t>(x) * h);
    std::copy(co, co + h, orientation + static_cast<size_t>(x) * h);
  }
}

// Each pixel votes for one orientation bin but shares its magnitude among up to four cells,
// weighted by its distance to their centres. Dividing by the cell area makes the result an average
// rather than a sum. Pixels beyond the last whole cell do not vote: with h = 18 and cells of 4,
// rows 16 and 17 are left out. Results are added to `histogram`, hence the need for zeroed memory.
void orientationHistograms(const float* magnitude, const float* orientation, float* histogram, int h, int w,
                           int cell, int bins) {
  const int hb = h / cell;
  const int wb = w / cell;
  const int nb = hb * wb;
  const float inverse = 1.0f / cell;
  const float norm = inverse / cell;
  const float q = static_cast<float>(bins / (2.0 * M_PI));
  auto binOf = [&](float o) {
    // Rounds to the nearest bin, so bin k is centred on k * 2 pi / bins and the last half bin
    // wraps to 0. With 18 bins, 355 degrees gives 17.75 + 0.5, truncated to 18, which becomes bin
    // 0.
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
    // Cell coordinates of the pixel rows, the same for every column: the
    // upper cell, the distance below its centre, and which cells exist.
    const int rows = hb * cell;
    std::vector<int> upperCell(rows);
    std::vector<float> below(rows);
    std::vector<char> upper(rows), lower(rows);
    // Pixel centres in units of cells, shifted so that whole numbers fall on cell centres. With
    // cells of 4 the start is -0.375: row 0 has no cell above it and gives cell 0 a weight of
    // 0.625, while row 2 lies at 0.125 and splits 0.875 to cell 0 and 0.125 to cell 1.
    const float start = 0.5f * inverse - 0.5f;
    float yb = start;
    for (int y = 0; y < rows; ++y, yb += inverse) {
      upperCell[y] = yb >= 0 ? static_cast<int>(yb) : -1;
      below[y] = yb - upperCell[y];
      upper[y] = yb >= 0;
      lower[y] = upperCell[y] < hb - 1;
    }
    float xb = start;
    for (int x = 0; x < wb * cell; ++x, xb += inverse) {
      const int x0 = xb >= 0 ? static_cast<int>(xb) : -1;
      const float dx = xb - x0;
      const bool hasLeft = xb >= 0;
      const bool hasRight = x0 < wb - 1;
      const float* mColumn = magnitude + static_cast<size_t>(x) * h;
      const float* oColumn = orientation + static_cast<size_t>(x) * h;
      for (int y = 0; y < rows; ++y) {
        const float m = mColumn[y] * norm;
        float* plane = histogram + static_cast<size_t>(binOf(oColumn[y])) * nb;
        const int y0 = upperCell[y];
        const float dy = below[y];
        const float dxy = dx * dy;
        // The weights are the products of (1 - dx) or dx with (1 - dy) or dy, multiplied out, so
        // they sum to 1 and the pixel's magnitude is fully shared out.
        if (hasLeft && upper[y] && lower[y] && hasRight) {
          // Inside: all four neighbouring cells.
          float* cell00 = plane + x0 * hb + y0;
          cell00[0] += (1 - dx - dy + dxy) * m;
          cell00[1] += (dy - dxy) * m;
          cell00[hb] += (dx - dxy) * m;
          cell00[hb + 1] += dxy * m;
          continue;
        }
        // Near the border only the cells that exist receive their share and the rest is lost. An
        // x0 or y0 of -1 is used only with 1 added, which lands on cell 0.
        if (hasLeft && upper[y]) plane[x0 * hb + y0] += (1 - dx - dy + dxy) * m;
        if (hasLeft && lower[y]) plane[x0 * hb + y0 + 1] += (dy - dxy) * m;
        if (hasRight && upper[y]) plane[(x0 + 1) * hb + y0] += (dx - dxy) * m;
        if (hasRight && lower[y]) plane[(x0 + 1) * hb + y0 + 1] += dxy * m;
      }
    }
  }

  // The border cells receive interpolation weight from one side only.
  const float compensation = 8.0f / 7.0f;
  // With cells of 4, an inner cell collects a total weight of 4 along one axis, but a border cell
  // only 3.5, because the two outermost pixels lose 0.375 and 0.125. The ratio 7/8 is undone here.
  // Corner cells lose weight along both axes and are scaled twice.
  for (int k = 0; k < bins; ++k) {
    float* plane = histogram + static_cast<size_t>(k) * nb;
    for (int y = 0; y < hb; ++y) plane[y] *= compensation;
    for (int x = 0; x < wb; ++x) plane[x * hb] *= compensation;
    for (int y = 0; y < hb; ++y) plane[(wb - 1) * hb + y] *= compensation;
    for (int x = 0; x < wb; ++x) plane[x * hb + hb - 1] *= compensation;
  }
}

// Block (bx, by) covers cells bx to bx + 1 and by to by + 1, and its value is stored at grid point
// (bx + 1, by + 1), the corner those four cells share. There must be at least two cells each way,
// or no inner value exists to copy outwards.
void blockNormalization(const float* histogram, float* norm, int bins, int hb, int wb, int cell) {
  const int nb = hb * wb;
  std::vector<float> energy(nb, 0.0f);
  for (int k = 0; k < bins; ++k) {
    const float* plane = histogram + static_cast<size_t>(k) * nb;
    for (int i = 0; i < nb; ++i) energy[i] += plane[i] * plane[i];
  }
  // Keeps the inverse finite where a block has no gradient. It shrinks with the fourth power of
  // the cell size because the energies are squares of values already divided by the cell area.
  const float eps = 2.5e-5f / cell / cell / cell / cell;
  const int gh = hb + 1;
  auto e = [&](int x, int y) { return energy[x * hb + y]; };
  for (int bx = 0; bx + 1 < wb; ++bx) {
    for (int by = 0; by + 1 < hb; ++by) {
      const float sum = e(bx, by + 1) + e(bx, by) + e(bx + 1, by) + e(bx + 1, by + 1) + eps;
      norm[(bx + 1) * gh + by + 1] = 1.0f / std::sqrt(sum);
    }
  }
  // Clamping makes inner points copy themselves, so the fill can run in place. For 3 x 3 cells the
  // grid is 4 x 4 and point (0, 3) takes the value of (1, 2).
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
  // Per cell, the inverse energies of its right-below, right-above,
  // left-below and left-above blocks, as four planes.
  std::vector<float> blocks(4 * static_cast<size_t>(nb));
  for (int x = 0; x < wb; ++x) {
    for (int y = 0; y < hb; ++y) {
      const int cellIndex = x * hb + y;
      blocks[cellIndex] = norm[(x + 1) * gh + y + 1];
      blocks[nb + cellIndex] = norm[(x + 1) * gh + y];
      blocks[2 * nb + cellIndex] = norm[x * gh + y + 1];
      blocks[3 * nb + cellIndex] = norm[x * gh + y];
    }
  }
  const float* n0 = blocks.data();
  const float* n1 = n0 + nb;
  const float* n2 = n1 + nb;
  const float* n3 = n2 + nb;
  const __m128 vclip = _mm_set1_ps(clip);
  // min(v * n, clip), as std::min(v * n, clip) gives it.
  const auto clipped = [&](const float* v, const float* n, int i) {
    return _mm_min_ps(vclip, _mm_mul_ps(_mm_loadu_ps(v + i), _mm_loadu_ps(n + i)));
  };
  // The vectors take the cells up to a multiple of four and the scalar loops the rest: of 15
  // cells, 12 and 3. A change to one path has to be made in the other too.
  const int vectorEnd = nb & ~3;
  if (energy) {
    // Summed over the planes in their order, per block.
    const __m128 weight = _mm_set1_ps(0.2357f);
    // This mode accumulates over the input planes, so the output must start at zero; the per-plane
    // mode below overwrites it instead.
    std::fill(out, out + 4 * static_cast<size_t>(nb), 0.0f);
    for (int c = 0; c < 4; ++c) {
      const float* n = blocks.data() + static_cast<size_t>(c) * nb;
      float* sum = out + static_cast<size_t>(c) * nb;
      for (int p = 0; p < planes; ++p) {
        const float* v = histogram + static_cast<size_t>(p) * nb;
        int i = 0;
        for (; i < vectorEnd; i += 4)
          _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i), _mm_mul_ps(weight, clipped(v, n, i))));
        for (; i < nb; ++i) sum[i] += 0.2357f * std::min(v[i] * n[i], clip);
      }
    }
    return;
  }
  const __m128 half = _mm_set1_ps(0.5f);
  for (int p = 0; p < planes; ++p) {
    const float* v = histogram + static_cast<size_t>(p) * nb;
    float* o = out + static_cast<size_t>(p) * nb;
    int i = 0;
    for (; i < vectorEnd; i += 4) {
      __m128 sum = _mm_mul_ps(half, clipped(v, n0, i));
      sum = _mm_add_ps(sum, _mm_mul_ps(half, clipped(v, n1, i)));
      sum = _mm_add_ps(sum, _mm_mul_ps(half, clipped(v, n2, i)));
      sum = _mm_add_ps(sum, _mm_mul_ps(half, clipped(v, n3, i)));
      _mm_storeu_ps(o + i, sum);
    }
    for (; i < nb; ++i) {
      float sum = 0.5f * std::min(v[i] * n0[i], clip);
      sum += 0.5f * std::min(v[i] * n1[i], clip);
      sum += 0.5f * std::min(v[i] * n2[i], clip);
      sum += 0.5f * std::min(v[i] * n3[i], clip);
      o[i] = sum;
    }
  }
}

// The raw histogram spans the full turn and the folded one adds opposite directions, for example
// bin 2 (40 degrees) and bin 11 (220 degrees) of 18. The folded energy normalises both of them, so
// it has to be ready before the three sums. With 9 orientations they fill planes 0 to 17, 18 to 26
// and 27 to 30; the last plane is not written and keeps the caller's zeros.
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
  // Red, green and blue planes, column-major (pixel (x, y) at x * h + y):
  // the transposed image read in order.
  std::vector<float> colour(3 * pixels);
  cv::Mat columns;
  cv::transpose(image.isContinuous() ? image : image.clone(), columns);
  // The flat read below relies on the transposed matrix being continuous and on three 8-bit
  // channels per pixel.
  const uchar* bgr = columns.ptr<uchar>(0);
  float* red = colour.data();
  float* green = red + pixels;
  float* blue = green + pixels;
  for (size_t i = 0; i < pixels; ++i) {
    red[i] = bgr[3 * i + 2];
    green[i] = bgr[3 * i + 1];
    blue[i] = bgr[3 * i];
  }
  std::vector<float> magnitude(pixels), orientation(pixels);
  gradientMagnitudeOrientation(colour.data(), magnitude.data(), orientation.data(), h, w, 3);

  const int hb = h / cell;
  const int wb = w / cell;
  const int nb = hb * wb;
  std::vector<float> planes(static_cast<size_t>(3 * orientations + 5) * nb, 0.0f);
  fhogPlanes(magnitude.data(), orientation.data(), planes.data(), h, w, cell, orientations, clip);

  cv::Mat map(hb, wb, CV_32FC(channels), cv::Scalar::all(0));
  // Converts column-major planes to interleaved rows. In the 28-channel form channel 1 takes plane
  // 0 and channel 27 plane 26, so channel 0 stays zero and the energy planes are left out; the
  // 31-channel form takes planes 0 to 30. Both counts fit 9 orientations only.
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
