#pragma once

// The choices a footage offers, shared by the panels, the project file and
// the export: camera accessories, the dewarp types of wide-angle footage
// with the rule that restricts them, and the aspect-ratio tables (ratios,
// the stitching panel's choices, spherical view defaults, output sizes).
//
//   auto dewarp = DewarpTypeFactory::Instance()->Create(metadata);  // null: no dewarp choice
//   const auto [w, h] = AspectRatio::GetTargetResolution(model, type, true, kind == 1);

#include <map>
#include <memory>
#include <set>
#include <utility>

#include <QString>

#include "Source/Asset.h"

// One accessory choice: its translated label and its value (the project's
// shell type).
class CameraAccessory {
 public:
  // "Normal" 0, "Lens Guards" 1, "Waterproof Case" 1,
  // "Diving Shell(Above water)" 2, "Diving Shell(Under water)" 3.
  CameraAccessory(const char* label, int value);
  const QString& label() const { return label_; }
  int value() const { return value_; }

 private:
  QString label_;
  int value_;
};

// The dewarp choice of one footage: 0 Ultra Wide, 1 Wide, 2 Linear,
// 3 Narrow; restricted while stabilization is off.
class DewarpType {
 public:
  virtual ~DewarpType() = default;
  virtual std::set<int> GetAvailableTypes() const = 0;
  // Re-selects the type after the restriction changed.
  virtual void OnRestrictionChanged() = 0;

  // The id when it is on offer, else the smallest id on offer.
  void SetType(int id);
  void SetRestricted(bool restricted);
  int type() const { return type_; }
  bool restricted() const { return restricted_ != 0; }

 protected:
  int type_ = 0;
  int restricted_ = 1;
};

// {1, 2} while restricted, all four otherwise.
class NormalDewarpType : public DewarpType {
 public:
  std::set<int> GetAvailableTypes() const override;
  void OnRestrictionChanged() override;
};

// All four always.
class NewDewarpType : public DewarpType {
 public:
  std::set<int> GetAvailableTypes() const override { return {0, 1, 2, 3}; }
  void OnRestrictionChanged() override {}
};

namespace atelier {
class KorvaMetadata;
}

class DewarpTypeFactory {
 public:
  // Made once, whatever thread asks first.
  static std::shared_ptr<DewarpTypeFactory> Instance();
  // A NewDewarpType for footage of lens types 34 and 35, else null (no
  // dewarp choice).
  std::shared_ptr<DewarpType> CreateForLensType(bool lens_type_34_or_35) const;
  // The same for a footage file's metadata; null without metadata.
  std::shared_ptr<DewarpType> Create(const std::shared_ptr<atelier::KorvaMetadata>& metadata) const;
};

struct ViewDefaults {
  double fov, max_fov, min_fov;  // radians
  double distance, max_distance, min_distance;
};

// The stitching panel's aspect choices 0..8, each an aspect type and a
// mode (AspectRatio::GetModeAndType); the three wide-angle choices are named.
enum AspectRatioCombinations : int { kAspectWide16x9 = 0, kAspectWide9x16 = 3, kAspectWide1x1 = 5 };

class AspectRatio {
 public:
  // Aspect types 0..7: 1:1, 1:2, 9:16, 2:1, 2.35:1, 4:3, 16:9, 3:2.
  static std::pair<int, int> GetRatio(int type);
  static int TypeFromRatio(int width, int height);
  static int TypeFromRatioValue(double value);
  // The stitching panel's choices 0..8; an unknown id leaves both as given.
  static void GetModeAndType(int choice, int* type, int* mode);
  // -1 for a pair that has no choice.
  static int ChoiceFromTypeAndMode(int type, int mode);
  // Choices 0, 3, 5: "16:9(Wide)", "9:16(Wide)", "1:1(Wide)".
  static std::map<int, QString> GetWideAngleNames();
  static ViewDefaults GetViewDefaults(zetrender::CameraModel model, int type, int mode);
  static std::pair<int, int> GetTargetResolution(zetrender::CameraModel model, int type, bool for_video,
                                                 bool capture_360);
};
