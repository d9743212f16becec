/*
 * Checks which view parameters the two factories choose and what fields of view those then report.
 * Most document tests pass JSON text straight to CreateFromText, so no file is needed; the
 * built-in rule is tested through ViewParamFactory. A wide-angle object remembers its current
 * field of view, so the order of the calls within a test is part of what is checked.
 */
#include "models/view_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "llog/testing/comma_locale.h"

namespace {

std::shared_ptr<Resolution> Size(int w, int h) { return std::make_shared<Resolution>(Resolution{w, h}); }

// True for T and for classes derived from it, false for a null pointer.
template <typename T>
bool Is(const std::shared_ptr<ViewParam>& p) {
  return std::dynamic_pointer_cast<T>(p) != nullptr;
}

// The 577 lens has a plain number, a table by sub-index and a text, plus two frame rates that
// differ only in the decimals. The 283 lens has the wrong shapes on purpose: an array where an
// object belongs, and a number in place of an entry.
const char kDocument[] = R"({
  "wide_angle_577": {"video": {
      "3840_2160_30.00": {"0": 48, "2": {"0": 70, "1": 80}, "3": "wide"},
      "3840_2160_29.97": {"0": 47}},
    "image": {"4000_3000_0.00": {"1": 40}}},
  "wide_angle_283": {"video": [], "image": {"4000_3000_0.00": 7}}
})";

TEST(ViewParamTest, DocumentEntriesByNumberAndBySubIndex) {
  auto p = JsonViewParamFactory::CreateFromText(kDocument, true, true, {3840, 2160}, 30.0);
  ASSERT_TRUE(Is<ViewParamJson>(p));
  WideAngleViewParam* wide = p->AsWideAngle();
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->GetFov(0, 0), 48.0);
  // Half of 48 degrees is 24; its tangent 0.445 times 9/16 is 0.250, the angle of that is 14.06
  // degrees, and doubled it gives 28.1.
  EXPECT_NEAR(wide->GetCrossFov(0, 0), 2 * std::atan(std::tan(24.0 * M_PI / 180) * 9 / 16) * 180 / M_PI, 1e-12);
  EXPECT_NEAR(wide->GetCrossFov(0, 0), 28.1, 0.05);
  // From here each line depends on the one before it. Sub-index 1 sets 80, the missing sub-index 2
  // leaves it, and sub-index 0 sets 70, which the next two lookups leave in place.
  EXPECT_EQ(wide->GetFov(2, 1), 80.0);
  EXPECT_EQ(wide->GetFov(2, 2), 80.0) << "a missing sub-index keeps the field of view";
  EXPECT_EQ(wide->GetFov(2, 0), 70.0);
  EXPECT_EQ(wide->GetFov(1, 0), 70.0) << "a missing view type keeps it";
  EXPECT_EQ(wide->GetFov(3, 0), 70.0) << "a text is no number: kept";
  EXPECT_EQ(wide->GetDistance(0), 1.0);
  EXPECT_EQ(wide->GetDistance(3), 0.0);
  EXPECT_EQ(wide->GetDistance(7), 0.6);
  EXPECT_EQ(p->GetMaxFov(), 120.0);
  EXPECT_EQ(p->GetMinFov(), 20.0);
  EXPECT_EQ(p->GetDefaultDistance(), 0.6);

  // A fresh object starts at 56 degrees.
  EXPECT_EQ(JsonViewParamFactory::CreateFromText(kDocument, false, true, {4000, 3000}, 0)->AsWideAngle()->GetFov(0, 0),
            56.0);
  EXPECT_EQ(JsonViewParamFactory::CreateFromText(kDocument, true, true, {3840, 2160}, 29.97)->AsWideAngle()->GetFov(0, 0),
            47.0);
}

TEST(ViewParamTest, AnythingMissingFallsBackToThe577Lens) {
  const std::string broken[] = {"", "{", "[]", "{\"wide_angle_577\": 3}", kDocument};
  for (const std::string& text : broken) {
    // The last one: the 283 video member is an array, the image entry a number.
    for (bool video : {true, false}) {
      // The call asks for the 283 lens, yet the fallback is the 577 class whatever the lens or the
      // kind of file.
      auto p = JsonViewParamFactory::CreateFromText(text, video, false, {4000, 3000}, 0);
      ASSERT_TRUE(Is<ViewParam577_16_9>(p)) << text;
      EXPECT_EQ(p->AsWideAngle()->GetFov(0, 0), 55.0);
      EXPECT_EQ(p->AsWideAngle()->GetFov(3, 0), 70.0);
      // View type 9 lies outside the four known ones, so the 70 from the line above stays.
      EXPECT_EQ(p->AsWideAngle()->GetFov(9, 0), 70.0);
      EXPECT_EQ(p->AsWideAngle()->GetDistance(0), 1.0);
    }
  }
  // No shipped document beside the test program.
  ASSERT_FALSE(std::filesystem::exists(JsonViewParamFactory::DocumentPath()));
  EXPECT_TRUE(Is<ViewParam577_16_9>(JsonViewParamFactory::Instance().Create(true, true, Size(3840, 2160), 30)));
}

