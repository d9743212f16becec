#pragma once

// Dense inverse search optical flow between two 8-bit grey images:
// coarse to fine, patches matched by inverse-compositional gradient
// descent, densified by photometric-error weights and refined
// variationally on every level.
//
//   auto dis = cv::korOptflow::DISOpticalFlow::create(2);
//   dis->calc(I0, I1, flow);          // flow(y, x) = (dx, dy): I0(x, y) ~ I1(x + dx, y + dy)
//   dis->calc(I0, I1, flow, mask);    // flow holds the previous field; kept where mask is 0
//
// A flow of I0's size and CV_32FC2 passed to calc is used as the initial
// guess. Broken preconditions raise cv::Exception (-215).

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

namespace cv {
namespace korOptflow {

class DISOpticalFlow : public cv::DenseOpticalFlow {
 public:
  using cv::DenseOpticalFlow::calc;
  // The masked entry: needs an input flow of I0's size; where `mask` is 0
  // the result stays close to it.
  virtual void calc(InputArray I0, InputArray I1, InputOutputArray flow, InputArray mask) = 0;

  virtual int getFinestScale() const = 0;
  virtual void setFinestScale(int val) = 0;
  virtual int getPatchSize() const = 0;
  virtual void setPatchSize(int val) = 0;
  virtual int getPatchStride() const = 0;
  virtual void setPatchStride(int val) = 0;
  virtual int getGradientDescentIterations() const = 0;
  virtual void setGradientDescentIterations(int val) = 0;
  virtual int getVariationalRefinementIterations() const = 0;
  virtual void setVariationalRefinementIterations(int val) = 0;
  virtual float getVariationalRefinementAlpha() const = 0;
  virtual void setVariationalRefinementAlpha(float val) = 0;
  virtual float getVariationalRefinementDelta() const = 0;
  virtual void setVariationalRefinementDelta(float val) = 0;
  virtual float getVariationalRefinementGamma() const = 0;
  virtual void setVariationalRefinementGamma(float val) = 0;
  virtual bool getUseMeanNormalization() const = 0;
  virtual void setUseMeanNormalization(bool val) = 0;
  virtual bool getUseSpatialPropagation() const = 0;
  virtual void setUseSpatialPropagation(bool val) = 0;

  // Preset 0: finest scale 2, stride 4, 12 descent iterations, no
  // refinement; 1: 2, 4, 16, 5; 2: 1, 3, 25, 5. Patch size 8 for all.
  static Ptr<DISOpticalFlow> create(int preset);
};

}  // namespace korOptflow
}  // namespace cv
