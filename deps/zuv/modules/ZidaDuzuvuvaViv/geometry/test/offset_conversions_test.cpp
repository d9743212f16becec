/*
 * Checks the conversions that rewrite a lens description held as text: a lens count, six numbers
 * per lens (radius, centre x and y, three angles), then frame width, frame height and a packed
 * code. The code holds the lens type in its low 8 bits and the version above them, so 780 is 3 *
 * 256 + 12. Tests either unpack the result and compare single numbers or compare whole texts,
 * which also fixes the three-decimal form. A source that a conversion cannot handle comes back
 * unchanged, and many tests rely on that.
 */
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace {

// Two lenses in a 3040 x 1520 frame, lens type 12, version 3.
const char k3040[] = "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_2280.000_760.000_0.000_0.000_180.000_3040_1520_780";
// One lens of type 9, version 5 (5 * 256 + 9 = 1289). Its centre is 10 pixels right of the middle
// of the frame, so a half turn or a quarter turn moves it visibly.
const char kWide[] = "1_2000.000_2010.000_1500.000_0.000_0.000_0.000_4000_3000_1289";

struct Lens {
  float cx, cy, r;
};

// A text taken apart. The vectors have one entry per lens, the frame size included, so w[0] and
// w[1] describe the same frame.
struct Parsed {
  int n = 0, version = 0;
  std::vector<int> w, h, types;
  std::vector<float> cx, cy, r, rx, ry, rz;
};

Parsed parse(const std::string& text) {
  kor::OffsetParams p;
  p.setOffset(text);
  Parsed o;
  p.getLensCount(o.n);
  p.getVersion(o.version);
  p.getImageSizes(o.w, o.h);
  p.getLensTypes(o.types);
  p.getLensCircles(o.cx, o.cy, o.r);
  p.getRotations(o.rx, o.ry, o.rz);
  return o;
}

// Returns the result by value so that conversions can be nested, as in convert(convert(text, 8),
// 9).
std::string convert(const std::string& src, uint32_t code) {
  std::string out;
  kor::convertOffsetByType(src, out, code);
  return out;
}

}  // namespace

