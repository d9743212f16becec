/*
 * Builds ready-to-use stabilizers from a camera file and its metadata. For footage it settles the
 * stabilization type and filter, copies the gyro, exposure and time-lapse records for one time
 * span, constructs the stabilizer, applies offsets, batching and delays, and then loads the data.
 * A serialized buffer can stand in for the gyro samples, which are copied again if the buffer is
 * refused. A photo takes a shorter path, from one gyro record straight to an orientation.
 */
#include "Stabilization/StabilizerResolver.h"

#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "Source/OffsetConverter.h"
#include "Source/RawDataBuffer.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "extra_info/metadata_container.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// A missing record gives 0. At most eight bytes are copied, so a longer record can't overrun the
// value and a shorter one leaves the remaining bytes zero.
double MetadataDouble(Asset& asset, const char* key) {
  double value = 0.0;
  if (!asset.HasMetadata(key, 1)) return value;
  const extra_info::MetadataValue& raw = asset.GetExtraMetadata(key);
  std::memcpy(&value, raw.data(), std::min<size_t>(raw.size(), sizeof(value)));
  return value;
}

// With a serialized buffer the first copy asks for a zero-length range; callers pass false when
// they need the real samples. Stream mode matters just for the whole record, that is when the
// duration is 0.
std::shared_ptr<GyroRawData> CopyGyro(Asset& asset, const ResolveGyroOptions& o, bool serialized) {
  if (serialized) return asset.CopyGyroRawDataInTimestampRange({0.0, 0.0});
  if (o.duration == 0.0) return asset.CopyGyroRawData(o.streamMode);
  return asset.CopyGyroRawDataInTimestampRange({o.startTime, o.duration});
}

bool Usable(const std::shared_ptr<GyroRawData>& gyro) { return gyro && gyro->Size() > 1; }

}  // namespace

// Later rules win. A Zippa video set to kStill first becomes kFullDirectional, then kBulletTime if
// it is bullet time, then kZDirectional if IsKeloStatusMode holds. The camera rules respect
// kStabOff, while the two capture mode rules replace it.
StabType ResolveStabType(Asset& asset, const ResolveGyroOptions& options) {
  int type = options.stabType;
  if (options.autoStabType) {
    const CameraModel camera = asset.GetCameraModel();
    const bool video = asset.IsVideo();
    if (camera == kCameraModelZippa) {
      if (type != kStabOff) type = kFullDirectional;
    } else if (camera == kCameraModelKestraV) {
      if (video && type != kStabOff) type = kFreeFootage;
    }
    if (video) {
      if (asset.IsBulletTime()) type = kBulletTime;
      if (asset.IsKeloStatusMode()) type = kZDirectional;
    }
  }
  return static_cast<StabType>(type);
}

kor::Stabilizer::FILTERTYPE ResolveFilterType(Asset& asset) {
  if (asset.IsTimelapse() || (asset.GetCameraModel() == kCameraModelKestra7 && !asset.IsBulletTime())) {
    return kor::Stabilizer::KOR_AKF_FILTER;
  }
  return kor::Stabilizer::KOR_BRUTE_INTEGRATE;
}

