#pragma once

// One camera file opened as an asset: a video, a photo or the metadata
// trailer alone. Parse it with the wanted flags, then ask it questions;
// GetAssetInfo answers most of them in one record.
//
//   zetrender::ExtraInfoAsset asset(path);
//   zetrender::AssetInfo info;
//   if (asset.Parse(zetrender::kAssetTrailer) && asset.GetAssetInfo(info)) use(info);
//
// Queries never fail: without the source they read they give false, 0, an
// empty text, empty bytes or a null pointer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extra_info/metadata_container.h"

namespace zetrender {

class ExtraInfoAsset;
class GyroRawData;
class ExposureRawData;
class TimelapseRawData;
class ThreeARawData;

// --- Camera models ----------------------------------------------------------

// One entry of the camera model table. Code names a model by the address
// of its entry (a handle) and compares handles, never names.
struct CameraModelEntry {
  const char* displayName;
};
using CameraModel = const CameraModelEntry*;

extern const CameraModel kCameraModelKestra7;  // "Korvani Kestra7"
extern const CameraModel kCameraModelKestra;   // "Korvani KESTRA"
extern const CameraModel kCameraModelTumi;     // "Korvani Tumi"
extern const CameraModel kCameraModelKelo;     // "Korvani KELO"
extern const CameraModel kCameraModelTumiE;    // "Korvani Tumi E"
extern const CameraModel kCameraModelMira;     // "Korvani Mira"
extern const CameraModel kCameraModelVell;     // "Korvani Vell"
extern const CameraModel kCameraModelDuo;      // "Korvani Duo"
extern const CameraModel kCameraModelZippa;    // "Korvani Zippa"
extern const CameraModel kCameraModelKestraV;  // "Korvani KestraV"

// The entry whose display name equals `name` exactly; else Vell when the
// name holds "vell" in any letter case; else null.
CameraModel FindCameraModel(const std::string& name);
// Display name of a non-null handle.
std::string GetCameraModelName(CameraModel model);

// --- Parse flags and metadata sources -----------------------------------------

enum AssetSource : uint32_t {
  kAssetTrailer = 0x1,
  kAssetExif = 0x100,
  kAssetXmp = 0x200,
  kAssetMedia = 0x10000,
};
// What loading a trailer adds to an asset's parse state.
constexpr uint32_t kAssetTrailerParsedState = 0x1d;

// A time range in seconds of video time from the first frame: start and
// duration. A duration of 0 selects the whole record.
struct TimeRange {
  double start = 0.0;
  double duration = 0.0;
};

// --- Summary record -------------------------------------------------------------

// Every field starts empty; an asset engages the fields it can answer.
struct AssetInfo {
  std::optional<bool> isVideo;
  std::optional<bool> isCameraFile;
  std::optional<bool> isKeloStatusMode;
  std::optional<bool> isEquirectangular;
  std::optional<bool> isBulletTime;
  std::optional<bool> isTimelapse;
  std::optional<bool> isZippaSlowMotion;
  std::optional<bool> hasVideoTrack;
  std::optional<bool> hasAudioTrack;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<double> frameRate;
  std::optional<double> duration;
  std::optional<std::string> videoCodecName;
  std::optional<std::string> path;
  std::optional<std::string> offset;
  std::optional<std::string> cameraModelName;
  std::optional<int32_t> gyroDataSize;
  std::optional<int32_t> exposureDataSize;
  std::optional<std::string> projectionName;
  std::optional<std::string> stereoName;
  std::optional<std::string> originalOffset;
  std::optional<std::string> serialNumber;
  std::optional<std::string> firmwareVersion;
  std::optional<int32_t> subMediaType;
  std::optional<int32_t> totalFrames;
  std::optional<int32_t> windowCropSrcWidth;
  std::optional<int32_t> windowCropSrcHeight;
  std::optional<int32_t> windowCropDstWidth;
  std::optional<int32_t> windowCropDstHeight;
  std::optional<bool> isSelfie;
  std::optional<bool> isSteadixOnline;
  std::optional<int32_t> zippaSlowMotionPlaneRotation;
  std::optional<bool> isDewarp;
  std::optional<int32_t> batteryType;
  std::optional<int32_t> cameraPosture;
  std::optional<int32_t> resolutionWidth;
  std::optional<int32_t> resolutionHeight;
  std::optional<int32_t> fovType;
  std::optional<double> bitRate;
  std::optional<double> videoBitRate;
  std::optional<double> audioBitRate;
  std::optional<double> audioDuration;
  std::optional<int32_t> audioChannels;
  std::optional<uint64_t> audioChannelLayout;
  std::optional<int32_t> audioSampleRate;
  std::optional<std::string> audioCodecName;
};

// --- The interface ------------------------------------------------------------------

class Asset {
 public:
  virtual ~Asset() = default;

