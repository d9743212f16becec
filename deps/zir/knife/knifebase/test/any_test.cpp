/*
 * Checks what Any holds after construction, copy, move and assignment, and that a cast to a type
 * it does not hold ends the process.
 */
#include "knifebase/Any.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(KnifeAny, StoresCopiesAndMoves) {
  knife::Any empty;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_TRUE(empty.Is<void>());

  knife::Any text = std::string("result");
  EXPECT_TRUE(text.Is<std::string>());
  EXPECT_FALSE(text.Is<const char*>());
  knife::Any copy = text;
  // AnyCast gives access to the stored value itself, so this changes the copy and must leave
  // `text` alone.
  copy.AnyCast<std::string>() += "!";
  EXPECT_EQ(text.AnyCast<std::string>(), "result");
  EXPECT_EQ(copy.AnyCast<std::string>(), "result!");

  knife::Any moved = std::move(copy);
  EXPECT_TRUE(copy.IsNull());
  EXPECT_TRUE(copy.Is<void>());
  EXPECT_EQ(moved.AnyCast<std::string>(), "result!");

  auto shared = std::make_shared<int>(5);
  knife::Any holder = shared;
  EXPECT_EQ(shared.use_count(), 2);
  // Assigning over a value must destroy the old one, seen here as the count falling from 2 to 1.
  holder = knife::Any(3);
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(holder.AnyCast<int>(), 3);
}

TEST(KnifeAnyDeathTest, WrongOrEmptyCastEndsTheProcess) {
  knife::Any empty;
  EXPECT_DEATH(empty.AnyCast<int>(), "Check failed \\(Is<U>\\(\\)\\)");
  knife::Any number = 2.5;
  // No conversion takes place: a double is not an int.
  EXPECT_DEATH(number.AnyCast<int>(), "Check failed \\(Is<U>\\(\\)\\)");
}

}  // namespace
