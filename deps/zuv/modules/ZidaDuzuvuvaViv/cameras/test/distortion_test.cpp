/*
 * Tests the two distortion models against central differences, OpenCV and closed forms, and
 * compares OpenCV's fisheye projection with the coefficients that OffsetParams fits. distort and
 * undistort overwrite their argument, so the tests copy a point whenever they still need it. The
 * radial-tangential model maps (x, y) to (x, y), while the polynomial model maps an angle pair
 * (theta, phi) to a Cartesian point, so the two need different test points.
 */
#include "ZidaDuzuvuvaViv/cameras/Distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <opencv2/calib3d.hpp>

#include "ZidaDuzuvuvaViv/cameras/test/numeric_jacobian.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

using kor::cameras::PolynomialDistortion;
using kor::cameras::RadialTangentialDistortion;

using kor_test::numericJacobian;

namespace {

// Compares the point Jacobian and the parameter Jacobian with central differences, then checks the
// undistortion Jacobian through its product with the first. D must be copyable, since each
// parameter change is made on a copy.
template <class D>
void checkJacobians(const D& d, const Eigen::Vector2d& p) {
  // After distortWithJacobian q holds the distorted point; p stays the input for the later checks.
  Eigen::Vector2d q = p;
  Eigen::Matrix2d F;
  d.distortWithJacobian(q, F);
  const Eigen::MatrixXd N = numericJacobian(
      [&](const Eigen::VectorXd& x) {
        Eigen::Vector2d v = x;
        d.distort(v);
        return Eigen::VectorXd(v);
      },
      p);
  EXPECT_LT((F - N).cwiseAbs().maxCoeff(), 1e-6);
  Eigen::MatrixXd Jp;
  d.parameterJacobian(p, Jp);
  Eigen::MatrixXd params;
  d.getParameters(params);
  const Eigen::MatrixXd Np = numericJacobian(
      [&](const Eigen::VectorXd& k) {
        D copy = d;
        copy.setParameters(k);
        Eigen::Vector2d v = p;
        copy.distort(v);
        return Eigen::VectorXd(v);
      },
      Eigen::VectorXd(params));
  EXPECT_LT((Jp - Np).cwiseAbs().maxCoeff(), 1e-6);
  // the undistortion Jacobian is the inverse of the distortion's
  Eigen::Vector2d back = q;
  Eigen::Matrix2d Ju;
  d.undistortWithJacobian(back, Ju);
  // F is taken at p and Ju at its distorted image, so the product is the identity only if
  // undistort finds its way back to p.
  EXPECT_LT((Ju * F - Eigen::Matrix2d::Identity()).cwiseAbs().maxCoeff(), 1e-5);
}

}  // namespace

TEST(RadialTangential, DefaultIsIdentity) {
  const RadialTangentialDistortion d;
  Eigen::Vector2d p(0.3, -0.7);
  Eigen::Matrix2d F;
  d.distortWithJacobian(p, F);
  EXPECT_EQ(p, Eigen::Vector2d(0.3, -0.7));
  EXPECT_EQ(F, Eigen::Matrix2d::Identity());
  EXPECT_TRUE(d.undistort(p));
  EXPECT_EQ(p, Eigen::Vector2d(0.3, -0.7));
}

TEST(RadialTangential, MatchesOpenCv) {
  const RadialTangentialDistortion d = RadialTangentialDistortion::sample();
  // With an identity camera matrix and z = 1, OpenCV's pixel coordinates are the distorted
  // normalized coordinates, so they compare directly with distort.
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  const cv::Mat dist = (cv::Mat_<double>(1, 4) << -0.2, 0.13, 0.0005, 0.0005);
  std::vector<cv::Point3d> object;
  for (double x = -0.6; x <= 0.6; x += 0.3)
    for (double y = -0.45; y <= 0.45; y += 0.3) object.emplace_back(x, y, 1.0);
  std::vector<cv::Point2d> image;
  cv::projectPoints(object, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, image);
  std::vector<cv::Point2d> undist;
  cv::undistortPoints(image, undist, K, dist);
  for (size_t i = 0; i < object.size(); ++i) {
    Eigen::Vector2d p(object[i].x, object[i].y);
    d.distort(p);
    EXPECT_NEAR(p(0), image[i].x, 1e-12);
    EXPECT_NEAR(p(1), image[i].y, 1e-12);
    d.undistort(p);
    EXPECT_NEAR(p(0), object[i].x, 1e-9);
    EXPECT_NEAR(p(1), object[i].y, 1e-9);
    // The bound is looser than the one against the true point because OpenCV's undistortPoints is
    // itself an iterative approximation.
    EXPECT_NEAR(p(0), undist[i].x, 1e-5);
    EXPECT_NEAR(p(1), undist[i].y, 1e-5);
  }
  // strongly distorted: still true with the last estimate
  Eigen::Vector2d far(3.0, 2.0);
  d.distort(far);
  EXPECT_TRUE(d.undistort(far));
}

