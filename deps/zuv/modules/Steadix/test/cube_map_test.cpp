#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Steadix/Geometry/Cube2fisheyeMap.h"
#include "Steadix/SteadixCore/SteadixRender.h"

namespace steadix {
namespace {

const std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(CubeFace, FaceChoiceAndTies)
{
    Cube2fisheyeMap cube(64, 1.0f);
    struct Case {
        cv::Vec3f d;
        int face;
        float a, b;
    } cases[] = {
        {{1, 1, 0}, 2, 1, 0},     // x-y tie: y face
        {{1, 0, 1}, 4, 1, 0},     // x-z tie: z face
        {{1, 1, 1}, 2, 1, -1},    // three-way tie: y face
        {{0, 0, 1}, 4, 0, 0},
        {{2, 0.5f, -1}, 0, 0.5f, 0.25f},
        {{-2, 0.5f, -1}, 1, -0.5f, 0.25f},
        {{0.5f, -2, 1}, 3, 0.25f, 0.5f},
        {{0.5f, 1, -2}, 5, -0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        int face = -1;
        cv::Vec2f ab;
        cube.directionToCubeFace(c.d, face, ab);
        EXPECT_EQ(face, c.face) << c.d;
        EXPECT_FLOAT_EQ(ab[0], c.a) << c.d;
        EXPECT_FLOAT_EQ(ab[1], c.b) << c.d;
    }
    // (0, 0, 1) sits at the centre texel of face 4.
    int face;
    cv::Vec2f ab;
    cube.directionToCubeFace({0, 0, 1}, face, ab);
    EXPECT_FLOAT_EQ((ab[0] * 64 * cube.focal + 64) * 0.5f, 32.0f);
    // No dominant component: still a face of the cube.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const cv::Vec3f& d : {cv::Vec3f(0, 0, 0), cv::Vec3f(nan, nan, nan), cv::Vec3f(nan, 1, 0)}) {
        cube.directionToCubeFace(d, face, ab);
        EXPECT_GE(face, 0);
        EXPECT_LE(face, 5);
    }
}

TEST(CubeFace, LookupEdgesAndCorners)
{
    // Face 1 of a 4-wide cube: texel (c, r) = (c*c, r, 10 r + c), so a
    // blend along x shows in the first channel.
    Cube2fisheyeMap cube(4, 1.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            cube.faces[1].at<cv::Vec3f>(r, c) = cv::Vec3f(float(c * c), float(r), float(10 * r + c));
    struct Case {
        float x, y;
        cv::Vec3f value;
    } cases[] = {
        {1.5f, 2.25f, {2.5f, 2.25f, 24.0f}},  // interior: bilinear
        {3.0f, 1.5f, {9.0f, 1.5f, 18.0f}},    // last column: along y only
        {7.0f, 0.5f, {9.0f, 0.5f, 8.0f}},     // beyond the last column
        {0.5f, 3.0f, {0.5f, 3.0f, 30.5f}},    // last row: along x only
        {2.5f, -5.0f, {6.5f, 0.0f, 2.5f}},    // above the face
        {9.0f, -2.0f, {9.0f, 0.0f, 3.0f}},    // outside corner: nearest texel
        {-1.0f, 8.0f, {0.0f, 3.0f, 30.0f}},
    };
    for (const Case& c : cases) {
        cv::Vec3f out;
        cube.getFisheyeCoord(1, cv::Vec2f(c.x, c.y), out);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(out[k], c.value[k]) << c.x << "," << c.y << " k" << k;
    }
}

// Lens 19 (200 degrees) looking along +z of the cube after its rotation.
FisheyeImageModel lensAlongZ()
{
    return FisheyeImageModel(19, 960.0, 950.0, 900.0, 0.0f, -90.0f, 0.0f, 1920, 1920);
}

TEST(CubeTable, CentreWeightsAndViews)
{
    FisheyeImageModel lens = lensAlongZ();
    Cube2fisheyeMap cube;
    cube.setupCubeData(lens, kIdentity, 32, 0.95f);
    ASSERT_EQ(cube.faceWidth, 32);
    EXPECT_EQ(cube.faces[5].size(), cv::Size(32, 32));
    EXPECT_EQ(cube.stacked.size(), cv::Size(32, 192));
    EXPECT_EQ(cube.stacked.ptr<float>(160), cube.faces[5].ptr<float>());

    // The lens axis (the +z face centre) lands on the image centre.
    float centre[3];
    cube.lookup({0, 0, 1}, centre);
    EXPECT_NEAR(centre[0] * 1920, 960, 0.5);
    EXPECT_NEAR(centre[1] * 1920, 950, 0.5);
    EXPECT_FLOAT_EQ(centre[2], 1.0f);

    const float deg = 3.14159265f / 180.0f;
    struct Case {
        float offAxis, weight;
    } cases[] = {{45, 1.0f}, {79, 1.0f}, {90, 0.5f}, {95, 0.25f}, {101, 0.0f}, {170, 0.0f}};
    for (const Case& c : cases) {
        float out[3];
        cube.lookup({std::sin(c.offAxis * deg), 0.0f, std::cos(c.offAxis * deg)}, out);
        EXPECT_NEAR(out[2], c.weight, 0.02) << c.offAxis;
    }
    // Beyond the field of view the position stays on the rim.
    float rim[3];
    cube.lookup({0.0f, -1.0f, -0.2f}, rim);
    EXPECT_NEAR(std::hypot(rim[0] * 1920 - 960, rim[1] * 1920 - 950), 900, 1.0);

    // A new width reallocates the views.
    cube.setupCubeData(lens, kIdentity, 16, 1.0f);
    EXPECT_EQ(cube.faces[0].size(), cv::Size(16, 16));
    EXPECT_EQ(cube.stacked.size(), cv::Size(16, 96));
}

TEST(CubeTable, NarrowLensesCutAtHalfTheirFieldOfView)
{
    // Type 3: 170 degrees; and the same lens at 180.
    for (double fov : {170.0, 180.0}) {
        FisheyeImageModel lens(3, 960.0, 960.0, 900.0, 0.0f, -90.0f, 0.0f, 1920, 1920);
        lens.fov = fov;
        Cube2fisheyeMap cube;
        cube.setupCubeData(lens, kIdentity, 256, 0.95f);
        const float deg = 3.14159265f / 180.0f;
        const float half = float(fov / 2);
        for (float offAxis : {half - 3.0f, half + 3.0f, 120.0f, 175.0f}) {
            float out[3];
            cube.lookup({std::sin(offAxis * deg), 0.0f, std::cos(offAxis * deg)}, out);
            EXPECT_EQ(out[2], offAxis < half ? 1.0f : 0.0f) << fov << " " << offAxis;
        }
    }
    // No field of view: weight 0 everywhere, no NaN.
    FisheyeImageModel none(0, 960.0, 960.0, 900.0, 0.0f, -90.0f, 0.0f, 1920, 1920);
    Cube2fisheyeMap cube;
    cube.setupCubeData(none, kIdentity, 8, 1.0f);
    for (int i = 0; i < cube.stacked.rows; ++i)
        for (int j = 0; j < cube.stacked.cols; ++j) {
            const cv::Vec3f t = cube.stacked.at<cv::Vec3f>(i, j);
            ASSERT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]));
            ASSERT_EQ(t[2], 0.0f);
        }
}

