/*
 * Holds the parameters, the per-level buffers and the two parallel loop bodies of the flow
 * computation. The setters store values unchecked; calcImpl tests the patch and level settings at
 * the start of a run. The loop bodies keep pointers to the object and its matrices, not copies, so
 * these must stay alive and keep their size until the parallel loop returns. The search body fills
 * Sx and Sy from Ux and Uy, and the densification body then goes the other way.
 */
#pragma once

// The dense inverse search flow object behind DISOpticalFlow::create.

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "ZidaDuzuvuvaViv/OpticalFlow/dis_flow.h"

namespace cv {
namespace korOptflow {

class DISOpticalFlowImpl : public DISOpticalFlow {
 public:
  DISOpticalFlowImpl();

  void calc(InputArray I0, InputArray I1, InputOutputArray flow) override;
  void collectGarbage() override;
  void calc(InputArray I0, InputArray I1, InputOutputArray flow, InputArray mask) override;

  int getFinestScale() const override { return finest_scale; }
  void setFinestScale(int val) override { finest_scale = val; }
  int getPatchSize() const override { return patch_size; }
  void setPatchSize(int val) override { patch_size = val; }
  int getPatchStride() const override { return patch_stride; }
  void setPatchStride(int val) override { patch_stride = val; }
  int getGradientDescentIterations() const override { return grad_descent_iter; }
  void setGradientDescentIterations(int val) override { grad_descent_iter = val; }
  int getVariationalRefinementIterations() const override { return variational_refinement_iter; }
  void setVariationalRefinementIterations(int val) override { variational_refinement_iter = val; }
  float getVariationalRefinementAlpha() const override { return variational_refinement_alpha; }
  void setVariationalRefinementAlpha(float val) override { variational_refinement_alpha = val; }
  float getVariationalRefinementDelta() const override { return variational_refinement_delta; }
  void setVariationalRefinementDelta(float val) override { variational_refinement_delta = val; }
  float getVariationalRefinementGamma() const override { return variational_refinement_gamma; }
  void setVariationalRefinementGamma(float val) override { variational_refinement_gamma = val; }
  bool getUseMeanNormalization() const override { return use_mean_normalization; }
  void setUseMeanNormalization(bool val) override { use_mean_normalization = val; }
  bool getUseSpatialPropagation() const override { return use_spatial_propagation; }
  void setUseSpatialPropagation(bool val) override { use_spatial_propagation = val; }

  // The coarsest level of the last calc.
  int lastCoarsestScale() const { return coarsest_scale; }

  // Parameters.
  int finest_scale = 2;
  // Recomputed by each calc from the image size, so a value written here does not steer the next
  // run.
  int coarsest_scale = 0;
  int patch_size = 8;
  int patch_stride = 4;
  int grad_descent_iter = 16;
  int variational_refinement_iter = 5;
  float variational_refinement_alpha = 20.f;
  float variational_refinement_gamma = 10.f;
  float variational_refinement_delta = 5.f;
  bool use_mean_normalization = true;
  bool use_spatial_propagation = true;

  struct PatchInverseSearch_ParBody;
  struct Densification_ParBody;

  // Also the upper limit for patch_size. A patch may start on the last image row and reads p rows
  // beyond it, which fit into the padding only while p is at most this.
  static constexpr int border_size = 16;
  // One refinement object exists per level, so the coarsest level can be at most 9.
  static constexpr int max_levels = 10;

  // Level state, open so a level step can be run on its own: the sizes of
  // the current level and the structure-tensor sums of its patches.
  void setLevelSize(int width, int height) {
    w = width;
    h = height;
    // Counts the patches that fit completely: w = 60, size 8 and stride 4 give 1 + 52 / 4 = 14.
    // The width must be at least patch_size; for w = 6 the division truncates to 0 and would still
    // report one patch, which calcImpl prevents by its size checks.
    ws = 1 + (w - patch_size) / patch_stride;
    hs = 1 + (h - patch_size) / patch_stride;
  }
  // Needs setLevelSize first, and sum buffers already allocated for at least this level.
  void precomputeStructureTensor(const Mat& I0x, const Mat& I0y);
  int w = 0, h = 0, ws = 0, hs = 0;
  // One entry per patch, addressed by patch row and column. On coarser levels only the top left
  // part is current.
  Mat_<float> I0xx_buf, I0yy_buf, I0xy_buf, I0x_buf, I0y_buf;
  Mat_<float> I0xx_buf_aux, I0yy_buf_aux, I0xy_buf_aux, I0x_buf_aux, I0y_buf_aux;