TEST(Distortion, JacobiansMatchCentralDifferences) {
  for (const Eigen::Vector2d& p : {Eigen::Vector2d(0.5, -0.25), Eigen::Vector2d(-0.1, 0.4)}) {
    checkJacobians(RadialTangentialDistortion::sample(), p);
    checkJacobians(RadialTangentialDistortion(0.05, -0.01, 0.002, -0.003), p);
  }
  // These are (theta, phi) pairs in radians, so 1.5 is an angle of about 86 degrees from the axis.
  for (const Eigen::Vector2d& p : {Eigen::Vector2d(0.8, 0.3), Eigen::Vector2d(1.5, -2.0)}) {
    checkJacobians(PolynomialDistortion::sample(), p);
    checkJacobians(PolynomialDistortion(0.9, 0.02, -0.01, 0.001), p);
  }
}

TEST(Polynomial, DefaultAndSolverResults) {
  const PolynomialDistortion d;
  Eigen::Vector2d p(0.7, 0.4);
  d.distort(p);
  EXPECT_NEAR(p(0), 0.7 * std::cos(0.4), 1e-15);
  EXPECT_NEAR(p(1), 0.7 * std::sin(0.4), 1e-15);
  // the start already solves the equations: the gradient test ends it
  Eigen::Vector2d q(0.6, 0.0);
  // False can therefore come with a correct result, so the value is checked on its own.
  EXPECT_FALSE(d.undistort(q));
  EXPECT_NEAR(q(0), 0.6, 1e-12);
  Eigen::Vector2d zero(0, 0);
  EXPECT_FALSE(PolynomialDistortion::sample().undistort(zero));
  EXPECT_EQ(zero, Eigen::Vector2d(0, 0));
  // monotonic r(theta): distort after undistort gives the point back
  const PolynomialDistortion s(1.0, -0.05, 0.01, -0.001);
  for (double t = 0.1; t < 1.8; t += 0.3) {
    Eigen::Vector2d a(t, 0.7);
    s.distort(a);
    const Eigen::Vector2d target = a;
    // The return value is not tested, since false does not imply a wrong estimate; the round trip
    // decides.
    s.undistort(a);
    EXPECT_NEAR(a(0), t, 1e-6);
    s.distort(a);
    EXPECT_LT((a - target).norm(), 1e-7);
  }
}

TEST(Distortion, ParameterBlocks) {
  PolynomialDistortion d;
  // The wrong starting shape shows that getParameters resizes its output to 4 x 1.
  Eigen::MatrixXd P(3, 3);
  d.getParameters(P);
  EXPECT_EQ(P.rows(), 4);
  EXPECT_EQ(P.cols(), 1);
  const double step[4] = {0.1, 0, 0, 0};
  d.applyParameterStep(step);
  d.getParameters(P);
  EXPECT_DOUBLE_EQ(P(0), 1.1);
  d.reset();
  d.getParameters(P);
  EXPECT_EQ(P(0), 1.0);
  EXPECT_EQ(d.parameterCount(), 4);
  EXPECT_EQ(d.parameterBlockShape(), Eigen::Vector2i(4, 1));
}

// The fisheye model fitted to a lens polynomial is OpenCV's: its
// projectPoints lands where the fitted model says, and both stay within the
// fit's residual of the lens polynomial.
TEST(FittedFisheye, OpenCvProjectsTheFittedModel) {
  kor::OffsetParams params;
  params.setOffset("1_900_960_960_0_0_0_1920_1920_2829");  // lens type 13
  std::vector<float> poly, k;
  params.getPolynomial(poly, 0);
  params.getFisheyeDistortion(k, 0);
  float f = 0;
  params.getFocal(f, 0);
  const cv::Matx33d K(f, 0, 960, 0, f, 960, 0, 0, 1);
  // k[0] is left out: OpenCV's model has a fixed leading 1, and its four coefficients belong to
  // theta^3, theta^5, theta^7 and theta^9.
  const cv::Vec4d D(k[1], k[2], k[3], k[4]);
  std::vector<cv::Point3d> pts;
  std::vector<double> thetas;
  // Runs from 5 to 85 degrees. Each point is a unit vector in the xz plane, so only the x
  // coordinate of its image moves, and (x - 960) / f is the distorted angle.
  for (double deg = 5; deg < 89; deg += 10) {
    const double t = deg * M_PI / 180;
    thetas.push_back(t);
    pts.emplace_back(std::sin(t), 0.0, std::cos(t));
  }
  std::vector<cv::Point2d> img;
  cv::fisheye::projectPoints(pts, img, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, D);
  for (size_t i = 0; i < thetas.size(); ++i) {
    const double t = thetas[i], t2 = t * t;
    const double model = t * (1 + k[1] * t2 + k[2] * t2 * t2 + k[3] * t2 * t2 * t2 + k[4] * t2 * t2 * t2 * t2);
    EXPECT_NEAR((img[i].x - 960) / f, model, 1e-4) << t;
    // The lens polynomial uses successive powers of theta and the fitted model only even ones
    // inside the bracket, so the two agree approximately, here within 1.5 percent.
    const double lens = t * (1 + poly[1] * t + poly[2] * t2 + poly[3] * t2 * t);
    EXPECT_NEAR(model, lens, 0.015 * lens) << t;
  }
}
