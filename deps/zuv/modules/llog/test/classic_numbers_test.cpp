/*
 * Checks that ClassicNumberScope makes printf and strtod use a decimal point in the current thread
 * only, and that the earlier locale returns when the scope ends.
 */
#include "llog/classic_numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "llog/testing/comma_locale.h"

namespace {

std::string Fixed3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

TEST(ClassicNumberScope, PrintfAndStrtodUseThePointUnderACommaLocale) {
  kor::testing::CommaLocale comma;
  // Without a working comma locale the checks inside the scope would pass even if the scope did
  // nothing.
  ASSERT_TRUE(comma.active());
  ASSERT_EQ("1,500", Fixed3(1.5));
  {
    kor::ClassicNumberScope classic;
    EXPECT_EQ("1.500", Fixed3(1.5));
    EXPECT_EQ("-1234.568", Fixed3(-1234.5678));
    EXPECT_DOUBLE_EQ(2.25, std::strtod("2.25", nullptr));
    // Another thread keeps the process locale.
    std::string other;
    std::thread([&] { other = Fixed3(1.5); }).join();
    EXPECT_EQ("1,500", other);
  }
  // The thread's locale is back afterwards.
  EXPECT_EQ("1,500", Fixed3(1.5));
}
