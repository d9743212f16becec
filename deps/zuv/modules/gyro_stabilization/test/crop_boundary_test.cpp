/*
 * Checks the crop boundary against independent calculations: hand-derived formulas, a brute-force
 * scan of rotation angles, and agreement between its own queries. The helpers build a manager from
 * a one-lens text and a fixed 60 degree render view, so tests differ mainly in lens type, view
 * distance or boundary model. The remaining tests cover projection round trips and how unusable
 * lens texts are handled.
 */
#include "gyro_stabilization/crop_boundary.h"

#include "gyro_stabilization/gyro_lens_offset.h"
#include "gyro_stabilization/rotation_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;
using kor::BoundryManager;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// One lens, image 1920 x 1440, circle radius 900, angles (0, 0, 0).
std::string oneLens(int type) { return "1_900_960_720_0_0_0_1920_1440_" + std::to_string(type); }

BoundryManager managerFor(const std::string& text, double d = 0.5625)
{
    BoundryManager m;
    // A non-fatal check, so a bad text is reported with its content and the test goes on.
    EXPECT_TRUE(m.setLensOffset(text)) << text;
    m.setRenderView(1, d, 60, 0.5625);
    return m;
}

// First angle (either way, up to pi/4) at which p, turned about a, projects
// onto the edge line of its kind.
double bruteForceTurn(const BoundryManager& m, const Vector3d& p, int kind, const Vector3d& a)
{
    const double bx = m.lensExtents.x(), by = m.lensExtents.y();
    // Signed distance to one edge line; a change of sign marks the crossing. Kinds 0 and 1 are the
    // left and right lines, 2 and 3 the lower and upper ones in y.
    auto side = [&](double phi) {
        const Vector2d q = m.sphereToPlane(AngleAxisd(phi, a) * p);
        switch (kind) {
        case 0: return q.x() + bx;
        case 1: return q.x() - bx;
        case 2: return q.y() + by;
        default: return q.y() - by;
        }
    };
    double best = kPi / 4;
    const double s0 = side(0);
    for (double dir : {1.0, -1.0}) {
        // The bound is the best angle so far, so the second direction is searched only as far as
        // it could still improve the result.
        for (double phi = 1e-3; phi <= best; phi += 1e-3) {
            if ((side(dir * phi) > 0) != (s0 > 0)) {
                double lo = phi - 1e-3, hi = phi;
                // hi stays on the crossed side throughout; sixty halvings of a 0.001 interval
                // reach the limit of double precision.
                for (int i = 0; i < 60; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    ((side(dir * mid) > 0) != (s0 > 0) ? hi : lo) = mid;
                }
                best = std::min(best, hi);
                break;
            }
        }
    }
    return best;
}
}  // namespace

TEST(CubeDirectionGrid, SampleAfterFillReturnsEachCell)
{
    kor::CubeDirectionGrid grid;
    // The function weighs each axis differently, so a swapped axis or face would change the
    // values.
    grid.fill([](const Vector3d& v) { return 3 * v.x() + 2 * v.y() - v.z(); });
    // (Cells on a cube edge, column or face row 0, belong to two faces.)
    for (int row = 0; row < 96; row += 5)
        for (int col = 1; col < 16; col += 3) {
            if (row % 16 == 0) continue;
            const Vector3d v = grid.cellDirection(row, col);
            EXPECT_NEAR(grid.sample(v), grid.values()(row, col), 1e-12) << row << " " << col;
        }
}