TEST(CubeTable, IdentityRotationReproducesTheTable)
{
    FisheyeImageModel lens = lensAlongZ();
    Cube2fisheyeMap cube, copy;
    cube.setupCubeData(lens, kIdentity, 32, 1.0f);
    copy.allocateFaces(32);
    cube.rotateCubeData(copy, kIdentity);
    for (int i = 0; i < cube.stacked.rows; ++i)
        for (int j = 1; j < 32; ++j) {
            // Column 0 sits on the face edge and may read the neighbour face.
            const cv::Vec3f a = cube.stacked.at<cv::Vec3f>(i, j), b = copy.stacked.at<cv::Vec3f>(i, j);
            if (i % 32 == 0)
                continue;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(a[k], b[k], 1e-5) << i << "," << j;
        }
}

TEST(WeightedBlender, WeightedMeanRoundsTiesToEven)
{
    WeightedBlender blender(3, 1);
    cv::Mat first(1, 3, CV_8UC4), second(1, 3, CV_8UC4);
    // Pixel 0: (2 + 3) / 2 = 2.5 -> 2; pixel 1: (3 + 4) / 2 = 3.5 -> 4;
    // pixel 2: weight 0 -> 0.
    first.at<cv::Vec4b>(0) = {2, 200, 10, 1};
    second.at<cv::Vec4b>(0) = {3, 100, 10, 1};
    first.at<cv::Vec4b>(1) = {3, 0, 255, 2};
    second.at<cv::Vec4b>(1) = {4, 0, 255, 2};
    first.at<cv::Vec4b>(2) = {90, 90, 90, 0};
    second.at<cv::Vec4b>(2) = {90, 90, 90, 0};
    blender.feedWeightedImage(first);
    blender.feedWeightedImage(second);
    cv::Mat out3, out4(1, 3, CV_8UC4, cv::Scalar::all(7));
    blender.normalizeImage(out3);
    blender.normalizeImage(out4);
    ASSERT_EQ(out3.type(), CV_8UC3);
    EXPECT_EQ(out3.at<cv::Vec3b>(0), cv::Vec3b(2, 150, 10));
    EXPECT_EQ(out3.at<cv::Vec3b>(1), cv::Vec3b(4, 0, 255));
    EXPECT_EQ(out3.at<cv::Vec3b>(2), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(out4.at<cv::Vec4b>(1), cv::Vec4b(4, 0, 255, 255));
    blender.reset();
    blender.normalizeImage(out3);
    EXPECT_EQ(out3.at<cv::Vec3b>(1), cv::Vec3b(0, 0, 0));
    EXPECT_THROW(blender.feedWeightedImage(cv::Mat(1, 2, CV_8UC4)), cv::Exception);
}

}  // namespace
}  // namespace steadix
