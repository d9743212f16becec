#include "rendering_context.h"

#include <cmath>

#include "helpers.h"

namespace kormedia {

bool stereoViewOf(int32_t viewType, StereoView* view) {
  struct Row {
    int32_t viewType;
    StereoView view;
  };
  static const Row rows[] = {
      {1, {7, 1, false}}, {2, {7, 1, true}}, {4, {8, 1, false}},
      {8, {8, 1, true}},  {16, {8, 0, false}}, {32, {8, 0, true}},
  };
  for (const Row& row : rows) {
    if (row.viewType == viewType) {
      *view = row.view;
      return true;
    }
  }
  return false;
}

float verticalFov(float horizontalFov, int32_t aspectRatio) {
  int32_t w = 16;
  int32_t h = 9;
  Helper::getAspectRatio(aspectRatio, &w, &h);
  return float(2.0 * std::atan(std::tan(double(horizontalFov) / 2.0) * double(h) / double(w)));
}

std::vector<SettingsField> changedSettings(const MediaSettings& applied, const MediaSettings& requested) {
  std::vector<SettingsField> fields;
  if (applied.accessoryMode != requested.accessoryMode) {
    fields.push_back(SettingsField::kAccessoryMode);
  }
  if (applied.stabilization != requested.stabilization) {
    fields.push_back(SettingsField::kStabilization);
  }
  if (applied.zDirectional != requested.zDirectional) {
    fields.push_back(SettingsField::kZDirectional);
  }
  if (applied.viewType != requested.viewType) {
    fields.push_back(SettingsField::kViewType);
  }
  return fields;
}

bool stabTypeFor(int32_t cameraType, bool bulletTime, bool hasStabilizer, int32_t layoutMode, bool zDirectional,
                 int* type) {
  if (cameraType == 7 || bulletTime || !hasStabilizer) {
    return false;
  }
  if (zDirectional) {
    *type = zetrender::kZDirectional;
    return true;
  }
  if (layoutMode == 1) {
    *type = zetrender::kFullDirectional;
    return true;
  }
  if (layoutMode == 0) {
    *type = zetrender::kStill;
    return true;
  }
  return false;
}

}  // namespace kormedia
