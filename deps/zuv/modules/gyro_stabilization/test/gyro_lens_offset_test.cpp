/*
 * Checks the underscore-separated lens offset text: parsing it into a GyroLensSet, writing it back
 * and turning it by a quaternion. The first field is the lens count, and that count together with
 * the number of fields decides the layout. Parsing stores a focal length computed from the text's
 * radius and a matrix computed from its three angles, so the tests compare through the same
 * conversions. Refused input must leave the caller's set or text as it was, which is why several
 * tests reuse a set that is already filled.
 */
#include "gyro_stabilization/gyro_lens_offset.h"
#include "gyro_stabilization/lens_offset_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::GyroLensSet;

namespace {
constexpr double kPi = 3.14159265358979323846;

Matrix3d lensMatrix(double x, double y, double z)
{
    return kor::lensAnglesToQuaternion(Vector3d(x, y, z), Quaterniond::Identity()).toRotationMatrix();
}

// Builds a six-lens text with either 12 or 9 fields per lens. With the leading count and the
// trailing version that makes 1 + 72 + 1 = 74 or 1 + 54 + 1 = 56 fields. The first angle is 10 *
// j, so a record read from the wrong lens is noticed.
std::string sixLenses(int stride)
{
    std::string t = "6";
    for (int j = 0; j < 6; ++j) {
        t += "_900.5_1000_1001_" + std::to_string(10 * j) + "_-90_0.5";
        if (stride == 12) t += "_2000_2001_13_0.1_0.2_0.3";
        else t += "_1919.7_2001_13";
    }
    return t + "_4";
}
}  // namespace

TEST(GyroLensOffset, TwoLensSideBySide)
{
    // The last field packs two values: the low byte is the lens type, 13, and the bits above it
    // the version, 3, giving 781.
    const int L = (3 << 8) | 13;
    const std::string text = "2_960_960_961_0.5_-89_1_955_2880_962_179_-91_-1_3840_1920_" + std::to_string(L);
    GyroLensSet set;
    ASSERT_EQ(kor::parseGyroLensOffset(text, set), 0);
    ASSERT_EQ(set.count(), 2);
    for (const kor::GyroLensRecord& r : set.lenses) {
        // The text gives the size of the whole side-by-side image, 3840 by 1920, and each record
        // holds its own half.
        EXPECT_EQ(r.width, 1920);
        EXPECT_EQ(r.height, 1920);
        EXPECT_EQ(r.lensType, 13);
        EXPECT_EQ(r.version, 3);
        EXPECT_EQ(r.fx, r.fy);
        ASSERT_EQ(r.coefficients.size(), 4u);
        EXPECT_EQ(r.coefficients[0], 1.0);
        EXPECT_NEAR(r.coefficients[1], -5.045e-05 * 57.29577951308232 / 0.024317, 1e-15);
    }
    EXPECT_EQ(set.lenses[0].cx, 960);
    // The second lens's centre is stored relative to its own half, so 2880 becomes 960.
    EXPECT_EQ(set.lenses[1].cx, 2880 - 1920);
    // The record holds a focal length, so the text's radius of 955 comes back only through the
    // conversion for the same lens type.
    EXPECT_NEAR(kor::lensRadiusFromFocal(13, set.lenses[1].fx), 955, 1e-9);
    EXPECT_TRUE(set.lenses[1].rotation.isApprox(lensMatrix(179, -91, -1), 1e-15));
    // Parsing again changes nothing.
    const GyroLensSet before = set;
    // The set is already filled here. Taking the half-image shift off the old centre instead of
    // the parsed one would move 960 to -960.
    ASSERT_EQ(kor::parseGyroLensOffset(text, set), 0);
    EXPECT_EQ(set.lenses[1].rotation, before.lenses[1].rotation);
    EXPECT_EQ(set.lenses[1].cx, before.lenses[1].cx);
}

TEST(GyroLensOffset, SixLensLayouts)
{
    GyroLensSet set;
    ASSERT_EQ(kor::parseGyroLensOffset(sixLenses(12), set), 0);  // 74 fields
    ASSERT_EQ(set.count(), 6);
    EXPECT_EQ(set.lenses[5].translation, Vector3d(0.1, 0.2, 0.3));
    EXPECT_EQ(set.lenses[5].width, 2000);
    EXPECT_EQ(set.lenses[5].version, 4);
    EXPECT_TRUE(set.lenses[3].rotation.isApprox(lensMatrix(30, -90, 0.5), 1e-15));
    // Nine fields per lens (56): the width is truncated, translations kept.
    ASSERT_EQ(kor::parseGyroLensOffset(sixLenses(9), set), 0);
    EXPECT_EQ(set.lenses[5].width, 1919);
    EXPECT_EQ(set.lenses[5].translation, Vector3d(0.1, 0.2, 0.3));
    GyroLensSet fresh;
    ASSERT_EQ(kor::parseGyroLensOffset(sixLenses(9), fresh), 0);
    EXPECT_EQ(fresh.lenses[0].translation, Vector3d::Zero());
    // Any other field count: refused, the set as it was.
    EXPECT_EQ(kor::parseGyroLensOffset(sixLenses(9) + "_7", set), -1);
    EXPECT_EQ(set.count(), 6);
    EXPECT_EQ(set.lenses[5].width, 1919);
}

