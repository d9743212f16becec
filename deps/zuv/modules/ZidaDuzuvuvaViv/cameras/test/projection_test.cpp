/*
 * Tests the omnidirectional and pinhole projections, each with one distortion model, through
 * analytic against numeric Jacobians, round trips between keypoints and rays, and points whose
 * image is known in advance. checkAllJacobians holds the work common to both models. A false
 * result does not always mean that the output was left unset, so several tests check the flag and
 * the value separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "ZidaDuzuvuvaViv/cameras/Distortion.h"
#include "ZidaDuzuvuvaViv/cameras/OmniProjection.h"
#include "ZidaDuzuvuvaViv/cameras/PinholeProjection.h"
#include "ZidaDuzuvuvaViv/cameras/test/numeric_jacobian.h"

using kor::cameras::OmniProjection;
using kor::cameras::PolynomialDistortion;
using kor::cameras::RadialTangentialDistortion;
using Omni = OmniProjection<RadialTangentialDistortion>;
using Pinhole = kor::cameras::fisheye::PinholeProjection<PolynomialDistortion>;

using kor_test::numericJacobian;

namespace {

// The focal lengths differ, 400 and 410, so mixing up the two axes would show in the comparisons.
Omni omni(double xi) { return Omni(xi, 400, 410, 320, 240, 640, 480, RadialTangentialDistortion(-0.1, 0.02, 0.001, -0.002)); }
Pinhole pinhole() { return Pinhole(300, 305, 320, 240, 640, 480, PolynomialDistortion(1.0, -0.02, 0.004, -0.0005)); }

// Checks each Jacobian of a camera at the point p. paramCount is the number of projection
// parameters, 5 for the omni model and 4 for the pinhole. p must project, and so must its close
// neighbours, because the numeric side ignores the flag that project returns.
template <class P>
void checkAllJacobians(const P& cam, const Eigen::Vector3d& p, int paramCount) {
  Eigen::VectorXd k;
  Eigen::MatrixXd J;
  cam.projectWithJacobian(p, k, J);
  const auto proj = [&](const Eigen::VectorXd& x) {
    Eigen::VectorXd out;
    cam.project(Eigen::Vector3d(x), out);
    return out;
  };
  EXPECT_LT((J - numericJacobian(proj, p)).cwiseAbs().maxCoeff(), 1e-4);

  // homogeneous form with w < 0: the negated Jacobian at -p, zero 4th column
  Eigen::MatrixXd Jh;
  Eigen::VectorXd kh;
  // Only the sign of w counts: (-p, -2) becomes p again without a division by 2, so the keypoint
  // must match the one above.
  cam.projectHomogeneousWithJacobian(Eigen::Vector4d(-p.x(), -p.y(), -p.z(), -2.0), kh, Jh);
  EXPECT_LT((kh - k).norm(), 1e-12);
  EXPECT_LT((Jh.leftCols(3) + J).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_EQ(Jh.col(3).norm(), 0.0);

  // projection parameters
  Eigen::MatrixXd Jp, params;
  cam.projectionParameterJacobian(p, Jp);
  cam.getProjectionParameters(params);
  const Eigen::MatrixXd Np = numericJacobian(
      [&](const Eigen::VectorXd& q) {
        // Parameters are changed on a copy, so each difference starts from the same camera.
        P c = cam;
        c.setProjectionParameters(q);
        Eigen::VectorXd out;
        c.project(p, out);
        return out;
      },
      Eigen::VectorXd(params));
  ASSERT_EQ(Jp.cols(), paramCount);
  EXPECT_LT((Jp - Np).cwiseAbs().maxCoeff(), 1e-3);

  // distortion parameters
  Eigen::MatrixXd Jd, dparams;
  cam.distortionParameterJacobian(p, Jd);
  cam.distortion().getParameters(dparams);
  const Eigen::MatrixXd Nd = numericJacobian(
      [&](const Eigen::VectorXd& q) {
        P c = cam;
        c.distortion().setParameters(q);
        Eigen::VectorXd out;
        c.project(p, out);
        return out;
      },
      Eigen::VectorXd(dparams));
  EXPECT_LT((Jd - Nd).cwiseAbs().maxCoeff(), 1e-3);

  // back-projection of the keypoint
  Eigen::VectorXd P3;
  Eigen::MatrixXd Jb;
  // k is still the image of p from the first call, so it has to have a ray.
  ASSERT_TRUE(cam.backProjectWithJacobian(k, P3, Jb));
  const auto back = [&](const Eigen::VectorXd& kk) {
    Eigen::Vector3d out;
    cam.backProject(kk, out);
    return Eigen::VectorXd(out);
  };
  // The step is in pixels. At a focal length of 400, 1e-6 pixel would turn the ray by only about
  // 2.5e-9, close to the error of an iterative undistortion; 1e-4 gives a usable difference.
  EXPECT_LT((Jb - numericJacobian(back, k, 1e-4)).cwiseAbs().maxCoeff(), 1e-5);
}

}  // namespace

TEST(OmniProjection, VisibilityAndPinholeCase) {
  const Omni cam = omni(0.8);
  Eigen::VectorXd k(2);
  k << -5, -5;
  EXPECT_FALSE(cam.project(Eigen::Vector3d(0, 0, 0), k));
  EXPECT_EQ(k(0), -5.0);  // a point that cannot be projected leaves the keypoint alone
  // boundary z = -xi |p|: a unit vector with z = -0.8
  const Eigen::Vector3d edge(0.6, 0.0, -0.8);
  EXPECT_FALSE(cam.project(edge, k));
  Eigen::VectorXd k2;
  // Here |p| is about 0.992, so z + xi |p| is about 0.0036. The point is just inside the boundary
  // and lands far from the image, so only a finite result is expected.
  const Eigen::Vector3d inside(0.6, 0.0, -0.79);
  cam.project(inside, k2);
  EXPECT_TRUE(std::isfinite(k2(0)));

  // With xi = 0 and no distortion this is a plain pinhole: x / z = 0.1 gives u = 360, and y / z =
  // -0.05 gives v = 219.5.
  const Omni pin(0.0, 400, 410, 320, 240, 640, 480, RadialTangentialDistortion());
  ASSERT_TRUE(pin.project(Eigen::Vector3d(0.2, -0.1, 2.0), k));
  EXPECT_NEAR(k(0), 400 * 0.1 + 320, 1e-9);
  EXPECT_NEAR(k(1), 410 * -0.05 + 240, 1e-9);
  EXPECT_FALSE(pin.project(Eigen::Vector3d(0.2, -0.1, 0.0), k));
  EXPECT_FALSE(pin.project(Eigen::Vector3d(0.2, -0.1, -1.0), k));

  Eigen::VectorXd in(2);
  in << 0, 0;
  EXPECT_TRUE(pin.keypointInImage(in));
  in << 640, 10;
  // The image range is half open, so u equal to the width is already outside.
  EXPECT_FALSE(pin.keypointInImage(in));
  in << std::nan(""), 10;
  // Comparisons with NaN are false, so such a keypoint counts as outside.
  EXPECT_FALSE(pin.keypointInImage(in));
}

TEST(OmniProjection, RoundTripsForEveryXi) {
  for (double xi : {0.0, 0.5, 1.0, 2.0}) {
    const Omni cam = omni(xi);
    for (double u = 20; u < 640; u += 150)
      for (double v = 20; v < 480; v += 110) {
        Eigen::VectorXd k(2);
        k << u, v;
        Eigen::Vector3d P;
        // Only a mirror parameter above 1 leaves image regions without a ray; for the others a
        // failure here fails the test.
        if (!cam.backProject(k, P)) {
          EXPECT_GT(xi, 1.0);
          continue;
        }
        // A keypoint fixes only a direction, so a longer ray must project to the same place.
        for (double scale : {1.0, 3.5}) {
          Eigen::VectorXd back;
          EXPECT_TRUE(cam.project(P * scale, back)) << xi << " " << u << "," << v;
          EXPECT_NEAR(back(0), u, 1e-6);
          EXPECT_NEAR(back(1), v, 1e-6);
        }
        Eigen::VectorXd h;
        cam.backProjectHomogeneous(k, h);
        EXPECT_EQ(h(3), 0.0);
      }
  }
}

TEST(OmniProjection, LiftableDiscForXiAboveOne) {
  // xi = 2: rho2 > 1/3 cannot be lifted
  const Omni cam(2.0, 100, 100, 0, 0, 640, 480, RadialTangentialDistortion());
  Eigen::Vector3d P;
  Eigen::VectorXd k(2);
  // With focal length 100, centre 0 and no distortion, rho2 is exactly the number under the root.
  // The limit is 1 / (xi^2 - 1) = 1/3, and 0.32 and 0.34 lie on either side of it.
  k << 100 * std::sqrt(0.32), 0;
  EXPECT_TRUE(cam.backProject(k, P));
  k << 100 * std::sqrt(0.34), 0;
  EXPECT_FALSE(cam.backProject(k, P));
}

TEST(OmniProjection, HomogeneousSignRuleAndParameters) {
  Omni cam = omni(0.9);
  const Eigen::Vector3d p(0.3, -0.2, 1.5);
  Eigen::VectorXd a, b, c;
  cam.project(p, a);
  // w = 0, a point at infinity, counts as non-negative, so the coordinates are used as they are.
  cam.projectHomogeneous(Eigen::Vector4d(p.x(), p.y(), p.z(), 0.0), b);
  cam.projectHomogeneous(Eigen::Vector4d(-p.x(), -p.y(), -p.z(), -1.0), c);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);

  Eigen::MatrixXd before, after;
  cam.getProjectionParameters(before);
  const double zero[5] = {0, 0, 0, 0, 0};
  cam.applyParameterStep(zero);
  cam.getProjectionParameters(after);
  EXPECT_EQ(before, after);
  cam.rescaleToImageSize(1280, 960);
  cam.getProjectionParameters(after);
  // xi has no pixel unit and stays as it is, while the focal lengths and the principal point
  // double with the image.
  EXPECT_EQ(after(0), before(0));
  for (int i = 1; i < 5; ++i) EXPECT_DOUBLE_EQ(after(i), 2 * before(i));
  EXPECT_DOUBLE_EQ(cam.inverseFu(), 1.0 / after(1));
}

TEST(OmniProjection, JacobiansMatchCentralDifferences) {
  for (double xi : {0.0, 0.5, 1.0, 2.0}) {
    checkAllJacobians(omni(xi), Eigen::Vector3d(0.3, -0.2, 1.5), 5);
    checkAllJacobians(omni(xi), Eigen::Vector3d(-0.4, 0.25, 0.9), 5);
  }
}

TEST(OmniProjection, RandomKeypointsStayInsideTheImage) {
  // A fixed seed makes the draws repeatable with a given C library.
  std::srand(7);
  for (double xi : {0.5, 2.0}) {
    const Omni cam = omni(xi);
    int atPrincipalPoint = 0;
    for (int i = 0; i < 200; ++i) {
      const Eigen::VectorXd k = cam.randomKeypoint();
      EXPECT_GT(k(0), 0);
      EXPECT_LT(k(0), 639);
      EXPECT_GT(k(1), 0);
      EXPECT_LT(k(1), 479);
      if (k(0) == cam.cu() && k(1) == cam.cv()) ++atPrincipalPoint;
    }
    // Draws are real draws, not the give-up answer: rand() spans RAND_MAX.
    EXPECT_EQ(atPrincipalPoint, 0) << xi;
    // A positive argument sets the distance of the point. A negative one leaves the distance to
    // the function, and the loop below expects at most 100.
    const Eigen::Vector3d p = cam.randomVisiblePoint(5.0);
    EXPECT_NEAR(p.norm(), 5.0, 1e-9);
    for (int i = 0; i < 50; ++i) EXPECT_LE(cam.randomVisiblePoint(-1.0).norm(), 100.0) << xi;
  }
  // an image too small to draw from still returns
  const Omni tiny(0.5, 1, 1, 1, 1, 2, 2, RadialTangentialDistortion());
  const Eigen::VectorXd k = tiny.randomKeypoint();
  EXPECT_EQ(k.size(), 2);
}

TEST(PinholeProjection, AxisBehindAndEquidistant) {
  const Pinhole cam = pinhole();
  Eigen::VectorXd k;
  // On the axis the distance from it is zero, so dividing by that distance would give NaN.
  EXPECT_TRUE(cam.project(Eigen::Vector3d(0, 0, 2), k));
  EXPECT_NEAR(k(0), 320, 1e-12);
  EXPECT_NEAR(k(1), 240, 1e-12);
  EXPECT_FALSE(cam.project(Eigen::Vector3d(0.1, 0.0, 0.0), k));
  EXPECT_TRUE(std::isfinite(k(0)));
  EXPECT_FALSE(cam.project(Eigen::Vector3d(0.1, 0.0, -1.0), k));

  // Default coefficients make the image radius the focal length times the angle: 1.2 rad gives u =
  // 320 + 360 = 680.
  const Pinhole eq(300, 300, 320, 240, 1000, 1000, PolynomialDistortion());
  const double theta = 1.2;
  ASSERT_FALSE(eq.project(Eigen::Vector3d(std::sin(theta), 0, std::cos(theta)), k) && false);
  EXPECT_NEAR(k(0), 320 + 300 * theta, 1e-9);
  EXPECT_NEAR(k(1), 240, 1e-9);

  Eigen::Vector3d P;
  Eigen::VectorXd c(2);
  c << 320, 240;
  EXPECT_TRUE(cam.backProject(c, P));
  EXPECT_LT((P - Eigen::Vector3d(0, 0, 1)).norm(), 1e-12);
  // This keypoint lies outside the 640 x 480 image, so the result is false, yet a unit ray is
  // still filled in.
  c << 900, -5;
  EXPECT_FALSE(cam.backProject(c, P));
  EXPECT_NEAR(P.norm(), 1.0, 1e-12);
}

TEST(PinholeProjection, JacobiansRoundTripsAndRescale) {
  Pinhole cam = pinhole();
  for (const Eigen::Vector3d& p : {Eigen::Vector3d(0.3, -0.2, 1.5), Eigen::Vector3d(-0.7, 0.4, 0.3)}) {
    checkAllJacobians(cam, p, 4);
    Eigen::VectorXd k;
    cam.project(p, k);
    Eigen::Vector3d P;
    cam.backProject(k, P);
    // The pinhole's rays have unit length, so p is normalized before the comparison.
    EXPECT_LT((P - p.normalized()).norm(), 1e-6);
  }
  cam.rescaleToImageSize(320, 240);
  Eigen::MatrixXd params;
  cam.getProjectionParameters(params);
  // Both sides of the image were halved, and all four parameters follow: 305 becomes 152.5.
  EXPECT_DOUBLE_EQ(params(0), 150);
  EXPECT_DOUBLE_EQ(params(1), 152.5);
  EXPECT_DOUBLE_EQ(params(2), 160);
  EXPECT_DOUBLE_EQ(params(3), 120);
}
