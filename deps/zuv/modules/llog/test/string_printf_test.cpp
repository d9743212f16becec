/*
 * Tests the formatting helpers with short and long results and at the limit of the vector form.
 */
#include "llog/string_printf.h"

#include <gtest/gtest.h>

TEST(StringPrintf, AroundTheStackBuffer) {
  // 1023 and 1024 lie on either side of a 1024-byte buffer that also holds the terminator.
  for (size_t n : {0u, 1u, 1022u, 1023u, 1024u, 5000u}) {
    const std::string s(n, 'a');
    EXPECT_EQ(s, StringPrintf("%s", s.c_str())) << n;
  }
  EXPECT_EQ("x=3 y=ab", StringPrintf("x=%d y=%s", 3, "ab"));
}

TEST(StringPrintf, AppendAndReplace) {
  std::string s = "old";
  EXPECT_EQ("n=1", SStringPrintf(&s, "n=%d", 1));
  StringAppendF(&s, ",%s", std::string(1500, 'b').c_str());
  EXPECT_EQ(4u + 1500u, s.size());
  EXPECT_EQ("n=1,b", s.substr(0, 5));
}

TEST(StringPrintf, Vector) {
  // The third %s has no string and comes out empty.
  EXPECT_EQ("a-b-", StringPrintfVector("%s-%s-%s", {"a", "b"}));
  std::vector<std::string> v(32, "z");
  std::string format;
  for (int i = 0; i < 32; ++i) format += "%s";
  EXPECT_EQ(std::string(32, 'z'), StringPrintfVector(format.c_str(), v));
  // With 32 strings the call succeeds; the 33rd ends the process.
  v.push_back("one too many");
  EXPECT_DEATH(StringPrintfVector(format.c_str(), v), "StringPrintfVector currently only supports up to 32 arguments");
}
