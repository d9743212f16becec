/*
 * Rewrites lens offset texts for protection cases and DNG files, and estimates new ones from
 * pictures. Estimation starts from a video snapshot or a developed DNG, finds a circle in each
 * half, and hands these to the calibrator in CalibrateSnapshots(), where all the estimating paths
 * end. An OffsetHelper supplies the lens types and version, which the shell type of the file's
 * project may adjust on the way. DNG results are finally converted to the layout of the helper's
 * lens type. The static methods share no state, and failures come back as a non-zero status.
 */
#include "utilities/offset_utils.h"

#include <cmath>

#include <QString>

#include "Source/Asset.h"
#include "Source/VideoAsset.h"
#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"
#include "ZidaDuzuvuvaViv/Stitcher/AutoCalibrator.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "llog/llog.h"
#include "models/file_name_rules.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "utilities/helpers.h"
#include "utilities/raw_image_utils.h"

namespace atelier {
namespace {

// Only the low byte is the type: 0x113 & 0xff = 0x13, type 19. An offset that yields no lenses
// gives 0, which matches none of the types tested below.
int LensTypeOf(const kor::OffsetParams& params) {
  std::vector<int> types;
  params.getLensTypes(types);
  return types.empty() ? 0 : (types[0] & 0xff);
}

std::string Converted(const std::string& offset, uint32_t code) {
  std::string out;
  kor::convertOffsetByType(offset, out, code);
  return out;
}

}  // namespace

OffsetHelper::OffsetHelper(const std::string& offset) {
  params_.setOffset(offset);
  lens_type_ = LensTypeOf(params_);
}

// Copies by parsing the other's text again, so the copy's parameters and lens type are both
// derived from the same text.
OffsetHelper::OffsetHelper(const OffsetHelper& other) : OffsetHelper(other.params_.offsetText()) {}

OffsetHelper& OffsetHelper::operator=(const OffsetHelper& other) {
  // Without this test a self-assignment would reset params_ before its text was read. The reset
  // itself keeps anything of the previous offset from surviving into the new one.
  if (this != &other) {
    params_ = kor::OffsetParams();
    params_.setOffset(other.params_.offsetText());
    lens_type_ = LensTypeOf(params_);
  }
  return *this;
}

int OffsetHelper::version() const {
  int v = 0;
  params_.getVersion(v);
  return v;
}

std::vector<int> OffsetHelper::lensTypes() const {
  std::vector<int> types;
  params_.getLensTypes(types);
  // The same mask as in LensTypeOf(), so the entries can be compared with lensType() and the shell
  // table.
  for (int& t : types) t &= 0xff;
  return types;
}

std::string OffsetHelper::protectionCaseOffset(const std::string& offset, int kind,
                                               const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset || offset.empty()) return "";
  kor::OffsetParams params;
  params.setOffset(offset);
  const int t = LensTypeOf(params);
  const zetrender::CameraModel m = asset->GetCameraModel();
  std::string result = offset;
  // Each case converts only for the cameras it lists, and the lens type test keeps a converted
  // offset from being converted twice. For the Kestra7 in a waterproof case, type 19 is converted
  // with code 5, while type 27 is already that layout and is returned as it came. Other cameras
  // and kinds keep the offset.
  switch (kind) {
    case kWaterproofCase:
      if (m == zetrender::kCameraModelKestra && t != 17) result = Converted(offset, 4);
      if (m == zetrender::kCameraModelKestra7 && t != 27) result = Converted(offset, 5);
      // Tested the other way round from the lines above: only type 33 is converted, and every
      // other type is left alone.
      if (m == zetrender::kCameraModelKestraV && t == 33) result = Converted(offset, 23);
      LOG(INFO) << "use waterproof offset: " << result;
      break;
    case kDivingAboveWater:
      if (m == zetrender::kCameraModelKestra7 && t != 29) result = Converted(offset, 7);
      LOG(INFO) << "use diving air offset: " << result;
      break;
    case kDivingUnderWater:
      if (m == zetrender::kCameraModelKestra7 && t != 24) result = Converted(offset, 6);
      LOG(INFO) << "use diving water offset: " << result;
      break;
    default:
      break;
  }
  return result;
}

