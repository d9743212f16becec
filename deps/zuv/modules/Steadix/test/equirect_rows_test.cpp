#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <Eigen/Geometry>

#include "Steadix/SteadixCore/SteadixRender.h"
#include "Steadix/SteadixCore/private/EquirectRows.h"
#include "platform/cpu_paths.h"
#include "steadix_test_util.h"

namespace steadix {
namespace {

// FNV-1a over the map's bytes, row by row.
uint64_t mapHash(const cv::Mat& map)
{
    uint64_t h = 1469598103934665603ull;
    for (int r = 0; r < map.rows; ++r) {
        const uint8_t* p = map.ptr<uint8_t>(r);
        for (size_t i = 0; i < map.cols * map.elemSize(); ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

Quatf axisAngle(double angle, double x, double y, double z)
{
    const Eigen::Quaterniond q(Eigen::AngleAxisd(angle, Eigen::Vector3d(x, y, z).normalized()));
    return {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
}

// The export's pair: b the stitcher's main rotation, a = b q(t) with w
// negated.
Quatf exportA(const Quatf& b, double t)
{
    Quatf a = quatMul(b, axisAngle(0.7 * t, 0.3, -0.2, 1.0));
    a.w = -a.w;
    return a;
}

const Quatf kMain{0.0f, 0.0f, 0.70710677f, 0.70710677f};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Cube tables: the stitcher's (256 wide, focal 0.95); one of focal 1
// whose texel positions reach the last row and column and beyond; one whose
// u and v hold negative zeros, NaNs and values outside [0, 1] here and there
// (what the clamp of the second look-up does with them shows).
struct CubeSetup {
    int width;
    float focal;
    bool tampered;
};
const CubeSetup kCubes[] = {{256, 0.95f, false}, {48, 1.0f, false}, {48, 0.95f, true}};

void tamper(Cube2fisheyeMap& cube)
{
    const int W = cube.faceWidth;
    for (int row = 0; row < 6 * W; ++row) {
        float* uvw = cube.stacked.ptr<float>(row);
        for (int col = 0; col < W; ++col, uvw += 3) {
            // Blocks of 4 x 4 texels, in turn: u -0; v NaN; u 1.5 and v -0.25;
            // u NaN.
            const int block = ((row % W) / 4 + col / 4) % 4;
            if (block == 0)
                uvw[0] = -0.0f;
            else if (block == 1)
                uvw[1] = std::numeric_limits<float>::quiet_NaN();
            else if (block == 2)
                uvw[0] = 1.5f, uvw[1] = -0.25f;
            else
                uvw[0] = std::numeric_limits<float>::quiet_NaN();
        }
    }
}

// A turning camera; one that does not turn (equal read-out samples, the
// slerp's linear branch); one whose orientations before 0.99 s are NaN
// (the cells read out then have NaN second look-ups).
enum { kMoving, kStill, kNaNEarly };

struct MapCase {
    const char* name;
    int cube;  // into kCubes
    int rows, cols;  // of each lens's map
    Quatf a, b;
    double t, sweep;
    bool horizontal;
    int stabilizer;  // into the stabilizers below
    uint64_t hash;  // of both lenses' stacked map, as built before the vector rows
};

const MapCase kCases[] = {
    {"export", 0, 100, 200, exportA(kMain, 1.0), kMain, 1.0, 0.03, true, kMoving, 0xa167bc7fe739cd32ull},
    {"export vertical", 0, 100, 200, exportA(kMain, 1.0), kMain, 1.0, 0.03, false, kMoving, 0x0a4e659ed0052fc4ull},
    {"export no sweep", 0, 100, 200, exportA(kMain, 0.5), kMain, 0.5, 0.0, false, kMoving, 0xe705c90727d6ea8eull},
    {"long sweep", 0, 100, 200, exportA(kMain, 1.2), kMain, 1.2, 0.4, true, kMoving, 0x333ab4a321b9bc70ull},
    {"still camera", 0, 100, 200, exportA(kMain, 1.0), kMain, 1.0, 0.03, true, kStill, 0x79fa484cd1e591b0ull},
    {"default size", 0, 128, 256, axisAngle(-0.7, 1, 1, 0), axisAngle(1.1, 0, 0.2, 1), 0.8, 0.05, true, kMoving, 0x57f770b31c64db2dull},
    {"odd width, face edges", 1, 13, 37, axisAngle(0.3, 0, 1, 0), kMain, 1.0, 0.1, true, kMoving, 0x0328467e1c1cc6adull},
    {"face edges vertical", 1, 60, 123, axisAngle(2.0, 1, -1, 0.5), axisAngle(0.4, 1, 0, 0), 1.5, 0.2, false, kMoving, 0x21f43b63e085474full},
    {"zero quaternion", 0, 20, 44, Quatf{0, 0, 0, 0}, kMain, 1.0, 0.03, true, kMoving, 0x76a8d5cdac89f5ebull},
    {"NaN rotation", 1, 20, 44, Quatf{kNaN, 0, 0, 1}, kMain, 1.0, 0.03, false, kMoving, 0xeb5485709dce9783ull},
    {"tampered table", 2, 40, 80, exportA(kMain, 1.0), kMain, 1.0, 0.03, true, kMoving, 0x460a724f46448634ull},
    {"tampered table vertical", 2, 33, 70, axisAngle(1.0, 0, 1, 1), kMain, 1.0, 0.1, false, kMoving, 0x9e29e405590609a1ull},
    {"NaN read-out", 0, 50, 100, exportA(kMain, 1.0), kMain, 1.0, 0.03, true, kNaNEarly, 0x1ee5b8ab8ca97109ull},
};

cv::Mat buildStacked(SteadixRenderPro& front, const MapCase& c)
{
    cv::Mat stacked(2 * c.rows, c.cols, CV_32FC2, cv::Scalar::all(-7));
    std::vector<cv::Mat> halves{stacked.rowRange(0, c.rows), stacked.rowRange(c.rows, 2 * c.rows)};
    front.getSteadixEquirectMaps(halves, c.a, c.b, c.t, c.sweep, c.horizontal);
    return stacked;
}

// The first cell where two maps' bytes differ, "" where none does.
std::string firstDifference(const cv::Mat& got, const cv::Mat& expected)
{
    for (int r = 0; r < got.rows; ++r)
        for (int c = 0; c < got.cols; ++c)
            if (std::memcmp(got.ptr<cv::Vec2f>(r) + c, expected.ptr<cv::Vec2f>(r) + c, sizeof(cv::Vec2f)) != 0) {
                const cv::Vec2f g = got.at<cv::Vec2f>(r, c), e = expected.at<cv::Vec2f>(r, c);
                char text[160];
                std::snprintf(text, sizeof text, "cell %d,%d: (%.9g, %.9g) against (%.9g, %.9g)", r, c, g[0], g[1],
                              e[0], e[1]);
                return text;
            }
    return "";
}

class SteadixMapRows : public ::testing::Test {
protected:
    void TearDown() override { setEquirectVectorRowsAllowed(true); }
};

// Every case's maps from the plain cells and from the vector rows (where
// the processor has AVX2): the same bytes, and those the maps had before
// the vector rows came.
TEST_F(SteadixMapRows, BothFormsGiveTheMapsTheirBits)
{
    if (!kor::platform::CpuAvx2Path())
        std::printf("no AVX2 path here: the plain form only\n");
    for (int k = 0; k < 3; ++k) {
        SteadixRenderPro front(2, kComputeCPU);
        front.setupCubeData(test::bridgeModels(), test::kHalfTurnZ, kCubes[k].width, kCubes[k].focal);
        if (kCubes[k].tampered)
            for (const auto& renderer : front.impl->renderers)
                tamper(*std::static_pointer_cast<SteadixRender>(renderer)->cubeData);
        const std::shared_ptr<kor::Stabilizer::GyroStabilizer> stabilizers[] = {
            test::constantRateStabilizer(),
            test::stabilizerFrom([](double) { return Eigen::Quaterniond::Identity(); }),
            test::stabilizerFrom([](double t) {
                return t < 0.99 ? Eigen::Quaterniond(kNaN, kNaN, kNaN, kNaN) : Eigen::Quaterniond::Identity();
            }),
        };
        for (const MapCase& c : kCases) {
            if (c.cube != k)
                continue;
            front.setStabilizer(stabilizers[c.stabilizer]);
            setEquirectVectorRowsAllowed(false);
            const cv::Mat plain = buildStacked(front, c);
            setEquirectVectorRowsAllowed(true);
            const cv::Mat vector = buildStacked(front, c);
            EXPECT_EQ(mapHash(plain), c.hash) << c.name;
            EXPECT_EQ(firstDifference(vector, plain), "") << c.name;
        }
    }
}

}  // namespace
}  // namespace steadix