std::shared_ptr<SequenceStabilizer> ResolveSequenceStabilizer(Asset* asset, const ResolveGyroOptions& options) {
  CHECK(nullptr != asset);
  ResolveGyroOptions o = options;
  const bool timelapse = asset->IsTimelapse();
  // Time-lapse footage drops the requested span, so the gyro, exposure and time-lapse records
  // below are taken whole.
  if (timelapse) {
    o.streamMode = false;
    o.startTime = 0.0;
    o.duration = 0.0;
  }
  const StabType stabType = ResolveStabType(*asset, o);
  const kor::Stabilizer::FILTERTYPE filterType = ResolveFilterType(*asset);
  const bool serialized = o.serializedStabilizerBuffer && !o.serializedStabilizerBuffer->empty();
  std::shared_ptr<GyroRawData> gyro = CopyGyro(*asset, o, serialized);
  // Without gyro samples there is nothing to build on, even when forced.
  if (!gyro) return nullptr;
  // One sample gives nothing to interpolate between, so at least two are needed unless the caller
  // forces creation or brings a serialized buffer.
  if (!options.forceCreate && !(gyro->Size() > 1 || serialized)) return nullptr;

  const CameraModel camera = asset->GetCameraModel();
  if (camera == kCameraModelKestraV) {
    gyro->SetGyroType(static_cast<kor::Stabilizer::GYROTYPE>(ZidaDuzuvuvaViv::Func::ResolveGyroType(asset)));
  }
  std::shared_ptr<ExposureRawData> exposure = o.duration == 0.0
                                                  ? asset->CopyExposureRawData(false)
                                                  : asset->CopyExposureRawDataInTimestampRange({o.startTime, o.duration});
  std::shared_ptr<TimelapseRawData> lapse = o.duration == 0.0
                                                ? asset->CopyTimelapseRawData(false)
                                                : asset->CopyTimelapseRawDataInTimestampRange({o.startTime, o.duration});
  auto stab = std::make_shared<SequenceStabilizer>(gyro, exposure, lapse, stabType, filterType);

  AssetInfo info;
  if (asset->GetAssetInfo(info)) {
    const std::string renderOffset =
        ZidaDuzuvuvaViv::Func::ResolveRenderOffset(info, GetDefaultOffsetConverter(), OffsetConvertOptions{});
    if (!renderOffset.empty()) stab->SetSourceOffset(renderOffset);
  }
  const std::string offset = asset->GetOffset();
  if (asset->IsVideo()) {
    if (camera == kCameraModelZippa) stab->SetStabSubType(0);
    if (camera == kCameraModelKestraV) stab->SetStabSubType(1);
    if (offset.empty()) {
      LOG(ERROR) << "something was going wrong!. offset is empty! we could not set offset to stabilizer.";
    } else {
      auto model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
      // Applies to offsets that describe exactly one lens; with several lenses no such matrix is
      // set.
      if (model && model->imageModels.size() == 1) stab->SetStabilizerMatrixByOffsetWhenDisableStab(offset);
    }
  }
  // Never meets the stream settings below, because streamMode was cleared for time-lapse above.
  if (timelapse) stab->SetMultiBatch(true);
  if (o.streamMode) {
    stab->SetBatchConsumeCount(o.batchConsumeCount);
    stab->SetBidirectionOptimize(false);
  }
  if (asset->HasMetadata("gyro_delay_time", 1)) {
    const double delay = MetadataDouble(*asset, "gyro_delay_time");
    const double sweep = MetadataDouble(*asset, "sweep_time");
    // The delay and the sweep time are set as a pair. A missing or zero sweep_time leaves both at
    // their defaults, even when a delay is recorded.
    if (sweep != 0.0) {
      stab->gyroDelayTime = static_cast<float>(delay);
      stab->sweepTime = static_cast<float>(sweep);
    }
  }
  if (serialized) {
    if (stab->IsValidSerializedStabilizerBuffer(o.serializedStabilizerBuffer)) {
      stab->SetSerializedStabilizerBuffer(o.serializedStabilizerBuffer);
      if (camera == kCameraModelZippa && asset->IsVideo()) {
        stab->CaculateMainRotationQuaternion(CopyGyro(*asset, o, false));
      }
    } else {
      std::shared_ptr<GyroRawData> fresh = CopyGyro(*asset, o, false);
      // forceCreate doesn't help here: with the buffer refused and fewer than two samples there is
      // no data left to work from.
      if (!Usable(fresh)) return nullptr;
      LOG(INFO) << "can't load from this serialized buffer(size: " << o.serializedStabilizerBuffer->size()
                << "), set gyro data for it.";
      stab->SetGyroRawData(fresh);
    }
  }
  // Runs after the settings above so that loading works with the final offsets, batching, delays
  // and sample source.
  if (o.loadData) stab->LoadData();
  if (!offset.empty()) {
    auto model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
    if (model && !model->imageModels.empty()) stab->SetFisheyeRotationMatrix(model->imageModels[0].RotateMatrix());
  }
  return stab;
}

// Unlike the sequence variant, a null asset is allowed and gives an empty result.
std::shared_ptr<SingleGyroStabilizer> ResolveSingleGyroStabilizer(Asset* asset, const ResolveGyroOptions& options) {
  if (!asset || !asset->HasMetadata("gyro", kAssetTrailer)) return nullptr;
  const extra_info::MetadataValue& record = asset->GetExtraMetadata("gyro");
  RawGyroItem item;
  if (record.size() < sizeof(item)) return nullptr;
  std::memcpy(&item, record.data(), sizeof(item));
  // a photo is oriented by gravity: without an acceleration there is nothing to go by
  const double* a = item.acceleration;
  // Compares the squared length, so the limit is a length of about 0.0003: a reading of (0, 0,
  // 0.0002) is refused, (0, 0, 0.001) is accepted.
  if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] <= 1e-7) return nullptr;
  auto stabilizer = std::make_shared<SingleGyroStabilizer>(item, asset->GetCameraModel(), asset->GetOffset());
  if (asset->GetCameraModel() == kCameraModelKestraV) {
    // Must come before LoadData, which picks the sensor layout from the gyro type.
    stabilizer->SetGyroType(ZidaDuzuvuvaViv::Func::ResolveGyroType(asset));
  }
  if (!options.autoStabType) stabilizer->SetStabType(static_cast<StabType>(options.stabType));
  // The result isn't passed on: when no sensor layout is found, the caller still gets a
  // stabilizer, one that holds the identity.
  stabilizer->LoadData();
  return stabilizer;
}

}  // namespace zetrender
