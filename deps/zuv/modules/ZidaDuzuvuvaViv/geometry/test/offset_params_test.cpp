/*
 * Checks how kor::OffsetParams turns an underscore-separated text of lens circles, angles, image
 * sizes, types and a version into a lens set and writes it back. The usual path is setOffset(),
 * which parses the text and gives each lens a scale, followed by getters, toString() or a rig turn
 * acting on that state. Later tests derive focal lengths, distortion and rotation matrices from
 * the parsed numbers and compare them with values computed here. Order matters: another
 * setOffset() replaces the earlier lenses, and setScaleForSizes() changes what later circle and
 * camera getters return.
 */
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "Source/lens/LensTables.h"
#include "llog/testing/comma_locale.h"

namespace {

// Two-lens form, 16 tokens: the count, then radius, cx, cy, rotZ, rotY, rotX per lens, then one
// width, height and last number for both. The last number packs version * 256 + type: 780 = 3 *
// 256 + 12.
const char kTwoLens[] =
    "2_960.500_961.250_960.000_0.500_-0.250_0.100_958.000_2881.000_959.500_179.500_0.300_180.200_3840_1920_780";
// The same layout with one lens has 10 tokens; 1289 = 5 * 256 + 9 gives version 5, type 9.
const char kOneLens[] = "1_2010.000_2000.000_1500.000_0.000_0.000_0.000_4000_3000_1289";
// Each lens carries its own width, height and type here, so there are 1 + 3 * 9 + 1 = 29 tokens
// and the last one is the version alone.
const char kThreeLens[] =
    "3_800.000_960.000_960.000_0.000_0.000_0.000_1920_1920_21_800.000_960.000_960.000_120.000_0.000_0.000_1920_1920_"
    "21_800.000_960.000_960.000_240.000_0.000_0.000_1920_1920_21_4";
// Three extra numbers follow each type, giving 1 + 3 * 12 + 1 = 38 tokens. The lens count is the
// same as in the plain form, so only the number of tokens tells them apart.
const char kThreeLensExtras[] =
    "3_800.000_960.000_960.000_0.000_0.000_0.000_1920_1920_21_0.000_0.000_0.000_800.000_960.000_960.000_120.000_0.000_"
    "0.000_1920_1920_21_1.500_-2.000_0.250_800.000_960.000_960.000_240.000_0.000_0.000_1920_1920_21_0.000_0.000_3.000_4";

// Besides returning the written text, this requires offsetText() to hold that written form and not
// the input: a radius given as 1 comes back as 1.000.
std::string roundTrip(const std::string& text) {
  kor::OffsetParams p;
  p.setOffset(text);
  std::string out;
  EXPECT_EQ(p.toString(out), 1);
  EXPECT_EQ(p.offsetText(), out);
  return out;
}

int count(const kor::OffsetParams& p) {
  // No test expects -5, so a getter that leaves its argument untouched shows up as a failure.
  int n = -5;
  p.getLensCount(n);
  return n;
}

int version(const kor::OffsetParams& p) {
  int v = -5;
  p.getVersion(v);
  return v;
}

}  // namespace

TEST(OffsetParams, ExampleTextsRoundTripByteForByte) {
  for (const char* text : {kTwoLens, kOneLens, kThreeLens, kThreeLensExtras, "0_7"}) {
    EXPECT_EQ(roundTrip(text), text);
  }
}

// A GUI sets the user's locale; a decimal comma must change neither what is
// read nor what is written.
TEST(OffsetParams, NumbersIgnoreACommaLocale) {
  kor::testing::CommaLocale comma;
  // Without an active comma locale the checks below would pass without testing anything, so the
  // test stops here.
  ASSERT_TRUE(comma.active());
  kor::OffsetParams p;
  p.setOffset(kTwoLens);
  float cx = 0, cy = 0, r = 0, rx = 0, ry = 0, rz = 0;
  p.getLensCircle(cx, cy, r, 0);
  p.getRotation(rx, ry, rz, 1);
  // The expected values have fractions on purpose: a parser that stops at the point under a comma
  // locale would read 961.250 as 961.
  EXPECT_FLOAT_EQ(961.25f, cx);
  EXPECT_FLOAT_EQ(960.5f, r);
  EXPECT_FLOAT_EQ(179.5f, rz);
  EXPECT_FLOAT_EQ(180.2f, rx);
  for (const char* text : {kTwoLens, kThreeLensExtras}) EXPECT_EQ(text, roundTrip(text));
}

