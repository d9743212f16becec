/*
 * Checks the lens model against numbers worked by hand and against glm. The parse tests hand
 * underscore-joined offset texts to parseFisheyeModels, which must fill the list for a layout it
 * knows and leave it untouched otherwise. The projection tests build a lens directly and turn the
 * returned u and v, fractions of the image size, back into pixels around the lens centre. The rest
 * cover height halving, the LenModel record, rotations, the feather weight and the key of
 * DualFisheyeModel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Steadix/Geometry/FisheyeModel.h"

namespace steadix {
namespace {

using Models = std::vector<std::shared_ptr<FisheyeImageModel>>;

// Six significant digits keep test values such as 1000.6 intact, and the separator goes before
// each value but the first, so {6, 500, 100.5} gives "6_500_100.5" with no empty field at the end.
std::string join(const std::vector<double>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += '_';
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", values[i]);
        text += buf;
    }
    return text;
}

TEST(FisheyeModelParse, SingleLensFromNineValues)
{
    Models models;
    // After the lens count come radius, centre x and y, three angles, width, height and the type
    // word. 269 is 256 + 13: version 1 in the second byte, lens type 13 in the low one.
    parseFisheyeModels("1_900.5_961.25_958.75_10_20_30_1919.6_1080.5_269", models);
    ASSERT_EQ(models.size(), 1u);
    const FisheyeImageModel& m = *models[0];
    EXPECT_FLOAT_EQ(m.radius, 900.5);
    EXPECT_FLOAT_EQ(m.cx, 961.25);
    EXPECT_FLOAT_EQ(m.cy, 958.75);
    EXPECT_EQ(m.angles[0], 10.0f);
    EXPECT_EQ(m.angles[1], 20.0f);
    EXPECT_EQ(m.angles[2], 30.0f);
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1081);  // halves round away from zero
    EXPECT_EQ(m.lensType, 13);   // low byte of 269
    EXPECT_DOUBLE_EQ(m.fov, 210.0);
    EXPECT_DOUBLE_EQ(m.coef[0], -0.0028074);
    EXPECT_DOUBLE_EQ(m.coef[4], -8.8568e-9);
    EXPECT_EQ(m.mirror, 0);
}

TEST(FisheyeModelParse, TwoLensesShiftTheSecondCentreAndMirrorVersion5)
{
    // The text ends in an underscore so that each case can append its own type word as the
    // sixteenth value. The second centre, 2877, is counted across the whole side-by-side frame.
    const std::string lenses = "2_950_955_962_0.5_-1_2_948_2877_961_179_1.5_-0.5_3841_1920_";
    struct Case {
        int typeWord;
        int mirror0;
    } cases[] = {{269, 0}, {17, 0}, {1, 0}, {19, 0}, {(5 << 8) | 13, 1}, {(5 << 8) | 1, 1}, {(6 << 8) | 13, 0}};
    // Only version 5 mirrors, and only the first lens: (5 << 8) | 13 and (5 << 8) | 1 do, while
    // versions 0, 1 and 6 with the same low bytes do not.
    for (const Case& c : cases) {
        Models models;
        parseFisheyeModels(lenses + std::to_string(c.typeWord), models);
        ASSERT_EQ(models.size(), 2u) << c.typeWord;
        EXPECT_EQ(models[0]->mirror, c.mirror0) << c.typeWord;
        EXPECT_EQ(models[1]->mirror, 0) << c.typeWord;
        EXPECT_EQ(models[0]->lensType, c.typeWord & 0xFF);
        EXPECT_EQ(models[1]->lensType, c.typeWord & 0xFF);
    }
    Models models;
    parseFisheyeModels(lenses + "269", models);
    // Width 3841 / 2 = 1920.5 rounds to 1921, which also shifts lens 1.
    for (const auto& m : models) {
        EXPECT_EQ(m->width, 1921);
        EXPECT_EQ(m->height, 1920);
    }
    EXPECT_FLOAT_EQ(models[0]->cx, 955);
    // The shift uses the rounded width of one lens: 2877 - 1921 = 956. Shifting by the unrounded
    // 1920.5 would give 956.5 and fail.
    EXPECT_FLOAT_EQ(models[1]->cx, 2877 - 1921);
    EXPECT_FLOAT_EQ(models[1]->cy, 961);
    EXPECT_FLOAT_EQ(models[1]->radius, 948);
    EXPECT_EQ(models[1]->angles[0], 179.0f);
    EXPECT_EQ(models[1]->angles[2], -0.5f);
}

TEST(FisheyeModelParse, SixLensLayoutsByValueCount)
{
    // Builds a six-lens offset of 1 + 6 * perLens + 1 values. Radius and centre grow by one per
    // lens, so a wrong stride shows in lens 5; the 7s pad the longer layout. The counts beside the
    // cases below leave out the leading 6, e.g. 6 * 9 + 1 = 55.
    auto sixLenses = [](int perLens) {
        std::vector<double> v{6};
        for (int i = 0; i < 6; ++i) {
            const double lens[] = {500.0 + i, 100.0 + i, 200.0 + i, 1, 2, 3, 1000.6, 800.4, 269};
            v.insert(v.end(), lens, lens + 9);
            for (int k = 9; k < perLens; ++k)
                v.push_back(7);
        }
        v.push_back(3);  // version word
        return v;
    };
    struct Case {
        int perLens;
        int drop;
        size_t lenses;
        int width;
        int type;
    } cases[] = {
        {9, 0, 6, 1000, 269},   // 55 values: truncated sizes, unmasked type
        {12, 0, 6, 1001, 269},  // 73 values: rounded sizes
        {9, 1, 1, 0, 0},        // 54 values: unchanged
    };
    for (const Case& c : cases) {
        std::vector<double> v = sixLenses(c.perLens);
        v.resize(v.size() - c.drop);
        // The list starts with one default model. For the text cut short, its width and type of 0
        // must still be there afterwards.
        Models models{std::make_shared<FisheyeImageModel>()};
        parseFisheyeModels(join(v), models);
        ASSERT_EQ(models.size(), c.lenses) << c.perLens;
        EXPECT_EQ(models.back()->width, c.width);
        EXPECT_EQ(models.back()->lensType, c.type);
        if (c.lenses == 6) {
            EXPECT_FLOAT_EQ(models[5]->radius, 505);
            EXPECT_FLOAT_EQ(models[5]->cy, 205);
            // 800.4 becomes 800 whether truncated or rounded, so only the width, 1000.6 to 1000 or
            // 1001, tells the two layouts apart.
            EXPECT_EQ(models[5]->height, c.perLens == 9 ? 800 : 800);
            EXPECT_EQ(models[5]->lensType & 0xFF, 13);
            EXPECT_DOUBLE_EQ(models[5]->fov, 210.0);
        }
    }
}

TEST(FisheyeModelParse, TextsOutsideEveryLayoutLeaveTheListAlone)
{
    const char* texts[] = {
        "",
        "lens",
        "3_1_2_3_4_5_6_7_8_9_10",
        "2",
        "2_950_955_962_0_0_0_948_2877_961_0_0_0_3840",  // 14 values
        "1_900_960_960_0_0_0_1920",                      // 8 values
        "1_1e308_1e308_1e308_1e308_1e308_1e308_1e308_1e308_1e308",
        "8_1_2_3",
        "6",
    };
    for (const char* text : texts) {
        // Comparing the pointer afterwards, and not just the list's size, catches a parser that
        // swaps in a new model of its own.
        auto sentinel = std::make_shared<FisheyeImageModel>(1);
        Models models{sentinel};
        parseFisheyeModels(text, models);
        // rfind from position 0 is a prefix test. This text has the full single-lens layout, so it
        // replaces the sentinel, and its width must stop at the largest 32-bit integer.
        if (std::string(text).rfind("1_1e308", 0) == 0) {
            // Nine huge values do fill a lens: saturated, never undefined.
            ASSERT_EQ(models.size(), 1u);
            EXPECT_EQ(models[0]->width, 2147483647);
            continue;
        }
        ASSERT_EQ(models.size(), 1u) << text;
        EXPECT_EQ(models[0], sentinel) << text;
    }
}

FisheyeImageModel lens200()
{
    // Type 19: 200 degrees.
    return FisheyeImageModel(19, 960.0, 940.0, 900.0, 0.0f, 0.0f, 0.0f, 1920, 1920);
}

TEST(FisheyeModelProject, BeyondHalfFovLandsOnTheRimWithTheTrueAngle)
{
    FisheyeImageModel m = lens200();
    const float offAxis = 150.0f * 3.14159265f / 180.0f;
    // The direction has unit length, as 0.6² + 0.8² = 1, and leans towards x and y in the ratio
    // 0.75. At 150 degrees it lies past the half field of 100, so the point stays on the 900-pixel
    // rim while the returned angle is not cut. Tripling its length must change nothing.
    const cv::Vec3f d(std::sin(offAxis) * 0.6f, std::sin(offAxis) * 0.8f, std::cos(offAxis));
    float u = 0, v = 0;
    EXPECT_NEAR(m.ProjectDirectionAngle(d * 3.0f, u, v), offAxis, 1e-6);
    const double dx = u * 1920.0 - 960.0, dy = v * 1920.0 - 940.0;
    EXPECT_NEAR(std::hypot(dx, dy), 900.0, 1e-3);
    EXPECT_NEAR(dx / dy, 0.75, 1e-5);
    const cv::Vec2f uv = m.ProjectDirection(d);
    EXPECT_NEAR(uv[0], u, 1e-6);
    EXPECT_NEAR(uv[1], v, 1e-6);

    // The axis lands on the centre.
    m.ProjectDirectionAngle(cv::Vec3f(0, 0, 1), u, v);
    EXPECT_NEAR(u * 1920.0, 960.0, 1e-3);
    EXPECT_NEAR(v * 1920.0, 940.0, 1e-3);
}

TEST(FisheyeModelProject, MirrorProjectsLeftOfTheCentre)
{
    FisheyeImageModel m = lens200();
    float u = 0, v = 0;
    m.ProjectDirectionAngle(cv::Vec3f(1, 0, 1), u, v);
    const float right = u * 1920.0f - 960.0f;
    EXPECT_GT(right, 100.0f);
    // A 7 is stored as 1. Mirroring reflects x about the lens centre, not the image's middle, and
    // leaves y at 940.
    m.SetMirrored(7);
    EXPECT_EQ(m.mirror, 1);
    m.ProjectDirectionAngle(cv::Vec3f(1, 0, 1), u, v);
    EXPECT_NEAR(u * 1920.0f - 960.0f, -right, 1e-3);
    EXPECT_NEAR(v * 1920.0f, 940.0f, 1e-3);
}

TEST(FisheyeModelProject, LensWithoutFieldOfViewGivesNoNaN)
{
    FisheyeImageModel m(0, 960.0, 960.0, 900.0, 0.0f, 0.0f, 0.0f, 1920, 1920);
    EXPECT_EQ(m.fov, 0.0);
    // Starting from -1 makes an output that was never written fail. With a field of view of 0 each
    // direction must fall on the centre, 960 / 1920 = 0.5, instead of dividing by zero.
    float u = -1, v = -1;
    m.ProjectDirectionAngle(cv::Vec3f(0.3f, 0.2f, 1.0f), u, v);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_EQ(m.GetRadius(10.0), 0.0);
}

// The two lens types move the centre by different amounts for the same halved height: type 19 by
// 960 (961 to 1), type 13 by 919.5 (961 to 41.5).
TEST(FisheyeModel, HalveHeight)
{
    FisheyeImageModel t19(19, 950.0, 961.0, 900.0, 0, 0, 0, 1920, 1920);
    t19.HalveHeight();
    EXPECT_EQ(t19.height, 960);
    EXPECT_DOUBLE_EQ(t19.cy, 1.0);
    FisheyeImageModel t13(13, 950.0, 961.0, 900.0, 0, 0, 0, 1920, 1920);
    t13.HalveHeight();
    EXPECT_EQ(t13.height, 960);
    EXPECT_DOUBLE_EQ(t13.cy, 961.0 - 919.5);
}

TEST(FisheyeModel, LenModelRecordLayout)
{
    using cuda::compatible::LenModel;
    // The offsets pin the record's binary layout, so reordering or widening a field fails here:
    // fov at byte 20, the centre from 24, radius at 32, then three 4-byte integers that end at 48.
    static_assert(sizeof(LenModel) == 48, "48-byte record");
    EXPECT_EQ(offsetof(LenModel, fov), 20u);
    EXPECT_EQ(offsetof(LenModel, cx), 24u);
    EXPECT_EQ(offsetof(LenModel, radius), 32u);
    EXPECT_EQ(offsetof(LenModel, width), 36u);
    EXPECT_EQ(offsetof(LenModel, mirror), 44u);

    FisheyeImageModel m(13, 955.5, 962.25, 948.0, 0, 0, 0, 1920, 1080);
    m.SetMirrored();
    const LenModel r = m.toLenModel();
    EXPECT_EQ(r.coef1, 0.024317f);
    EXPECT_EQ(r.fov, 210.0f);
    EXPECT_EQ(r.cx, 955.5f);
    EXPECT_EQ(r.cy, 962.25f);
    EXPECT_EQ(r.radius, 948.0f);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);
    EXPECT_EQ(r.mirror, 1);

    cv::Mat block;
    int32_t w = 0, h = 0, mirror = 0;
    getLenModelMat(m, block, w, h, mirror);
    // The block holds the record's nine leading floats in the same order, so an index is the byte
    // offset over 4: fov 20 / 4 = 5, radius 32 / 4 = 8. Sizes and mirror come back as separate
    // integers.
    ASSERT_EQ(block.size(), cv::Size(9, 1));
    EXPECT_EQ(block.type(), CV_32F);
    EXPECT_EQ(block.at<float>(5), 210.0f);
    EXPECT_EQ(block.at<float>(8), 948.0f);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(mirror, 1);
}

TEST(FisheyeModel, RotationMatrixAgreesWithGlm)
{
    const float angles[][3] = {{0, 0, 90}, {10, -20, 35}, {179.5f, 0.5f, -90}};
    for (const auto& a : angles)
        for (bool flip : {false, true}) {
            FisheyeImageModel m(13, 0, 0, 1, a[0], a[1], a[2], 2, 2);
            m.flip = flip;
            // The rightmost factor acts first: angle 2 about x, then angle 0 about z, then angle 1
            // plus 90 degrees about y. A flip multiplies in at the right, so its half turn about z
            // precedes all three.
            glm::mat4 ref = glm::rotate(glm::mat4(1.0f), glm::radians(a[1] + 90.0f), glm::vec3(0, 1, 0)) *
                            glm::rotate(glm::mat4(1.0f), glm::radians(a[0]), glm::vec3(0, 0, 1)) *
                            glm::rotate(glm::mat4(1.0f), glm::radians(a[2]), glm::vec3(1, 0, 0));
            if (flip)
                ref = ref * glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1));
            // The 16 floats are column-major like glm's, hence 4 * col + row; a transposed result
            // would fail for the mixed angles.
            const std::array<float, 16> R = FisheyeImageModel::GetRotationMatrix(m);
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row)
                    EXPECT_NEAR(R[4 * col + row], ref[col][row], 2e-6) << col << row << flip;
        }
}

TEST(FisheyeModel, QuaternionMathsAgreesWithGlm)
{
    const glm::quat p = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, -2, 0.5f)));
    const glm::quat q = glm::angleAxis(-1.9f, glm::normalize(glm::vec3(0.2f, 1, 3)));
    const Quatf sp{p.x, p.y, p.z, p.w}, sq{q.x, q.y, q.z, q.w};
    // In p * q the rotation q acts first. The two axes differ, so the product does not commute and
    // swapped operands would show.
    const glm::quat r = p * q;
    const Quatf sr = quatMul(sp, sq);
    EXPECT_NEAR(sr.x, r.x, 1e-6);
    EXPECT_NEAR(sr.y, r.y, 1e-6);
    EXPECT_NEAR(sr.z, r.z, 1e-6);
    EXPECT_NEAR(sr.w, r.w, 1e-6);
    const glm::vec3 v = r * glm::vec3(0.3f, -0.4f, 0.866f);
    const Vec3f sv = quatRotate(sr, {0.3f, -0.4f, 0.866f});
    EXPECT_NEAR(sv.x, v.x, 1e-6);
    EXPECT_NEAR(sv.y, v.y, 1e-6);
    EXPECT_NEAR(sv.z, v.z, 1e-6);
}

// Above 180 degrees the weight falls linearly across the overlap of two opposite lenses. For 200
// degrees that runs from 80 to 100 off axis, so 95 gives (100 - 95) / 20 = 0.25. Narrower lenses
// have no overlap and get a hard edge, and a field of 0 weighs nothing even on the axis.
TEST(FisheyeModel, LensWeightFeatherAndMendedNarrowLenses)
{
    const float deg = 3.14159265f / 180.0f;
    struct Case {
        float fov, offAxis, weight;
    } cases[] = {
        {200, 79.9f, 1.0f}, {200, 90, 0.5f}, {200, 95, 0.25f}, {200, 100.1f, 0.0f}, {200, 150, 0.0f},
        // 180 degrees and below: 1 inside half the field of view, 0 beyond.
        {180, 89.9f, 1.0f}, {180, 90.1f, 0.0f}, {170, 84.9f, 1.0f}, {170, 85.1f, 0.0f}, {170, 120, 0.0f},
        {0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(lensWeight(c.offAxis * deg, static_cast<float>(c.fov * 0.5 * 3.1415927410125732 / 180)), c.weight,
                    1e-4)
            << c.fov << " " << c.offAxis;
}

TEST(DualFisheyeModel, FillsFromTheOffsetAndFormatsItsKey)
{
    DualFisheyeModel dual;
    EXPECT_FALSE(dual.setOffset("3_1_2_3"));
    // A refused offset must leave the model in its unset state, lens id -1.
    EXPECT_EQ(dual.first.lensId, -1);
    ASSERT_TRUE(dual.setOffset("2_950_955_962_1_2_3_948_2877_961_4_5_6_3840_1920_269"));
    EXPECT_EQ(dual.lensTypeWord, 269);
    EXPECT_EQ(dual.version, 1);
    EXPECT_EQ(dual.typeValue, 20.0);
    // Here the lens keeps the whole type word, version byte included, whereas parseFisheyeModels
    // stores the low byte, 13, for a two-lens text.
    EXPECT_EQ(dual.first.lensType, 269);
    EXPECT_EQ(dual.first.angles[0], 1.0f);
    EXPECT_EQ(dual.first.angles[2], 3.0f);
    EXPECT_FLOAT_EQ(dual.second.cy, 961.0);
    // The key follows the offset's order, with three decimals for lens values and plain integers
    // for count, sizes and type word. The second centre and the sizes are read back from the
    // model; adding ".000" to the truncated centre matches only while it is a whole number.
    EXPECT_EQ(dual.getParamKey(),
              "2_950.000_955.000_962.000_1.000_2.000_3.000_948.000_" + std::to_string(static_cast<int>(dual.second.cx)) +
                  ".000_961.000_4.000_5.000_6.000_" + std::to_string(dual.first.width) + "_" +
                  std::to_string(dual.first.height) + "_269");
}

}  // namespace
}  // namespace steadix