TEST(GyroLensOffset, DamagedTextsLeaveTheSetAlone)
{
    GyroLensSet set;
    // Ten fields are the complete one-lens layout. This known record stays in the set so that a
    // refused text which touched it would show.
    ASSERT_EQ(kor::parseGyroLensOffset("1_900_960_960_0_-90_0_1920_1920_13", set), 0);
    const std::string damaged[] = {
        "",                                 // one empty field
        "2_1_2_3",                          // short for two lenses
        "1_900_960_960_0_-90_0_1920_1920",  // one field short
        "99999999999_1_2",                  // huge count
        "2147483647_1",                     // count past the fields
        "-3_1_2_3_4_5_6_7_8_9_10",          // negative count
        "0_11",                             // no lens
        "abc_def_ghi",                      // not numbers: count 0
        "6_1_2_3",                          // six lenses, no layout
    };
    for (const std::string& text : damaged) {
        EXPECT_EQ(kor::parseGyroLensOffset(text, set), -1) << text;
        ASSERT_EQ(set.count(), 1) << text;
        EXPECT_EQ(set.lenses[0].cx, 960) << text;
    }
    // Non-numeric fields inside a valid layout read as 0.
    ASSERT_EQ(kor::parseGyroLensOffset("1_x_960_960_0_-90_0_1920_1920_13", set), 0);
    EXPECT_EQ(set.lenses[0].fx, 0);
    std::string out;
    // A set without lenses cannot be written, and the output string must not receive a partial
    // text.
    EXPECT_EQ(kor::writeGyroLensOffset(GyroLensSet(), out), -1);
    EXPECT_TRUE(out.empty());
}

TEST(GyroLensOffset, OneLensWriter)
{
    GyroLensSet set;
    ASSERT_EQ(kor::parseGyroLensOffset("1_900.25_961.5_959_10_-80_5_1920_1440_" + std::to_string((2 << 8) | 3), set), 0);
    // The writer appends to the string it is given, so the x must still lead the result.
    std::string text = "x";
    ASSERT_EQ(kor::writeGyroLensOffset(set, text), 0);
    // Radius, centre and angles get three decimals, sizes are whole numbers, and type 3 with
    // version 2 packs into 2 * 256 + 3 = 515.
    EXPECT_EQ(text, "x1_900.250_961.500_959.000_10.000_-80.000_5.000_1920_1440_515");
}

TEST(GyroLensOffset, FocalAndRadiusInvertEachOther)
{
    int checked = 0;
    for (int type = 0; type < 256; ++type) {
        const std::array<double, 5> c = kor::lensTypePolynomial(type);
        const double h = kor::lensTypeFov(type) / 2;
        // Evaluates the type's polynomial at half its field of view. Types where this is not
        // positive are skipped, because the radius and focal conversions cannot be inverted there;
        // the negated test also skips NaN.
        const double P = c[0] + c[1] * h + c[2] * h * h + c[3] * h * h * h + c[4] * h * h * h * h;
        if (!(P > 0)) continue;
        const double f = kor::lensFocalFromRadius(type, 900);
        EXPECT_NEAR(kor::lensRadiusFromFocal(type, f), 900, 1e-9) << type;
        ++checked;
    }
    // Without this count the loop could skip every type and still pass.
    EXPECT_EQ(checked, 32);  // the table rows except type 37
    EXPECT_EQ(kor::lensTypeFov(256 + 3), 170);  // the low byte selects the row
    EXPECT_EQ(kor::lensTypeFov(36), 0);
}

TEST(LensOffsetRotation, AnglesAndQuaternions)
{
    // The angles (0, -90, 0) stand for no rotation, so a middle angle of -90 is the neutral value
    // in these texts.
    EXPECT_LT(kor::lensAnglesToQuaternion(Vector3d(0, -90, 0), Quaterniond::Identity())
                  .angularDistance(Quaterniond::Identity()),
              1e-15);
    const Quaterniond base(AngleAxisd(0.3, Vector3d(1, 2, 0).normalized()));
    // Both directions must be given the same base, or the angles do not come back.
    const Vector3d a = kor::quaternionToLensAngles(kor::lensAnglesToQuaternion(Vector3d(10, 20, 30), base), base);
    EXPECT_TRUE(a.isApprox(Vector3d(10, 20, 30), 1e-12)) << a.transpose();
    const Vector3d b = kor::quaternionToLensAngles(
        kor::lensAnglesToQuaternion(Vector3d(10, -120, 30), Quaterniond::Identity()), Quaterniond::Identity());
    // The same rotation has two angle triples. A middle angle of -120 comes back as -120 + 180 =
    // 60, with the first as 180 - 10 = 170 and the third as 30 - 180 = -150.
    EXPECT_TRUE(b.isApprox(Vector3d(170, 60, -150), 1e-12)) << b.transpose();
}

