#include "gyro_stabilization/lens_model.h"

#include "gyro_stabilization/gyro_lens_offset.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TEST(LensModel, RadiusToAngleIsTheTwentiethIterate)
{
    EXPECT_EQ(kor::lensRadiusToAngle(1, 0, 0, 0, 0.7), 0.7);
    EXPECT_NEAR(kor::lensRadiusToAngle(1, 0.9, 0, 0, 1.5), 0.8499012111630211, 1e-16);
    EXPECT_EQ(kor::makeLensModel(500, 500, {1, 0, 0}, 100, 100, 50, 50), nullptr);
    const auto m = kor::makeLensModel(500, 400, {1, 0, 0, 0}, 100, 80, 50, 40);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->invFy, 1.0 / 400);
    // An equidistant lens: 500 px per radian.
    Vector3d d;
    EXPECT_TRUE(m->imageToLens(50 + 250, 40, d));
    EXPECT_TRUE(d.isApprox(Vector3d(std::sin(0.5), 0, std::cos(0.5)), 1e-15));
}

TEST(LensModel, ViewPlane)
{
    for (double d : {0.0, 0.4, 1.0}) EXPECT_EQ(kor::projectToViewPlane(Vector3d(0, 0, 1), d), Vector2d(0, 0));
    EXPECT_TRUE(kor::projectToViewPlane(Vector3d(0.3, -0.2, 0.9), 0).isApprox(Vector2d(0.3 / 0.9, -0.2 / 0.9)));
    EXPECT_TRUE(kor::viewPlaneToRay(Vector2d(0, 0), 0.5).isApprox(Vector3d(1, 0, 0)));
    // The ray's elevation is the angle from the view axis: with that swap
    // the two maps invert each other.
    for (double d : {0.0, 0.5, 0.9}) {
        for (const Vector2d& p : {Vector2d(0.3, 0.1), Vector2d(-0.8, 0.5), Vector2d(0.05, -1.2)}) {
            const Vector3d r = kor::viewPlaneToRay(p, d);
            const double c = std::hypot(r.x(), r.y());
            const Vector3d v(r.x() / c * r.z(), r.y() / c * r.z(), c);
            EXPECT_TRUE(kor::projectToViewPlane(v, d).isApprox(p, 1e-12)) << d << " " << p.transpose();
        }
    }
    EXPECT_TRUE(kor::viewHalfExtents(90, 0, 1).isApprox(Vector2d(std::sqrt(0.5), std::sqrt(0.5)), 1e-15));
    EXPECT_EQ(kor::cornerShiftAngle(90, 0, 1, Vector2d(0.7, 2)), 0.01);  // the view is wider than the lens
    const double shift = kor::cornerShiftAngle(60, 0, 0.75, Vector2d(1.5, 1.2));
    EXPECT_GT(shift, 0.01);
    EXPECT_LT(shift, kPi / 4);
}

TEST(LensModel, HalfExtentsOfAnEquidistantLens)
{
    // 1000 px wide, 500 px per radian: the edges lie 1 rad off the axis.
    const auto m = kor::makeLensModel(500, 500, {1, 0, 0, 0}, 1001, 1001, 500, 500);
    const Vector2d e = kor::lensHalfExtents(*m, Quaterniond::Identity(), 0);
    // (the midpoints sit half a pixel off the centre row and column)
    EXPECT_NEAR(e.x(), std::tan(1.0), 2e-6);
    EXPECT_NEAR(e.y(), std::tan(1.0), 2e-6);
    // Looking along the image centre.
    const Quaterniond look = kor::lensCentreLookAt(*m, Quaterniond::Identity());
    EXPECT_LT(((look * Vector3d(1, 0, 0)) - Vector3d(0, 0, 1)).norm(), 2e-3);
    EXPECT_EQ(kor::lensCentreLookAtShared(nullptr, Quaterniond::Identity()).coeffs(), Quaterniond(0, 0, 0, 1).coeffs());
}

TEST(LensModel, ImageRollMatchesOpenCv)
{
    EXPECT_EQ(kor::imageRollMatrix(Quaterniond::Identity(), 640, 480), (Eigen::Matrix<double, 2, 3>() << 1, 0, 0, 0, 1, 0).finished());
    // The roll is the first z-x-z angle of a tilted orientation.
    for (double deg : {10.0, 60.0, 150.0}) {
        const Quaterniond q = Quaterniond(AngleAxisd(deg * kPi / 180, Vector3d::UnitZ())) *
                              AngleAxisd(0.3, Vector3d::UnitX()) * AngleAxisd(0.2, Vector3d::UnitZ());
        const Eigen::Matrix<double, 2, 3> m = kor::imageRollMatrix(q, 640, 480);
        const cv::Mat ref = cv::getRotationMatrix2D(cv::Point2f(320, 240), deg, 1);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m(r, c), ref.at<double>(r, c), 1e-9) << deg;
    }
}

TEST(LensModel, OffsetViewRotation)
{
    // Without a usable lens 0 (no text, a zero-FOV type): the empty model's
    // half turn times (0, 0, -1, 0).
    const Quaterniond empty = Quaterniond(0, 0, 0, 1) * Quaterniond(0, 0, 0, -1);
    for (const char* text : {"", "1_900_960_960_0_-90_0_1920_1920_7", "1_900_960_960_0_-90_0_1920_1920_37"})
        EXPECT_EQ(kor::offsetViewRotation(text).coeffs(), empty.coeffs()) << text;
    const Quaterniond q = kor::offsetViewRotation("1_900_960_960_0_-90_0_1920_1920_13");
    EXPECT_NEAR(q.norm(), 1, 1e-12);
    EXPECT_TRUE(q.coeffs().allFinite());
    EXPECT_EQ(kor::usesFovBoundary(34), 0);
    EXPECT_EQ(kor::usesFovBoundary(35), 0);
    EXPECT_EQ(kor::usesFovBoundary(33), 1);
    EXPECT_EQ(kor::usesFovBoundary(36), 1);
}
