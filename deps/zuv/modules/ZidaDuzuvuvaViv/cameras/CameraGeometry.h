/*
 * Puts a lens model chosen at compile time behind a small virtual interface, so callers can hold
 * different cameras through one base type. CameraGeometry stores its projection, shutter and mask
 * by value and forwards point and keypoint work to the projection, through which the distortion is
 * also reached. The same three flags select blocks in the parameter accessors, the Jacobians and
 * the update step, so column i of a parameter Jacobian belongs to entry i of a step taken with the
 * same flags. Offsets come from the parts themselves, which therefore have to report sizes that
 * match what they read and write.
 */
#pragma once

// A camera geometry: a projection model (with its distortion), a shutter
// timing policy and an image mask policy behind one interface. Parameter
// blocks are selected by three flags and always stacked in the order
// projection, distortion, shutter.

#include <algorithm>
#include <cstdint>

#include <Eigen/Core>

namespace kor {
namespace cameras {

// The bool results say whether the output is valid. What the output holds after false depends on
// the projection: the fisheye model still writes it, while the omnidirectional one can return
// before filling it.
class CameraGeometryBase {
 public:
  virtual void setParameters(const Eigen::MatrixXd& P, bool projection, bool distortion, bool shutter) = 0;
  virtual void getParameters(Eigen::MatrixXd& P, bool projection, bool distortion, bool shutter) const = 0;
  virtual bool backProject(const Eigen::VectorXd& keypoint, Eigen::Vector3d& point) const = 0;
  virtual bool project(const Eigen::Vector3d& point, Eigen::VectorXd& keypoint) const = 0;
  virtual void rescaleToImageSize(int width, int height) = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;

 protected:
  // Geometries are destroyed through their concrete type (the factory's
  // shared pointers record it), never through this base.
  ~CameraGeometryBase() = default;
};

// Every pixel exposed at the frame time; no parameters.
struct GlobalShutter {
  // An empty block together with a count of 0 lets this policy take part in the stacking without
  // adding rows or columns.
  void getParameters(Eigen::MatrixXd& P) const { P.resize(0, 0); }
  void setParameters(const Eigen::MatrixXd&) {}
  void applyParameterStep(const double*) {}
  int parameterCount() const { return 0; }
};

// Every keypoint inside the image counts.
struct NoMask {};

// Projection has to offer distortion() in a modifiable form as well as a const one, since setting
// and stepping parameters change the coefficients in place.
template <class Projection, class Shutter, class Mask>
class CameraGeometry : public CameraGeometryBase {
 public:
  explicit CameraGeometry(const Projection& projection) : projection_(projection) {}
  // Virtual here and not in the base, so a class derived from this template can be deleted through
  // a CameraGeometry pointer.
  virtual ~CameraGeometry() = default;

  // Walks down P with a running row r. With both lens flags set, a fisheye geometry reads rows 0-3
  // and then 4-7; an omnidirectional one reads rows 0-4 and then 5-8. A block whose flag is off
  // takes no rows, so P must be packed for exactly these flags.
  void setParameters(const Eigen::MatrixXd& P, bool projection, bool distortion, bool shutter) override {
    int r = 0;
    if (projection) {
      const int n = projection_.projectionParameterCount();
      // The block expression is evaluated into a temporary MatrixXd for the call, so the
      // projection can read it through data() as contiguous doubles.
      projection_.setProjectionParameters(P.block(r, 0, n, 1));
      r += n;
    }
    if (distortion) {
      // The height is fixed at 4, so a distortion model with another number of coefficients would
      // need this offset changed along with its own count.
      projection_.distortion().setParameters(P.block(r, 0, 4, 1));
      r += 4;
    }
  }

  void getParameters(Eigen::MatrixXd& P, bool projection, bool distortion, bool shutter) const override {
    Eigen::MatrixXd proj, dist, shut;
    int rows = 0, cols = 0;
    if (projection) {
      projection_.getProjectionParameters(proj);
      rows += static_cast<int>(proj.rows());
      cols = std::max(cols, static_cast<int>(proj.cols()));
    }
    if (distortion) {
      projection_.distortion().getParameters(dist);
      rows += static_cast<int>(dist.rows());
      cols = std::max(cols, static_cast<int>(dist.cols()));
    }
    if (shutter) shutter_.getParameters(shut);
    // The blocks are fetched first because P can only be sized once their shapes are known. Zero
    // filling pads a block that is narrower than the widest one.
    P.setZero(rows, cols);
    int r = 0;
    if (projection) {
      P.block(r, 0, proj.rows(), proj.cols()) = proj;
      r += static_cast<int>(proj.rows());
    }
    if (distortion) P.block(r, 0, dist.rows(), dist.cols()) = dist;
  }

  bool backProject(const Eigen::VectorXd& k, Eigen::Vector3d& p) const override { return projection_.backProject(k, p); }
  bool project(const Eigen::Vector3d& p, Eigen::VectorXd& k) const override { return projection_.project(p, k); }
  void rescaleToImageSize(int width, int height) override { projection_.rescaleToImageSize(width, height); }
  int width() const override { return projection_.width(); }
  int height() const override { return projection_.height(); }

