/*
 * Turns one picture of the footage at path_ into a new lens-offset text and hands it out through a
 * signal. Optimize drives the run in a fixed order: read the metadata, load its offset into
 * params_, take the picture, calibrate, and for a DNG convert the result. params_ is the state the
 * steps share; RunOffsetOptimizer and GetOffsetVersion read it and give meaningful answers only
 * after the offset has been loaded. A step that cannot go on falls back to the offset already
 * known.
 */
#include "utilities/stitching_optimizer.h"

#include "ZidaDuzuvuvaViv/Stitcher/AutoCalibrator.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/helpers.h"
#include "utilities/offset_utils.h"
#include "utilities/path_resolver.h"

namespace atelier {

StitchingOptimizer::StitchingOptimizer(const std::string& path, int64_t snapshot_ms, QObject* parent)
    : QObject(parent), path_(path), snapshot_ms_(snapshot_ms), params_(std::make_unique<kor::OffsetParams>()) {}

StitchingOptimizer::~StitchingOptimizer() = default;

int StitchingOptimizer::GetOffsetVersion() const {
  int version = 0;
  params_->getVersion(version);
  return version;
}

std::shared_ptr<StitchingOptimizer::Footage> StitchingOptimizer::GetMetadata() const {
  // The cached metadata of the footage, else a new object that is not kept.
  std::shared_ptr<KorvaMetadata> metadata;
  try {
    metadata = MetadataCache::Instance().Get(QString::fromStdString(path_), false);
  } catch (const std::exception& e) {
    LOG(ERROR) << "camera metadata of " << path_ << ": " << e.what();
    return nullptr;
  }
  // Metadata without an asset counts as unreadable, so a non-null Footage has an asset and
  // Optimize can pass it on unchecked.
  if (!metadata || !metadata->GetAsset()) return nullptr;
  auto footage = std::make_shared<Footage>();
  footage->asset = metadata->GetAsset();
  footage->offset = metadata->GetOffset();
  footage->is_dng = metadata->IsDng();
  return footage;
}

std::vector<cv::Mat> StitchingOptimizer::TakeSnapshots(const Footage& footage) const {
  cv::Mat picture;
  if (footage.is_dng) {
    OffsetHelper::LoadDngSideBySide(path_, picture);
  } else {
    // Only this branch uses snapshot_ms_; a DNG is loaded without regard to the position.
    util::Helpers::getSnapshot(QString::fromStdString(path_), picture, snapshot_ms_);
  }
  // An empty list, not a list with an empty picture, tells Optimize to skip the calibration.
  if (picture.empty()) return {};
  return {picture};
}

int StitchingOptimizer::GetShellType() const { return OffsetHelper::GetShellType(path_); }

std::vector<int> StitchingOptimizer::AdjustLensTypesForShell(const std::vector<int>& types) const {
  return OffsetHelper::LensTypesForShell(types, GetShellType(), true);
}

int StitchingOptimizer::GetDetectionMode(const Footage& footage) const {
  return footage.asset && footage.asset->GetCameraModel() == zetrender::kCameraModelKestra ? 1 : 0;
}

std::string StitchingOptimizer::RunOffsetOptimizer(const std::vector<cv::Mat>& snapshots) const {
  std::vector<int> types;
  params_->getLensTypes(types);
  // Keeps the low byte of each lens type, so 0x171 would become 0x71 before the shell adjustment.
  for (int& t : types) t &= 0xff;
  const std::vector<int> adjusted = AdjustLensTypesForShell(types);
  const std::string current = params_->offsetText();
  if (adjusted.empty()) return current;
  // Starts as the current offset, so that text is what goes back unless the calibration writes
  // another.
  std::string result = current;
  // Read again here, because only the snapshots are passed in; a null result is tolerated and
  // means detection mode 0 and no seed.
  const auto footage = GetMetadata();
  // A video's or photo's own offset seeds the lens rotations (the fit keeps
  // lens 0's, the panorama's orientation); a DNG's is in another layout.
  const bool seeded = footage && !footage->is_dng;
  const int status = OffsetHelper::CalibrateSnapshots(snapshots, adjusted, GetOffsetVersion(), result,
                                                      footage ? GetDetectionMode(*footage) : 0,
                                                      seeded ? current : std::string());
  if (status != 0) LOG(WARNING) << "offset calibration failed (" << status << "), keeping the current offset";
  return result;
}

void StitchingOptimizer::Optimize() {
  emit optimizationStarted();
  const auto footage = GetMetadata();
  if (!footage) {
    LOG(ERROR) << "no camera metadata for " << path_ << ": nothing to calibrate";
    emit optimizationFinished(QString());
    return;
  }
  // Must come before RunOffsetOptimizer, which takes the lens types, the version and the current
  // text from params_.
  params_->setOffset(footage->offset);
  const std::vector<cv::Mat> snapshots = TakeSnapshots(*footage);
  std::string result = footage->offset;
  if (!snapshots.empty()) {
    result = RunOffsetOptimizer(snapshots);
    // Done only after a calibration run; with no picture the offset goes out just as the metadata
    // gave it.
    if (footage->is_dng) result = OffsetHelper::ConvertOffsetForDng(result, footage->asset, false);
  }
  emit optimizationFinished(QString::fromLocal8Bit(result.c_str()));
}

}  // namespace atelier