std::string OffsetHelper::ConvertOffsetForDng(const std::string& offset,
                                              const std::shared_ptr<zetrender::Asset>& asset, bool raw_direction) {
  if (!asset || offset.empty()) return "";
  // Single-lens wide-angle files keep their offset: the lens type of the
  // file's metadata, or that of the offset's lens 0 when the file has none.
  const auto metadata = MetadataCache::Instance().TryGet(QString::fromStdString(asset->GetPath()), true);
  // Metadata, when there is some, decides alone. The offset's own lens type is consulted only
  // without it.
  if (metadata) {
    if (metadata->IsLensType34or35()) return offset;
  } else {
    kor::OffsetParams params;
    params.setOffset(offset);
    const int t = LensTypeOf(params);
    if (t == 34 || t == 35) return offset;
  }
  if (!FileNameRules::IsDngName(asset->GetPath())) return offset;
  const zetrender::CameraModel m = asset->GetCameraModel();
  // This direction returns for every camera, so the codes below serve only the way back to the raw
  // layout.
  if (raw_direction) return KorvaMetadata::DngOffsetForPicture(m, offset);
  if (m == zetrender::kCameraModelKestra) return Converted(offset, 2);
  if (m == zetrender::kCameraModelKestra7 || m == zetrender::kCameraModelKestraV) return Converted(offset, 12);
  if (m == zetrender::kCameraModelTumiE) return Converted(offset, 14);
  if (m == zetrender::kCameraModelKelo) return Converted(offset, 20);
  return offset;
}

// Compares the first entry alone and returns the first matching row. Types {19, 19} with shell 1
// give {27, 27}. Type 33 with shell 1 gives {39, 39} with lens guards, and stays as it is without
// them.
std::vector<int> OffsetHelper::LensTypesForShell(const std::vector<int>& types, int shell_type, bool with_lens_guards) {
  if (types.empty()) return types;
  struct Row {
    int shell, from, to;
    bool lens_guard;
  };
  // Shell numbers are the values of Kind. The targets 17, 27, 29 and 24 are the types
  // protectionCaseOffset() takes as already converted, so the two places must change together.
  static const Row kRows[] = {{1, 13, 17, false}, {1, 19, 27, false}, {1, 33, 39, true}, {2, 19, 29, false},
                              {2, 33, 38, true},  {3, 19, 24, false}, {3, 33, 40, true}};
  for (const Row& row : kRows) {
    if (row.shell == shell_type && row.from == (types[0] & 0xff) && (with_lens_guards || !row.lens_guard)) {
      return {row.to, row.to};
    }
  }
  return types;
}

int OffsetHelper::GetShellType(const std::string& path) {
  const auto group = SourceGroup::GroupOfFile(QString::fromStdString(path));
  if (!group) return 0;
  const auto settings = group->GetProjectSettings();
  // 0 matches no row of the shell table, so a file without these settings keeps its lens types.
  if (!settings || !settings->getStitchingPrefs()) return 0;
  return settings->getStitchingPrefs()->shell_type;
}

void OffsetHelper::FindLensCircles(const cv::Mat& picture, std::vector<float>& centers_x,
                                   std::vector<float>& centers_y, std::vector<float>& radii, int lens_type,
                                   int version, int detection_mode) {
  kor::CircleFinder finder;
  // A fixed seed: the same picture always gives the same circles.
  finder.setRandomSeed(3);
  finder.setMode(detection_mode);
  finder.init(picture.cols, picture.rows, lens_type, version);
  // The regions are fractions of the picture: x, y, width, height. Left comes before right, and
  // the callers rely on index 0 being lens 0.
  finder.addRoi(0, 0, 0.5f, 1);
  finder.addRoi(0.5f, 0, 0.5f, 1);
  finder.find(picture);
  finder.getResult(centers_x, centers_y, radii);
}

