/*
 * Implements the dewarp selection rules and the table look-ups for aspect ratios. A dewarp type
 * asks its subclass which ids are on offer and chooses among them, and a change of restriction
 * makes the subclass choose again. The aspect functions keep no state: they map between ratios,
 * type numbers and panel choices, and give view defaults and output sizes per camera model.
 */
#include "models/capture_options.h"

#include <QObject>

#include "models/korva_metadata.h"

// Translated once, here, so a translator installed later does not change the label.
CameraAccessory::CameraAccessory(const char* label, int value) : label_(QObject::tr(label)), value_(value) {}

void DewarpType::SetType(int id) {
  const std::set<int> offer = GetAvailableTypes();
  if (offer.count(id)) {
    type_ = id;
  } else if (!offer.empty()) {
    // std::set is ordered, so the first element is the smallest id: 3 while {1, 2} is on offer
    // gives 1. With an empty offer the type stays as it is.
    type_ = *offer.begin();
  }
}

void DewarpType::SetRestricted(bool restricted) {
  // Set before the hook runs, because the hook's SetType reads the flag through GetAvailableTypes.
  restricted_ = restricted ? 1 : 0;
  OnRestrictionChanged();
}

std::set<int> NormalDewarpType::GetAvailableTypes() const {
  if (restricted_) return {1, 2};
  return {0, 1, 2, 3};
}

// Types 2 and 3 become 2, and 0 and 1 become 1; both results are on offer in either state. The
// hook also runs when the restriction is lifted.
void NormalDewarpType::OnRestrictionChanged() { SetType(type_ == 2 || type_ == 3 ? 2 : 1); }

std::shared_ptr<DewarpTypeFactory> DewarpTypeFactory::Instance() {
  static const std::shared_ptr<DewarpTypeFactory> factory = std::make_shared<DewarpTypeFactory>();
  return factory;
}

std::shared_ptr<DewarpType> DewarpTypeFactory::CreateForLensType(bool lens_type_34_or_35) const {
  if (!lens_type_34_or_35) return nullptr;
  return std::make_shared<NewDewarpType>();
}

std::shared_ptr<DewarpType> DewarpTypeFactory::Create(const std::shared_ptr<atelier::KorvaMetadata>& metadata) const {
  return metadata ? CreateForLensType(metadata->IsLensType34or35()) : nullptr;
}

namespace {

// The index is the aspect type. 16:9 is not listed and is handled by the fallbacks of the
// functions below.
const std::pair<int, int> kRatios[] = {{1, 1}, {1, 2}, {9, 16}, {2, 1}, {235, 100}, {4, 3}};

// (type, mode) of each choice id.
const std::pair<int, int> kChoices[] = {{6, 1}, {6, 2}, {6, 0}, {2, 1}, {2, 0}, {0, 1}, {0, 0}, {5, 3}, {4, 3}};

constexpr double kDegree = 3.14159265358979323846 / 180.0;

}  // namespace

std::pair<int, int> AspectRatio::GetRatio(int type) {
  if (type >= 0 && type <= 5) return kRatios[type];
  return {16, 9};
}

// Pairs are compared as given, without reducing them: (9, 16) gives 2, but (18, 32) gives 6 like
// other unlisted pairs.
int AspectRatio::TypeFromRatio(int width, int height) {
  for (int type = 0; type <= 5; ++type) {
    if (kRatios[type] == std::make_pair(width, height)) return type;
  }
  return 6;
}

int AspectRatio::TypeFromRatioValue(double value) {
  const double values[] = {1.0, 0.5, 0.5625, 2.0, 2.35, 4.0 / 3.0, 16.0 / 9.0, 1.5};
  for (int type = 0; type < 8; ++type) {
    // Exact comparison, so 4.0 / 3.0 is found but a rounded 1.333 falls through to 0.
    if (value == values[type]) return type;
  }
  return 0;
}

