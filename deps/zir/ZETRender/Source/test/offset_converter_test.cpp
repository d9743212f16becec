// Offset converters: the table rows and code 8 against the arithmetic
// redone here, and the external-program converter with a stub program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Source/OffsetConverter.h"
#include "Source/test/asset_test_util.h"

namespace {

using zetrender::GetDefaultOffsetConverter;

// Lens values: radius, cx, cy, then yaw, pitch, roll.
struct L {
  // Text writes the fields in this order, and the brace lists of the tests rely on it.
  double r, cx, cy, yaw, pitch, roll;
};

// Expected and converted offsets are compared as text, so three decimals are the precision of
// these tests: 1520.5 becomes "1520.500".
std::string Fixed(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%0.3f", v);
  return buffer;
}

// Joins everything with underscores: the lens count, six values per lens, width, height and the
// packed number. The first lens of kPair alone at 3040 x 3040 gives
// "1_1500.250_1520.500_1519.750_0.100_0.200_0.300_3040_3040_781".
std::string Text(const std::vector<L>& lenses, int w, int h, int packed) {
  std::string out = std::to_string(lenses.size()) + "_";
  for (const L& l : lenses) {
    for (double v : {l.r, l.cx, l.cy, l.yaw, l.pitch, l.roll}) out += Fixed(v) + "_";
  }
  return out + std::to_string(w) + "_" + std::to_string(h) + "_" + std::to_string(packed);
}

// The second center lies in the right half of a 6080 wide frame: 4561 is 1521 past the middle at
// 3040.
const std::vector<L> kPair = {{1500.25, 1520.5, 1519.75, 0.1, 0.2, 0.3}, {1498.5, 4561.0, 1521.0, 179.8, -0.1, 0.4}};
// 3 * 256 + 13 = 781. The low byte is the lens type; a test below puts 1 there to get an offset
// without a model.
constexpr int kPacked = (3 << 8) | 13;

TEST(OffsetConverterTest, TableRowsAndCode8) {
  struct Row {
    // As used below, x2 / 3040 is the scale, x0 and x1 are the shifts of cx and cy, x4 is the
    // output width per lens and x5 the output height.
    int code, x0, x1, x2, x4, x5;
  };
  const Row rows[] = {{0, 0, 1579, 3456, 1728, 3456},   {9, -8, -8, 1504, 1520, 1520},   {10, 80, 80, 3040, 2880, 2880},
                      {11, -80, -80, 2880, 3040, 3040}, {16, 8, 8, 1520, 1504, 1504},    {17, -8, -8, 1504, 1520, 1520},
                      {18, 80, 80, 3040, 2880, 2880},   {19, -80, -80, 2880, 3040, 3040}, {22, 160, 160, 3040, 2720, 2720}};
  const std::string input = Text(kPair, 6080, 3040, kPacked);
  for (const Row& x : rows) {
    SCOPED_TRACE(x.code);
    // Single precision matters here, since a double product could round to another third decimal
    // and break the text comparison.
    const float s = float(x.x2) / 3040.0f;
    std::vector<L> expected = kPair;
    expected[0].cx = s * float(kPair[0].cx) - x.x0;
    // The second lens loses its scaled input half (x2) and gains an output half (x4) on top of the
    // shift x0. For code 22 that is 160 + 3040 - 2720 = 480, so 4561 becomes 4081.
    expected[1].cx = s * float(kPair[1].cx) - (x.x0 + x.x2 - x.x4);
    for (L& l : expected) {
      l.cy = s * float(l.cy) - x.x1;
      l.r = s * float(l.r);
    }
    EXPECT_EQ(GetDefaultOffsetConverter().Convert(input, x.code), Text(expected, 2 * x.x4, x.x5, kPacked));
  }
  // Code 8: two lenses and one; the width stays that of two lenses.
  const float s = 1520.0f / 3040.0f;
  std::vector<L> two = kPair;
  two[0].cx = s * float(kPair[0].cx) - 8;
  // The same rule as in the table: 8 + 1520 - 1504 = 24, so 4561 becomes 2280.5 - 24 = 2256.5.
  two[1].cx = s * float(kPair[1].cx) - 24;
  for (L& l : two) {
    l.cy = s * float(l.cy) - 8;
    l.r = s * float(l.r);
  }
  EXPECT_EQ(GetDefaultOffsetConverter().Convert(input, 8), Text(two, 3008, 1504, kPacked));
  const std::string one = "1_1500.250_1520.500_1519.750_0.100_0.200_0.300_3040_3040_" + std::to_string(kPacked);
  EXPECT_EQ(GetDefaultOffsetConverter().Convert(one, 8), Text({two[0]}, 3008, 1504, kPacked));
}

TEST(OffsetConverterTest, AbsoluteNumbersOfCodes22And0) {
  // Literal results, independent of the formula above: code 22 keeps the scale at 1, so 1520 - 160
  // = 1360 and 4560 - 480 = 4080.
  const std::vector<L> lenses = {{1500, 1520, 1520, 0, 0, 0}, {1500, 4560, 1520, 180, 0, 0}};
  EXPECT_EQ(GetDefaultOffsetConverter().Convert(Text(lenses, 6080, 3040, kPacked), 22),
            Text({{1500, 1360, 1360, 0, 0, 0}, {1500, 4080, 1360, 180, 0, 0}}, 5440, 2720, kPacked));
  // The scale follows the input's own size: 3456 / 3456 = 1 keeps the radius at 1700. Then cy is
  // 1728 - 1579 = 149 and the second cx 5184 - (3456 - 1728) = 3456.
  const std::vector<L> tall = {{1700, 1728, 1728, 0, 0, 0}, {1700, 5184, 1728, 180, 0, 0}};
  EXPECT_EQ(GetDefaultOffsetConverter().Convert(Text(tall, 6912, 3456, kPacked), 0),
            Text({{1700, 1728, 149, 0, 0, 0}, {1700, 3456, 149, 180, 0, 0}}, 3456, 3456, kPacked));
}

TEST(OffsetConverterTest, OtherCodesAndUnresolvableOffsets) {
  const std::string input = Text(kPair, 6080, 3040, kPacked);
  // A code without a conversion hands the offset back unchanged.
  for (int code : {12, 20, -1, 7}) EXPECT_EQ(GetDefaultOffsetConverter().Convert(input, code), input) << code;
  EXPECT_EQ(GetDefaultOffsetConverter().Convert("", 16), "");
  EXPECT_EQ(GetDefaultOffsetConverter().Convert("", 12), "");
  // A lens type without predefined parameters resolves to no model.
  EXPECT_EQ(GetDefaultOffsetConverter().Convert(Text(kPair, 6080, 3040, (3 << 8) | 1), 22), "");
}

TEST(CmdOffsetConverterTest, ArgumentsReachTheProgramUnchanged) {
  const std::string dir = zetrender::testing_support::TempPath("cmd");
  ::mkdir(dir.c_str(), 0700);
  const std::string program = dir + "/convert";
  {
    std::ofstream out(program);
    // The stub echoes its two arguments and adds trailing whitespace, which Convert has to strip
    // for the comparisons below to hold.
    out << "#!/bin/sh\nprintf '%s|%s\\r\\n \\t' \"$1\" \"$2\"\n";
  }
  ::chmod(program.c_str(), 0700);
  // A shell that expanded this argument would create x and delete y, which the two access checks
  // would notice.
  const std::string hostile = "$(touch " + dir + "/x);rm " + dir + "/y";
  {
    // The file y has to exist before the call, or its presence afterwards could not be checked.
    std::ofstream(dir + "/y") << "keep";
  }
  zetrender::CmdOffsetConverter converter(program);
  EXPECT_EQ(converter.Convert(hostile, 22), hostile + "|22");
  EXPECT_NE(::access((dir + "/y").c_str(), F_OK), -1);  // nothing ran it
  EXPECT_EQ(::access((dir + "/x").c_str(), F_OK), -1);
  EXPECT_EQ(converter.Convert("2_1_2", -5), "2_1_2|-5");

  zetrender::CmdOffsetConverter missing(dir + "/no_such_program");
  try {
    missing.Convert("x", 1);
    // Without this line a Convert that returns normally would let the test pass.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "popen() failed!");
  }
  // Removes x as well, in case it was created, because rmdir takes only an empty directory.
  for (const char* f : {"/convert", "/y", "/x"}) std::remove((dir + f).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
