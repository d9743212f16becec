/*
 * Matches small patches of one grey image against another and turns the sparse patch vectors into
 * a vector for each pixel. calcImpl drives it: it checks the input, picks the levels, has
 * prepareBuffers fill the pyramids, then walks from coarsest to finest. On a level, setLevelSize
 * and precomputeStructureTensor must run before the patch search, which writes Sx and Sy;
 * densification reads those and overwrites Ux and Uy, which until then held the start values of
 * the search. The buffers live in the object and are reused, so calls on one object must not
 * overlap.
 */
#include "ZidaDuzuvuvaViv/OpticalFlow/dis_flow.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/OpticalFlow/private/dis_flow_impl.h"

namespace cv {
namespace korOptflow {
namespace {

constexpr float INF = 1e10f;
constexpr float EPS = 0.001f;

// Weights of the bilinear placement of a displacement for a patch at (i, j).
struct Placement {
  int row, col;  // patch origin in the padded I1
  float w00, w01, w10, w11;
};

// Clamps the displaced origin so that the patch, and the extra row and column read for
// interpolation, stay inside the padded image. With p = 8, border = 16, i = 0 and v = -20, row -4
// becomes 9. At the far end, origin border + h - 1 plus p more rows still fits, because p is at
// most border.
inline Placement place(float u, float v, int i, int j, int p, int w, int h, int border) {
  const float i1 = std::min(std::max(i + v + border, float(border - p + 1)), float(border + h - 1));
  const float j1 = std::min(std::max(j + u + border, float(border - p + 1)), float(border + w - 1));
  const float fi = i1 - std::floor(i1), fj = j1 - std::floor(j1);
  return {int(i1), int(j1), (1 - fi) * (1 - fj), (1 - fi) * fj, fi * (1 - fj), fi * fj};
}

// Patch cost at a placement; with gradient sums when I0x is given.
inline float patchCost(const uchar* I0, int i0step, const uchar* I1p, int i1step, const Placement& pl, int p,
                       bool meanNorm, const short* I0x = nullptr, const short* I0y = nullptr, int gstep = 0,
                       float sumX = 0, float sumY = 0, float* dUx = nullptr, float* dUy = nullptr) {
  float sq = 0, sum = 0, gx = 0, gy = 0;
  for (int a = 0; a < p; ++a) {
    const uchar* r0 = I1p + a * i1step;
    const uchar* r1 = r0 + i1step;
    const uchar* i0 = I0 + a * i0step;
    for (int b = 0; b < p; ++b) {
      const float diff = pl.w00 * r0[b] + pl.w01 * r0[b + 1] + pl.w10 * r1[b] + pl.w11 * r1[b + 1] - i0[b];
      sq += diff * diff;
      sum += diff;
      if (I0x) {
        gx += diff * I0x[a * gstep + b];
        gy += diff * I0y[a * gstep + b];
      }
    }
  }
  const float n = float(p * p);
  // Takes the mean difference out of the gradient sums without a second loop: the sum of (diff -
  // mean) * I0x equals gx - sum * sumX / n.
  if (I0x) {
    *dUx = meanNorm ? gx - sum * sumX / n : gx;
    *dUy = meanNorm ? gy - sum * sumY / n : gy;
  }
  // With meanNorm this is the squared deviation from the mean difference, so a uniform brightness
  // change costs nothing: a difference of 3 at all 64 pixels gives sq = 576 and sum = 192, and 192
  // * 192 / 64 is 576 again.
  return meanNorm ? sq - sum * sum / n : sq;
}

}  // namespace

// Gives each patch the cheapest of its candidate starts, refines it by descent and stores it in Sx
// and Sy. Stripes write separate rows of these, so they need no locks.
void DISOpticalFlowImpl::PatchInverseSearch_ParBody::operator()(const Range& range) const {
  // Displacements never propagate across stripe borders.
  if (dis->use_spatial_propagation && range.end - range.start > 1) {
    // Several stripes can arrive in one range. Running them one by one keeps the result
    // independent of how the ranges were grouped.
    for (int k = range.start; k < range.end; ++k) (*this)(Range(k, k + 1));
    return;
  }
  const int p = dis->patch_size, s = dis->patch_stride, w = dis->w, h = dis->h, ws = dis->ws;
  const int B = border_size;
  const bool meanNorm = dis->use_mean_normalization;
  const bool spatial = dis->use_spatial_propagation;
  const bool temporal = initUx != nullptr && !initUx->empty();
  const int passes = spatial ? 2 : 1;
  const int k = int(std::floor(num_iter / float(passes)));
  // stripe_sz is rounded up, so late stripes can be short or empty. With hs = 20 and 8 stripes of
  // 3 rows, stripe 6 gets rows 18 and 19 and stripe 7 gets none.
  const int rowBegin = std::min(range.start * stripe_sz, hs), rowEnd = std::min(range.end * stripe_sz, hs);
  const uchar* I0data = I0u->ptr<uchar>();
  const int i0step = int(I0u->step1());
  const int i1step = int(I1ext->step1());
  const int gstep = int(I0x->step1());

  auto costAt = [&](float u, float v, int i, int j) {
    const Placement pl = place(u, v, i, j, p, w, h, B);
    return patchCost(I0data + i * i0step + j, i0step, I1ext->ptr<uchar>(pl.row) + pl.col, i1step, pl, p, meanNorm);
  };

  for (int t = 0; t < passes; ++t) {
    const int dir = t % 2 == 0 ? 1 : -1;
    // The second sweep runs from bottom right to top left, so good vectors also spread upwards and
    // to the left.
    const int is0 = dir > 0 ? rowBegin : rowEnd - 1, is1 = dir > 0 ? rowEnd : rowBegin - 1;
    const int js0 = dir > 0 ? 0 : ws - 1, js1 = dir > 0 ? ws : -1;
    for (int is = is0; is != is1; is += dir) {
      float* sx = Sx->ptr<float>(is);
      float* sy = Sy->ptr<float>(is);
      for (int js = js0; js != js1; js += dir) {
        const int i = is * s, j = js * s;
        // Only the first sweep starts from the dense field, read at the patch centre; the second
        // goes on from the vectors the first one left.
        if (t == 0) {
          sx[js] = (*Ux)(i + p / 2, j + p / 2);
          sy[js] = (*Uy)(i + p / 2, j + p / 2);
        }
        float best = INF;
        // The cost is needed only when there are rivals. They must be strictly cheaper to win, so
        // a tie keeps the present vector.
        if (temporal || spatial) best = costAt(sx[js], sy[js], i, j);
        if (temporal) {
          const float tu = (*initUx)(i + p / 2, j + p / 2), tv = (*initUy)(i + p / 2, j + p / 2);
          const float c = costAt(tu, tv, i, j);
          if (c < best) {
            best = c;
            sx[js] = tu;
            sy[js] = tv;
          }
        }
        if (spatial) {
          if (js != js0) {
            const float cu = sx[js - dir], cv = sy[js - dir];
            const float c = costAt(cu, cv, i, j);
            if (c < best) {
              best = c;
              sx[js] = cu;
              sy[js] = cv;
            }
          }
          // The neighbour at is - dir was refined earlier in this sweep. The first row of the
          // stripe is left out, because its neighbour is outside the image or in another stripe
          // that may be writing it now.
          if (is != is0) {
            const float cu = Sx->ptr<float>(is - dir)[js], cv = Sy->ptr<float>(is - dir)[js];
            const float c = costAt(cu, cv, i, j);
            if (c < best) {
              best = c;
              sx[js] = cu;
              sy[js] = cv;
            }
          }
        }
        // Inverse-compositional descent from the chosen start.
        const float xx = dis->I0xx_buf(is, js), yy = dis->I0yy_buf(is, js), xy = dis->I0xy_buf(is, js);
        const float X = dis->I0x_buf(is, js), Y = dis->I0y_buf(is, js);
        float det = xx * yy - xy * xy;
        // A patch without texture has a determinant near 0. With all sums 0 the inverse becomes 0
        // as well, and the vector stays at its start instead of turning into NaN.
        if (std::fabs(det) < EPS) det = EPS;
        const float invH11 = yy / det, invH12 = -xy / det, invH22 = xx / det;
        float u = sx[js], v = sy[js], prev = INF;
        for (int it = 0; it < k; ++it) {
          const Placement pl = place(u, v, i, j, p, w, h, B);
          float dUx = 0, dUy = 0;
          const float ssd =
              patchCost(I0data + i * i0step + j, i0step, I1ext->ptr<uchar>(pl.row) + pl.col, i1step, pl, p, meanNorm,
                        I0x->ptr<short>(i) + j, I0y->ptr<short>(i) + j, gstep, X, Y, &dUx, &dUy);
          // ssd belongs to the position before this step, and the stop test comes after it, so the
          // step taken from a position that no longer improved is still kept.
          u -= invH11 * dUx + invH12 * dUy;
          v -= invH12 * dUx + invH22 * dUy;
          if (ssd >= prev) break;
          prev = ssd;
        }
        const float du = u - sx[js], dv = v - sy[js];
        // Drops a result that moved further than one patch size. With p = 8, a move of (5, 6),
        // length 7.8, passes and (6, 6), length 8.5, does not; NaN fails the comparison too.
        if (std::sqrt(du * du + dv * dv) <= float(p)) {
          sx[js] = u;
          sy[js] = v;
        }
      }
    }
  }
}

// Averages for each pixel the vectors of the patches over it, weighted by how well the pixel
// matches under each. A stripe writes its own pixel rows but reads patch rows shared with its
// neighbours, so the search must have finished.
void DISOpticalFlowImpl::Densification_ParBody::operator()(const Range& range) const {
  const int p = dis->patch_size, s = dis->patch_stride, w = dis->w;
  const int start = std::min(range.start * stripe_sz, h), end = std::min(range.end * stripe_sz, h);
  int firstRow = 0, lastRow = -1;
  for (int r = 0; r < end; ++r) {
    // firstRow and lastRow bound the patch rows covering r, and are counted from row 0 even in
    // later stripes. With p = 8 and s = 4, row 8 moves the window to patches 1 and 2. The test
    // firstRow < lastRow keeps the last patch for pixels beyond it: with h = 18, rows 16 and 17
    // still use patch 2, so the weights do not add up to 0.
    if (r % s == 0 && r + p <= h) ++lastRow;
    if (r - p >= 0 && (r - p) % s == 0 && firstRow < lastRow) ++firstRow;
    if (r < start) continue;
    float* ux = Ux->ptr<float>(r);
    float* uy = Uy->ptr<float>(r);
    const uchar* i0 = I0->ptr<uchar>(r);
    int firstCol = 0, lastCol = -1;
    for (int c = 0; c < w; ++c) {
      if (c % s == 0 && c + p <= w) ++lastCol;
      if (c - p >= 0 && (c - p) % s == 0 && firstCol < lastCol) ++firstCol;
      float sumX = 0, sumY = 0, sumW = 0;
      for (int is = firstRow; is <= lastRow; ++is) {
        const float* sx = Sx->ptr<float>(is);
        const float* sy = Sy->ptr<float>(is);
        for (int js = firstCol; js <= lastCol; ++js) {
          // Stopping EPS short of the edge keeps jl at most w - 2, so column ju still exists in
          // I1, which is the unpadded image here.
          const float jm = std::min(std::max(c + sx[js], 0.f), w - 1.f - EPS);
          const float im = std::min(std::max(r + sy[js], 0.f), h - 1.f - EPS);
          const int jl = int(jm), il = int(im), ju = jl + 1, iu = il + 1;
          const float diff = (jm - jl) * (im - il) * (*I1)(iu, ju) + (ju - jm) * (im - il) * (*I1)(iu, jl) +
                             (jm - jl) * (iu - im) * (*I1)(il, ju) + (ju - jm) * (iu - im) * (*I1)(il, jl) - i0[c];
          // Differences below 1 grey level count as 1, which avoids a division by 0 and caps the
          // weight at 1; a difference of 4 gives 0.25.
          const float weight = 1.f / std::max(1.f, std::fabs(diff));
          sumX += weight * sx[js];
          sumY += weight * sy[js];
          sumW += weight;
        }
      }
      ux[c] = sumX / sumW;
      uy[c] = sumY / sumW;
    }
  }
}

DISOpticalFlowImpl::DISOpticalFlowImpl() { ensureRefinement(); }

void DISOpticalFlowImpl::ensureRefinement() {
  if (!variational_refinement_processors.empty()) return;
  for (int i = 0; i < max_levels; ++i) variational_refinement_processors.push_back(VariationalRefinement::create());
}

// Sums gradient products over each patch in two passes, along the rows into the aux buffers and
// then down the columns, so the additions per pixel do not grow with the patch size. The views use
// only part of buffers sized for the finest level.
void DISOpticalFlowImpl::precomputeStructureTensor(const Mat& I0x_, const Mat& I0y_) {
  const int p = patch_size, s = patch_stride;
  const Mat_<short> I0x = I0x_, I0y = I0y_;
  Mat_<float> xx = I0xx_buf_aux(Rect(0, 0, ws, h)), yy = I0yy_buf_aux(Rect(0, 0, ws, h)),
              xy = I0xy_buf_aux(Rect(0, 0, ws, h)), gx = I0x_buf_aux(Rect(0, 0, ws, h)),
              gy = I0y_buf_aux(Rect(0, 0, ws, h));
  // Horizontal running sums, one stored column per patch column.
  for (int r = 0; r < h; ++r) {
    const short* ix = I0x.ptr<short>(r);
    const short* iy = I0y.ptr<short>(r);
    float sxx = 0, syy = 0, sxy = 0, sx = 0, sy = 0;
    for (int c = 0; c < p; ++c) {
      sxx += float(ix[c] * ix[c]);
      syy += float(iy[c] * iy[c]);
      sxy += float(ix[c] * iy[c]);
      sx += float(ix[c]);
      sy += float(iy[c]);
    }
    int col = 0;
    xx(r, col) = sxx, yy(r, col) = syy, xy(r, col) = sxy, gx(r, col) = sx, gy(r, col) = sy;
    for (int c = p; c < w; ++c) {
      sxx += float(ix[c] * ix[c] - ix[c - p] * ix[c - p]);
      syy += float(iy[c] * iy[c] - iy[c - p] * iy[c - p]);
      sxy += float(ix[c] * iy[c] - ix[c - p] * iy[c - p]);
      sx += float(ix[c] - ix[c - p]);
      sy += float(iy[c] - iy[c - p]);
      // The window now starts at c - p + 1 and is stored when that is a multiple of the stride.
      // With p = 8 and s = 4, c = 11 stores columns 4 .. 11 as patch column 1.
      if ((c - p + 1) % s == 0) {
        ++col;
        xx(r, col) = sxx, yy(r, col) = syy, xy(r, col) = sxy, gx(r, col) = sx, gy(r, col) = sy;
      }
    }
  }
  // Vertical running sums, one stored row per patch row.
  const Mat_<float>* aux[5] = {&xx, &yy, &xy, &gx, &gy};
  Mat_<float>* out[5] = {&I0xx_buf, &I0yy_buf, &I0xy_buf, &I0x_buf, &I0y_buf};
  std::vector<float> sums(ws);
  for (int q = 0; q < 5; ++q) {
    const Mat_<float>& a = *aux[q];
    Mat_<float>& o = *out[q];
    std::fill(sums.begin(), sums.end(), 0.f);
    for (int r = 0; r < p; ++r)
      for (int c = 0; c < ws; ++c) sums[c] += a(r, c);
    int row = 0;
    for (int c = 0; c < ws; ++c) o(row, c) = sums[c];
    for (int r = p; r < h; ++r) {
      for (int c = 0; c < ws; ++c) sums[c] += a(r, c) - a(r - p, c);
      if ((r - p + 1) % s == 0) {
        ++row;
        for (int c = 0; c < ws; ++c) o(row, c) = sums[c];
      }
    }
  }
}

void DISOpticalFlowImpl::prepareBuffers(const Mat& I0, const Mat& I1, const Mat& flow, bool use_flow) {
  const int levels = coarsest_scale + 1;
  I0s.resize(levels);
  I1s.resize(levels);
  I1s_ext.resize(levels);
  I0xs.resize(levels);
  I0ys.resize(levels);
  Ux.resize(levels);
  Uy.resize(levels);
  Mat flowParts[2];
  if (use_flow) {
    split(flow, flowParts);
    initial_Ux.resize(levels);
    initial_Uy.resize(levels);
  }
  int fraction = 1;
  int rows = 0, cols = 0;
  for (int i = 0; i <= coarsest_scale; ++i) {
    if (i == finest_scale) {
      rows = I0.rows / fraction;
      cols = I0.cols / fraction;
      I0s[i].create(rows, cols);
      resize(I0, I0s[i], I0s[i].size(), 0.0, 0.0, INTER_AREA);
      I1s[i].create(rows, cols);
      resize(I1, I1s[i], I1s[i].size(), 0.0, 0.0, INTER_AREA);
      // Sized for the finest level and reused by the coarser ones. rows / patch_stride holds 1 +
      // (rows - patch_size) / patch_stride entries as long as the stride does not exceed the patch
      // size.
      Sx.create(rows / patch_stride, cols / patch_stride);
      Sy.create(rows / patch_stride, cols / patch_stride);
      for (Mat_<float>* b : {&I0xx_buf, &I0yy_buf, &I0xy_buf, &I0x_buf, &I0y_buf})
        b->create(rows / patch_stride, cols / patch_stride);
      for (Mat_<float>* b : {&I0xx_buf_aux, &I0yy_buf_aux, &I0xy_buf_aux, &I0x_buf_aux, &I0y_buf_aux})
        b->create(rows, cols / patch_stride);
      U.create(rows, cols);
    } else if (i > finest_scale) {
      rows = I0s[i - 1].rows / 2;
      cols = I0s[i - 1].cols / 2;
      I0s[i].create(rows, cols);
      resize(I0s[i - 1], I0s[i], I0s[i].size(), 0.0, 0.0, INTER_AREA);
      I1s[i].create(rows, cols);
      resize(I1s[i - 1], I1s[i], I1s[i].size(), 0.0, 0.0, INTER_AREA);
    }
    if (i >= finest_scale) {
      I1s_ext[i].create(rows + 2 * border_size, cols + 2 * border_size);
      copyMakeBorder(I1s[i], I1s_ext[i], border_size, border_size, border_size, border_size, BORDER_REPLICATE);
      I0xs[i].create(rows, cols);
      I0ys[i].create(rows, cols);
      spatialGradient(I0s[i], I0xs[i], I0ys[i]);
      Ux[i].create(rows, cols);
      Uy[i].create(rows, cols);
      VariationalRefinement& vr = *variational_refinement_processors[i];
      vr.setAlpha(variational_refinement_alpha);
      vr.setDelta(variational_refinement_delta);
      vr.setGamma(variational_refinement_gamma);
      vr.setSorIterations(5);
      vr.setFixedPointIterations(variational_refinement_iter);
      if (use_flow) {
        resize(flowParts[0], initial_Ux[i], Size(cols, rows), 0.0, 0.0, INTER_LINEAR);
        // Displacements shrink with the image: 8 pixels at full size are 2 pixels where fraction
        // is 4.
        initial_Ux[i] /= fraction;
        resize(flowParts[1], initial_Uy[i], Size(cols, rows), 0.0, 0.0, INTER_LINEAR);
        initial_Uy[i] /= fraction;
      }
    }
    fraction *= 2;
  }
}

void DISOpticalFlowImpl::calc(InputArray I0, InputArray I1, InputOutputArray flow) {
  calcImpl(I0, I1, flow, noArray(), false);
}

void DISOpticalFlowImpl::calc(InputArray I0, InputArray I1, InputOutputArray flow, InputArray mask) {
  calcImpl(I0, I1, flow, mask, true);
}

void DISOpticalFlowImpl::calcImpl(InputArray I0, InputArray I1, InputOutputArray flow, InputArray mask, bool masked) {
  CV_Assert(!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1);
  CV_Assert(!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1);
  CV_Assert(I0.sameSize(I1));
  CV_Assert(I0.isContinuous());
  CV_Assert(I1.isContinuous());
  // Patch accesses stay inside the padded image and the sparse grids fit
  // their buffers only for these.
  CV_Assert(patch_size > 0 && patch_stride > 0 && patch_stride <= patch_size && patch_size <= border_size);
  CV_Assert(finest_scale >= 0);

  const Mat I0Mat = I0.getMat(), I1Mat = I1.getMat();
  // Has to be decided before flow.create, which replaces a field of another size or type; in the
  // plain entry that only means there is no initial guess.
  const bool use_input_flow = flow.sameSize(I0) && flow.depth() == CV_32F && flow.channels() == 2;
  if (masked) {
    CV_Assert(use_input_flow);  // the masked entry blends towards the input flow
    CV_Assert(mask.type() == CV_8UC1 && mask.sameSize(I0));
  }
  if (!use_input_flow) flow.create(I1Mat.size(), CV_32FC2);
  Mat flowMat = flow.getMat();

  // The start level depends on the width alone. With patches of 8, 1920 columns give log2(120) =
  // 6.9, rounded to 7, less 1: level 6, which is 30 columns wide.
  coarsest_scale = int(std::log((2 * I0Mat.cols) / (4.0 * patch_size)) / std::log(2.0) + 0.5) - 1;
  // A masked run asks for a second level, but the size loop below can take it away again: width 60
  // with finest level 2 gives 15 and then 7 columns, and 7 is less than a patch of 8.
  coarsest_scale = std::max(coarsest_scale, masked ? finest_scale + 1 : finest_scale);
  // Ten refinement objects, and every level at least one patch in size.
  coarsest_scale = std::min(coarsest_scale, max_levels - 1);
  auto levelSize = [&](int level) {
    Size sz(I0Mat.cols >> finest_scale, I0Mat.rows >> finest_scale);
    for (int k = finest_scale; k < level; ++k) sz = Size(sz.width / 2, sz.height / 2);
    return sz;
  };
  while (coarsest_scale > finest_scale &&
         (levelSize(coarsest_scale).width < patch_size || levelSize(coarsest_scale).height < patch_size))
    --coarsest_scale;
  CV_Assert(finest_scale <= coarsest_scale && levelSize(finest_scale).width >= patch_size &&
            levelSize(finest_scale).height >= patch_size);

  ensureRefinement();
  const int num_stripes = getNumThreads();
  prepareBuffers(I0Mat, I1Mat, flowMat, use_input_flow);
  Ux[coarsest_scale].setTo(0.0f);
  Uy[coarsest_scale].setTo(0.0f);

  std::vector<Mat> maskPyr;
  if (masked) {
    maskPyr.resize(coarsest_scale + 1);
    maskPyr[0] = mask.getMat();
    // Averaging decides what still counts as set on a coarser level: one 255 among three zeros
    // becomes about 64 and stays nonzero, while a single 1 rounds to 0.
    for (int k = 0; k < coarsest_scale; ++k)
      resize(maskPyr[k], maskPyr[k + 1], Size(maskPyr[k].cols / 2, maskPyr[k].rows / 2), 0, 0, INTER_AREA);
  }

  for (int i = coarsest_scale; i >= finest_scale; --i) {
    setLevelSize(I0s[i].cols, I0s[i].rows);
    precomputeStructureTensor(I0xs[i], I0ys[i]);

    const Mat_<float>* ix = use_input_flow ? &initial_Ux[i] : nullptr;
    const Mat_<float>* iy = use_input_flow ? &initial_Uy[i] : nullptr;
    if (use_spatial_propagation) {
      // Eight stripes whatever the thread count: the result does not
      // depend on it.
      parallel_for_(Range(0, 8), PatchInverseSearch_ParBody(*this, 8, hs, Sx, Sy, Ux[i], Uy[i], I0s[i], I1s_ext[i],
                                                            I0xs[i], I0ys[i], grad_descent_iter, i, ix, iy));
    } else {
      parallel_for_(Range(0, num_stripes),
                    PatchInverseSearch_ParBody(*this, num_stripes, hs, Sx, Sy, Ux[i], Uy[i], I0s[i], I1s_ext[i],
                                               I0xs[i], I0ys[i], grad_descent_iter, i, ix, iy));
    }
    parallel_for_(Range(0, num_stripes),
                  Densification_ParBody(*this, num_stripes, h, Ux[i], Uy[i], Sx, Sy, I0s[i], I1s[i]));
    if (variational_refinement_iter > 0) variational_refinement_processors[i]->calcUV(I0s[i], I1s[i], Ux[i], Uy[i]);

    if (masked) {
      const Mat& m = maskPyr[i];
      for (int r = 0; r < h; ++r) {
        const uchar* mr = m.ptr<uchar>(r);
        float* ux = Ux[i].ptr<float>(r);
        float* uy = Uy[i].ptr<float>(r);
        const float* ix0 = initial_Ux[i].ptr<float>(r);
        const float* iy0 = initial_Uy[i].ptr<float>(r);
        for (int c = 0; c < w; ++c) {
          // Where the mask is 0, 98 percent of the previous field is kept: 3 before and 5 found
          // give 3.04. This happens on each level, so the finer search starts near the previous
          // field too.
          const float b = mr[c] ? 1.0f : 0.02f;
          ux[c] = (1 - b) * ix0[c] + b * ux[c];
          uy[c] = (1 - b) * iy0[c] + b * uy[c];
        }
      }
    }
    if (i > finest_scale) {
      // Writes the start values of the next finer level. A shift of 1.5 pixels here is 3 pixels
      // there, hence the doubling.
      resize(Ux[i], Ux[i - 1], Ux[i - 1].size(), 0, 0, INTER_LINEAR);
      resize(Uy[i], Uy[i - 1], Uy[i - 1].size(), 0, 0, INTER_LINEAR);
      Ux[i - 1] *= 2;
      Uy[i - 1] *= 2;
    }
  }
  Mat uxy[] = {Ux[finest_scale], Uy[finest_scale]};
  merge(uxy, 2, U);
  // flowMat already has this size and type, so the result lands in the caller's buffer. The factor
  // below converts to full-size pixels, 4 for finest_scale = 2.
  resize(U, flowMat, flowMat.size(), 0, 0, INTER_LINEAR);
  flowMat *= 1 << finest_scale;
}

void DISOpticalFlowImpl::collectGarbage() {
  I0s.clear();
  I1s.clear();
  I1s_ext.clear();
  I0xs.clear();
  I0ys.clear();
  Ux.clear();
  Uy.clear();
  initial_Ux.clear();
  initial_Uy.clear();
  U.release();
  Sx.release();
  Sy.release();
  for (Mat_<float>* b : {&I0xx_buf, &I0yy_buf, &I0xy_buf, &I0x_buf, &I0y_buf, &I0xx_buf_aux, &I0yy_buf_aux,
                         &I0xy_buf_aux, &I0x_buf_aux, &I0y_buf_aux})
    b->release();
  // Must run before the list is cleared. finest_scale may have been set anew since the last calc,
  // so the index is checked at both ends.
  for (int i = finest_scale; i <= coarsest_scale && i < int(variational_refinement_processors.size()); ++i)
    if (i >= 0) variational_refinement_processors[i]->collectGarbage();
  variational_refinement_processors.clear();
}

Ptr<DISOpticalFlow> DISOpticalFlow::create(int preset) {
  Ptr<DISOpticalFlowImpl> dis = makePtr<DISOpticalFlowImpl>();
  dis->setPatchSize(8);
  // Any other preset sets only the patch size and keeps the member defaults, which are the same
  // values as preset 1.
  if (preset == 0) {
    dis->setFinestScale(2);
    dis->setPatchStride(4);
    dis->setGradientDescentIterations(12);
    dis->setVariationalRefinementIterations(0);
  } else if (preset == 1) {
    dis->setFinestScale(2);
    dis->setPatchStride(4);
    dis->setGradientDescentIterations(16);
    dis->setVariationalRefinementIterations(5);
  } else if (preset == 2) {
    dis->setFinestScale(1);
    dis->setPatchStride(3);
    dis->setGradientDescentIterations(25);
    dis->setVariationalRefinementIterations(5);
  }
  return dis;
}

}  // namespace korOptflow
}  // namespace cv
