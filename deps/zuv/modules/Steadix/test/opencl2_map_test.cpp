/*
 * Compares the OpenCL 2 map builder with the CPU one, given the same lens, cube faces, stabilizer
 * and rotations. makeRenderer either yields a usable renderer or the reason for skipping. A
 * renderer needs its stabilizer and its cube data before it can build a map, and the second test
 * checks what happens when either is absent.
 */
#include <gtest/gtest.h>

#include "Steadix/SteadixCore/SteadixRenderCL2.h"
#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"
#include "steadix_test_util.h"

namespace steadix {
namespace {

using test::kHalfTurnZ;

// The OpenCL 2 renderer needs shared virtual memory, float images and
// out-of-order queues; without them there is nothing to compare.
std::unique_ptr<opencl2::SteadixRender> makeRenderer(std::string* why)
{
    // The checks build on one another: the device before a renderer is constructed, and ready()
    // before the session is dereferenced for its memory capabilities.
    if (!zuv::isOpencl2Avaliable()) {
        *why = "no OpenCL 2 device of the configured type";
        return nullptr;
    }
    auto r = std::make_unique<opencl2::SteadixRender>();
    if (!r->ready()) {
        *why = "the OpenCL 2 session could not be created (out-of-order queue or program)";
        return nullptr;
    }
    if (r->session->svmCapabilities == 0) {
        *why = "the device has no shared virtual memory";
        return nullptr;
    }
    return r;
}

TEST(SteadixOpenCL2, MapMatchesTheCpuMap)
{
    std::string why;
    auto render = makeRenderer(&why);
    if (!render)
        GTEST_SKIP() << why;
    const auto models = test::bridgeModels();
    const auto stabilizer = test::constantRateStabilizer();
    render->stabilizer = stabilizer;
    const double t = 1.0, sweep = 0.1;
    const Quatf b = {0.3f, -0.1f, 0.2f, 0.927f};
    // With a = b q(t), negating w alone gives the inverse rotation up to overall sign, and both
    // signs of a quaternion turn a vector alike.
    Quatf a = quatMul(b, getQuaternionAt(*stabilizer, t));
    a.w = -a.w;

    // The second set-up replaces the faces: lens 1 after lens 0.
    for (int lens : {0, 1}) {
        render->setupCubeData(*models[lens], kHalfTurnZ, 256, 0.95f);
        SteadixRender cpu;
        cpu.setupCubeData(*models[lens], kHalfTurnZ, 256, 0.95f);
        cpu.stabilizer = stabilizer;
        for (bool horizontal : {true, false}) {
            cv::Mat expected, got;
            cpu.getSteadixEquirectMap(expected, a, b, t, sweep, horizontal);
            render->getSteadixEquirectMap(got, a, b, t, sweep, horizontal);
            ASSERT_EQ(got.size(), cv::Size(256, 128));
            ASSERT_EQ(got.type(), CV_32FC2);
            test::expectSameMap(got, expected, 1e-3,
                                "lens " + std::to_string(lens) + (horizontal ? " horizontal" : " vertical"));
            // The horizontal map may differ by 1e-3 in floating point; the vertical one must match
            // exactly.
            if (!horizontal) {
                EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0) << "the vertical mode is the CPU builder";
            }
        }
    }

    // The same path through the front class, with both lenses at once. Faces of 64 instead of 256
    // must not alter the map's size.
    SteadixRenderPro front(2, kComputeOpenCL2);
    ASSERT_TRUE(front.impl);
    front.setupCubeData(models, kHalfTurnZ, 64, 0.95f);
    front.setStabilizer(stabilizer);
    std::vector<cv::Mat> maps(2);
    front.getSteadixEquirectMaps(maps, a, b, t, sweep, true);
    for (const cv::Mat& m : maps)
        EXPECT_EQ(m.size(), cv::Size(256, 128));
}

TEST(SteadixOpenCL2, NoStabilizerOrNoFacesLeaveTheMapAlone)
{
    std::string why;
    auto render = makeRenderer(&why);
    if (!render)
        GTEST_SKIP() << why;
    cv::Mat map;
    // Without a stabilizer the call must return before allocating the map.
    render->getSteadixEquirectMap(map, {}, {}, 1.0, 0.0, true);
    EXPECT_TRUE(map.empty());
    render->stabilizer = test::constantRateStabilizer();
    // The size and the two values are unlike a built map's, so a reallocation or a write to the
    // tested cell would show.
    cv::Mat kept(8, 16, CV_32FC2, cv::Scalar(0.25, 0.75));
    // No set-up yet: no face images, an E line and the map as it was.
    EXPECT_NE(render->getSteadixEquirectMap_HorizonalMode(kept, {}, {}, 1.0, 0.0), 0);
    EXPECT_EQ(kept.at<cv::Vec2f>(3, 5), cv::Vec2f(0.25f, 0.75f));
}

}  // namespace
}  // namespace steadix