namespace {

// The two lens circles of an offset text scaled to a frame `width` wide, in
// the calibrator's frame convention (version 5 stores lens 0 mirrored); false
// unless the text holds two lenses.
bool CirclesOfOffset(const std::string& text, int width, std::vector<float>& cx, std::vector<float>& cy,
                     std::vector<float>& radii, std::vector<float> rotations[3]) {
  kor::OffsetParams params;
  params.setOffset(text);
  int count = 0, version = 0;
  params.getLensCount(count);
  params.getVersion(version);
  std::vector<int> widths, heights;
  params.getImageSizes(widths, heights);
  params.getLensCircles(cx, cy, radii);
  params.getRotations(rotations[0], rotations[1], rotations[2]);
  // Must precede the division by widths[0] and the indexing below. The lists may already be filled
  // when this returns false, so callers use them only on true.
  if (count != 2 || widths.empty() || widths[0] <= 0 || cx.size() != 2 || rotations[0].size() != 2) return false;
  // An offset made for a width of 6080 and a frame 3040 wide give 0.5, so centers and radii are
  // halved.
  const float scale = static_cast<float>(width) / static_cast<float>(widths[0]);
  for (size_t i = 0; i < 2; ++i) {
    cx[i] *= scale;
    cy[i] *= scale;
    radii[i] *= scale;
  }
  // Mirrors within the left half, after scaling, because the formula uses the new width: 3040 / 2
  // - 1 = 1519, so a center at 760 moves to 759.
  if (version == 5) cx[0] = static_cast<float>(width / 2 - 1) - cx[0];
  return true;
}

// Whether detected circles lie within 1 % of a radius of the given ones: a
// difference the detector's own error on one frame can explain.
bool SameCircles(const std::vector<float> (&found)[3], const std::vector<float> (&given)[3]) {
  if (found[0].size() != 2) return false;
  for (size_t i = 0; i < 2; ++i) {
    const float tolerance = 0.01f * given[2][i];
    for (int k = 0; k < 3; ++k) {
      // Index k runs over x, y and radius, each held to the tolerance of its own lens: a radius of
      // 900 allows 9 pixels. Written as a negated <= so that a NaN counts as different.
      if (!(std::abs(found[k][i] - given[k][i]) <= tolerance)) return false;
    }
  }
  return true;
}

}  // namespace

int OffsetHelper::CalibrateSnapshots(const std::vector<cv::Mat>& snapshots, const std::vector<int>& lens_types,
                                     int version, std::string& out, int detection_mode,
                                     const std::string& start_offset) {
  if (snapshots.empty() || snapshots[0].empty() || lens_types.empty()) return -2;
  const cv::Mat& first = snapshots[0];
  kor::AutoCalibrator calibrator;
  calibrator.setMode(0);
  std::vector<float> found[3];
  // Clears the lists so that a retry doesn't mix with the circles of the first search. They stay
  // filled afterwards for the comparison with the start offset.
  auto start = [&](int mode) {
    for (auto& list : found) list.clear();
    FindLensCircles(first, found[0], found[1], found[2], lens_types[0], version, mode);
    return calibrator.setInitialOffset(found[0], found[1], found[2], first.cols, first.rows, lens_types[0], version);
  };
  bool started = start(detection_mode);
  if (!started && detection_mode != 0) {
    LOG(WARNING) << "no lens circles cut by the frame's top, searching whole circles";
    started = start(0);
  }
  std::vector<float> given[3], rotations[3];
  const bool seeded = !start_offset.empty() && CirclesOfOffset(start_offset, first.cols, given[0], given[1], given[2],
                                                               rotations);
  // Three ways to start: the given offset with its circles, the detected circles with the given
  // rotations, or the detected circles alone. A failed detection is therefore an error only when
  // no usable two-lens offset was given.
  if (seeded && (!started || SameCircles(found, given))) {
    // The offset's circles stand (the detector found none, or none that
    // differ beyond its error); only the lens rotations are fitted.
    if (!calibrator.setOffset(start_offset, first.cols, first.rows)) return -2;
    calibrator.setFixedParameters(true, true, false);
  } else if (!started) {
    return -2;
  } else if (seeded) {
    // New circles, with the offset's rotations as the start.
    calibrator.setStartRotations(rotations[0], rotations[1], rotations[2]);
  }
  calibrator.run(snapshots);
  std::string text;
  const int status = calibrator.getOffset(text);
  // The result goes through a local text, so a failure leaves the caller's string alone, and out
  // may even be the same string as start_offset.
  if (status == 0) out = text;
  return status;
}

