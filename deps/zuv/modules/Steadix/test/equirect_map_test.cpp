/*
 * Checks the CPU equirect maps against an independent calculation and against each other. The
 * expected positions come from cellRay, which gives the viewing ray of a map cell, and direct,
 * which rotates that ray and projects it through the lens model without a cube table. The map
 * tests build a table, attach a stabilizer with a known rotation over time and compare cell by
 * cell, leaving out cells near the edge of the field of view. The other tests cover which calls
 * leave a map alone, the equality of joint and single builds, the weight gate and the
 * interpolation of read-out samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <Eigen/Geometry>

#include "Steadix/SteadixCore/SteadixRender.h"
#include "steadix_test_util.h"

namespace steadix {
namespace {

using kor::Stabilizer::GyroStabilizer;

using test::stabilizerFrom;

// Goes by the named accessors because the orders differ: Quatf lists x, y, z, w, while Eigen's
// four-argument constructor takes w first.
Quatf toF(const Eigen::Quaterniond& q)
{
    return {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
}

using test::bridgeModels;
using test::kHalfTurnZ;
const char* const kOffset = test::kBridgeOffset;

// Direct projection of a rotated ray, clamped to [0, 1]; (0, 0) where the
// weight of a first look-up would be 0.
struct Expected {
    cv::Vec2f uv;
    bool nearCut;
};
// With cut false the position is given whatever the weight, which is what a second look-up needs.
Expected direct(FisheyeImageModel& lens, const Quatf& R, const Vec3f& d, bool cut = true)
{
    const Mat3f P = mat3Mul(lensRotation3x3(lens), kHalfTurnZ);
    // The ray is turned by R first and then taken into the lens frame by P; the order matters, as
    // rotations do not commute.
    const Vec3f e = mat3MulVec(P.data(), quatRotate(R, d));
    float u, v;
    const float theta = lens.ProjectDirectionAngle(cv::Vec3f(e.x, e.y, e.z), u, v);
    const float half = float(lens.GetFov() * 0.5 * M_PI / 180);
    Expected out;
    // The table interpolates the weight between texels, so its cut is blurred while this one is
    // sharp. Cells within 0.03 rad, about 1.7 degrees, of the half angle are marked so that the
    // tests can skip them.
    out.nearCut = std::fabs(theta - half) < 0.03f;
    // The limit is the smallest normal float, so a weight of zero fails it, and so does a NaN,
    // which compares false.
    out.uv = !cut || lensWeight(theta, half) >= 1.1754944e-38f
                 ? cv::Vec2f(std::min(std::max(u, 0.0f), 1.0f), std::min(std::max(v, 0.0f), 1.0f))
                 : cv::Vec2f(0, 0);
    return out;
}

Vec3f cellRay(int r, int c, int R, int C)
{
    // Row 0 is +z and the last row -z, hence R - 1, so R must be at least 2. phi falls from a full
    // turn as c grows: with C = 256, column 64 gives three quarters of a turn, towards -y.
    const double theta = r * M_PI / (R - 1), phi = 6.2831854820251465 - c * (2 * M_PI / C);
    return {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))};
}

TEST(SteadixFront, MapSizesAndCallsThatLeaveTheMapAlone)
{
    // There is no renderer for compute type 3, so impl stays empty and the calls below have to
    // return quietly.
    SteadixRenderPro none(2, 3);
    EXPECT_FALSE(none.impl);
    cv::Mat untouched;
    none.setupCubeData(kOffset, kHalfTurnZ, 16, 0.95f);
    none.getSteadixEquirectMap(untouched, {}, {}, 0, 1.0, 0.0, false);
    EXPECT_TRUE(untouched.empty());

    SteadixRenderPro front(2, kComputeCPU);
    ASSERT_TRUE(front.impl);
    front.setupCubeData(kOffset, kHalfTurnZ, 32, 0.95f);
    cv::Mat map;
    front.getSteadixEquirectMap(map, {}, {}, 0, 1.0, 0.0, false);
    EXPECT_TRUE(map.empty()) << "no stabilizer yet";

    front.setStabilizer(stabilizerFrom([](double) { return Eigen::Quaterniond::Identity(); }));
    // Two lenses are loaded, so 2 is one past the end and -1 lies before the start; both must be
    // ignored rather than index the list.
    for (int camera : {2, -1}) {
        front.getSteadixEquirectMap(map, {}, {}, camera, 1.0, 0.0, false);
        EXPECT_TRUE(map.empty()) << camera;
    }
    for (int camera : {0, 1}) {
        cv::Mat m;
        front.getSteadixEquirectMap(m, {}, {}, camera, 1.0, 0.01, true);
        EXPECT_EQ(m.size(), cv::Size(256, 128));
        EXPECT_EQ(m.type(), CV_32FC2);
    }
    // A map that already has a size keeps it. The NaN fill shows that the cells are all written,
    // since checkRange rejects a NaN.
    cv::Mat kept(64, 128, CV_32FC2, cv::Scalar::all(std::numeric_limits<float>::quiet_NaN()));
    front.getSteadixEquirectMap(kept, {}, {}, 0, 1.0, 0.0, false);
    EXPECT_EQ(kept.size(), cv::Size(128, 64));
    EXPECT_TRUE(cv::checkRange(kept, true, nullptr, 0.0, 1.0));

    std::vector<cv::Mat> maps(2);
    // Empty entries are allocated to the default 128 x 256, one for each lens.
    front.getSteadixEquirectMaps(maps, {}, {}, 1.0, 0.0, false);
    for (const cv::Mat& m : maps)
        EXPECT_EQ(m.size(), cv::Size(256, 128));
    EXPECT_GT(cv::norm(maps[0], maps[1], cv::NORM_INF), 0.1) << "the lenses differ";

    // A single row leaves no step between the poles, and three channels is the wrong type. Both
    // must raise -17, OpenCV's BadDepth, before a cell is touched, so the 7s survive.
    for (cv::Mat bad : {cv::Mat(1, 256, CV_32FC2, cv::Scalar(7, 7)), cv::Mat(16, 32, CV_32FC3, cv::Scalar::all(7))}) {
        const cv::Mat before = bad.clone();
        try {
            front.getSteadixEquirectMap(bad, {}, {}, 0, 1.0, 0.0, false);
            ADD_FAILURE() << "bad map accepted";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, -17);
        }
        EXPECT_EQ(cv::norm(bad, before, cv::NORM_INF), 0.0);
    }
}

TEST(SteadixMap, SweepZeroEqualsTheDirectProjection)
{
    auto models = bridgeModels();
    const Eigen::Quaterniond qt(Eigen::AngleAxisd(0.4, Eigen::Vector3d(0.3, -0.5, 0.8).normalized()));
    const Quatf a = toF(Eigen::Quaterniond(Eigen::AngleAxisd(-0.7, Eigen::Vector3d(1, 1, 0).normalized())));
    const Quatf b = toF(Eigen::Quaterniond(Eigen::AngleAxisd(1.1, Eigen::Vector3d(0, 0.2, 1).normalized())));
    // The same product the renderer has to form: a acts on the ray first, then the camera
    // rotation, then b.
    const Quatf M = quatMul(quatMul(b, toF(qt)), a);
    for (int lens : {0, 1}) {
        SteadixRender render;
        render.setupCubeData(*models[lens], kHalfTurnZ, 256, 0.95f);
        // The same rotation at any time, so neither the time nor the read-out can influence the
        // result.
        render.stabilizer = stabilizerFrom([&](double) { return qt; });
        for (bool horizontal : {true, false}) {
            cv::Mat map;
            render.getSteadixEquirectMap(map, a, b, 1.0, 0.0, horizontal);
            int checked = 0, seen = 0;
            for (int r = 0; r < map.rows; ++r)
                for (int c = 0; c < map.cols; ++c) {
                    const Expected e = direct(*models[lens], M, cellRay(r, c, map.rows, map.cols));
                    if (e.nearCut)
                        continue;
                    const cv::Vec2f got = map.at<cv::Vec2f>(r, c);
                    ASSERT_NEAR(got[0], e.uv[0], 1e-3) << lens << " cell " << r << "," << c;
                    ASSERT_NEAR(got[1], e.uv[1], 1e-3) << lens << " cell " << r << "," << c;
                    ++checked;
                    seen += e.uv != cv::Vec2f(0, 0);
                }
            // Of 32768 cells more than 30000 must take part, so the skipped band stays narrow and
            // cannot hide a failure.
            EXPECT_GT(checked, 30000);
            EXPECT_GT(seen, 15000);  // a 210-degree lens sees more than half
            EXPECT_LT(seen, 22000);
        }
    }
}

TEST(SteadixMap, ConstantRateRowsFollowTheReadOutRotation)
{
    auto models = bridgeModels();
    const Eigen::Vector3d n = Eigen::Vector3d(0.2, 1.0, -0.4).normalized();
    const double omega = 2.0, t = 1.0, sweep = 0.1;
    auto q = [&](double time) { return Eigen::Quaterniond(Eigen::AngleAxisd(omega * time, n)); };
    const Eigen::Quaterniond bd(Eigen::AngleAxisd(0.9, Eigen::Vector3d(1, 0, 0.3).normalized()));
    const Quatf b = toF(bd);
    // The bridge's a: b * q(t) with w negated (the inverse rotation).
    Quatf a = quatMul(b, toF(q(t)));
    // Turns b * q(t) into its inverse, up to the sign of the quaternion. As the camera turns about
    // one fixed axis, b * q(time) * a is then a turn by omega * (time - t) about b's image of that
    // axis, bn.
    a.w = -a.w;
    const Eigen::Vector3d bn = bd * n;

    SteadixRender render;
    render.setupCubeData(*models[0], kHalfTurnZ, 256, 0.95f);
    render.stabilizer = stabilizerFrom(q);
    for (bool horizontal : {true, false}) {
        cv::Mat map, still;
        render.getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
        // The same frame without a read-out, as the reference for how far cells move.
        render.getSteadixEquirectMap(still, a, b, t, 0.0, horizontal);
        int checked = 0;
        double moved = 0;
        for (int r = 0; r < map.rows; ++r)
            for (int c = 0; c < map.cols; ++c) {
                const Vec3f d = cellRay(r, c, map.rows, map.cols);
                // At the middle of the read-out the combined rotation is the identity, so the
                // first look-up uses the plain ray.
                const Expected first = direct(*models[0], Quatf{0, 0, 0, 1}, d);
                if (first.nearCut || first.uv == cv::Vec2f(0, 0))
                    continue;
                // The first position tells when the cell was read: v for a horizontal read-out, u
                // for a vertical one. 0.5 is time t, and the whole range spans 2.0 * 0.1 = 0.2
                // rad, so s = 0.75 turns the ray by 0.05 rad.
                const double s = horizontal ? first.uv[1] : first.uv[0];
                const Quatf R = toF(Eigen::Quaterniond(Eigen::AngleAxisd(omega * sweep * (s - 0.5), bn)));
                // The second look-up's weight is not tested.
                const Expected e = direct(*models[0], R, d, false);
                if (e.nearCut)
                    continue;
                const cv::Vec2f got = map.at<cv::Vec2f>(r, c);
                ASSERT_NEAR(got[0], e.uv[0], 1e-3) << "cell " << r << "," << c;
                ASSERT_NEAR(got[1], e.uv[1], 1e-3) << "cell " << r << "," << c;
                moved = std::max(moved, cv::norm(got - still.at<cv::Vec2f>(r, c)));
                ++checked;
            }
        EXPECT_GT(checked, 12000);
        // Ten times the tolerance above, so a map that ignored the read-out could not pass.
        EXPECT_GT(moved, 0.01) << "the read-out rotation shows";
    }
}

// Both lenses' maps in one run, written into the halves of one stacked map
// as the stitcher asks for them, hold the bits each lens's map alone has.
TEST(SteadixMap, LensesBuiltTogetherMatchEachBuiltAlone)
{
    SteadixRenderPro front(2, kComputeCPU);
    front.setupCubeData(bridgeModels(), kHalfTurnZ, 64, 0.95f);
    front.setStabilizer(test::constantRateStabilizer());
    const Quatf a{0.1f, -0.2f, 0.05f, 0.97f}, b{0.0f, 0.0f, 1.0f, 0.0f};
    for (bool horizontal : {true, false}) {
        cv::Mat stacked(2 * 100, 200, CV_32FC2, cv::Scalar::all(-1));
        // The halves are views into the stacked map. Were they reallocated instead of filled in
        // place, the -1s would remain and the comparison below would fail.
        std::vector<cv::Mat> halves{stacked.rowRange(0, 100), stacked.rowRange(100, 200)};
        front.getSteadixEquirectMaps(halves, a, b, 1.0, 0.03, horizontal);
        for (int lens = 0; lens < 2; ++lens) {
            cv::Mat alone(100, 200, CV_32FC2, cv::Scalar::all(-1));
            front.getSteadixEquirectMap(alone, a, b, lens, 1.0, 0.03, horizontal);
            const cv::Mat half = stacked.rowRange(lens * 100, lens * 100 + 100);
            // One memcmp over the whole half works because full-width row ranges of a continuous
            // matrix are continuous: 100 * 200 cells of 8 bytes.
            EXPECT_EQ(std::memcmp(half.data, alone.data, alone.total() * alone.elemSize()), 0)
                << "lens " << lens << (horizontal ? " horizontal" : " vertical");
            // Counts single floats, 40000 in a map; without this, two maps of zeros would pass as
            // equal.
            EXPECT_GT(cv::countNonZero(alone.reshape(1) > 0.0f), 10000) << "the lens sees the map";
        }
    }
}

TEST(SteadixMap, FirstLookUpWeightGatesTheCell)
{
    auto models = bridgeModels();
    SteadixRender render;
    render.setupCubeData(*models[0], kHalfTurnZ, 64, 0.95f);
    render.stabilizer = stabilizerFrom([](double) { return Eigen::Quaterniond::Identity(); });
    cv::Mat before;
    render.getSteadixEquirectMap(before, {}, {}, 1.0, 0.0, true);
    // Clear the weights of face 4 (+z, row 0 of the map), keep u and v.
    std::vector<cv::Mat> ch;
    // split makes copies, so the changed weights must be merged back. The face keeps its size and
    // type, so merge writes into the existing storage, which the look-ups read through the stacked
    // table.
    cv::split(render.cubeData->faces[4], ch);
    ch[2].setTo(0.0f);
    cv::merge(ch, render.cubeData->faces[4]);
    cv::Mat after;
    render.getSteadixEquirectMap(after, {}, {}, 1.0, 0.0, true);
    EXPECT_NE(before.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
    EXPECT_EQ(after.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
    // Row 10 is about 14 degrees off +z and still on face 4, so it is cleared too. Row 64, at
    // about 91 degrees, reads a side face and must keep its value.
    EXPECT_EQ(after.at<cv::Vec2f>(10, 100), cv::Vec2f(0, 0));
    EXPECT_EQ(after.at<cv::Vec2f>(64, 100), before.at<cv::Vec2f>(64, 100));
}

TEST(SteadixMap, ReadOutSampleInterpolation)
{
    std::vector<std::array<double, 4>> Q(52);
    for (int k = 0; k < 52; ++k)
        Q[k] = {0.0, 0.0, std::sin(0.01 * k), std::cos(0.01 * k)};  // 0.02 k rad about z
    struct Case {
        double s;
        // The position is s * 50: 0.51 gives 25.5 and half-angle 0.255. Values past either end are
        // clamped, so 7.0 stops at entry 50 although the table has an entry 51, and a NaN counts
        // as 0.
        double angle;  // half-angle of the result
    } cases[] = {{1.0, 0.50}, {0.5, 0.25}, {-0.3, 0.0}, {7.0, 0.50}, {0.51, 0.255}, {0.0, 0.0},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const Case& c : cases) {
        const Quatf q = sampleRotation(Q, c.s);
        EXPECT_NEAR(q.z, std::sin(c.angle), 1e-6) << c.s;
        EXPECT_NEAR(q.w, std::cos(c.angle), 1e-6) << c.s;
    }
    // Opposite signs of one rotation: the shorter arc.
    Q[26] = {0.0, 0.0, -Q[26][2], -Q[26][3]};
    const Quatf q = sampleRotation(Q, 0.51);
    // z and w are compared with their signs, so the result must follow entry 25 and not the
    // negated entry 26.
    EXPECT_NEAR(q.z, std::sin(0.255), 1e-6);
    EXPECT_NEAR(q.w, std::cos(0.255), 1e-6);
}

}  // namespace
}  // namespace steadix