TEST(OffsetParams, TwoLensFormSharesSizeAndType) {
  kor::OffsetParams p;
  p.setOffset(kTwoLens);
  ASSERT_EQ(count(p), 2);
  EXPECT_EQ(version(p), 3);
  std::vector<int> types, w, h;
  p.getLensTypes(types);
  p.getImageSizes(w, h);
  EXPECT_EQ(types, (std::vector<int>{12, 12}));
  EXPECT_EQ(w, (std::vector<int>{3840, 3840}));
  EXPECT_EQ(h, (std::vector<int>{1920, 1920}));
  float cx, cy, r, rx, ry, rz;
  p.getLensCircle(cx, cy, r, 1);
  EXPECT_FLOAT_EQ(r, 958.0f);
  EXPECT_FLOAT_EQ(cx, 2881.0f);
  EXPECT_FLOAT_EQ(cy, 959.5f);
  // The getter hands out X, Y, Z while the text stores Z, Y, X, so the last of the three angle
  // tokens, 180.200, arrives in rx.
  p.getRotation(rx, ry, rz, 1);
  EXPECT_FLOAT_EQ(rz, 179.5f);
  EXPECT_FLOAT_EQ(ry, 0.3f);
  EXPECT_FLOAT_EQ(rx, 180.2f);
}

TEST(OffsetParams, PackedLastNumber) {
  struct Case { int last; int type; int version; };
  // The type is the low byte and the version is the rest, rounded down: -244 = -1 * 256 + 12 gives
  // type 12, version -1, and -1 gives type 255, version -1.
  for (const Case c : {Case{780, 12, 3}, Case{-244, 12, -1}, Case{12, 12, 0}, Case{1289, 9, 5}, Case{-1, 255, -1}}) {
    const std::string text = "2_1_2_3_4_5_6_7_8_9_10_11_12_100_50_" + std::to_string(c.last);
    kor::OffsetParams p;
    p.setOffset(text);
    int type = -5;
    p.getLensType(type, 1);
    EXPECT_EQ(type, c.type) << c.last;
    EXPECT_EQ(version(p), c.version) << c.last;
    // the set writes the same packed number back
    EXPECT_EQ(roundTrip(text).substr(roundTrip(text).rfind('_') + 1), std::to_string(c.last));
  }
}

TEST(OffsetParams, OneLensTokenCountsSelectTheForm) {
  kor::OffsetParams p;
  p.setOffset("1_10_20_30_0_0_0_40_50_1289");  // 10 tokens: packed
  EXPECT_EQ(version(p), 5);
  int type = 0;
  p.getLensType(type, 0);
  EXPECT_EQ(type, 9);

  p.setOffset("1_10_20_30_0_0_0_40_50_9_6");  // 11 tokens: version alone
  EXPECT_EQ(count(p), 1);
  EXPECT_EQ(version(p), 6);
  p.getLensType(type, 0);
  EXPECT_EQ(type, 9);

  p.setOffset("1_10_20_30_0_0_0_40_50_300_1_2_3_7");  // 14 tokens: extras, type whole
  EXPECT_EQ(version(p), 7);
  p.getLensType(type, 0);
  EXPECT_EQ(type, 300);
  kor::OffsetParams::Extra e{};
  p.getExtra(e, 0);
  EXPECT_EQ(e, (kor::OffsetParams::Extra{1, 2, 3}));
  // a one-lens set is still written in the packed one-lens form
  std::string out;
  p.toString(out);
  // The type is OR-ed in unmasked: 7 * 256 = 1792, and 1792 | 300 = 1836 because the 256 bit of
  // 300 is already set in 1792. The extras have no place in this form and are lost.
  EXPECT_EQ(out, "1_10.000_20.000_30.000_0.000_0.000_0.000_40_50_1836");
}

