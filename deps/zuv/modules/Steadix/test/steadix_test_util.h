#pragma once

// Shared fixtures of the Steadix tests: stabilizers restored from state
// blocks with chosen orientations, the stitching path's lens set-up, and the
// comparison of a map with the CPU renderer's.

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Steadix/SteadixCore/SteadixRender.h"
#include "gyro_stabilization/gyro_stabilizer.h"

namespace steadix {
namespace test {

// Two lenses of type 13 (210 degrees) with small angle deviations.
inline const char* const kBridgeOffset = "2_905_958_962_0.5_-1.2_0.3_902_2884_955_179.4_0.8_-0.6_3840_1920_13";
// The adjusting rotation of the stitching path: a half turn about z.
inline const Mat3f kHalfTurnZ{-1, 0, 0, 0, -1, 0, 0, 0, 1};

// A stabilizer restored from a state block holding q(t) at `count` times
// `step` seconds apart from 0.
inline std::shared_ptr<kor::Stabilizer::GyroStabilizer> stabilizerFrom(
    const std::function<Eigen::Quaterniond(double)>& q, uint64_t count = 2001, double step = 0.001)
{
    std::vector<uint8_t> block(44 + 40 * count, 0);
    const uint64_t head[4] = {20300, block.size(), count, count};
    std::memcpy(block.data(), head, sizeof head);
    for (uint64_t i = 0; i < count; ++i) {
        const Eigen::Quaterniond r = q(i * step);
        const double xyzw[4] = {r.x(), r.y(), r.z(), r.w()}, t = i * step;
        std::memcpy(&block[44 + 32 * i], xyzw, sizeof xyzw);
        std::memcpy(&block[44 + 32 * count + 8 * i], &t, sizeof t);
    }
    auto s = std::make_shared<kor::Stabilizer::GyroStabilizer>(0, 0, 0);
    uint8_t* p = block.data();
    EXPECT_EQ(s->loadFromBuffer(p, block.size()), static_cast<int32_t>(block.size()));
    return s;
}

// 2 rad/s about a fixed axis.
inline std::shared_ptr<kor::Stabilizer::GyroStabilizer> constantRateStabilizer()
{
    return stabilizerFrom([](double t) {
        return Eigen::Quaterniond(Eigen::AngleAxisd(2.0 * t, Eigen::Vector3d(0.2, 1, -0.4).normalized()));
    });
}

// The two lenses of kBridgeOffset, the second flipped, as the stitching
// path sets them up.
inline std::vector<std::shared_ptr<FisheyeImageModel>> bridgeModels()
{
    std::vector<std::shared_ptr<FisheyeImageModel>> models;
    parseFisheyeModels(kBridgeOffset, models);
    models[1]->flip = true;
    return models;
}

// Cells equal within `tolerance` wherever both maps see the direction or
// both do not; fewer than 0.5 % of the cells may differ in that (cells on
// the lens's cut or on a face tie read from the neighbour face).
inline void expectSameMap(const cv::Mat& got, const cv::Mat& expected, double tolerance, const std::string& what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    ASSERT_EQ(got.type(), CV_32FC2) << what;
    int cut = 0;
    for (int i = 0; i < got.rows; ++i)
        for (int j = 0; j < got.cols; ++j) {
            const cv::Vec2f g = got.at<cv::Vec2f>(i, j), c = expected.at<cv::Vec2f>(i, j);
            if ((g == cv::Vec2f(0, 0)) != (c == cv::Vec2f(0, 0))) {
                ++cut;
                continue;
            }
            ASSERT_NEAR(g[0], c[0], tolerance) << what << " cell " << i << "," << j;
            ASSERT_NEAR(g[1], c[1], tolerance) << what << " cell " << i << "," << j;
        }
    EXPECT_LT(cut, static_cast<int>(got.total() / 200)) << what;
}

}  // namespace test
}  // namespace steadix
