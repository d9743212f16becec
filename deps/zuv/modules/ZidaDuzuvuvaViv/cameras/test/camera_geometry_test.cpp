/*
 * Checks createCameraGeometry, both by name and from a record, and the geometry objects it
 * returns. The first test covers which names, type codes and vector sizes are accepted. The second
 * takes one omni and one pinhole geometry through reading, writing, stepping and rescaling their
 * parameters, and compares the Jacobians of the different call forms. Its statements build on each
 * other: the expected focal lengths near the end follow from the step applied before them, so
 * their order matters.
 */
#include "ZidaDuzuvuvaViv/cameras/CameraGeometryFactory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace kor::cameras;

namespace {

// Input for the record form of createCameraGeometry. The tests use modelType 0 for the pinhole
// geometry and 3 for the omni one; 1, 2 and -1 are refused.
struct Record {
  std::vector<double> coefficients{1.0, 0.0, 0.0, 0.0};
  int width = 640, height = 480;
  double fu = 300, fv = 300, cu = 320, cv = 240, xi = 0.7;
  int lensType = 13;
  int modelType = 0;
};

Eigen::VectorXd vec(std::initializer_list<double> v) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double x : v) out(i++) = x;
  return out;
}

// Passes only for a std::runtime_error with exactly this text. std::invalid_argument is a
// logic_error, so it is not caught here and still fails the test. FAIL() returns from the
// function, which is why the helper must return void.
void expectNotImplemented(const std::function<void()>& f) {
  try {
    f();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "not implement type");
  }
}

}  // namespace

TEST(CameraFactory, NamesAndTypes) {
  const Eigen::VectorXd in = vec({300, 310, 320, 240}), k = vec({1, -0.01, 0.002, 0});
  const auto a = createCameraGeometry("pinhole-poly", in, k, {640, 480});
  const auto b = createCameraGeometry("pinhole-polynomial", in, k, {640, 480});
  const Eigen::Vector3d p(0.2, 0.1, 1.0);
  Eigen::VectorXd ka, kb;
  a->project(p, ka);
  b->project(p, kb);
  EXPECT_EQ(ka, kb);
  for (const char* bad : {"Pinhole-poly", "pinhole-poly ", "pinhole", "", "omni", "OMNI-RADTAN"}) {
    expectNotImplemented([&] { createCameraGeometry(bad, vec({0.5, 300, 310, 320, 240}), k, {640, 480}); });
  }
  EXPECT_NE(createCameraGeometry("omni-radtan", vec({0.5, 300, 310, 320, 240}), k, {640, 480}), nullptr);
  // The omni model takes five intrinsics with xi first, so the four pinhole values are refused, as
  // are two distortion coefficients on the next line.
  EXPECT_THROW(createCameraGeometry("omni-radtan", in, k, {640, 480}), std::invalid_argument);
  EXPECT_THROW(createCameraGeometry("pinhole-poly", in, vec({1, 2}), {640, 480}), std::invalid_argument);

  Record r;
  for (int type : {1, 2, -1}) {
    r.modelType = type;
    expectNotImplemented([&] { createCameraGeometry(r); });
  }
  r.modelType = 3;
  // The cast is not checked at run time; it relies on modelType 3 giving an OmniGeometry.
  auto omni = std::static_pointer_cast<OmniGeometry>(createCameraGeometry(r));
  EXPECT_EQ(omni->projection().xi(), 0.7);
  r.modelType = 0;
  auto pin = createCameraGeometry(r);
  EXPECT_EQ(pin->width(), 640);
  pin->rescaleToImageSize(1280, 480);
  EXPECT_EQ(pin->width(), 1280);
  Eigen::Vector3d ray;
  Eigen::VectorXd c(2);
  // Doubling the width moved cu from 320 to 640 and left cv at 240, so this keypoint is the
  // principal point and its ray is the optical axis.
  c << 640, 240;
  EXPECT_TRUE(pin->backProject(c, ray));
  EXPECT_NEAR(ray.z(), 1.0, 1e-12);
}

