/*
 * Pins down the exact text of statuses and enumeration names, and which compute type names are
 * accepted.
 */
#include "llog/status.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Status, TextForm) {
  EXPECT_EQ("zuv -40:unknown download line image error", zuv::Status(-40, "download line image error", "zuv").ToString());
  // The space before the message is written even when the message is empty, so the text ends in a
  // blank.
  EXPECT_EQ("zuv 0:ok ", zuv::Status(0, "", "zuv").ToString());
  EXPECT_EQ("zuv -1:unknown x", zuv::Status(-1, "x").ToString());
  EXPECT_EQ("zuv 1:unknown ", zuv::Status(1).ToString());
  // The last entry, -6, falls in the gap between -5 and -10 and must be "unknown".
  const struct { int code; const char* name; } names[] = {
      {0, "ok"}, {-2, "not implement"}, {-3, "unspport"}, {-4, "exception"}, {-5, "canceled"},
      {-10, "invalid param"}, {-11, "uninited"}, {-20, "eagain"}, {-21, "eof"}, {-6, "unknown"}};
  for (const auto& n : names) EXPECT_STREQ(n.name, zuv::StatusCodeName(n.code));
  std::ostringstream out;
  out << zuv::Status(-21, "end", "hdr");
  EXPECT_EQ("hdr -21:eof end", out.str());
}

TEST(Status, EnumNames) {
  std::ostringstream out;
  // Mixes listed values with unlisted ones, such as compute type 9 and pixel format 0, which must
  // stream as "unknown".
  out << zuv::ComputeType(5) << "," << zuv::ComputeType(9) << "," << zuv::PixelFormat(0) << ","
      << zuv::PixelFormat(3) << "," << zuv::MediaType(2) << "," << zuv::HdrMode(1) << "," << zuv::HdrMode(2);
  EXPECT_EQ("cuda,unknown,unknown,BGRA32,image,soft,unknown", out.str());
}

TEST(Status, ParseComputeType) {
  const struct { const char* text; int type; } cases[] = {
      {"auto", 0}, {"cpu", 1}, {"simd", -1}, {"metal", 3}, {"opencl", 4}, {"cuda", 5},
      {"opengl", 6}, {"vulkan", 7}, {"CUDA", -1}, {"cuda ", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(c.type, zuv::ParseComputeType(c.text)) << c.text;
}
