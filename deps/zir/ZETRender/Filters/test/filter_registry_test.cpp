// The filter registry without a render context (filters make no engine
// resource until bound): names in registration order, lookups by type
// and display name, the kinds without a factory, and the display index
// built once even when the first calls race. The race test runs first,
// before any other test has built the index.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Filters/BeautifyFilters.h"
#include "Filters/BlendFilters.h"
#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/FilterObjectFactory.h"
#include "Filters/LookFilters.h"
#include "Filters/MotionBlurFilter.h"

namespace zetrender {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(FilterRegistryTest, DisplayIndexIsBuiltOnceUnderConcurrentFirstCalls) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<FilterObject>> made(8);
  for (size_t i = 0; i < made.size(); i++) {
    threads.emplace_back([&made, i] { made[i] = FilterObjectFactory::CreateFilterByDisplayName("Gray"); });
  }
  for (auto& t : threads) t.join();
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  for (const auto& filter : made) {
    ASSERT_NE(filter, nullptr);
    EXPECT_NE(dynamic_cast<GrayScaleFilter*>(filter.get()), nullptr);
  }
  // one temporary of every kind, the Lottie filter's saying so
  EXPECT_EQ(Count(log, " LottieFilter construct "), 1u) << log;
  EXPECT_EQ(Count(log, " LottieFilter destruct "), 1u);
  testing::internal::CaptureStdout();
  FilterObjectFactory::CreateFilterByDisplayName("Gray");
  EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), " LottieFilter construct "), 0u);
}

TEST(FilterRegistryTest, NamesInRegistrationOrder) {
  const std::vector<std::string> expected = {
      "OriginFilter", "AlphaBlendFilter", "AlphaMaskBlendFilter", "WatermarkFilter", "Transform3DFilter",
      "RoundedRectangleFilter", "LutFilter", "GrayScaleFilter", "SharpenFilter", "PetalroseFilter",
      "SobelEdgeFilter", "SketchFilter", "AmaroFilter", "BrannanFilter", "EarlybirdFilter", "F1977Filter",
      "HefeFilter", "HudsonFilter", "InkwellFilter", "LomoFilter", "EmberglowFilter", "NashvilleFilter",
      "RiseFilter", "SierraFilter", "SutroFilter", "ToasterFilter", "ValenciaFilter", "WaldenFilter",
      "XproIIFilter", "BeautifyLevel1Filter", "BeautifyLevel2Filter", "BeautifyLevel3Filter",
      "BeautifyLevel4Filter", "BeautifyLevel5Filter", "LottieFilter"};
  EXPECT_EQ(FilterObjectFactory::GetFilterNames(), expected);
  // every key creates a filter that reports it (but the Lomo look, which
  // keeps its older name)
  for (const std::string& name : expected) {
    auto filter = FilterObjectFactory::CreateFilterByName(name);
    ASSERT_NE(filter, nullptr) << name;
    EXPECT_EQ(filter->GetTypeName(), "LomoFilter" == name ? "LomofiFilter" : name);
    EXPECT_FALSE(filter->IsInited());
  }
}

TEST(FilterRegistryTest, LookupsByTypeName) {
  auto lomo = FilterObjectFactory::CreateFilterByName("LomoFilter");
  ASSERT_NE(lomo, nullptr);
  EXPECT_NE(dynamic_cast<LomoFilter*>(lomo.get()), nullptr);
  EXPECT_EQ(lomo->GetTypeName(), "LomofiFilter");
  for (const char* missing : {"LomofiFilter", "inkwellFilter", "INKWELLFILTER", "MotionBlurFilter", "LookupFilter",
                              "NoSuchFilter", ""}) {
    EXPECT_EQ(FilterObjectFactory::CreateFilterByName(missing), nullptr) << missing;
  }
  EXPECT_NE(dynamic_cast<InkwellFilter*>(FilterObjectFactory::CreateFilterByName("InkwellFilter").get()), nullptr);
  // an unknown name changed nothing
  EXPECT_EQ(FilterObjectFactory::GetFilterNames().size(), 35u);
  // two creations, two filters; the registry's LUT filter samples its input
  auto a = FilterObjectFactory::CreateFilterByName("LutFilter");
  auto b = FilterObjectFactory::CreateFilterByName("LutFilter");
  EXPECT_NE(a, b);
  EXPECT_FALSE(a->IsInPass());
}

TEST(FilterRegistryTest, LookupsByDisplayName) {
  struct Case {
    const char* display;
    const std::type_info* type;  // null: no filter
  };
  const Case cases[] = {
      {"1977", &typeid(F1977Filter)},
      {"Gray", &typeid(GrayScaleFilter)},
      {"GrayScaleFilter", nullptr},
      {"AlphaBlend", &typeid(AlphaBlendFilter)},  // no longer taken by the Lottie filter
      {"Lottie", &typeid(LottieFilter)},
      {"Lomofi", &typeid(LomoFilter)},
      {"Petalro", &typeid(PetalroseFilter)},
      {"Beautify3", &typeid(BeautifyLevel3Filter)},
      {"Lookup", nullptr},
      {"MotionBlur", nullptr},
      {"gray", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    auto filter = FilterObjectFactory::CreateFilterByDisplayName(c.display);
    if (nullptr == c.type) {
      EXPECT_EQ(filter, nullptr);
    } else {
      ASSERT_NE(filter, nullptr);
      EXPECT_EQ(typeid(*filter), *c.type);
      EXPECT_EQ(filter->GetDisplayName(), c.display);
    }
  }
  // the display names of every kind are distinct
  std::vector<std::string> displays;
  for (const std::string& name : FilterObjectFactory::GetFilterNames()) {
    displays.push_back(FilterObjectFactory::CreateFilterByName(name)->GetDisplayName());
  }
  std::sort(displays.begin(), displays.end());
  EXPECT_EQ(std::adjacent_find(displays.begin(), displays.end()), displays.end());
  EXPECT_EQ(MotionBlurFilter().GetDisplayName(), "MotionBlur");
}

}  // namespace
}  // namespace zetrender
