#pragma once

// Lens offsets adapted to how the footage was shot (protection cases, DNG
// layouts, shells) and estimated from snapshot pictures: the two lens
// circles found on a side-by-side picture, then the offset calibration.
//
//   std::string p = atelier::OffsetHelper::protectionCaseOffset(offset, 1, asset);   // waterproof case
//   atelier::OffsetHelper helper(offset);
//   std::string out;
//   atelier::OffsetHelper::EstimateOffsetFromVideo(helper, 1500, path, out);         // out untouched on failure

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace zetrender {
class Asset;
}

namespace atelier {

class OffsetHelper {
 public:
  // Protection-case kinds (the project's shell types use the same numbers).
  enum Kind { kWaterproofCase = 1, kDivingAboveWater = 2, kDivingUnderWater = 3 };

  // The offset's parsed form and its lens 0 type.
  explicit OffsetHelper(const std::string& offset);
  OffsetHelper(const OffsetHelper& other);
  OffsetHelper& operator=(const OffsetHelper& other);

  const kor::OffsetParams& params() const { return params_; }
  int lensType() const { return lens_type_; }
  int version() const;
  std::vector<int> lensTypes() const;

  // The offset for a protection case of the asset's camera; an offset
  // already in the case's layout is returned as it is. Empty when the asset
  // is missing or the offset empty.
  static std::string protectionCaseOffset(const std::string& offset, int kind,
                                          const std::shared_ptr<zetrender::Asset>& asset);
  // The offset of a DNG file of the asset's camera: with `raw_direction`
  // the stacked raw lenses' offset turned side by side for the developed
  // picture (one already side by side kept), else the developed picture's
  // turned back for calibration. Other files, and single-lens wide-angle
  // types 34 and 35, unchanged.
  static std::string ConvertOffsetForDng(const std::string& offset, const std::shared_ptr<zetrender::Asset>& asset,
                                         bool raw_direction);

  // Lens types for a shell (the project's shell type): two entries of the
  // shell's type when the first matches, else `types` as they are. The
  // lens-guard rows of the Kestra V (33) count only with `with_lens_guards`.
  static std::vector<int> LensTypesForShell(const std::vector<int>& types, int shell_type, bool with_lens_guards);
  // The shell type in the stitching preferences of the project of the
  // file's source group; 0 when the file has no group or it no settings.
  static int GetShellType(const std::string& path);

  // One circle per half of the picture (left, then right).
  static void FindLensCircles(const cv::Mat& picture, std::vector<float>& centers_x, std::vector<float>& centers_y,
                              std::vector<float>& radii, int lens_type, int version, int detection_mode);
  // The calibrated offset of side-by-side pictures; 0 on success, else the
  // calibrator's failure (-1 none of its stages worked, -2 no usable
  // start) with `out` untouched. Detection mode 1 (circles cut by the
  // frame's top) that finds no usable circles is retried in mode 0. With a
  // two-lens `start_offset` (the offset being recalibrated) the fit starts
  // from its lens rotations, so lens 0 (the panorama's orientation) keeps
  // its rotation; its circles are kept and only rotations fitted unless the
  // detected circles differ from them by more than 1 % of a radius.
  static int CalibrateSnapshots(const std::vector<cv::Mat>& snapshots, const std::vector<int>& lens_types, int version,
                                std::string& out, int detection_mode, const std::string& start_offset = "");
  // Calibrates with the helper's lens types adjusted to the shell of the
  // file's project. Nothing without pictures.
  static int EstimateOffset(const OffsetHelper& helper, const std::vector<cv::Mat>& snapshots, std::string& out,
                            const std::string& path, int detection_mode);
  // From one snapshot of a video at `ms` (detection mode 1 for the Kestra).
  static int EstimateOffsetFromVideo(const OffsetHelper& helper, double ms, const std::string& path, std::string& out);
  static int EstimateOffsetFromVideo(const std::vector<int>& lens_types, int version, double ms,
                                     const std::string& path, std::string& out);
  // From a DNG's side-by-side picture, converted into the DNG layout of the
  // helper's lens type (empty for types without one).
  static int EstimateOffsetFromDng(const OffsetHelper& helper, const std::string& path, std::string& out);
  static int EstimateOffsetFromDng(const OffsetHelper& helper, const std::string& path, std::string& out,
                                   const std::vector<int>& lens_types, int version);
  // The DNG developed (BGR) with its upper lens left of its lower one.
  static void LoadDngSideBySide(const std::string& path, cv::Mat& out);
  static bool IsLensType32Version11(const std::string& offset);

 private:
  kor::OffsetParams params_;
  int lens_type_ = 0;
};

}  // namespace atelier
