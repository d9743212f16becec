#pragma once

// One stabilizer per footage file for the whole process, shared by every
// reader of the file, and the gyro timing defaults of the camera models.
//
//   auto stab = atelier::StabilizerRegistry::Instance().GetOrCreate(asset);
//   if (stab) use(stab->GetStabilizerQuaternion(ms));

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Source/Asset.h"

namespace zetrender {
class Stabilizer;
}

namespace atelier {

class StabilizerRegistry {
 public:
  static StabilizerRegistry& Instance();

  // The file's stabilizer, made on first use; null (also kept) when the
  // file has none. Keyed by the asset's path.
  std::shared_ptr<zetrender::Stabilizer> GetOrCreate(const std::shared_ptr<zetrender::Asset>& asset);
  // A new stabilizer for the asset, not kept.
  std::shared_ptr<zetrender::Stabilizer> Create(const std::shared_ptr<zetrender::Asset>& asset);
  void Remove(const std::string& path);
  void Clear();
  size_t Size();

  // (gyro delay time, sweep time) for a camera model at a frame rate.
  static std::pair<float, float> GetDefaultGyroTimes(zetrender::CameraModel model, double fps);

 private:
  StabilizerRegistry() = default;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<zetrender::Stabilizer>> entries_;
};

}  // namespace atelier