int OffsetHelper::EstimateOffset(const OffsetHelper& helper, const std::vector<cv::Mat>& snapshots, std::string& out,
                                 const std::string& path, int detection_mode) {
  if (snapshots.empty()) return -2;
  // Lens guards are left out, so type 33 keeps its own type here whatever the shell.
  const std::vector<int> types = LensTypesForShell(helper.lensTypes(), GetShellType(path), false);
  return CalibrateSnapshots(snapshots, types, helper.version(), out, detection_mode);
}

namespace {

// 1 for Kestra footage (circles cut by the frame's top), else 0.
int DetectionModeOf(const std::string& path) {
  // A file whose trailer can't be parsed gets mode 0, the search for whole circles.
  zetrender::VideoAsset asset(path);
  return asset.Parse(zetrender::kAssetTrailer) && asset.GetCameraModel() == zetrender::kCameraModelKestra ? 1 : 0;
}

}  // namespace

int OffsetHelper::EstimateOffsetFromVideo(const OffsetHelper& helper, double ms, const std::string& path,
                                          std::string& out) {
  cv::Mat picture;
  util::Helpers::getSnapshot(QString::fromStdString(path), picture, static_cast<int64_t>(ms));
  // Failure is judged by the picture itself, since it stays empty when no frame was delivered.
  if (picture.empty()) return -2;
  return EstimateOffset(helper, {picture}, out, path, DetectionModeOf(path));
}

int OffsetHelper::EstimateOffsetFromVideo(const std::vector<int>& lens_types, int version, double ms,
                                          const std::string& path, std::string& out) {
  cv::Mat picture;
  util::Helpers::getSnapshot(QString::fromStdString(path), picture, static_cast<int64_t>(ms));
  if (picture.empty()) return -2;
  // The lens types are used as given. Unlike the overload above, this one doesn't look up the
  // project's shell.
  return CalibrateSnapshots({picture}, lens_types, version, out, DetectionModeOf(path));
}

namespace {

// The calibrated text in the DNG layout of a lens type; empty for others.
std::string InDngLayout(const std::string& text, int lens_type) {
  // The codes are those ConvertOffsetForDng() uses for the way back to the raw layout, so both
  // must stay in step.
  switch (lens_type) {
    case 19: return Converted(text, 12);
    case 16: return Converted(text, 14);
    case 13: return Converted(text, 2);
    case 32: return Converted(text, 20);
    default: return "";
  }
}

}  // namespace

int OffsetHelper::EstimateOffsetFromDng(const OffsetHelper& helper, const std::string& path, std::string& out) {
  cv::Mat picture;
  LoadDngSideBySide(path, picture);
  if (picture.empty()) return -2;
  std::string text;
  const int status = EstimateOffset(helper, {picture}, text, path, 0);
  // The layout follows the helper's own type, not the shell's: calibration may have run with 27,
  // which has no DNG layout here, while the helper still says 19. For a type without a layout the
  // status is 0 and out is empty, so callers need to check both.
  if (status == 0) out = InDngLayout(text, helper.lensType());
  return status;
}

int OffsetHelper::EstimateOffsetFromDng(const OffsetHelper& helper, const std::string& path, std::string& out,
                                        const std::vector<int>& lens_types, int version) {
  cv::Mat picture;
  LoadDngSideBySide(path, picture);
  if (picture.empty()) return -2;
  std::string text;
  // The given types and version drive the calibration, and the helper only selects the DNG layout.
  const int status = CalibrateSnapshots({picture}, lens_types, version, text, 0);
  if (status == 0) out = InDngLayout(text, helper.lensType());
  return status;
}

void OffsetHelper::LoadDngSideBySide(const std::string& path, cv::Mat& out) {
  cv::Mat developed;
  int w = 0, h = 0;
  // Returns with out untouched. The callers pass an empty picture and take one that is still empty
  // as the failure.
  if (DngUtility::renderDng(path, developed, 1, &w, &h) != 0) return;
  out = DngUtility::stackedLensesToSideBySide(developed);
}

bool OffsetHelper::IsLensType32Version11(const std::string& offset) {
  const OffsetHelper helper(offset);
  return helper.lensType() == 32 && helper.version() == 11;
}

}  // namespace atelier