 private:
  // The flag, not an empty mask, selects the masked mode, so an empty mask passed to the masked
  // entry fails the size check instead of turning masking off.
  void calcImpl(InputArray I0, InputArray I1, InputOutputArray flow, InputArray mask, bool masked);
  void prepareBuffers(const Mat& I0, const Mat& I1, const Mat& flow, bool use_flow);
  void ensureRefinement();

  std::vector<Mat_<uchar>> I0s, I1s, I1s_ext;
  std::vector<Mat_<short>> I0xs, I0ys;
  std::vector<Mat_<float>> Ux, Uy;
  // Filled only when a usable input flow was passed. Matrices of an earlier run can remain, so
  // calcImpl hands out null pointers instead when there is none.
  std::vector<Mat_<float>> initial_Ux, initial_Uy;
  Mat_<Vec2f> U;
  Mat_<float> Sx, Sy;
  std::vector<Ptr<VariationalRefinement>> variational_refinement_processors;
};

// The patch search over a range of stripes.
struct DISOpticalFlowImpl::PatchInverseSearch_ParBody : public ParallelLoopBody {
  DISOpticalFlowImpl* dis;
  // hs is the number of patch rows, not pixel rows, and stripe_sz is that number divided by
  // nstripes, rounded up so that no row is left over.
  int nstripes, stripe_sz, hs;
  Mat_<float>*Sx, *Sy;
  const Mat_<float>*Ux, *Uy;
  const Mat_<uchar>*I0u, *I1ext;
  const Mat_<short>*I0x, *I0y;
  // num_iter is the total for a patch; with spatial propagation each of the two sweeps gets half,
  // rounded down, so 25 becomes 12.
  int num_iter, pyr_level;
  const Mat_<float>*initUx, *initUy;

  PatchInverseSearch_ParBody(DISOpticalFlowImpl& d, int n, int hs_, Mat_<float>& sx, Mat_<float>& sy,
                             const Mat_<float>& ux, const Mat_<float>& uy, const Mat_<uchar>& i0,
                             const Mat_<uchar>& i1ext, const Mat_<short>& i0x, const Mat_<short>& i0y, int iters,
                             int level, const Mat_<float>* ix, const Mat_<float>* iy)
      : dis(&d),
        nstripes(n),
        stripe_sz(int(std::ceil(hs_ / double(n)))),
        hs(hs_),
        Sx(&sx),
        Sy(&sy),
        Ux(&ux),
        Uy(&uy),
        I0u(&i0),
        I1ext(&i1ext),
        I0x(&i0x),
        I0y(&i0y),
        num_iter(iters),
        pyr_level(level),
        initUx(ix),
        initUy(iy) {}

  void operator()(const Range& range) const override;
};

// The densification over a range of stripes of pixel rows.
struct DISOpticalFlowImpl::Densification_ParBody : public ParallelLoopBody {
  DISOpticalFlowImpl* dis;
  int nstripes, stripe_sz, h;
  // Overwritten with the dense result; the search has used up the start values in them by then.
  Mat_<float>*Ux, *Uy;
  const Mat_<float>*Sx, *Sy;
  const Mat_<uchar>*I0, *I1;

  Densification_ParBody(DISOpticalFlowImpl& d, int n, int h_, Mat_<float>& ux, Mat_<float>& uy, const Mat_<float>& sx,
                        const Mat_<float>& sy, const Mat_<uchar>& i0, const Mat_<uchar>& i1)
      : dis(&d),
        nstripes(n),
        stripe_sz(int(std::ceil(h_ / double(n)))),
        h(h_),
        Ux(&ux),
        Uy(&uy),
        Sx(&sx),
        Sy(&sy),
        I0(&i0),
        I1(&i1) {}

  void operator()(const Range& range) const override;
};

}  // namespace korOptflow
}  // namespace cv
