/*
 * Runs the per-thread kernel functions on the host and compares them with the CPU renderer, then
 * checks how the device callers report errors. For the first part hostView wraps OpenCV matrices
 * as kernel views, hostLaunch plays the launch grid, and the Args fields are filled by hand as the
 * kernels expect them. The cube table one kernel writes is the input of the map kernel, so the
 * table has to be built first. The caller tests need no device: one stops at an argument check,
 * the other is skipped when a device is present.
 */
#include <gtest/gtest.h>

#include <cmath>
#include "Steadix/CudaKernel/SteadixCuda.h"
#include "Steadix/CudaKernel/private/steadix_kernels.h"
#include "Steadix/Geometry/warp.h"
#include "cumat/private/util_cuda.h"
#include "steadix_test_util.h"

namespace steadix {
namespace cuda {
namespace {

using test::kHalfTurnZ;

// Shares the pixels of the matrix and owns nothing, so the matrix must outlive the view and must
// not be reallocated meanwhile. The step is in bytes.
View hostView(cv::Mat& m)
{
    View v;
    v.data = m.data;
    v.step = m.step;
    v.cols = m.cols;
    v.rows = m.rows;
    return v;
}

// Every thread of a launch, one after the other.
template <class F>
void hostLaunch(int cols, int rows, F&& thread)
{
    // The grid is rounded up to multiples of 16: 50 x 30 becomes 64 x 32. The thread function is
    // therefore also called with coordinates outside the image and has to ignore them itself, or
    // it would write out of bounds.
    for (int y = 0; y < ((rows + 15) / 16) * 16; ++y)
        for (int x = 0; x < ((cols + 15) / 16) * 16; ++x)
            thread(x, y);
}

// The kernels' cube table and map, run on the host, against the CPU renderer.
TEST(SteadixCudaMaths, HostTwinMatchesTheCpuRenderer)
{
    const auto models = test::bridgeModels();
    const auto stabilizer = test::constantRateStabilizer();
    const double t = 1.0, sweep = 0.1;
    const Quatf b = {0.3f, -0.1f, 0.2f, 0.927f};
    // a becomes the inverse of b * q(t): negating w gives the conjugate with its sign flipped,
    // which is the same rotation. So b * q(t) * a turns nothing at the middle of the read-out.
    Quatf a = quatMul(b, getQuaternionAt(*stabilizer, t));
    a.w = -a.w;

    for (int lens : {0, 1}) {
        const int W = 256;
        const float focal = 0.95f;
        const compatible::LenModel record = models[lens]->toLenModel();
        cv::Mat cube(6 * W, W, CV_32FC3);
        Args cubeArgs;
        cubeArgs.cube = hostView(cube);
        // Args keeps the address, so the record has to live until the launches are over.
        cubeArgs.lens = &record;
        const Mat3f P = mat3Mul(lensRotation3x3(*models[lens]), kHalfTurnZ);
        std::copy(P.begin(), P.end(), cubeArgs.P);
        cubeArgs.cubeWidth = W;
        // The reciprocal of args.scale used by the map below: 256 * 0.95 = 243.2. The two must
        // agree, or the map would read other texels than the table was built for.
        cubeArgs.invScale = float(1.0 / (double(W) * focal));
        hostLaunch(W, 6 * W, [&](int x, int y) { setupCubeDataAt(cubeArgs, x, y); });

        steadix::SteadixRender cpu;
        cpu.setupCubeData(*models[lens], kHalfTurnZ, W, focal);
        cpu.stabilizer = stabilizer;
        // Same cube texels wherever the position lies inside the image.
        int texels = 0;
        for (int i = 0; i < cube.rows; ++i)
            for (int j = 0; j < cube.cols; ++j) {
                const cv::Vec3f g = cube.at<cv::Vec3f>(i, j), c = cpu.cubeData->stacked.at<cv::Vec3f>(i, j);
                ASSERT_NEAR(g[0], c[0], 1e-4) << i << "," << j;
                ASSERT_NEAR(g[1], c[1], 1e-4) << i << "," << j;
                // Outside the image the two sides differ by design: the kernel must write weight 0
                // there, whatever the CPU table holds.
                if (c[0] >= 0 && c[0] < 1 && c[1] >= 0 && c[1] < 1) {
                    ASSERT_NEAR(g[2], c[2], 1e-4) << i << "," << j;
                    ++texels;
                } else {
                    ASSERT_EQ(g[2], 0.0f);
                }
            }
        // Keeps the comparison from passing on weight 0 alone: more than 196608 of the 393216
        // texels must lie inside.
        EXPECT_GT(texels, cube.rows * cube.cols / 2);

        for (bool horizontal : {true, false}) {
            cv::Mat expected;
            cpu.getSteadixEquirectMap(expected, a, b, t, sweep, horizontal);

            std::array<Quatf, 51> table;
            // Rotations at 51 times spread evenly over the read-out and centred on t: 0.95, 0.952
            // and so on to 1.05. Entry 25 falls on t itself.
            for (int i = 0; i < 51; ++i)
                table[i] = quatMul(quatMul(b, getQuaternionAt(*stabilizer, (t - sweep * 0.5) + i * (sweep / 50))), a);
            // Filled with -1, which no valid position has, so a cell the kernel skips stands out.
            cv::Mat map(128, 256, CV_32FC2, cv::Scalar::all(-1));
            Args args;
            args.cube = hostView(cube);
            args.map = hostView(map);
            args.mainRotation = quatMul(quatMul(b, getQuaternionAt(*stabilizer, t)), a);
            args.table = table.data();
            args.tableSize = 51;
            args.cubeWidth = W;
            args.scale = float(W) * focal;
            // Columns divide the circle by 256, as the last column must not repeat the first; rows
            // divide by 127, so the last row falls on the pole. Both quotients are taken in float
            // and then widened.
            args.colStep = double(6.2831855f / 256.0f);
            args.rowStep = double(3.1415927f / 127.0f);
            hostLaunch(256, 128, [&](int x, int y) { mapAt(args, x, y, horizontal); });

            test::expectSameMap(map, expected, 1e-3,
                                "lens " + std::to_string(lens) + (horizontal ? " horizontal" : " vertical"));
        }
    }
}

TEST(SteadixCudaMaths, TableRotationClampsAndTakesTheShortArc)
{
    // Entries: k * 0.01 rad about z (half-angles 0.005 k), entry 50 jumps.
    std::array<Quatf, 51> table;
    for (int k = 0; k < 51; ++k) {
        // Entry 50 would be 0.25 by the rule of the others. The jump to 0.6 makes it visible how
        // much of the last entry enters the result.
        const float half = k == 50 ? 0.6f : 0.005f * k;
        table[k] = {0, 0, std::sin(half), std::cos(half)};
    }
    struct Case {
        float factor, half;
    } cases[] = {
        {1.0f, 0.245f + (0.6f - 0.245f) * 0.99995f},  // 0.999999: entries 49 and 50
        {2.0f, 0.245f + (0.6f - 0.245f) * 0.99995f},
        {-0.5f, 0.0f},
        {0.5f, 0.125f},
    };
    // The factor is clamped and scaled by 50: 0.5 gives entry 25 with half-angle 0.125, and
    // 0.999999 gives 49.99995, so 0.99995 of the way from entry 49 to 50.
    for (const Case& c : cases) {
        const Quatf q = tableRotation(table.data(), 51, c.factor);
        EXPECT_NEAR(std::atan2(q.z, q.w), c.half, 2e-4) << c.factor;
    }
    // A negated quaternion is the same rotation. Factor 0.51 falls midway between entries 25 and
    // 26; blended without matching the signs the two would nearly cancel.
    table[26] = {0, 0, -table[26].z, -table[26].w};
    const Quatf q = tableRotation(table.data(), 51, 0.51f);
    EXPECT_NEAR(q.z, std::sin(0.1275f), 1e-5);
    EXPECT_NEAR(q.w, std::cos(0.1275f), 1e-5);
}

TEST(SteadixCudaMaths, RemapTwinMatchesTheCpuRemapInside)
{
    // Linear ramps with peaks 236, 195 and 196, so no byte wraps and neighbouring pixels differ by
    // little.
    cv::Mat src(40, 60, CV_8UC3);
    for (int i = 0; i < src.rows; ++i)
        for (int j = 0; j < src.cols; ++j)
            src.at<cv::Vec3b>(i, j) = cv::Vec3b(uchar(4 * j), uchar(5 * i), uchar(2 * (i + j)));
    for (int floats : {2, 3}) {
        cv::Mat map(9, 13, CV_32FC(floats));
        for (int i = 0; i < map.rows; ++i)
            for (int j = 0; j < map.cols; ++j) {
                float* p = map.ptr<float>(i) + floats * j;
                // u runs from 0.1 to 0.82 and v from 0.85 down to 0.13, so the positions stay
                // clear of the image border.
                p[0] = 0.1f + 0.06f * j;
                p[1] = 0.85f - 0.09f * i;
                if (floats == 3)
                    p[2] = (i * j) % 5 == 0 ? 0.0f : 0.75f;
            }
        cv::Mat expected(30, 50, CV_8UC4), got(30, 50, CV_8UC4, cv::Scalar::all(1));
        const cv::Mat src4 = [&] {
            cv::Mat s4(src.size(), CV_8UC4);
            for (int i = 0; i < src.rows; ++i)
                for (int j = 0; j < src.cols; ++j) {
                    const cv::Vec3b c = src.at<cv::Vec3b>(i, j);
                    // The kernel's three-channel source has no fourth byte, yet all four result
                    // channels are compared below, so this 9 must not show up in the CPU result.
                    s4.at<cv::Vec4b>(i, j) = cv::Vec4b(c[0], c[1], c[2], 9);
                }
            return s4;
        }();
        steadix::remap(src4, expected, map);
        Args args;
        args.src = hostView(src);
        args.dst = hostView(got);
        args.map = hostView(map);
        args.mapFloats = floats;
        // The map is smaller than the picture and is interpolated: 8 / 30 map rows per picture row
        // and 12 / 50 columns per picture column. The last pixel reads at 7.73 and 11.76, still
        // inside the 9 x 13 map.
        args.rowScale = double(map.rows - 1) / got.rows;
        args.colScale = double(map.cols - 1) / got.cols;
        args.uMax = float(1.0 - 1.0 / src.cols);
        args.vMax = float(1.0 - 1.0 / src.rows);
        hostLaunch(got.cols, got.rows, [&](int x, int y) { remapAt(args, x, y, 3); });
        for (int i = 0; i < got.rows; ++i)
            for (int j = 0; j < got.cols; ++j)
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(got.at<cv::Vec4b>(i, j)[k], expected.at<cv::Vec4b>(i, j)[k], 1)
                        << floats << " at " << i << "," << j << " k" << k;
    }
}

// Probes with a small allocation instead of counting devices, so a device that cannot allocate
// counts as absent too.
bool deviceAvailable()
{
    void* p = nullptr;
    if (zuv::rt::Malloc(&p, 16) != zuv::rt::kSuccess)
        return false;
    zuv::rt::Free(p);
    return true;
}

// Gives 0 when the call returns normally; OpenCV's error codes are negative. Exceptions of other
// types pass through and fail the test.
int codeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const cv::Exception& e) {
        return e.code;
    }
    return 0;
}

TEST(SteadixCudaCallers, DestinationTypeIsChecked)
{
    // Headers only: the check comes before any device access.
    uint8_t bytes[64] = {};
    // A GpuMat built over a given pointer neither allocates nor frees, which lets host bytes stand
    // in for device memory as long as nothing reads them on a device.
    const cv::cuda::GpuMat src(2, 2, CV_8UC3, bytes), map(2, 2, CV_32FC3, bytes);
    cv::cuda::GpuMat dst(2, 2, CV_8UC3, bytes);
    EXPECT_EQ(codeOf([&] { remap_Caller(src, dst, map, nullptr); }), cv::Error::BadDepth);
}

TEST(SteadixCudaCallers, WithoutADriverEveryCallerRaises217)
{
    if (deviceAvailable())
        GTEST_SKIP() << "a CUDA device is present";
    const auto models = test::bridgeModels();

    SteadixRenderPro front(2, kComputeCUDA);
    // Creating the renderer succeeds without a device; the error comes from the first call that
    // needs one.
    ASSERT_TRUE(front.impl);
    EXPECT_EQ(codeOf([&] { front.setupCubeData(models, kHalfTurnZ, 64, 0.95f); }), cv::Error::GpuApiCallError);
    cv::cuda::GpuMat map;
    front.getSteadixEquirectMap(map, {}, {}, 0, 1.0, 0.0, true);
    EXPECT_TRUE(map.empty()) << "no stabilizer: untouched";
    front.setStabilizer(test::constantRateStabilizer());
    EXPECT_EQ(codeOf([&] { front.getSteadixEquirectMap(map, {}, {}, 0, 1.0, 0.0, true); }), cv::Error::GpuApiCallError);
    std::vector<cv::cuda::GpuMat> maps(2);
    EXPECT_EQ(codeOf([&] { front.getSteadixEquirectMaps(maps, {}, {}, 1.0, 0.0, true); }), cv::Error::GpuApiCallError);

    compatible::LenModel* lens = nullptr;
    // This one reports by return value instead of an exception, and the pointer must stay null on
    // failure.
    EXPECT_NE(uploadLenModel(*models[0], &lens), 0);
    EXPECT_EQ(lens, nullptr);
    EXPECT_EQ(codeOf([] { WeightedBlender blender(8, 8); }), cv::Error::GpuApiCallError);
}

}  // namespace
}  // namespace cuda
}  // namespace steadix
