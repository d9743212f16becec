#include <gtest/gtest.h>

#include <cmath>

#include "Steadix/Geometry/warp.h"
#include "Steadix/SteadixCore/SteadixRender.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "steadix_test_util.h"

namespace steadix {
namespace {

// A generated frame (lens type 19, seeded lens deviations), the stitching
// path's set-up: each lens remapped through its map shows the scene on the
// map's grid, row 0 at +z and column 0 at azimuth 2 pi.
class SteadixFootage : public ::testing::TestWithParam<int> {};

// Lens type 13 (the KESTRA rows) must not mirror a version-3 offset's first lens.
INSTANTIATE_TEST_SUITE_P(LensTypes, SteadixFootage, ::testing::Values(19, 13));

TEST_P(SteadixFootage, EachLensShowsTheSceneOnTheMapGrid)
{
    const korv::LensRig rig = korv::MakeRig(512, GetParam(), 3, 7);
    const cv::Mat scene = korv::MakeScene(1024, 512, 7);
    const cv::Mat frame = korv::FisheyeRenderer(rig).Render(scene, cv::Matx33d::eye());

    std::vector<std::shared_ptr<FisheyeImageModel>> models;
    parseFisheyeModels(rig.OffsetText(), models);
    ASSERT_EQ(models.size(), 2u);
    models[1]->flip = true;
    SteadixRenderPro front(2, kComputeCPU);
    front.setupCubeData(models, Mat3f{-1, 0, 0, 0, -1, 0, 0, 0, 1}, 256, 0.95f);
    front.setStabilizer(test::stabilizerFrom([](double) { return Eigen::Quaterniond::Identity(); }, 3, 1.0));

    for (int lens = 0; lens < 2; ++lens) {
        cv::Mat map;
        front.getSteadixEquirectMap(map, {}, {}, lens, 1.0, 0.0, false);
        ASSERT_EQ(map.size(), cv::Size(256, 128));
        cv::Mat out;
        remap(frame.colRange(lens * 512, (lens + 1) * 512), out, map);
        ASSERT_EQ(out.type(), CV_8UC3);
        ASSERT_EQ(out.size(), map.size());

        // Directions of the output pixels: the map stretched over its own
        // size puts pixel (i, j) at map position (255/256 j, 127/128 i).
        cv::Mat directions(out.size(), CV_32FC3);
        cv::Mat mask(out.size(), CV_8U, cv::Scalar(0));
        const auto& cube = *std::static_pointer_cast<SteadixRender>(front.impl->renderers[lens])->cubeData;
        for (int i = 0; i < out.rows; ++i)
            for (int j = 0; j < out.cols; ++j) {
                const double theta = (127.0 / 128 * i) * M_PI / 127;
                const double phi = 2 * M_PI - (255.0 / 256 * j) * (2 * M_PI / 256);
                const cv::Vec3f d(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                  float(std::cos(theta)));
                directions.at<cv::Vec3f>(i, j) = d;
                float uvw[3];
                cube.lookup({d[0], d[1], d[2]}, uvw);
                mask.at<uint8_t>(i, j) = uvw[2] >= 1.0f ? 255 : 0;
            }
        const cv::Mat expected = korv::RenderDirections(scene, cv::Matx33d::eye(), directions);
        const int seen = cv::countNonZero(mask);
        EXPECT_GT(seen, out.total() / 4) << lens;
        const double psnr = korv::PanoramaPsnr(out, expected, mask);
        EXPECT_GE(psnr, 25.0) << "lens " << lens;
        RecordProperty("psnr_lens" + std::to_string(lens), std::to_string(psnr));
        // The other lens's map does not fit this lens.
        cv::Mat other;
        front.getSteadixEquirectMap(other, {}, {}, 1 - lens, 1.0, 0.0, false);
        cv::Mat wrong;
        remap(frame.colRange(lens * 512, (lens + 1) * 512), wrong, other);
        EXPECT_LT(korv::PanoramaPsnr(wrong, expected, mask), psnr - 8.0) << lens;
    }
}

}  // namespace
}  // namespace steadix
