/*
 * Keeps one stabilizer for each footage path, so that readers of the same file share one object.
 * GetOrCreate looks up the path and calls Create on a miss; Create resolves the gyro data and, for
 * videos lacking timing fields, fills in defaults by camera and frame rate.
 */
#include "models/stabilizer_registry.h"

#include "Source/VideoAsset.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/StabilizerResolver.h"

namespace atelier {

StabilizerRegistry& StabilizerRegistry::Instance() {
  static StabilizerRegistry registry;
  return registry;
}

std::shared_ptr<zetrender::Stabilizer> StabilizerRegistry::GetOrCreate(const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset) return nullptr;
  // Held during Create too, so two threads asking for one file cannot build two stabilizers;
  // requests for other files wait meanwhile. A stored null counts as a hit and is not retried
  // until Remove or Clear.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = asset->GetPath();
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second;
  auto made = Create(asset);
  entries_[key] = made;
  return made;
}

// Takes no lock and leaves entries_ alone, which lets GetOrCreate call it with mutex_ held.
std::shared_ptr<zetrender::Stabilizer> StabilizerRegistry::Create(const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset || !asset->GetCameraModel()) return nullptr;
  zetrender::ResolveGyroOptions options;
  options.autoStabType = true;
  options.stabType = 0;
  options.streamMode = false;
  options.batchConsumeCount = 8192;
  options.loadData = true;
  auto stabilizer = zetrender::ResolveSequenceStabilizer(asset.get(), options);
  if (!stabilizer) {
    // A photo without a gyro track is oriented by its one gravity sample.
    if (asset->IsVideo()) return nullptr;
    return zetrender::ResolveSingleGyroStabilizer(asset.get(), options);
  }
  if (auto video = std::dynamic_pointer_cast<zetrender::VideoAsset>(asset)) {
    const double fps = video->GetFrameRate();
    if (asset->GetCameraModel() == zetrender::kCameraModelZippa && fps > 90.0) return nullptr;
    // One missing field is enough to replace both values, so a recorded time is never paired with
    // a default one.
    if (!asset->HasMetadata("gyro_delay_time", zetrender::kAssetTrailer) ||
        !asset->HasMetadata("sweep_time", zetrender::kAssetTrailer)) {
      const auto times = GetDefaultGyroTimes(asset->GetCameraModel(), fps);
      stabilizer->gyroDelayTime = times.first;
      stabilizer->sweepTime = times.second;
    }
  }
  return stabilizer;
}

// Holders keep the old stabilizer; the next GetOrCreate for this path builds a new one.
void StabilizerRegistry::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(path);
}

void StabilizerRegistry::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

size_t StabilizerRegistry::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::pair<float, float> StabilizerRegistry::GetDefaultGyroTimes(zetrender::CameraModel model, double fps) {
  if (model == zetrender::kCameraModelKestra7 || model == zetrender::kCameraModelKelo) {
    // Limits fall, and the first match wins: 59.94 fps fails 97, passes 57 and gives 7.0 and
    // 16.33, while 30 fps reaches the last line.
    if (fps > 97) return {14.0f, 7.27f};
    if (fps > 57) return {7.0f, 16.33f};
    if (fps > 48) return {23.0f, 16.88f};
    return {34.0f, 23.51f};
  }
  if (model == zetrender::kCameraModelKestra) return {3.0f, fps > 40 ? 15.5f : 31.0f};
  return {0.0f, 0.0f};
}

}  // namespace atelier