TEST(OffsetParams, ThreeLensForms) {
  kor::OffsetParams p;
  p.setOffset(kThreeLens);
  EXPECT_EQ(count(p), 3);
  EXPECT_EQ(version(p), 4);
  std::vector<kor::OffsetParams::Extra> extras;
  p.getExtras(extras);
  EXPECT_TRUE(extras.empty());
  p.setOffset(kThreeLensExtras);
  p.getExtras(extras);
  ASSERT_EQ(extras.size(), 3u);
  // Only the middle lens has three non-zero extras, all different, so a shift by a lens or a
  // swapped order would show.
  EXPECT_EQ(extras[1], (kor::OffsetParams::Extra{1.5f, -2.0f, 0.25f}));
}

TEST(OffsetParams, ExtrasOfAnEarlierTextAreDropped) {
  kor::OffsetParams p;
  p.setOffset(kThreeLensExtras);
  p.setOffset(kThreeLens);
  std::vector<kor::OffsetParams::Extra> extras;
  p.getExtras(extras);
  EXPECT_TRUE(extras.empty());
  std::string out;
  p.toString(out);
  EXPECT_EQ(out, kThreeLens);
}

TEST(OffsetParams, TrailingUnderscoreGivesEmptyLastToken) {
  kor::OffsetParams p;
  // The underscore at the end adds an empty 16th token that reads as 0, hence type 0 and version
  // 0. Without it the text has 15 tokens and is rejected, as in MalformedTexts.
  p.setOffset("2_1_2_3_4_5_6_7_8_9_10_11_12_100_50_");
  EXPECT_EQ(count(p), 2);
  EXPECT_EQ(version(p), 0);
  int type = -1;
  p.getLensType(type, 0);
  EXPECT_EQ(type, 0);
}