TEST(CropBoundary, Projections)
{
    BoundryManager m;
    EXPECT_EQ(m.planeToSphere(Vector2d::Zero()), Vector3d(0, 0, 1));
    EXPECT_EQ(m.sphereToPlane(Vector3d(0, 0, 1)), Vector2d::Zero());
    // The point opposite the view axis has no finite projection, and zero is the agreed result.
    EXPECT_EQ(m.sphereToPlane(Vector3d(0, 0, -1)), Vector2d::Zero());
    // The last vector has negative z, so the round trip also covers directions more than 90
    // degrees off axis. Each is normalised first, because only unit vectors can come back
    // unchanged.
    for (const Vector3d& v : {Vector3d(0.3, -0.2, 0.9), Vector3d(-0.8, 0.5, 0.1), Vector3d(0.2, 0.6, -0.3)}) {
        const Vector3d u = v.normalized();
        EXPECT_TRUE(m.planeToSphere(m.sphereToPlane(u)).isApprox(u, 1e-12)) << u.transpose();
    }
    const BoundryManager lens = managerFor(oneLens(3));
    const Vector2d px(1300, 500);
    EXPECT_TRUE(lens.lensToImage(lens.imageToLens(px)).isApprox(px, 1e-9));
    // 20 degrees snaps back to exactly no rotation, 80 degrees on to 90.
    EXPECT_EQ(kor::snapToAxes(Quaterniond(AngleAxisd(20 * kDeg, Vector3d::UnitZ()))).coeffs(), Quaterniond::Identity().coeffs());
    EXPECT_LT(kor::snapToAxes(Quaterniond(AngleAxisd(80 * kDeg, Vector3d::UnitZ())))
                  .angularDistance(Quaterniond(AngleAxisd(kPi / 2, Vector3d::UnitZ()))),
              1e-15);
    std::vector<Vector3d> hits;
    // The line starts at x = -3 and advances by 2 at height 1, so it meets the cone at x = -1 and
    // x = 1. The next check accepts either order.
    EXPECT_EQ(kor::lineConeIntersections(1, 1, Vector3d(-3, 0, 1), Vector3d(2, 0, 0), hits), 2);
    EXPECT_TRUE(hits[0].isApprox(Vector3d(1, 0, 1)) || hits[0].isApprox(Vector3d(-1, 0, 1)));
}

TEST(CropBoundary, BoundaryModels)
{
    EXPECT_EQ(managerFor(oneLens(34)).boundaryModel, 0);
    EXPECT_EQ(managerFor(oneLens(35)).boundaryModel, 0);
    EXPECT_EQ(managerFor(oneLens(3)).boundaryModel, 1);
    // Two lenses not back to back (lens 1 turned about x): model 2.
    BoundryManager two;
    // Both texts go to one object and differ only in the second lens's angles, which also shows
    // that the model is worked out anew on each call.
    EXPECT_TRUE(two.setLensOffset("2_900_960_960_0_-90_0_900_2880_960_0_-90_30_3840_1920_13"));
    EXPECT_EQ(two.boundaryModel, 2);
    EXPECT_TRUE(two.setLensOffset("2_900_960_960_0_-90_0_900_2880_960_180_-90_0_3840_1920_13"));
    EXPECT_EQ(two.boundaryModel, 1);
    // Three lenses: model 2 and false.
    std::string three = "3";
    for (int i = 0; i < 3; ++i) three += "_900_960_720_0_-90_0_1920_1440_3";
    BoundryManager m3;
    EXPECT_FALSE(m3.setLensOffset(three + "_11"));
    EXPECT_EQ(m3.boundaryModel, 2);
    // Unparseable or unusable lens 0: false, model 2, the lens model kept.
    BoundryManager kept = managerFor(oneLens(3));
    // Taken before the failing calls, and compared exactly, to show that a rejected text leaves
    // the lens data alone.
    const double fx = kept.lensModel.fx;
    const Vector2d extents = kept.lensExtents;
    for (const std::string& bad : {std::string("junk"), std::string(""), oneLens(7), oneLens(37)}) {
        EXPECT_FALSE(kept.setLensOffset(bad)) << bad;
        EXPECT_EQ(kept.boundaryModel, 2);
        EXPECT_EQ(kept.lensModel.fx, fx);
        EXPECT_EQ(kept.lensExtents, extents);
    }
    // No boundary: exactly 80 degrees.
    for (int model : {2, 3, -1}) {
        kept.setBoundaryModel(model);
        EXPECT_EQ(kept.maxStabilizeAngle(), 1.3962634015954636);
    }
}

TEST(CropBoundary, FieldOfViewModelByHand)
{
    for (int type : {3, 34, 35, 12}) {
        for (double d : {0.0, 0.5625}) {
            BoundryManager m = managerFor(oneLens(type), d);
            m.setBoundaryModel(1);
            const double F = m.renderFov * kDeg, a = m.aspect, k = std::sqrt(a * a + 1);
            // The render angle is treated as the diagonal and split by aspect. For 60 degrees and
            // 0.5625 this gives about 53.4 by 31.6 degrees.
            const double hv = 2 * std::atan(std::tan(F / 2) / k), vv = 2 * std::atan(std::tan(F / 2) * a / k);
            // The same relation as viewToSphereAngle with radius 1, written out here so that the
            // test does not lean on the library.
            auto onSphere = [d](double x) { return 2 * (std::asin(d * std::sin(x / 2)) + x / 2); };
            // The spare angle is shared by two sides, hence the half. The smaller direction
            // decides, with a floor of 0.01.
            const double mh = (m.sourceHorizontalFov * kDeg - onSphere(hv)) / 2;
            const double mv = (m.sourceVerticalFov * kDeg - onSphere(vv)) / 2;
            EXPECT_NEAR(m.maxStabilizeAngle(), std::max(0.01, std::min(mh, mv)), 1e-12) << type << " " << d;
            EXPECT_GE(m.maxStabilizeAngle(), 0.01);
            m.setBoundaryModel(0);
            EXPECT_LE(m.maxStabilizeAngle(), kPi / 4);
        }
    }
}

