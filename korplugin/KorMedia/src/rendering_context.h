#pragma once

// The choices the render thread's rendering context makes from a file's
// attributes and settings: the two-eye layout of a Kelo 180-degree view
// type, the vertical field of view of a Zippa view, the settings fields the
// host changed (in the order they are applied) and the stabilization type.

#include <cstdint>
#include <vector>

#include "Stabilization/Stabilizer.h"
#include "source_hub.h"

namespace kormedia {

// How the two-eye model of a Kelo 180-degree file is built.
struct StereoView {
  int outputLayout = 7;    // 7 left-right, 8 top-bottom
  int outputEquiType = 1;  // 1 half equirectangular per eye, 0 full
  bool swapEyes = false;
};

// The layout of a view type (1, 2, 4, 8, 16, 32); false for any other.
bool stereoViewOf(int32_t viewType, StereoView* view);

// 2 atan(tan(h / 2) * heightShare / widthShare) for the aspect-ratio code.
float verticalFov(float horizontalFov, int32_t aspectRatio);

enum class SettingsField { kAccessoryMode, kStabilization, kZDirectional, kViewType };

// The fields that differ, in the order they are applied.
std::vector<SettingsField> changedSettings(const MediaSettings& applied, const MediaSettings& requested);

// The stabilization type (zetrender::StabType) a file's stabilizer takes after a settings change,
// or false when it keeps its own: Kestra7 (camera 7), bullet-time files and
// files without a stabilizer keep theirs, as do layout modes other than
// 0 and 1 unless the view turns with the heading.
bool stabTypeFor(int32_t cameraType, bool bulletTime, bool hasStabilizer, int32_t layoutMode, bool zDirectional,
                 int* type);

}  // namespace kormedia
