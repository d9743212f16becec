#pragma once

// Builds the sequence stabilizer of a camera file: which stabilization
// type, filter kind and gyro samples it gets, configured from the file's
// metadata.
//
//   ResolveGyroOptions options;
//   options.streamMode = true;
//   auto stab = ResolveSequenceStabilizer(asset, options);   // empty without usable gyro samples

#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Asset.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/SingleGyroStabilizer.h"

namespace zetrender {

struct ResolveGyroOptions {
  bool autoStabType = true;  // let the camera model and capture mode adjust stabType
  int stabType = kStill;
  bool streamMode = false;  // file-backed samples read in batches
  uint64_t batchConsumeCount = 8192;
  bool loadData = true;
  double startTime = 0.0;  // seconds
  double duration = 0.0;   // seconds; 0 for the whole record
  std::shared_ptr<std::vector<uint8_t>> serializedStabilizerBuffer;
  bool forceCreate = false;  // build even with at most one gyro sample
};

// The stabilization type the options and the asset's camera give.
StabType ResolveStabType(Asset& asset, const ResolveGyroOptions& options);
// KOR_AKF_FILTER for time-lapse and non-bullet-time Kestra7 footage,
// KOR_BRUTE_INTEGRATE otherwise.
kor::Stabilizer::FILTERTYPE ResolveFilterType(Asset& asset);

// Empty when the asset has no usable gyro samples. `asset` must not be null.
std::shared_ptr<SequenceStabilizer> ResolveSequenceStabilizer(Asset* asset, const ResolveGyroOptions& options);
// A photo's stabilizer from its "gyro" record (one sample, oriented by its
// acceleration); empty when the record is missing, short or has no
// acceleration.
std::shared_ptr<SingleGyroStabilizer> ResolveSingleGyroStabilizer(Asset* asset, const ResolveGyroOptions& options);

}  // namespace zetrender
