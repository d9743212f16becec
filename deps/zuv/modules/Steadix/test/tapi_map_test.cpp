/*
 * Compares the OpenCL renderer with host code: its cube table with cubeTexelFromLenModel, its
 * equirectangular maps with those of SteadixRender, and, through SteadixRenderPro, which
 * destinations get written. The fixture builds both lens models anew for each test and skips the
 * test when OpenCV finds no OpenCL device, so a run can end without failures and without having
 * compared anything.
 */
#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>

#include "Steadix/SteadixCore/SteadixRenderCL.h"
#include "steadix_test_util.h"

// OpenCV's OpenCL layer is switched on process-wide by the renderer: these
// tests have a program of their own.
namespace steadix {
namespace {

using test::kHalfTurnZ;

class SteadixTapi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!cv::ocl::haveOpenCL())
            GTEST_SKIP() << "OpenCV finds no OpenCL device (OPENCV_OPENCL_DEVICE=:CPU: selects PoCL)";
        models = test::bridgeModels();
    }
    std::vector<std::shared_ptr<FisheyeImageModel>> models;
};

TEST_F(SteadixTapi, CubeTableMatchesItsHostTwin)
{
    opencl::SteadixRender render;
    const int W = 64;
    render.setupCubeData(*models[1], kHalfTurnZ, W, 0.95f);
    ASSERT_EQ(render.cube.size(), cv::Size(W, 6 * W));
    const cv::Mat got = render.cube.getMat(cv::ACCESS_READ).clone();
    const cuda::compatible::LenModel record = models[1]->toLenModel();
    const Mat3f P = mat3Mul(lensRotation3x3(*models[1]), kHalfTurnZ);
    const float inv = 1.0f / (float(W) * 0.95f);
    int weighted = 0;
    // The table stacks six faces of W rows, so y / W is the face and y % W the row in it: with W =
    // 64, y = 130 is row 2 of face 2.
    for (int y = 0; y < 6 * W; ++y)
        for (int x = 0; x < W; ++x) {
            float want[3];
            cubeTexelFromLenModel(record, P.data(), W, inv, y / W, x, y % W, want);
            const cv::Vec3f g = got.at<cv::Vec3f>(y, x);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(g[k], want[k], 2e-4) << y << "," << x << " k" << k;
            weighted += want[2] > 0;
        }
    // More than 12288 of the 24576 texels must carry weight; otherwise two tables of zeros would
    // also agree.
    EXPECT_GT(weighted, 6 * W * W / 2);
}

TEST_F(SteadixTapi, MapMatchesTheCpuMap)
{
    const auto stabilizer = test::constantRateStabilizer();
    const double t = 1.0, sweep = 0.1;
    const Quatf b = {0.3f, -0.1f, 0.2f, 0.927f};
    Quatf a = quatMul(b, getQuaternionAt(*stabilizer, t));
    // Negating w alone gives minus the conjugate, which for a unit quaternion stands for the same
    // rotation as the inverse.
    a.w = -a.w;
    for (int lens : {0, 1}) {
        opencl::SteadixRender render;
        render.setupCubeData(*models[lens], kHalfTurnZ, 256, 0.95f);
        render.stabilizer = stabilizer;
        SteadixRender cpu;
        cpu.setupCubeData(*models[lens], kHalfTurnZ, 256, 0.95f);
        cpu.stabilizer = stabilizer;
        for (bool horizontal : {true, false}) {
            cv::Mat expected;
            cpu.getSteadixEquirectMap(expected, a, b, t, sweep, horizontal);
            cv::UMat map;
            render.getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
            ASSERT_EQ(map.size(), cv::Size(256, 128));
            test::expectSameMap(map.getMat(cv::ACCESS_READ).clone(), expected, 1e-3,
                                "lens " + std::to_string(lens) + (horizontal ? " horizontal" : " vertical"));
        }
    }
}

TEST_F(SteadixTapi, RowBandsAreRefusedAndWholeMapsFilled)
{
    SteadixRenderPro front(2, kComputeOpenCL);
    ASSERT_TRUE(front.impl);
    front.setupCubeData(models, kHalfTurnZ, 64, 0.95f);
    front.setStabilizer(test::constantRateStabilizer());

    // The band shares its buffer with the larger map, so a write through it would show up in
    // `both`, on either side of row 128.
    cv::UMat both(256, 256, CV_32FC2, cv::Scalar(0.5, 0.5));
    cv::UMat band = both.rowRange(128, 256);
    front.getSteadixEquirectMap(band, {}, {}, 1, 1.0, 0.0, true);
    const cv::Mat after = both.getMat(cv::ACCESS_READ).clone();
    EXPECT_EQ(cv::countNonZero(after.reshape(1) != 0.5f), 0) << "a band of a larger map is left alone";

    // The fill of -1 lies outside the accepted range 0 to 1, so a single unwritten cell fails the
    // minimum check.
    std::vector<cv::UMat> maps{cv::UMat(128, 256, CV_32FC2, cv::Scalar::all(-1)),
                               cv::UMat(128, 256, CV_32FC2, cv::Scalar::all(-1))};
    front.getSteadixEquirectMaps(maps, {}, {}, 1.0, 0.0, true);
    for (const cv::UMat& m : maps) {
        double lo, hi;
        cv::minMaxLoc(m.getMat(cv::ACCESS_READ).reshape(1), &lo, &hi);
        EXPECT_GE(lo, 0.0);
        EXPECT_LE(hi, 1.0);
    }
}

}  // namespace
}  // namespace steadix
