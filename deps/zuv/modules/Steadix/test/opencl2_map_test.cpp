#include <gtest/gtest.h>

#include <cstring>

#include <Eigen/Geometry>

#include "Steadix/SteadixCore/SteadixRenderCL2.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"

namespace steadix {
namespace {

const char* kOffset = "2_905_958_962_0.5_-1.2_0.3_902_2884_955_179.4_0.8_-0.6_3840_1920_13";
const Mat3f kHalfTurnZ{-1, 0, 0, 0, -1, 0, 0, 0, 1};

std::shared_ptr<kor::Stabilizer::GyroStabilizer> constantRate()
{
    const uint64_t n = 2001;
    std::vector<uint8_t> block(44 + 40 * n, 0);
    const uint64_t head[4] = {20300, block.size(), n, n};
    std::memcpy(block.data(), head, sizeof head);
    for (uint64_t i = 0; i < n; ++i) {
        const Eigen::Quaterniond q(Eigen::AngleAxisd(2.0 * i * 0.001, Eigen::Vector3d(0.2, 1, -0.4).normalized()));
        const double xyzw[4] = {q.x(), q.y(), q.z(), q.w()}, t = i * 0.001;
        std::memcpy(&block[44 + 32 * i], xyzw, sizeof xyzw);
        std::memcpy(&block[44 + 32 * n + 8 * i], &t, sizeof t);
    }
    auto s = std::make_shared<kor::Stabilizer::GyroStabilizer>(0, 0, 0);
    uint8_t* p = block.data();
    s->loadFromBuffer(p, block.size());
    return s;
}

// The OpenCL 2 renderer needs shared virtual memory, float images and
// out-of-order queues; without them there is nothing to compare.
std::unique_ptr<opencl2::SteadixRender> makeRenderer(std::string* why)
{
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
    std::vector<std::shared_ptr<FisheyeImageModel>> models;
    parseFisheyeModels(kOffset, models);
    models[1]->flip = true;
    const auto stabilizer = constantRate();
    render->stabilizer = stabilizer;
    const double t = 1.0, sweep = 0.1;
    const Quatf b = {0.3f, -0.1f, 0.2f, 0.927f};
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
            int cut = 0;
            for (int i = 0; i < 128; ++i)
                for (int j = 0; j < 256; ++j) {
                    const cv::Vec2f g = got.at<cv::Vec2f>(i, j), c = expected.at<cv::Vec2f>(i, j);
                    if ((g == cv::Vec2f(0, 0)) != (c == cv::Vec2f(0, 0))) {
                        ++cut;  // on the lens's cut, or a face tie read from the other face
                        continue;
                    }
                    ASSERT_NEAR(g[0], c[0], 1e-3) << lens << horizontal << " cell " << i << "," << j;
                    ASSERT_NEAR(g[1], c[1], 1e-3) << lens << horizontal << " cell " << i << "," << j;
                }
            EXPECT_LT(cut, 128 * 256 / 200) << lens << horizontal;
            if (!horizontal) {
                EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0) << "the vertical mode is the CPU builder";
            }
        }
    }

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
    render->getSteadixEquirectMap(map, {}, {}, 1.0, 0.0, true);
    EXPECT_TRUE(map.empty());
    render->stabilizer = constantRate();
    cv::Mat kept(8, 16, CV_32FC2, cv::Scalar(0.25, 0.75));
    // No set-up yet: no face images, an E line and the map as it was.
    EXPECT_NE(render->getSteadixEquirectMap_HorizonalMode(kept, {}, {}, 1.0, 0.0), 0);
    EXPECT_EQ(kept.at<cv::Vec2f>(3, 5), cv::Vec2f(0.25f, 0.75f));
}

}  // namespace
}  // namespace steadix