// Texts whose lens count does not fit their tokens leave an empty set;
// nothing reads or allocates beyond the tokens.
TEST(OffsetParams, MalformedTexts) {
  // The written field is what toString() must give after the parse; a rejected text is written as
  // an empty set with version 0.
  struct Case { const char* text; int lenses; int version; const char* written; };
  const Case cases[] = {
      {"", 0, 0, "0_0"},
      {"_", 0, 0, "0_0"},
      {"2", 0, 0, "0_0"},
      {"-1_5", 0, 0, "0_0"},
      {"999999999_1", 0, 0, "0_0"},
      {"99999999999999999999_1", 0, 0, "0_0"},
      {"abc", 0, 0, "0_0"},
      {"x_y_z", 0, 0, "0_0"},
      {"2__", 0, 0, "0_0"},
      {"1__", 0, 0, "0_0"},
      {"3_1_2", 0, 0, "0_0"},
      {"2_1_2_3_4_5_6_7_8_9_10_11_12_100_50", 0, 0, "0_0"},  // 15 tokens
      {"0__7", 0, 0, "0_0"},
      {"1__2_3_4_5_6_7_8_9", 1, 0, "1_0.000_2.000_3.000_4.000_5.000_6.000_7_8_9"},  // doubled "_": empty token
  };
  for (const Case& c : cases) {
    kor::OffsetParams p;
    p.setOffset(c.text);
    EXPECT_EQ(count(p), c.lenses) << c.text;
    EXPECT_EQ(version(p), c.version) << c.text;
    // setOffset() keeps one scale per parsed lens, so a rejected text must leave none.
    EXPECT_EQ(p.scales().size(), static_cast<size_t>(c.lenses)) << c.text;
    std::string out;
    p.toString(out);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(OffsetParams, ScalesApplyToCircles) {
  kor::OffsetParams p;
  p.setOffset(kTwoLens);
  std::vector<float> cx, cy, r;
  p.getLensCircles(cx, cy, r);
  EXPECT_FLOAT_EQ(cx[0], 961.25f);
  // The lists are widths and heights per lens. Lens 0 goes from 3840 x 1920 to 1920 x 960, a scale
  // of 0.5; 1000 x 960 has no single scale, so lens 1 gets 0 and its circle collapses to zeros.
  p.setScaleForSizes({1920, 1000}, {960, 960});  // lens 1: other aspect ratio
  p.getLensCircles(cx, cy, r);
  EXPECT_FLOAT_EQ(cx[0], 961.25f * 0.5f);
  EXPECT_FLOAT_EQ(r[0], 960.5f * 0.5f);
  EXPECT_EQ(cx[1], 0.0f);
  EXPECT_EQ(r[1], 0.0f);

  kor::OffsetParams parsedOnly;
  // parse() alone creates no scales, and the circles then come back unscaled.
  parsedOnly.parse(kTwoLens);
  EXPECT_TRUE(parsedOnly.scales().empty());
  parsedOnly.getLensCircles(cx, cy, r);
  EXPECT_FLOAT_EQ(cy[1], 959.5f);
}

TEST(OffsetParams, SettersAndSubsets) {
  kor::OffsetParams p;
  p.setOffset(kThreeLens);
  // This changes the count only, so it is set back to 3 before anything is written.
  p.setLensCount(5);
  std::vector<int> types;
  p.getLensTypes(types);
  EXPECT_EQ(types.size(), 3u);  // lists keep their sizes
  p.setLensCount(3);

  std::string out;
  // Dropping the middle lens leaves two, yet size and type stay with each lens although both are
  // equal. The shared two-lens form appears below, where the set itself has two lenses.
  p.toStringForLenses(out, {true, false, true});
  EXPECT_EQ(out,
            "2_800.000_960.000_960.000_0.000_0.000_0.000_1920_1920_21_800.000_960.000_960.000_240.000_0.000_0.000_1920_"
            "1920_21_4");
  p.toStringForLenses(out, {true});  // wrong size: every lens
  EXPECT_EQ(out, kThreeLens);

  kor::OffsetParams two;
  two.setOffset(kTwoLens);
  two.toStringForLenses(out, {false, true});
  EXPECT_EQ(out, "1_958.000_2881.000_959.500_179.500_0.300_180.200_3840_1920_780");
  two.toStringForLenses(out, {true, true});
  EXPECT_EQ(out, kTwoLens);
}

TEST(OffsetParams, LensTypeAbove255DoesNotSurvivePackedForms) {
  kor::OffsetParams p;
  p.setOffset(kOneLens);
  p.setLensTypes({300});
  std::string out;
  p.toString(out);
  p.setOffset(out);
  int type = 0;
  p.getLensType(type, 0);
  EXPECT_EQ(type, 300 & 255);
  // The written number is 5 * 256 | 300 = 1324, which reads back as type 44 and version 5. The
  // high bit of the type lands in the version, where it is hidden because 5 is odd.
  EXPECT_EQ(version(p), 5 | (300 >> 8));
}

// Intrinsics.

TEST(OffsetParams, FocalAndFitForLinearLens) {
  // Type 21 has c1 = 1 and small higher terms; a type without a row has fov 0.
  EXPECT_TRUE(std::isinf(kor::focalFromRadius(5, 100.0f)));
  std::vector<float> k;
  // A field of view of 0 leaves nothing to fit, so the result is exactly 1 followed by four zeros;
  // the 200 degree fit only comes close to that.
  kor::OffsetParams::fitFisheyeDistortion({1, 0, 0, 0}, k, 0.0f);
  EXPECT_EQ(k, (std::vector<float>{1, 0, 0, 0, 0}));
  kor::OffsetParams::fitFisheyeDistortion({1, 0, 0, 0}, k, 200.0f);
  ASSERT_EQ(k.size(), 5u);
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(k[i], 0.0f, 1e-6f);
}

TEST(OffsetParams, FocalMatchesPolynomialAtHalfFov) {
  for (int type : {2, 13, 19, 32, 34}) {
    const float radius = 900.0f;
    const float f = kor::focalFromRadius(type, radius);
    std::vector<double> c;
    ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, type);
    // Removing c0 and dividing by c1 gives a curve of slope 1 at the axis, and pi / 180 puts it in
    // radians, so f is pixels per radian near the axis.
    const double half = ZidaDuzuvuvaViv::GetLensFovDegree(type) / 2.0;
    // f * P_normalised(theta_max) == radius, with P_normalised = (P - c0) / c1 / k
    const double pn = (ZidaDuzuvuvaViv::EvaluateLensPolynomial(half, type) - c[0]) / c[1] * M_PI / 180.0;
    EXPECT_NEAR(f * pn, radius, 0.01) << type;
  }
}

TEST(OffsetParams, FittedFisheyeModelFollowsThePolynomial) {
  kor::OffsetParams p;
  p.setOffset("2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_781");  // type 13
  std::vector<float> poly, k, coarse;
  p.getPolynomial(poly, 0);
  p.getFisheyeDistortion(k, 0);
  kor::OffsetParams::fitFisheyeDistortionCoarse(poly, coarse, 210.0f);
  ASSERT_EQ(poly.size(), 4u);
  ASSERT_EQ(k.size(), 5u);
  EXPECT_EQ(poly[0], 1.0f);
  // The curves are compared, not the coefficients: poly multiplies theta by powers 1 to 3, k by
  // the even powers 2 to 8. At 105 degrees theta^8 is about 127, so small coefficient differences
  // grow large there.
  for (double deg = 5; deg <= 105; deg += 10) {
    const double t = deg * M_PI / 180.0;
    const double target = t * (1 + poly[1] * t + poly[2] * t * t + poly[3] * t * t * t);
    const double t2 = t * t;
    const double fit = t * (1 + k[1] * t2 + k[2] * t2 * t2 + k[3] * t2 * t2 * t2 + k[4] * t2 * t2 * t2 * t2);
    const double fitC = t * (1 + coarse[1] * t2 + coarse[2] * t2 * t2 + coarse[3] * t2 * t2 * t2 +
                             coarse[4] * t2 * t2 * t2 * t2);
    EXPECT_NEAR(fit, target, 0.015 * target) << deg;  // an even-power model follows to ~1%
    EXPECT_NEAR(fitC, fit, 2e-3) << deg;
  }
}

TEST(OffsetParams, CameraMatrixUsesScale) {
  kor::OffsetParams p;
  p.setOffset(kTwoLens);
  cv::Mat K;
  p.getCameraMatrix(K, 1);
  const float f = kor::focalFromRadius(12, 958.0f);
  EXPECT_FLOAT_EQ(K.at<float>(0, 0), f);
  EXPECT_FLOAT_EQ(K.at<float>(1, 1), f);
  EXPECT_FLOAT_EQ(K.at<float>(0, 2), 2881.0f);
  EXPECT_FLOAT_EQ(K.at<float>(2, 2), 1.0f);
  // Both lenses go to 1920 x 960, half the parsed size, so focal length and centre must halve
  // together.
  p.setScaleForSizes({1920, 1920}, {960, 960});
  p.getCameraMatrix(K, 1);
  EXPECT_FLOAT_EQ(K.at<float>(0, 0), f * 0.5f);
  EXPECT_FLOAT_EQ(K.at<float>(1, 2), 959.5f * 0.5f);
}

TEST(OffsetParams, RotationRelativeToLensZeroAndRigTurn) {
  kor::OffsetParams p;
  p.setOffset("2_900_960_960_10_20_30_900_2880_960_10_20_210_3840_1920_781");
  cv::Mat R0, R1;
  p.getRotationMatrix(R0, 0);
  // The norm is compared with exactly 0, so lens 0 may not pick up even rounding error.
  EXPECT_EQ(cv::norm(R0, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0.0);
  p.getRotationMatrix(R1, 1);
  // lens 1 differs by a half turn about X: a rotation by 180 degrees
  EXPECT_NEAR(cv::trace(R1)[0], -1.0, 1e-5);
  // The trace alone is not enough: a quarter turn combined with a mirror also has trace -1, but
  // determinant -1.
  EXPECT_NEAR(cv::determinant(R1), 1.0, 1e-5);

  std::vector<cv::Mat> before, after;
  p.getRotationMatrices(before);
  p.rotateRig(0, 0, 0);
  p.getRotationMatrices(after);
  for (int i = 0; i < 2; ++i) EXPECT_LT(cv::norm(before[i], after[i], cv::NORM_INF), 1e-5);

  // A turn G changes each lens matrix R into R G and keeps relative ones.
  p.rotateRig(15, -25, 40);
  p.getRotationMatrices(after);
  // With G on the right it cancels: (L1 G)(L0 G)^T = L1 L0^T. A turn that did nothing would pass
  // too, so the absolute rotations are tested further down.
  EXPECT_LT(cv::norm(before[1], after[1], cv::NORM_INF), 1e-4);
}

namespace {

// Ry(rotY + 90) Rz(rotZ) Rx(rotX) of one lens, built with Eigen.
Eigen::Matrix3d lensMatrix(double rotX, double rotY, double rotZ) {
  const double k = M_PI / 180.0;
  // With all angles 0 this is a quarter turn about Y whose last row is (-1, 0, 0), so an unturned
  // lens looks along -X.
  return (Eigen::AngleAxisd((rotY + 90.0) * k, Eigen::Vector3d::UnitY()) *
          Eigen::AngleAxisd(rotZ * k, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(rotX * k, Eigen::Vector3d::UnitX()))
      .toRotationMatrix();
}

// Comparing matrices built from the angles, not the angles themselves, matters because different
// angle triples can describe the same rotation.
Eigen::Matrix3d lensMatrixOf(const kor::OffsetParams& p, int index) {
  float x = 0, y = 0, z = 0;
  p.getRotation(x, y, z, index);
  return lensMatrix(x, y, z);
}

}  // namespace

// Turning the rig by G = Ry(about Y) Rz(about Z) Rx(about X) makes every lens
// matrix L into L G: checked on the lenses' absolute rotations.
TEST(OffsetParams, RigTurnAppliesToAbsoluteLensRotations) {
  struct Turn {
    float x, y, z;
  };
  for (const Turn& g : {Turn{0, 0, 90}, Turn{15, -25, 40}, Turn{-70, 10, 170}}) {
    kor::OffsetParams p;
    p.setOffset("2_900_960_960_10_20_30_900_2880_960_-5_15_200_3840_1920_781");
    // The order Y, Z, X matches lensMatrix(), but the 90 degree offset belongs to the lenses and
    // is left out of the turn.
    const Eigen::Matrix3d G =
        (Eigen::AngleAxisd(g.y * M_PI / 180, Eigen::Vector3d::UnitY()) *
         Eigen::AngleAxisd(g.z * M_PI / 180, Eigen::Vector3d::UnitZ()) *
         Eigen::AngleAxisd(g.x * M_PI / 180, Eigen::Vector3d::UnitX()))
            .toRotationMatrix();
    // These must be computed before rotateRig(), which replaces the angles in p.
    const Eigen::Matrix3d want0 = lensMatrixOf(p, 0) * G, want1 = lensMatrixOf(p, 1) * G;
    p.rotateRig(g.x, g.y, g.z);
    EXPECT_LT((lensMatrixOf(p, 0) - want0).cwiseAbs().maxCoeff(), 2e-5) << g.x << " " << g.y << " " << g.z;
    EXPECT_LT((lensMatrixOf(p, 1) - want1).cwiseAbs().maxCoeff(), 2e-5) << g.x << " " << g.y << " " << g.z;
  }
  // A quarter turn about Z moves an unturned pair's axes from -X to +Y (the
  // lens axis is the direction its matrix takes to +Z: its last row).
  kor::OffsetParams p;
  // Lens 1 differs only by a half turn about X, which leaves its axis on -X, so both lenses expect
  // the same result: (-1, 0, 0) times Rz(90) is (0, 1, 0).
  p.setOffset("2_900_960_960_0_0_0_900_2880_960_0_0_180_3840_1920_781");
  p.rotateRig(0, 0, 90);
  for (int i = 0; i < 2; ++i) {
    const Eigen::Vector3d axis = lensMatrixOf(p, i).row(2);
    EXPECT_LT((axis - Eigen::Vector3d(0, 1, 0)).norm(), 1e-5) << i;
  }
}

TEST(OffsetParams, DumpPrintsEveryLens) {
  kor::OffsetParams p;
  p.setOffset(kTwoLens);
  testing::internal::CaptureStdout();
  p.dump();
  // The capture ends before the checks, so their failure messages still reach the console.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Cam0\n"), std::string::npos);
  EXPECT_NE(out.find("Cam1\n"), std::string::npos);
  EXPECT_NE(out.find("K:\n"), std::string::npos);
  EXPECT_NE(out.find("distortion:\r\nradius = theta*(1 + "), std::string::npos);
  EXPECT_NE(out.find(" * theta^8)"), std::string::npos);
}