TEST(OffsetConversions, CodesWithoutConversionCopyTheSource) {
  // Parsing and rewriting would add decimals to these numbers, so equality shows that the text
  // itself was copied.
  const std::string odd = "2_1_2_3_4_5_6_7_8_9_10_11_12_100_50_780";  // not in "%0.3f" form
  for (uint32_t code : {28u, 30u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(convert(odd, code), odd) << code;
  std::string out;
  kor::convertWideOffsetByType(odd, out, 17);
  EXPECT_EQ(out, odd);
}

TEST(OffsetConversions, SideBySideAndTopBottomInvertEachOther) {
  // Lens 1 moves from the right half to below lens 0: its x drops by 1520, 2280 to 760, and its y
  // grows by 1520, 760 to 2280. Lens 0 stays where it is.
  const std::string tb = convert(k3040, 2);
  Parsed p = parse(tb);
  EXPECT_EQ(p.w[0], 1520);
  EXPECT_EQ(p.h[0], 3040);
  EXPECT_FLOAT_EQ(p.cx[1], 760.0f);
  EXPECT_FLOAT_EQ(p.cy[1], 2280.0f);
  EXPECT_FLOAT_EQ(p.cx[0], 760.0f);
  EXPECT_FLOAT_EQ(p.cy[0], 760.0f);
  for (uint32_t code : {12u, 14u, 20u, 25u}) EXPECT_EQ(convert(k3040, code), tb) << code;
  EXPECT_EQ(convert(tb, 3), k3040);
  for (uint32_t code : {13u, 15u, 21u, 26u}) EXPECT_EQ(convert(tb, code), k3040) << code;

  // The named functions must write the same text as codes 2 and 3.
  std::string a, b;
  kor::sideBySideToTopBottom(k3040, a);
  EXPECT_EQ(a, tb);
  kor::topBottomToSideBySide(a, b);
  EXPECT_EQ(b, k3040);
}

TEST(OffsetConversions, StripCodesZeroAndOne) {
  // The frame is first scaled by 1920 / 1520 to 3840 x 1920, which puts the centres at y = 960,
  // and then cut to a strip 960 high. The cut takes 879.5 off y, leaving 80.5.
  const std::string strip = convert(k3040, 0);
  Parsed p = parse(strip);
  EXPECT_EQ(p.w[0], 3840);
  EXPECT_EQ(p.h[1], 960);
  EXPECT_NEAR(p.cy[0], 80.5f, 1e-3f);
  EXPECT_NEAR(p.r[0], 750.0f * 1920.0f / 1520.0f, 1e-3f);
  EXPECT_NEAR(p.cx[1], 2280.0f * 1920.0f / 1520.0f, 1e-3f);
  EXPECT_NE(strip.find("_80.500_"), std::string::npos);
  // Code 1 adds the 879.5 back and doubles the height. The strip is already 3840 wide, so nothing
  // is scaled.
  Parsed back = parse(convert(strip, 1));
  EXPECT_EQ(back.h[0], 1920);
  EXPECT_NEAR(back.cy[0], 960.0f, 1e-3f);

  std::string half, twice;
  kor::halveOffsetHeight("2_900_1920_960_0_0_0_900_5760_960_0_0_0_3840_1920_780", half);
  Parsed h = parse(half);
  EXPECT_EQ(h.h[0], 960);
  EXPECT_FLOAT_EQ(h.cy[0], 960.0f - 879.5f);
  kor::doubleOffsetHeight(half, twice);
  EXPECT_FLOAT_EQ(parse(twice).cy[1], 960.0f);
  // An odd height is halved downwards, 1921 to 960.
  kor::halveOffsetHeight("2_900_1920_960_0_0_0_900_5760_960_0_0_0_3840_1921_780", half);
  EXPECT_EQ(parse(half).h[0], 960);
}

TEST(OffsetConversions, AccessoryCodes) {
  struct Case { uint32_t code; float factor; int type; };
  const Case cases[] = {{4, 1.016f, 17}, {5, 0.907f, 27}, {6, 1.025f, 24}, {7, 0.995f, 29},
                        {22, 1.0048f, 38}, {23, 0.90933f, 39}, {24, 1.034982f, 40}, {27, 1.0084876f, 42}};
  // The radius is multiplied by the factor and the lens type replaced, while version and centres
  // stay. Code 4 gives 750 * 1.016 = 762 and type 17, written as 3 * 256 + 17 = 785.
  for (const Case& c : cases) {
    Parsed p = parse(convert(k3040, c.code));
    EXPECT_EQ(p.types, (std::vector<int>{c.type, c.type})) << c.code;
    EXPECT_NEAR(p.r[0], 750.0f * c.factor, 1e-3f) << c.code;
    EXPECT_NEAR(p.r[1], 750.0f * c.factor, 1e-3f) << c.code;
    EXPECT_EQ(p.version, 3) << c.code;
    EXPECT_FLOAT_EQ(p.cx[1], 2280.0f) << c.code;
  }
}

TEST(OffsetConversions, CropAndResizeCodes) {
  // Each lens has a 1520 square that loses 8 pixels on every side. Lens 0 goes from 760 to 752,
  // and lens 1 lands at 1504 + 752 = 2256, as the square before it shrank too. The radius stays
  // because this is a crop and not a scaling.
  Parsed p = parse(convert(k3040, 8));
  EXPECT_EQ(p.w[0], 3008);
  EXPECT_EQ(p.h[0], 1504);
  EXPECT_FLOAT_EQ(p.cx[0], 752.0f);
  EXPECT_FLOAT_EQ(p.cy[0], 752.0f);
  EXPECT_FLOAT_EQ(p.cx[1], 2256.0f);
  EXPECT_FLOAT_EQ(p.r[1], 750.0f);
  EXPECT_EQ(convert(k3040, 16), convert(k3040, 8));
  // 8 then 9 restores the frame
  Parsed q = parse(convert(convert(k3040, 8), 9));
  EXPECT_EQ(q.w[0], 3040);
  EXPECT_FLOAT_EQ(q.cx[1], 2280.0f);
  // 10 and 11, 18 and 19 undo each other on square lenses
  const std::string big = "2_1400_1520_1520_0_0_0_1400_4560_1520_0_0_180_6080_3040_780";
  // The squares shrink from 3040 to 2880, taking the second centre from 4560 to 4320, and then
  // grow back. This source already has the size code 10 crops from, so no scaling is left over.
  Parsed r = parse(convert(convert(big, 10), 11));
  EXPECT_NEAR(r.cx[1], 4560.0f, 1e-3f);
  EXPECT_EQ(convert(convert(big, 18), 19), convert(convert(big, 10), 11));

  // Half the width is 1520 but the height is 1440, so the lens areas are not square and the crop
  // is refused.
  const std::string notSquare = "2_700_760_720_0_0_0_700_2280_720_0_0_180_3040_1440_780";
  EXPECT_EQ(convert(notSquare, 8), notSquare);
  std::string out;
  // The last size, 1500 x 1400, is not square like the two before it, and the source comes back as
  // it was.
  kor::convertOffset(k3040, out, 1520, 1520, 1504, 1504, 1500, 1400, 0, 0);
  EXPECT_EQ(out, k3040);
}

TEST(OffsetConversions, WideAngleTableShiftsFirstLens) {
  std::string out;
  // Cropping 4000 x 3000 to 3840 x 2880 takes 80 off x and 60 off y. The table then shifts x by
  // another 4, giving (1934, 1440).
  kor::convertWideOffsetByType(kWide, out, 0);
  Parsed p = parse(out);
  EXPECT_EQ(p.w[0], 3840);
  EXPECT_EQ(p.h[0], 2880);
  EXPECT_FLOAT_EQ(p.cx[0], 2010.0f - 80.0f + 4.0f);
  EXPECT_FLOAT_EQ(p.cy[0], 1500.0f - 60.0f);
  kor::convertWideOffsetByType(kWide, out, 1);  // 4000 x 3000 is not 3840 x 2880's aspect? it is 4:3
  EXPECT_EQ(parse(out).w[0], 4000);
  const std::string cam = "1_2600_2640_1978_0_0_0_5280_3956_1289";
  // The height drops by 16, so y loses 8, and this entry shifts y by a further -4: 1978 becomes
  // 1966.
  kor::convertWideOffsetByType(cam, out, 12);
  Parsed q = parse(out);
  EXPECT_EQ(q.h[0], 3940);
  EXPECT_FLOAT_EQ(q.cy[0], 1978.0f - 8.0f - 4.0f);
}

TEST(OffsetConversions, WideAngleAlignment) {
  struct Case { float angle; float cx, cy; int w, h; };
  // A half turn mirrors the centre, 4000 - 2010 = 1990. A quarter turn swaps the frame's sides: at
  // 90 the new y is 4000 - 2010 = 1990, and at -90 it is the old x, 2010. An angle of 90.7 counts
  // as 90.
  const Case cases[] = {{0, 2010, 1500, 4000, 3000},
                        {180, 1990, 1500, 4000, 3000},
                        {90, 1500, 1990, 3000, 4000},
                        {90.7f, 1500, 1990, 3000, 4000},
                        {-90, 1500, 2010, 3000, 4000}};
  for (const Case& c : cases) {
    std::string out;
    kor::alignOffsetForWideAngle(kWide, out, c.angle, 0, 0);
    Parsed p = parse(out);
    EXPECT_NEAR(p.cx[0], c.cx, 1e-3f) << c.angle;
    EXPECT_NEAR(p.cy[0], c.cy, 1e-3f) << c.angle;
    EXPECT_EQ(p.w[0], c.w) << c.angle;
    EXPECT_EQ(p.h[0], c.h) << c.angle;
    EXPECT_FLOAT_EQ(p.r[0], 2000.0f);
    EXPECT_EQ(p.version, 5);
  }
  std::string out;
  // 265 is version 1 with lens type 9. With the fourth argument set, the result carries version 5.
  kor::alignOffsetForWideAngle("1_2000_2010_1500_0_0_0_4000_3000_265", out, 180, 1, 0);
  EXPECT_EQ(parse(out).version, 5);
  // 270 is refused although it is the same turn as -90; callers have to pass -90. The other angles
  // are no quarter turns or no numbers, and in each case the source is copied.
  for (float bad : {270.0f, 45.0f, NAN, INFINITY}) {
    kor::alignOffsetForWideAngle(kWide, out, bad, 0, 0);
    EXPECT_EQ(out, kWide) << bad;
  }
  // Two lenses are not handled here; alignTwoLensOffset takes those.
  kor::alignOffsetForWideAngle(k3040, out, 180, 0, 0);
  EXPECT_EQ(out, k3040);
  // with rotations updated, turning by 180 twice gives the lens matrix back
  std::string once, twice;
  kor::alignOffsetForWideAngle("1_2000_2010_1500_10_20_30_4000_3000_1289", once, 180, 0, 1);
  // The centre goes from 2010 to 1990 and back. The bound is wider than above because the value
  // passes through text twice.
  kor::alignOffsetForWideAngle(once, twice, 180, 0, 1);
  Parsed t = parse(twice);
  EXPECT_NEAR(t.cx[0], 2010.0f, 1e-2f);
}

TEST(OffsetConversions, RebaseKeepsRelativeRotation) {
  // version 11 defaults: X (90, -90), Z (0, 180)
  const std::string src = "2_900_960_960_3_-2_91_900_2880_960_178_1_-88_3840_1920_2829";
  // Lens 1 relative to lens 0 turned by 180 degrees about Z.
  auto relative = [](const std::string& text) {
    Parsed p = parse(text);
    auto lens = [&](int i) {
      // Built by right multiplication as Ry(y + 90) * Rz(z) * Rx(x), so the order of the calls
      // matters. A fresh 3 x 3 matrix is continuous, which lets the functions write all nine
      // values through the pointer to its first row.
      cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
      kor::precise::rotateY(p.ry[i] + 90, R.ptr<float>());
      kor::precise::rotateZ(p.rz[i], R.ptr<float>());
      kor::precise::rotateX(p.rx[i], R.ptr<float>());
      return R;
    };
    cv::Mat a = lens(0);
    kor::precise::rotateZ(180, a.ptr<float>());
    // The transpose serves as the inverse because a is a rotation. The explicit cv::Mat makes the
    // lambda return a computed matrix instead of an unevaluated expression.
    return cv::Mat(lens(1) * a.t());
  };
  for (int mode : {0, 1}) {
    std::string out;
    kor::rebaseLensRotations(src, out, mode);
    EXPECT_LT(cv::norm(relative(src), relative(out), cv::NORM_INF), 2e-4) << mode;
    Parsed p = parse(out);
    // The mode names the lens that is put on its default angles. The other lens has to take up the
    // difference, which the relative rotation above checks.
    const int anchored = mode == 0 ? 0 : 1;
    std::vector<float> dx, dy, dz;
    kor::defaultLensRotations(dx, dy, dz, 11);
    EXPECT_FLOAT_EQ(p.rx[anchored], dx[anchored]);
    EXPECT_FLOAT_EQ(p.rz[anchored], dz[anchored]);
  }
  std::string out;
  // Mode 2 puts both lenses on their defaults, so the relation between them in the source is given
  // up and not compared.
  kor::rebaseLensRotations(src, out, 2);
  Parsed d = parse(out);
  EXPECT_EQ(d.rx, (std::vector<float>{90, -90}));
  EXPECT_EQ(d.rz, (std::vector<float>{0, 180}));

  kor::rebaseLensRotations(kWide, out, 0);  // one lens: unchanged
  EXPECT_EQ(out, kWide);

  // After balancing, only the relation between the lenses is required; neither one is expected to
  // sit on its defaults.
  kor::balanceLensRotations(src, out);
  EXPECT_LT(cv::norm(relative(src), relative(out), cv::NORM_INF), 5e-4);
}

TEST(OffsetConversions, TwoLensAlignment) {
  std::string out;
  // Each lens turns within its own 1520 square. Its centre is the middle of that square, 1520 -
  // 760 = 760, so neither centre moves.
  kor::alignTwoLensOffset(k3040, out, 180, 0);
  Parsed p = parse(out);
  EXPECT_NEAR(p.cx[0], 760.0f, 1e-3f);
  EXPECT_NEAR(p.cx[1], 2280.0f, 1e-3f);
  EXPECT_EQ(p.w[0], 3040);
  // The halves are square, so a quarter turn leaves the frame at 3040 x 1520.
  kor::alignTwoLensOffset(k3040, out, 90, 1);
  p = parse(out);
  EXPECT_EQ(p.w[0], 3040);
  EXPECT_EQ(p.h[0], 1520);
  kor::alignTwoLensOffset(kWide, out, 90, 0);
  EXPECT_EQ(out, kWide);
  // 30 degrees is not a quarter or half turn, so the source is copied.
  kor::alignTwoLensOffset(k3040, out, 30, 0);
  EXPECT_EQ(out, k3040);
}

TEST(OffsetConversions, MalformedSourcesDoNotCrash) {
  // Covers an empty text, a count with nothing after it, counts that are negative or far too
  // large, text without numbers and too few fields. The codes run to 31 to include some without a
  // conversion.
  for (const char* src : {"", "_", "2", "-1_5", "999999999_1", "abc", "2__", "1_2_3"}) {
    for (uint32_t code = 0; code < 32; ++code) {
      std::string out = convert(src, code);
      // Only an empty source may give an empty result; unreadable text still has to come out as
      // something.
      EXPECT_FALSE(out.empty() && std::string(src) != "") << src << " " << code;
    }
    std::string out;
    kor::alignOffsetForWideAngle(src, out, 90, 1, 1);
    kor::rebaseLensRotations(src, out, 1);
    kor::balanceLensRotations(src, out);
    kor::alignTwoLensOffset(src, out, 90, 1);
    kor::convertWideOffsetByType(src, out, 3);
  }
}

// Image sizes that would not fit an int once doubled refuse the layout
// changes that double them (found by the offset fuzz target).
TEST(OffsetConversions, SizesTooLargeToDoubleCopyTheSource) {
  // 2000000000 fits a 32-bit int, whose largest value is 2147483647, but twice that does not.
  const std::string huge =
      "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_2280.000_760.000_0.000_0.000_180.000_2000000000_2000000000_780";
  std::string out;
  kor::doubleOffsetHeight(huge, out);
  EXPECT_EQ(out, huge);
  kor::sideBySideToTopBottom(huge, out);
  EXPECT_EQ(out, huge);
  kor::topBottomToSideBySide(huge, out);
  EXPECT_EQ(out, huge);
  // A quarter turn swaps the halved width with the height.
  kor::alignTwoLensOffset(huge, out, 90, 0);
  // Two turned halves side by side would be twice the height across, 4000000000, so this turn is
  // refused as well.
  EXPECT_EQ(out, huge);
  // Sizes that fit still double.
  kor::doubleOffsetHeight(k3040, out);
  EXPECT_NE(out.find("_3040_3040_"), std::string::npos) << out;
}

// Every code of the table on one side-by-side 3040 x 1520 text (radius 750,
// centres (760, 760) and (2280, 760), lens type 12, version 3): the texts the
// conversions must write. 28 and up copy the source.
TEST(OffsetConversions, CodeTable) {
  // The index is the code. A source outside the layout a code expects is converted all the same:
  // code 3 halves the height of this side-by-side frame, giving 6080 x 760, and moves lens 1 to
  // (2280 + 3040, 760 - 760). Code 9 scales the radius to 750 * 1504 / 1520 = 742.105 before it
  // widens the frame.
  const char* const want[28] = {
      /*  0 */ "2_947.368_960.000_80.500_0.000_0.000_0.000_947.368_2880.000_80.500_0.000_0.000_180.000_3840_960_780",
      /*  1 */ "2_473.684_480.000_1359.500_0.000_0.000_0.000_473.684_1440.000_1359.500_0.000_0.000_180.000_3840_1920_780",
      /*  2 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_760.000_2280.000_0.000_0.000_180.000_1520_3040_780",
      /*  3 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_5320.000_0.000_0.000_0.000_180.000_6080_760_780",
      /*  4 */ "2_762.000_760.000_760.000_0.000_0.000_0.000_762.000_2280.000_760.000_0.000_0.000_180.000_3040_1520_785",
      /*  5 */ "2_680.250_760.000_760.000_0.000_0.000_0.000_680.250_2280.000_760.000_0.000_0.000_180.000_3040_1520_795",
      /*  6 */ "2_768.750_760.000_760.000_0.000_0.000_0.000_768.750_2280.000_760.000_0.000_0.000_180.000_3040_1520_792",
      /*  7 */ "2_746.250_760.000_760.000_0.000_0.000_0.000_746.250_2280.000_760.000_0.000_0.000_180.000_3040_1520_797",
      /*  8 */ "2_750.000_752.000_752.000_0.000_0.000_0.000_750.000_2256.000_752.000_0.000_0.000_180.000_3008_1504_780",
      /*  9 */ "2_742.105_760.000_760.000_0.000_0.000_0.000_742.105_2280.000_760.000_0.000_0.000_180.000_3040_1520_780",
      /* 10 */ "2_1500.000_1440.000_1440.000_0.000_0.000_0.000_1500.000_4320.000_1440.000_0.000_0.000_180.000_5760_2880_780",
      /* 11 */ "2_1421.053_1520.000_1520.000_0.000_0.000_0.000_1421.053_4560.000_1520.000_0.000_0.000_180.000_6080_3040_780",
      /* 12 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_760.000_2280.000_0.000_0.000_180.000_1520_3040_780",
      /* 13 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_5320.000_0.000_0.000_0.000_180.000_6080_760_780",
      /* 14 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_760.000_2280.000_0.000_0.000_180.000_1520_3040_780",
      /* 15 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_5320.000_0.000_0.000_0.000_180.000_6080_760_780",
      /* 16 */ "2_750.000_752.000_752.000_0.000_0.000_0.000_750.000_2256.000_752.000_0.000_0.000_180.000_3008_1504_780",
      /* 17 */ "2_742.105_760.000_760.000_0.000_0.000_0.000_742.105_2280.000_760.000_0.000_0.000_180.000_3040_1520_780",
      /* 18 */ "2_1500.000_1440.000_1440.000_0.000_0.000_0.000_1500.000_4320.000_1440.000_0.000_0.000_180.000_5760_2880_780",
      /* 19 */ "2_1421.053_1520.000_1520.000_0.000_0.000_0.000_1421.053_4560.000_1520.000_0.000_0.000_180.000_6080_3040_780",
      /* 20 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_760.000_2280.000_0.000_0.000_180.000_1520_3040_780",
      /* 21 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_5320.000_0.000_0.000_0.000_180.000_6080_760_780",
      /* 22 */ "2_753.600_760.000_760.000_0.000_0.000_0.000_753.600_2280.000_760.000_0.000_0.000_180.000_3040_1520_806",
      /* 23 */ "2_681.997_760.000_760.000_0.000_0.000_0.000_681.997_2280.000_760.000_0.000_0.000_180.000_3040_1520_807",
      /* 24 */ "2_776.236_760.000_760.000_0.000_0.000_0.000_776.236_2280.000_760.000_0.000_0.000_180.000_3040_1520_808",
      /* 25 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_760.000_2280.000_0.000_0.000_180.000_1520_3040_780",
      /* 26 */ "2_750.000_760.000_760.000_0.000_0.000_0.000_750.000_5320.000_0.000_0.000_0.000_180.000_6080_760_780",
      /* 27 */ "2_756.366_760.000_760.000_0.000_0.000_0.000_756.366_2280.000_760.000_0.000_0.000_180.000_3040_1520_810",
  };
  for (uint32_t code = 0; code < 28; ++code) EXPECT_EQ(convert(k3040, code), want[code]) << "code " << code;
  for (uint32_t code : {28u, 31u}) EXPECT_EQ(convert(k3040, code), k3040) << code;
  struct Pair { uint32_t forward, back; };
  // Codes 10, 11, 18 and 19 are not among the pairs because they enlarge this source: the first of
  // each pair gives 5760 x 2880 and the second goes on to 6080 x 3040.
  for (const Pair p : {Pair{2, 3}, Pair{12, 13}, Pair{14, 15}, Pair{20, 21}, Pair{25, 26}, Pair{8, 9}, Pair{16, 17}}) {
    EXPECT_EQ(convert(convert(k3040, p.forward), p.back), k3040) << p.forward;
  }
  // Codes 0 and 1 restore the layout but not the scale, so the frame ends 3840 wide and the centre
  // at 80.5 + 879.5 = 960.
  Parsed strip = parse(convert(convert(k3040, 0), 1));
  EXPECT_EQ(strip.w[0], 3840);
  EXPECT_NEAR(strip.cy[1], 960.0f, 1e-3f);
}