TEST(ViewParamTest, EntryNamesInTheCLocalesForm) {
  kor::testing::CommaLocale comma;  // a locale writing 29,97
  // Without this check the test would pass for the wrong reason on a system that has no such
  // locale.
  ASSERT_TRUE(comma.active());
  EXPECT_EQ(JsonViewParamFactory::EntryName({3840, 2160}, 29.97), "3840_2160_29.97");
  EXPECT_EQ(JsonViewParamFactory::EntryName({3840, 2160}, 30), "3840_2160_30.00");
  EXPECT_EQ(JsonViewParamFactory::EntryName({4000, 3000}, 0), "4000_3000_0.00");
  // The rate is rounded, not cut: 119.999 becomes 120.00.
  EXPECT_EQ(JsonViewParamFactory::EntryName({1, 2}, 119.999), "1_2_120.00");
}

TEST(ViewParamTest, BuiltInRule) {
  ViewParamFactory& f = ViewParamFactory::Instance();
  // 99.5 is less than 1 away from 100 and passes. 101 is exactly 1 away and fails, so the same
  // size is then judged by its shape: 16 x 1530 and 9 x 2720 are both 24480, hence 16:9.
  EXPECT_TRUE(Is<ViewParam577_27K>(f.Create(true, true, Size(2720, 1530), 99.5)));
  EXPECT_FALSE(Is<ViewParam577_27K>(f.Create(true, true, Size(2720, 1530), 101)));
  EXPECT_TRUE(Is<ViewParam577_16_9>(f.Create(true, true, Size(2720, 1530), 101)));
  EXPECT_TRUE(Is<ViewParam577_4_3>(f.Create(true, true, Size(4000, 3000), 30)));
  // A square is neither 16:9 nor 4:3, so the result is a plain ViewParam without the wide-angle
  // interface.
  auto plain = f.Create(true, true, Size(3000, 3000), 30);
  EXPECT_EQ(plain->AsWideAngle(), nullptr);
  EXPECT_EQ(f.Create(false, true, Size(4000, 3000), 0)->AsWideAngle(), nullptr);
  EXPECT_EQ(f.Create(false, false, Size(3840, 2160), 0)->AsWideAngle(), nullptr);
  // The size of 1 x 1 shows that a 283 video is chosen without regard to its resolution.
  auto wide283 = f.Create(true, false, Size(1, 1), 30);
  ASSERT_TRUE(Is<ViewParam283_16_9>(wide283));
  EXPECT_EQ(wide283->AsWideAngle()->GetFov(2, 0), 100.0);
  // Compares two shared pointers, so both calls must return the same object.
  EXPECT_EQ(ViewParamFactory::GetReferenceResolution(), ViewParamFactory::GetReferenceResolution());
  EXPECT_EQ(ViewParamFactory::GetReferenceResolution()->width, 2720);

  // The fixed classes' fields of view, types 0 to 3.
  struct Case {
    std::shared_ptr<ViewParam> p;
    double fov[4];
  };
  const Case cases[] = {{std::make_shared<ViewParam283_16_9>(), {60, 54, 100, 90}},
                        {std::make_shared<ViewParam577_4_3>(), {52, 46, 92, 82}},
                        {std::make_shared<ViewParam577_16_9>(), {55, 51, 82, 70}},
                        {std::make_shared<ViewParam577_27K>(), {34, 28, 62, 52}}};
  for (const Case& c : cases) {
    // The fixed classes ignore the sub-index; 5 is an arbitrary one.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(c.p->AsWideAngle()->GetFov(t, 5), c.fov[t]);
  }
}

TEST(ViewParamTest, ShippedDocumentRestatesTheBuiltInClasses) {
  std::ifstream in(ATELIER_VIEW_PARAM_DOCUMENT);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  auto p = JsonViewParamFactory::CreateFromText(text, true, true, {2720, 1530}, 100);
  // The fallback is a wide-angle class too, so the type is checked to make sure that the entry was
  // found in the document.
  ASSERT_TRUE(Is<ViewParamJson>(p));
  ViewParam577_27K fixed;
  for (int t = 0; t < 4; ++t) EXPECT_EQ(p->AsWideAngle()->GetFov(t, 0), fixed.GetFov(t, 0));
}

TEST(ViewParamTest, FactoriesFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<ViewParamFactory*> seen(8);
  for (int i = 0; i < 8; ++i) {
    // Each thread stores into its own slot. All of them must get the same factory, while Create
    // runs in them at the same time.
    threads.emplace_back([&seen, i] {
      seen[i] = &JsonViewParamFactory::Instance();
      JsonViewParamFactory::Instance().Create(true, true, Size(3840, 2160), 30);
    });
  }
  for (auto& t : threads) t.join();
  for (ViewParamFactory* f : seen) EXPECT_EQ(f, seen[0]);
}

}  // namespace