TEST(CameraGeometry, ParameterBlocks) {
  Record r;
  r.modelType = 3;
  r.coefficients = {-0.1, 0.02, 0.001, 0.002};
  auto omni = std::static_pointer_cast<OmniGeometry>(createCameraGeometry(r));
  r.modelType = 0;
  auto pin = std::static_pointer_cast<FisheyePinholeGeometry>(createCameraGeometry(r));

  // Filled beforehand so that the size checks prove the output is resized, not just left alone.
  Eigen::MatrixXd P = Eigen::MatrixXd::Ones(3, 3);
  omni->getParameters(P, false, false, false);
  EXPECT_EQ(P.size(), 0);
  omni->getParameters(P, false, false, true);
  EXPECT_EQ(P.size(), 0);
  omni->getParameters(P, true, true, true);
  ASSERT_EQ(P.rows(), 9);
  EXPECT_EQ(P.cols(), 1);
  // Projection parameters come first, then distortion: xi is at 0 and the four coefficients at 5
  // to 8. The pinhole has no xi, so its coefficients start at 4.
  EXPECT_EQ(P(0), 0.7);
  EXPECT_EQ(P(8), 0.002);
  pin->getParameters(P, true, true, false);
  ASSERT_EQ(P.rows(), 8);
  EXPECT_EQ(P(4), -0.1);

  Eigen::MatrixXd d = (Eigen::MatrixXd(4, 1) << 0.9, 0.01, 0.0, 0.0).finished();
  pin->setParameters(d, false, true, false);
  pin->getParameters(P, false, true, false);
  EXPECT_EQ(P, d);
  Eigen::MatrixXd all;
  omni->getParameters(all, true, true, false);
  omni->setParameters(all, true, true, false);
  omni->getParameters(P, true, true, false);
  EXPECT_EQ(P, all);

  EXPECT_EQ(omni->minimalParameterCount(true, true, true), 9);
  EXPECT_EQ(pin->minimalParameterCount(true, true, true), 8);
  EXPECT_EQ(pin->minimalParameterCount(false, false, true), 0);
  Eigen::MatrixXd J;
  pin->keypointTimeOffsetJacobian(Eigen::VectorXd::Zero(2), J, false, false, true);
  EXPECT_EQ(J.rows(), 1);
  EXPECT_EQ(J.cols(), 0);

  const Eigen::Vector3d p(0.3, -0.1, 1.0);
  pin->parameterJacobian(p, J, false, true, false);
  Eigen::MatrixXd Jd;
  pin->projection().distortionParameterJacobian(p, Jd);
  EXPECT_EQ(J, Jd);
  omni->parameterJacobian(p, J, true, true, false);
  EXPECT_EQ(J.cols(), 9);
  Eigen::MatrixXd Jh;
  // With w < 0 the point is negated back to p. The derivative is by the parameters, not the point,
  // so its sign does not flip.
  omni->homogeneousParameterJacobian(Eigen::Vector4d(-0.3, 0.1, -1.0, -1.0), Jh, true, true, false);
  EXPECT_LT((J - Jh).cwiseAbs().maxCoeff(), 1e-12);

  const double zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  pin->getParameters(all, true, true, false);
  pin->applyParameterStep(zero, true, true, false);
  pin->getParameters(P, true, true, false);
  EXPECT_EQ(P, all);
  const double fuStep[4] = {10, 0, 0, 0};
  pin->applyParameterStep(fuStep, true, false, false);
  // The inverse focal length is stored, so a step from 300 to 310 has to refresh it too.
  EXPECT_DOUBLE_EQ(pin->projection().inverseFu(), 1.0 / 310.0);

  pin->rescaleToImageSize(pin->width(), pin->height());
  Eigen::MatrixXd same;
  pin->getParameters(same, true, true, false);
  EXPECT_EQ(same(0), 310.0);
  pin->rescaleToImageSize(2 * pin->width(), pin->height());
  pin->getParameters(P, true, false, false);
  EXPECT_DOUBLE_EQ(P(0), 620.0);
  EXPECT_DOUBLE_EQ(P(1), same(1));
  EXPECT_DOUBLE_EQ(P(2), 2 * same(2));

  EXPECT_EQ(pin->keypointDimension(), 2);
  EXPECT_EQ(pin->keypointTimeOffset(), 0.0);
  EXPECT_EQ(omni->shutterTimeOffset(), 0.0);
  EXPECT_FALSE(omni->reservedFlagA());
  EXPECT_FALSE(omni->reservedFlagB());
  EXPECT_EQ(pin->tag(), 0);
  pin->setTag(5);
  EXPECT_EQ(pin->tag(), 5);
  EXPECT_EQ(omni->shutterParameterCount(), 0);
}
