/*
 * Checks the contract of kor::any: exact-type access, the log line and exception of a wrong cast,
 * and who owns the value after copy, move and assignment. Ownership is observed through shared_ptr
 * use counts.
 */
#include "av_toolbox/any/any.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

TEST(KorAny, HoldsAndReturnsValuesUnderTheirType) {
  kor::any empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.type(), typeid(void));

  kor::any number = 42;
  EXPECT_EQ(number.type(), typeid(int));
  EXPECT_EQ(kor::any_cast<int>(number), 42);

  kor::any text = std::string("abc");
  EXPECT_EQ(kor::any_cast<const std::string&>(text), "abc");
  // The reference form gives access to the held string itself, so the pointer cast below sees the
  // appended letter.
  kor::any_cast<std::string&>(text) += "d";
  EXPECT_EQ(*kor::any_cast<std::string>(&text), "abcd");

  auto bytes = std::make_shared<std::vector<uint8_t>>(3, 7);
  kor::any shared = bytes;
  // One count is the local pointer and one is the copy inside the any; reset destroys the latter.
  EXPECT_EQ(bytes.use_count(), 2);
  shared.reset();
  EXPECT_EQ(bytes.use_count(), 1);

  kor::any* none = nullptr;
  EXPECT_EQ(kor::any_cast<int>(none), nullptr);
}

TEST(KorAny, WrongTypeLogsAndThrows) {
  struct Case {
    kor::any value;
    const char* line;
  };
  // The empty any reports void as its type, and 42u shows that no numeric conversion takes place,
  // not even from unsigned int to int.
  const Case cases[] = {
      {kor::any(1.5), "any_cast badcast. name: int, double"},
      {kor::any(), "any_cast badcast. name: int, void"},
      {kor::any(42u), "any_cast badcast. name: int, unsigned int"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(kor::any_cast<int>(c.value), std::bad_cast);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
  kor::any value = 1.5;
  try {
    kor::any_cast<float>(value);
    FAIL() << "no throw";
  } catch (const std::bad_cast& e) {
    EXPECT_STREQ(e.what(), "bad cast");
  }
  EXPECT_THROW(kor::any_cast<int>(&value), kor::bad_any_cast);
}

TEST(KorAny, CopiesAreIndependentAndAssignmentReplaces) {
  std::unordered_map<std::string, kor::any> data;
  data["size"] = 10;
  data["name"] = std::string("clip");
  data["opts"] = std::map<std::string, std::string>{{"a", "b"}};

  auto copy = data;
  // Copying the map clones each holder, so writing through a reference into the copy leaves the
  // original at 10.
  kor::any_cast<int&>(copy["size"]) = 11;
  kor::any_cast<std::string&>(copy["name"]) = "other";
  EXPECT_EQ(kor::any_cast<int>(data["size"]), 10);
  EXPECT_EQ(kor::any_cast<std::string>(data["name"]), "clip");
  using Options = std::map<std::string, std::string>;
  EXPECT_EQ(kor::any_cast<Options>(copy["opts"]).at("a"), "b");

  auto tracked = std::make_shared<int>(1);
  kor::any slot = tracked;
  kor::any slot_copy = slot;
  // The owners are tracked, slot and slot_copy.
  EXPECT_EQ(tracked.use_count(), 3);
  slot = 2.0;  // replaces and destroys the held pointer
  EXPECT_EQ(tracked.use_count(), 2);
  // A move hands over the holder without cloning it, so the count stays at 2 and the source is
  // left empty.
  kor::any moved = std::move(slot_copy);
  EXPECT_EQ(tracked.use_count(), 2);
  EXPECT_TRUE(slot_copy.empty());
  moved = kor::any();
  EXPECT_EQ(tracked.use_count(), 1);
}

}  // namespace