TEST(LensOffsetRotation, BackToBack)
{
    GyroLensSet set;
    set.lenses.resize(2);
    EXPECT_FALSE(kor::lensesBackToBack(set));  // equal lenses
    // This diagonal is a half turn about z, the relation that counts as back to back.
    set.lenses[1].rotation = Eigen::Vector3d(-1, -1, 1).asDiagonal();
    EXPECT_TRUE(kor::lensesBackToBack(set));
    // The first two lenses still face apart, but a set of three is not accepted as a pair.
    set.lenses.resize(3);
    EXPECT_FALSE(kor::lensesBackToBack(set));
}

TEST(LensOffsetRotation, RotateOffsetTexts)
{
    // One lens: the angles of conj(q), trailing values rounded.
    const std::string one = "1_900_960_960_33_-10_7_1920_2.5_-2.5_2.7";
    // The angles 33, -10 and 7 are replaced, not added to: an identity rotation gives the neutral
    // angles 0, -90, 0.
    const std::string same = kor::rotateLensOffset(one, 0, Quaterniond::Identity());
    EXPECT_EQ(same.substr(0, 15), "1_900_960_960_0");
    EXPECT_NE(same.find("_-90_"), std::string::npos) << same;
    EXPECT_EQ(same.substr(same.size() - 12), "_1920_3_-3_3") << same;
    const Quaterniond q(AngleAxisd(0.4, Vector3d(0, 1, 1).normalized()));
    GyroLensSet set;
    ASSERT_EQ(kor::parseGyroLensOffset(kor::rotateLensOffset("1_900_960_960_33_-10_7_1920_1920_13", 0, q), set), 0);
    EXPECT_LT(Quaterniond(set.lenses[0].rotation).angularDistance(q.conjugate()), 1e-9);

    // Two lenses: trailing values truncated; a third lens index, or a short
    // text, leaves the text as it was.
    const std::string two = "2_960_960_961_0.5_-89_1_955_2880_962_179_-91_-1_3840_1920_2.7";
    EXPECT_EQ(kor::rotateLensOffset(two, 2, q), two);
    EXPECT_EQ(kor::rotateLensOffset("2_960_960_961_0.5", 0, q), "2_960_960_961_0.5");
    const std::string turned = kor::rotateLensOffset(two, 1, q);
    EXPECT_EQ(turned.substr(turned.size() - 12), "_3840_1920_2") << turned;
    // Lens 1's true rotation becomes conj(q) (0, 0, 1, 0); lens 0 keeps its
    // rotation relative to lens 1.
    GyroLensSet before, after;
    ASSERT_EQ(kor::parseGyroLensOffset(two, before), 0);
    ASSERT_EQ(kor::parseGyroLensOffset(turned + "", after), 0);
    // The stored matrix of lens 1 leaves out a half turn about z, so truth() multiplies it back in
    // before rotations are compared.
    const Quaterniond half(0, 0, 0, 1);
    auto truth = [&](const GyroLensSet& s, int j) { return Quaterniond(s.lenses[j].rotation) * (j == 1 ? half : Quaterniond::Identity()); };
    EXPECT_LT(truth(after, 1).angularDistance(q.conjugate() * half), 1e-9);
    // Both lenses must turn as one rigid body, so the rotation between them has to be the same
    // before and after.
    EXPECT_LT((truth(after, 0) * truth(after, 1).conjugate()).angularDistance(truth(before, 0) * truth(before, 1).conjugate()), 1e-9);

    // Six lenses: a reference out of range or too few values: unchanged.
    EXPECT_EQ(kor::rotateLensOffset(sixLenses(9), 6, q), sixLenses(9));
    EXPECT_EQ(kor::rotateLensOffset("6_1_2_3", 0, q), "6_1_2_3");
    // Parsing the result proves that the rewritten text still has one of the two accepted six-lens
    // field counts.
    const std::string six = kor::rotateLensOffset(sixLenses(12), 0, Quaterniond::Identity());
    EXPECT_EQ(kor::parseGyroLensOffset(six, set), 0) << six;
    EXPECT_EQ(set.count(), 6);
    EXPECT_EQ(kor::rotateLensOffset("x_1_2", 0, q), "x_1_2");
    EXPECT_EQ(kor::rotateLensOffset("3_1_2", 0, q), "3_1_2");

    EXPECT_LT(kor::offsetRotation("1_900_960_960_33_-10_7_1920_1920_13")
                  .angularDistance(kor::lensAnglesToQuaternion(Vector3d(33, -10, 7), Quaterniond::Identity())),
              1e-12);
    EXPECT_EQ(kor::offsetRotation("").coeffs(), Quaterniond::Identity().coeffs());
    (void)kPi;
}
