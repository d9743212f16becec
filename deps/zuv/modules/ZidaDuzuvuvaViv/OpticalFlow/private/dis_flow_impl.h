#pragma once

// The dense inverse search flow object behind DISOpticalFlow::create.

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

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

 private:
  static constexpr int border_size = 16;
  static constexpr int max_levels = 10;

  void calcImpl(InputArray I0, InputArray I1, InputOutputArray flow, InputArray mask, bool masked);
  void prepareBuffers(const Mat& I0, const Mat& I1, const Mat& flow, bool use_flow);
  void precomputeStructureTensor(const Mat& I0x, const Mat& I0y);
  void ensureRefinement();

  // Per-level sizes.
  int w = 0, h = 0, ws = 0, hs = 0;

  std::vector<Mat_<uchar>> I0s, I1s, I1s_ext;
  std::vector<Mat_<short>> I0xs, I0ys;
  std::vector<Mat_<float>> Ux, Uy;
  std::vector<Mat_<float>> initial_Ux, initial_Uy;
  Mat_<Vec2f> U;
  Mat_<float> Sx, Sy;
  Mat_<float> I0xx_buf, I0yy_buf, I0xy_buf, I0x_buf, I0y_buf;
  Mat_<float> I0xx_buf_aux, I0yy_buf_aux, I0xy_buf_aux, I0x_buf_aux, I0y_buf_aux;
  std::vector<Ptr<VariationalRefinement>> variational_refinement_processors;
};

}  // namespace korOptflow
}  // namespace cv
