/*
 * Holds the table of camera models and turns names into handles, which are addresses of table
 * entries, and handles back into names. It also fills the part of the summary record that an asset
 * can answer through its own interface calls.
 */
#include "Source/Asset.h"

#include <cctype>
#include <cstring>

namespace zetrender {
namespace {

// Lookup order matters: the first exact match wins.
constexpr CameraModelEntry kCameraModels[] = {
    {"Korvani Kestra7"}, {"Korvani KESTRA"}, {"Korvani Tumi"},  {"Korvani KELO"},  {"Korvani Tumi E"},
    {"Korvani Mira"},    {"Korvani Vell"},   {"Korvani Duo"},   {"Korvani Zippa"}, {"Korvani KestraV"},
};

}  // namespace

// Each handle is bound to its entry by index, so inserting or reordering table rows without
// adjusting these indices would silently make handles name other models.
const CameraModel kCameraModelKestra7 = &kCameraModels[0];
const CameraModel kCameraModelKestra = &kCameraModels[1];
const CameraModel kCameraModelTumi = &kCameraModels[2];
const CameraModel kCameraModelKelo = &kCameraModels[3];
const CameraModel kCameraModelTumiE = &kCameraModels[4];
const CameraModel kCameraModelMira = &kCameraModels[5];
const CameraModel kCameraModelVell = &kCameraModels[6];
const CameraModel kCameraModelDuo = &kCameraModels[7];
const CameraModel kCameraModelZippa = &kCameraModels[8];
const CameraModel kCameraModelKestraV = &kCameraModels[9];

// The exact pass is case-sensitive: "korvani kestra" finds nothing and gives null, while "My VELL
// 2" reaches the lowercase pass and gives Vell. The loop takes entries by reference because the
// returned address must be that of the table row, not of a copy.
CameraModel FindCameraModel(const std::string& name) {
  for (const CameraModelEntry& entry : kCameraModels) {
    if (name == entry.displayName) return &entry;
  }
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("vell") != std::string::npos) return kCameraModelVell;
  return nullptr;
}

std::string GetCameraModelName(CameraModel model) { return model ? model->displayName : ""; }

void FillAssetSummary(Asset& asset, AssetInfo& info) {
  info.isVideo = asset.IsVideo();
  info.isCameraFile = asset.IsCameraFile();
  info.isKeloStatusMode = asset.IsKeloStatusMode();
  info.isEquirectangular = asset.IsEquirectangular();
  info.isBulletTime = asset.IsBulletTime();
  info.isTimelapse = asset.IsTimelapse();
  info.isZippaSlowMotion = asset.IsZippaSlowMotion();
  info.width = asset.GetWidth();
  info.height = asset.GetHeight();
  info.path = asset.GetPath();
  info.offset = asset.GetOffset();
  // Without a known model the name field stays unset, whereas the other fields here are engaged
  // even when their value is 0 or empty.
  const CameraModel model = asset.GetCameraModel();
  if (model) info.cameraModelName = GetCameraModelName(model);
  info.gyroDataSize = asset.GetGyroDataSize();
  info.exposureDataSize = asset.GetExposureDataSize();
}

}  // namespace zetrender