  virtual std::string GetPath() = 0;
  virtual bool Parse(uint32_t flags) = 0;
  virtual bool GetAssetInfo(AssetInfo& info) = 0;
  virtual void Close() = 0;
  virtual void Save() = 0;
  virtual void LoadExtraInfo(int version) = 0;
  virtual ExtraInfoAsset* GetExtraInfoAsset() = 0;
  virtual const ExtraInfoAsset* GetExtraInfoAsset() const = 0;

  virtual std::string GetOffset() = 0;
  virtual bool IsCameraFile() = 0;
  virtual bool IsEquirectangular() = 0;
  virtual bool IsKeloStatusMode() = 0;
  virtual bool IsBulletTime() = 0;
  virtual bool IsTimelapse() = 0;
  virtual bool IsZippaSlowMotion() = 0;
  virtual bool IsSelfie() = 0;
  virtual bool IsSteadixOnline() = 0;
  virtual bool IsDewarp() = 0;
  virtual uint32_t BatteryType() = 0;
  virtual uint32_t CameraPosture() = 0;
  virtual CameraModel GetCameraModel() = 0;
  virtual bool IsVideo() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;

  virtual int32_t GetGyroDataSize() = 0;
  virtual int32_t GetExposureDataSize() = 0;
  virtual int32_t GetThreeADataSize() = 0;
  virtual int32_t GetThreeASimulationDataSize() = 0;

  virtual std::shared_ptr<GyroRawData> CopyGyroRawData(bool fileCached) = 0;
  virtual std::shared_ptr<ExposureRawData> CopyExposureRawData(bool fileCached) = 0;
  virtual std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(bool fileCached) = 0;
  virtual std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(const TimeRange& range) = 0;
  virtual std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(const TimeRange& range) = 0;
  virtual std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(const TimeRange& range) = 0;
  virtual std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(const TimeRange& range,
                                                                           bool fileCached) = 0;

  virtual std::vector<uint8_t> GetThumbnailData() = 0;
  virtual std::vector<uint8_t> GetExtThumbnailData() = 0;
  virtual std::vector<uint8_t> GetGpsData() = 0;
  virtual std::vector<uint8_t> GetThreeAData() = 0;
  virtual std::vector<uint8_t> GetExposureData() = 0;
  virtual std::vector<uint8_t> GetHighlightData() = 0;
  virtual std::vector<uint8_t> GetThreeASimulationData() = 0;

  virtual bool HasMetadata(const std::string& key, uint32_t sources) = 0;
  virtual void RemoveExtraMetadata(const std::string& key, uint32_t sources) = 0;
  // Precondition: HasMetadata(key, ...) answered true.
  virtual const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) = 0;
  virtual void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) = 0;
};

// The summary fields any asset answers by itself, from its own calls: the
// flags, size, path, offset, camera model name (when known) and the gyro
// and exposure record sizes.
void FillAssetSummary(Asset& asset, AssetInfo& info);

}  // namespace zetrender
