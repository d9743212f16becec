// The rendering context's choices: Kelo 180-degree view types, the vertical
// field of view of Zippa views, the order in which changed settings are
// applied, and the stabilization type after a change.
#include <gtest/gtest.h>

#include "rendering_context.h"

using namespace kormedia;

TEST(RenderingContextChoices, KeloViewTypes) {
  struct Case {
    int32_t viewType;
    int layout;
    int equiType;
    bool swap;
  };
  const Case cases[] = {{1, 7, 1, false}, {2, 7, 1, true}, {4, 8, 1, false},
                        {8, 8, 1, true},  {16, 8, 0, false}, {32, 8, 0, true}};
  for (const Case& c : cases) {
    StereoView view;
    ASSERT_TRUE(stereoViewOf(c.viewType, &view)) << c.viewType;
    EXPECT_EQ(view.outputLayout, c.layout) << c.viewType;
    EXPECT_EQ(view.outputEquiType, c.equiType) << c.viewType;
    EXPECT_EQ(view.swapEyes, c.swap) << c.viewType;
  }
  // outside the table (64 is the host's "none"): no layout, the caller keeps its model
  for (int32_t viewType : {0, 3, 64, -1}) {
    StereoView view;
    EXPECT_FALSE(stereoViewOf(viewType, &view)) << viewType;
  }
}

TEST(RenderingContextChoices, VerticalFieldOfViewFollowsTheAspectRatio) {
  EXPECT_NEAR(verticalFov(1.2217305f, 0), 0.7504159f, 1e-6f);  // 16:9
  EXPECT_NEAR(verticalFov(0.7417649f, 1), 1.2097803f, 1e-6f);  // 9:16
  EXPECT_NEAR(verticalFov(0.9861110f, 2), 0.9861110f, 1e-6f);  // 1:1
}

TEST(RenderingContextChoices, ChangedSettingsInTheirOrder) {
  MediaSettings applied;
  MediaSettings requested;
  EXPECT_TRUE(changedSettings(applied, requested).empty());
  requested.viewType = 2;
  requested.stabilization = false;
  requested.accessoryMode = 1;
  requested.zDirectional = true;
  const std::vector<SettingsField> all = {SettingsField::kAccessoryMode, SettingsField::kStabilization,
                                          SettingsField::kZDirectional, SettingsField::kViewType};
  EXPECT_EQ(changedSettings(applied, requested), all);
  applied = requested;
  applied.viewType = 4;
  EXPECT_EQ(changedSettings(applied, requested), std::vector<SettingsField>{SettingsField::kViewType});
}

TEST(RenderingContextChoices, StabilizationTypeAfterAChange) {
  struct Case {
    int32_t camera;
    bool bulletTime;
    bool stabilizer;
    int32_t layoutMode;
    bool zDirectional;
    bool applies;
    int type;
  };
  const Case cases[] = {
      {3, false, true, 0, false, true, zetrender::kStill},          {3, false, true, 0, true, true, zetrender::kZDirectional},
      {6, false, true, 1, false, true, zetrender::kFullDirectional}, {6, false, true, 1, true, true, zetrender::kZDirectional},
      {4, false, true, 2, false, false, 0},               {4, false, true, 2, true, true, zetrender::kZDirectional},
      {7, false, true, 0, true, false, 0},                {3, true, true, 0, false, false, 0},
      {3, false, false, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    int type = -100;
    EXPECT_EQ(stabTypeFor(c.camera, c.bulletTime, c.stabilizer, c.layoutMode, c.zDirectional, &type), c.applies)
        << c.camera << " " << c.layoutMode;
    if (c.applies) {
      EXPECT_EQ(type, c.type) << c.camera << " " << c.layoutMode;
    }
  }
}
