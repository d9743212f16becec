/*
 * Checks the rules that derive one capture option from another: which dewarp types are on offer
 * and what an unlisted one becomes, how aspect types, ratios, modes and choices map to each other,
 * and which view angles and output sizes follow from a camera model. The mappings are checked with
 * tables of inputs and results. The dewarp test instead walks one object through a series of
 * calls, so the order of its steps matters.
 */
#include "models/capture_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// Turns degrees into radians, the unit of the view angles checked below.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

TEST(CaptureOptionsTest, NormalDewarpRestrictionNarrowsTheChoice) {
  NormalDewarpType dewarp;  // type 0, restricted
  EXPECT_TRUE(dewarp.restricted());
  EXPECT_EQ(dewarp.GetAvailableTypes(), (std::set<int>{1, 2}));
  // While restricted, a type that is not on offer becomes 1: both 0 and 3 do.
  const std::pair<int, int> picks[] = {{0, 1}, {3, 1}, {2, 2}, {1, 1}};
  for (const auto& [asked, got] : picks) {
    dewarp.SetType(asked);
    EXPECT_EQ(dewarp.type(), got) << asked;
  }
  // Lifting the restriction: 1 stays 1 and the four are on offer.
  dewarp.SetRestricted(false);
  EXPECT_EQ(dewarp.type(), 1);
  dewarp.SetType(3);
  EXPECT_EQ(dewarp.type(), 3);
  // The fallback here is 2, not the 1 that SetType gives for an unlisted 3.
  dewarp.SetRestricted(true);  // 3 is not on offer while restricted
  EXPECT_EQ(dewarp.type(), 2);

  NormalDewarpType zero;
  zero.SetRestricted(false);  // from type 0
  EXPECT_EQ(zero.type(), 1);

  // This type takes 0 to 3 whether restricted (even ids) or not (odd ids). An id beyond them, 7,
  // becomes 0.
  NewDewarpType wide;
  for (int id = 0; id < 4; ++id) {
    wide.SetType(id);
    wide.SetRestricted(id % 2 == 0);
    EXPECT_EQ(wide.type(), id);
  }
  wide.SetType(7);
  EXPECT_EQ(wide.type(), 0);
}

TEST(CaptureOptionsTest, DewarpFactoryOnceFromManyThreads) {
  std::vector<std::shared_ptr<DewarpTypeFactory>> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector sized beforehand, so the writes need no lock,
  // and the joins make them visible to the comparison.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = DewarpTypeFactory::Instance(); });
  for (auto& t : threads) t.join();
  for (const auto& f : seen) EXPECT_EQ(f, seen[0]);
  EXPECT_TRUE(std::dynamic_pointer_cast<NewDewarpType>(seen[0]->CreateForLensType(true)));
  EXPECT_EQ(seen[0]->CreateForLensType(false), nullptr);
}

TEST(CaptureOptionsTest, AspectTypesAndChoices) {
  EXPECT_EQ(AspectRatio::GetRatio(4), std::make_pair(235, 100));
  EXPECT_EQ(AspectRatio::GetRatio(7), std::make_pair(16, 9));
  EXPECT_EQ(AspectRatio::GetRatio(-1), std::make_pair(16, 9));
  // Pairs without a type of their own, 1:3 and 16:10, come out as 6, like 16:9.
  const std::tuple<int, int, int> ratios[] = {{1, 2, 1}, {1, 3, 6}, {16, 10, 6}, {235, 100, 4}, {16, 9, 6}, {1, 1, 0}};
  for (const auto& [w, h, type] : ratios) EXPECT_EQ(AspectRatio::TypeFromRatio(w, h), type) << w << ":" << h;
  EXPECT_EQ(AspectRatio::TypeFromRatioValue(1.5), 7);
  // By value the unlisted 1.6 gives 0, where the pair 16:10 above gave 6.
  EXPECT_EQ(AspectRatio::TypeFromRatioValue(1.6), 0);
  EXPECT_EQ(AspectRatio::TypeFromRatioValue(16.0 / 9.0), 6);
  EXPECT_EQ(AspectRatio::TypeFromRatioValue(4.0 / 3.0), 5);
  EXPECT_EQ(AspectRatio::TypeFromRatioValue(2.35), 4);

  for (int choice = 0; choice <= 8; ++choice) {
    // Fresh values each round keep a choice that writes nothing from passing on the previous
    // round's result.
    int type = -5, mode = -5;
    AspectRatio::GetModeAndType(choice, &type, &mode);
    EXPECT_EQ(AspectRatio::ChoiceFromTypeAndMode(type, mode), choice) << choice;
  }
  int type = 42, mode = 43;
  // A choice past 8 leaves both outputs as they were.
  AspectRatio::GetModeAndType(9, &type, &mode);
  EXPECT_EQ(type, 42);
  EXPECT_EQ(mode, 43);
  // Widened pairs, and pairs without a choice.
  const std::tuple<int, int, int> widened[] = {{0, 2, 8}, {2, 3, 8}, {4, 0, 8}, {5, 1, 7}, {6, 0, 2},
                                               {6, 1, 0}, {6, 2, 1}, {1, 0, -1}, {3, 1, -1}, {6, 3, -1}, {9, 0, -1}};
  // For type 6 the mode decides: 0, 1 and 2 give choices 2, 0 and 1, and 3 gives none.
  for (const auto& [t, m, choice] : widened) EXPECT_EQ(AspectRatio::ChoiceFromTypeAndMode(t, m), choice) << t << "/" << m;
  const auto names = AspectRatio::GetWideAngleNames();
  ASSERT_EQ(names.size(), 3u);
  // The entries are looked up by key: with three of them, 3 would be out of range as a position.
  EXPECT_EQ(names.at(3), "9:16(Wide)");
}