TEST(CropBoundary, RotationLimitMatchesABruteForceScan)
{
    const BoundryManager m = managerFor(oneLens(3));
    // Carries an axis from the caller's frame to the lens frame, where the scan turns the points:
    // centre rotation undone, half turn about Z, then the snapped lens rotation.
    const Quaterniond BL = kor::snapToAxes(m.lensRotation) * Quaterniond(0, 0, 0, 1) * m.centreRotation.conjugate();
    const double vx = m.viewExtents.x(), vy = m.viewExtents.y();
    const Vector2d corners[4] = {{-vx, -vy}, {-vx, vy}, {vx, -vy}, {vx, vy}};
    const Vector2d middles[4] = {{0, -vy}, {0, vy}, {-vx, 0}, {vx, 0}};
    // Every corner is tested twice, first against the y line on its own side and then against the
    // x line. Edge middles need only the line they face.
    const int cornerKinds[2][4] = {{2, 3, 2, 3}, {0, 0, 1, 1}};
    const int middleKinds[4] = {2, 3, 0, 1};
    for (const Vector3d& axis : {Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1), Vector3d(1, 2, 0.5)}) {
        const Vector3d a = (BL * axis).normalized();
        // Starts at pi/4, where the scan stops, so an axis without any crossing is expected to
        // return that cap.
        double expected = kPi / 4;
        for (const auto& kinds : cornerKinds)
            for (int i = 0; i < 4; ++i) expected = std::min(expected, bruteForceTurn(m, m.planeToSphere(corners[i]), kinds[i], a));
        for (int i = 0; i < 4; ++i) expected = std::min(expected, bruteForceTurn(m, m.planeToSphere(middles[i]), middleKinds[i], a));
        EXPECT_NEAR(m.maxRotationAboutAxis(axis), expected, 1e-6) << axis.transpose();
    }
    std::vector<Quaterniond> turns(1);
    std::vector<Vector2d> points;
    // Kind 4 is outside 0 to 3: the call must report no crossings and leave the pre-filled list as
    // it was.
    EXPECT_EQ(m.edgeCrossings(Vector3d(0, 0, 1), 4, Vector3d(1, 0, 0), turns, points, false), 0);
    EXPECT_EQ(turns.size(), 1u);
    EXPECT_TRUE(points.empty());
}

TEST(CropBoundary, MarginsAndInside)
{
    const BoundryManager m = managerFor(oneLens(3));
    const Vector2d level = m.cropMargins(Quaterniond::Identity());
    EXPECT_GE(level.x(), 0);
    EXPECT_GE(level.y(), 0);
    // Turning the view, a margin falls until a lens edge point enters the
    // view and it turns negative.
    for (const Vector3d& axis : {Vector3d(1, 0, 0), Vector3d(0, 1, 0)}) {
        double previous = std::min(level.x(), level.y());
        bool crossed = false;
        for (double deg = 1; deg <= 80 && !crossed; deg += 1) {
            const Vector2d margin = m.cropMargins(Quaterniond(AngleAxisd(deg * kDeg, axis)));
            const double smaller = std::min(margin.x(), margin.y());
            // The smaller margin may not grow while the view turns away, apart from rounding. The
            // loop ends at the first negative value, as nothing is claimed beyond it.
            EXPECT_LE(smaller, previous + 1e-12) << deg;
            previous = smaller;
            crossed = smaller < 0;
        }
        EXPECT_TRUE(crossed) << axis.transpose();
    }
    // A fixed seed keeps the 300 rotations repeatable.
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(-1, 1);
    int disagreements = 0;
    for (int i = 0; i < 300; ++i) {
        const Quaterniond q(AngleAxisd(0.6 * std::abs(u(gen)), Vector3d(u(gen), u(gen), u(gen)).normalized()));
        const Vector2d margin = m.cropMargins(q);
        // Margins within 1e-4 of zero count as neither, so rounding at the edge cannot cause a
        // false disagreement.
        const bool positive = margin.x() > 1e-4 && margin.y() > 1e-4;
        const bool negative = margin.x() < -1e-4 || margin.y() < -1e-4;
        if ((positive && !m.isInside(q)) || (negative && m.isInside(q))) ++disagreements;
    }
    EXPECT_EQ(disagreements, 0);
}