void AspectRatio::GetModeAndType(int choice, int* type, int* mode) {
  if (choice < 0 || choice > 8) return;
  if (type) *type = kChoices[choice].first;
  if (mode) *mode = kChoices[choice].second;
}

// Types 4 and 5 have one choice each, whatever the mode. For types 0 and 2, a mode other than 0 or
// 1 gives 8, so (0, 3) is 8 while (6, 3) is -1.
int AspectRatio::ChoiceFromTypeAndMode(int type, int mode) {
  if (type == 4) return 8;
  if (type == 5) return 7;
  if ((type == 0 || type == 2) && mode != 0 && mode != 1) return 8;
  for (int choice = 0; choice <= 8; ++choice) {
    if (kChoices[choice] == std::make_pair(type, mode)) return choice;
  }
  return -1;
}

std::map<int, QString> AspectRatio::GetWideAngleNames() {
  return {{0, QObject::tr("16:9(Wide)")}, {3, QObject::tr("9:16(Wide)")}, {5, QObject::tr("1:1(Wide)")}};
}

ViewDefaults AspectRatio::GetViewDefaults(zetrender::CameraModel model, int type, int mode) {
  // Angles are in degrees until the return. These values stand for other camera models and for
  // Zippa pairs without a line below.
  double fov = 75, max_fov = 140, min_fov = 50, distance = 0.6, max_distance = 1.8, min_distance = 0.01;
  if (model == zetrender::kCameraModelZippa) {
    // (type, mode) -> fov, distance; the limits of the flat and wide modes.
    auto flat = [&](double f) {
      fov = f, max_fov = 121, min_fov = 37.6, distance = 0, max_distance = 0.9875, min_distance = 0;
    };
    auto wide = [&](double f, double d) {
      fov = f, max_fov = 121, min_fov = 37.6, distance = d, max_distance = 0.9875, min_distance = 0.25;
    };
    if (type == 0 && mode == 0) flat(77);
    if (type == 0 && mode == 1) wide(56.5, 0.9875);
    if (type == 2 && mode == 0) flat(59);
    if (type == 2 && mode == 1) wide(42.5, 0.9875);
    // Types 4 and 5 ignore the mode and replace just fov and distance, keeping the limits set at
    // the top.
    if (type == 4) fov = 94, distance = 0.3125;
    if (type == 5) fov = 85, distance = 0;
    if (type == 6 && mode == 0) flat(90);
    if (type == 6 && mode == 1) wide(70, 0.9875);
    if (type == 6 && mode == 2) wide(90, 0.5);
  }
  return {fov * kDegree, max_fov * kDegree, min_fov * kDegree, distance, max_distance, min_distance};
}

std::pair<int, int> AspectRatio::GetTargetResolution(zetrender::CameraModel model, int type, bool for_video,
                                                     bool capture_360) {
  if (model == zetrender::kCameraModelZippa) {
    static const std::pair<int, int> video[] = {{1080, 1080}, {1280, 2560}, {1080, 1920}, {2560, 1280},
                                                {2560, 1088}, {1440, 1080}, {1920, 1080}};
    static const std::pair<int, int> photo[] = {{2560, 2560}, {1280, 2560}, {1440, 2560}, {2560, 1280},
                                                {2560, 1090}, {2560, 1920}, {2560, 1440}};
    // Must precede the look-up, as both tables end at type 6.
    if (type < 0 || type > 6) return {1920, 1080};
    return for_video ? video[type] : photo[type];
  }
  // With capture_360 set, this model skips its own sizes and uses the general ones at the end.
  if (model == zetrender::kCameraModelKestraV && !capture_360) {
    switch (type) {
      case 0: return {2880, 2880};
      case 2: return {2160, 3840};
      case 5: return {4000, 3000};
      case 6: return {3840, 2160};
      case 7: return {5472, 3648};
      default: return {1920, 1080};
    }
  }
  switch (type) {
    case 0: return {1440, 1440};
    case 2: return {1080, 1920};
    case 4: return {2544, 1080};
    case 5: return {1440, 1080};
    default: return {1920, 1080};
  }
}