  // Derivatives of the pixel with respect to the selected parameters, evaluated at p. For an
  // omnidirectional geometry with both lens flags, J is 2 x 9: projection in columns 0-4 and
  // distortion in 5-8. The offset advances by the width of the block actually returned, which must
  // equal the count used to size J.
  virtual void parameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J, bool projection, bool distortion,
                                 bool shutter) const {
    J.setZero(2, minimalParameterCount(projection, distortion, shutter));
    int c = 0;
    Eigen::MatrixXd block;
    if (projection) {
      projection_.projectionParameterJacobian(p, block);
      J.block(0, c, 2, block.cols()) = block;
      c += static_cast<int>(block.cols());
    }
    if (distortion) {
      projection_.distortionParameterJacobian(p, block);
      J.block(0, c, 2, block.cols()) = block;
    }
  }
  virtual void homogeneousParameterJacobian(const Eigen::Vector4d& h, Eigen::MatrixXd& J, bool projection,
                                            bool distortion, bool shutter) const {
    J.setZero(2, minimalParameterCount(projection, distortion, shutter));
    int c = 0;
    Eigen::MatrixXd block;
    if (projection) {
      projection_.homogeneousProjectionParameterJacobian(h, block);
      J.block(0, c, 2, block.cols()) = block;
      c += static_cast<int>(block.cols());
    }
    if (distortion) {
      projection_.homogeneousDistortionParameterJacobian(h, block);
      J.block(0, c, 2, block.cols()) = block;
    }
  }
  virtual double keypointTimeOffset() const { return 0.0; }
  virtual bool projectWithJacobian(const Eigen::Vector3d& p, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    return projection_.projectWithJacobian(p, k, J);
  }
  virtual bool projectHomogeneousWithJacobian(const Eigen::Vector4d& h, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    return projection_.projectHomogeneousWithJacobian(h, k, J);
  }
  virtual bool projectHomogeneous(const Eigen::Vector4d& h, Eigen::VectorXd& k) const {
    return projection_.projectHomogeneous(h, k);
  }
  virtual bool backProjectWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& p, Eigen::MatrixXd& J) const {
    return projection_.backProjectWithJacobian(k, p, J);
  }
  virtual bool backProjectHomogeneousWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& h,
                                                  Eigen::MatrixXd& J) const {
    return projection_.backProjectHomogeneousWithJacobian(k, h, J);
  }
  virtual bool backProjectHomogeneous(const Eigen::VectorXd& k, Eigen::VectorXd& h) const {
    return projection_.backProjectHomogeneous(k, h);
  }
  virtual bool keypointInImage(const Eigen::VectorXd& k) const { return projection_.keypointInImage(k); }
  virtual bool projectsIntoImage(const Eigen::Vector3d& p) const { return projection_.projectsIntoImage(p); }
  virtual bool homogeneousProjectsIntoImage(const Eigen::Vector4d& h) const {
    return projection_.homogeneousProjectsIntoImage(h);
  }
  virtual double shutterTimeOffset() const { return 0.0; }
  virtual int32_t tag() const { return tag_; }
  virtual void setTag(int32_t tag) { tag_ = tag; }
  virtual int keypointDimension() const { return 2; }
  virtual bool reservedFlagA() const { return false; }
  virtual int projectionParameterCount() const { return projection_.projectionParameterCount(); }
  virtual int distortionParameterCount() const { return projection_.distortion().parameterCount(); }
  virtual int shutterParameterCount() const { return shutter_.parameterCount(); }
  // Adds a step laid out like the parameter Jacobian's columns. The pointer moves past the
  // projection entries only if they are present, so with distortion alone step[0] is the change of
  // the first coefficient.
  virtual void applyParameterStep(const double* step, bool projection, bool distortion, bool shutter) {
    if (projection) {
      projection_.applyParameterStep(step);
      step += projection_.projectionParameterCount();
    }
    if (distortion) projection_.distortion().applyParameterStep(step);
  }
  // Length of a step, and width of a parameter Jacobian, for these flags. Projection plus
  // distortion gives 4 + 4 = 8 for the fisheye model and 5 + 4 = 9 for the omnidirectional one.
  virtual int minimalParameterCount(bool projection, bool distortion, bool shutter) const {
    return (projection ? projectionParameterCount() : 0) + (distortion ? distortionParameterCount() : 0) +
           (shutter ? shutterParameterCount() : 0);
  }
  // The time offset is a constant zero, so its derivative is a zero row; it keeps the full width
  // to line up with the other Jacobians.
  virtual void keypointTimeOffsetJacobian(const Eigen::VectorXd&, Eigen::MatrixXd& J, bool projection,
                                          bool distortion, bool shutter) const {
    J.setZero(1, minimalParameterCount(projection, distortion, shutter));
  }
  virtual bool reservedFlagB() const { return false; }

  // Refers to the stored projection, so later parameter changes show through it and it must not
  // outlive the geometry.
  const Projection& projection() const { return projection_; }

 private:
  int32_t tag_ = 0;
  Projection projection_;
  Shutter shutter_;
  Mask mask_;
};

}  // namespace cameras
}  // namespace kor