TEST(CaptureOptionsTest, ViewDefaultsAndOutputSizes) {
  const ViewDefaults kelo = AspectRatio::GetViewDefaults(zetrender::kCameraModelKelo, 6, 1);
  // The angles pass through a multiplication, so they are compared within a few rounding steps,
  // while the distances have to match exactly.
  EXPECT_DOUBLE_EQ(kelo.fov, 75 * kDegree);
  EXPECT_DOUBLE_EQ(kelo.max_fov, 140 * kDegree);
  EXPECT_DOUBLE_EQ(kelo.min_fov, 50 * kDegree);
  EXPECT_EQ(kelo.distance, 0.6);
  EXPECT_EQ(kelo.max_distance, 1.8);
  EXPECT_EQ(kelo.min_distance, 0.01);
  const ViewDefaults wide = AspectRatio::GetViewDefaults(zetrender::kCameraModelZippa, 6, 2);
  EXPECT_DOUBLE_EQ(wide.fov, 90 * kDegree);
  EXPECT_DOUBLE_EQ(wide.min_fov, 37.6 * kDegree);
  EXPECT_EQ(wide.distance, 0.5);
  EXPECT_EQ(wide.min_distance, 0.25);
  const ViewDefaults cinema = AspectRatio::GetViewDefaults(zetrender::kCameraModelZippa, 4, 3);
  EXPECT_DOUBLE_EQ(cinema.fov, 94 * kDegree);
  EXPECT_DOUBLE_EQ(cinema.max_fov, 140 * kDegree);  // kept
  EXPECT_EQ(cinema.distance, 0.3125);
  const ViewDefaults other = AspectRatio::GetViewDefaults(zetrender::kCameraModelZippa, 1, 0);
  EXPECT_DOUBLE_EQ(other.fov, 75 * kDegree);

  using zetrender::kCameraModelKestraV;
  using zetrender::kCameraModelZippa;
  // Type 4 is 2.35:1, and 2560 / 2.35 is about 1089.4: the video height is 1088, a multiple of 16,
  // and the photo height 1090. For the KestraV, type 7 gives 5472 x 3648 without capture_360 and
  // 1920 x 1080 with it. A null model is accepted and still yields a size.
  const struct {
    zetrender::CameraModel model;
    int type;
    bool video, capture_360;
    std::pair<int, int> size;
  } cases[] = {
      {kCameraModelZippa, 4, true, false, {2560, 1088}}, {kCameraModelZippa, 4, false, false, {2560, 1090}},
      {kCameraModelZippa, 9, true, true, {1920, 1080}},  {kCameraModelKestraV, 7, true, false, {5472, 3648}},
      {kCameraModelKestraV, 7, true, true, {1920, 1080}}, {kCameraModelKestraV, 0, false, true, {1440, 1440}},
      {nullptr, 4, true, true, {2544, 1080}},              {nullptr, 2, false, false, {1080, 1920}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AspectRatio::GetTargetResolution(c.model, c.type, c.video, c.capture_360), c.size)
        << c.type << (c.video ? " video" : " photo");
  }
}

}  // namespace
