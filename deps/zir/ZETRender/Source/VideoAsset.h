#pragma once

// One video file as an asset: the container demuxed by the media toolbox
// (streams, tags, bit rate), the metadata trailer through an owned trailer
// asset, and for first-generation files without a trailer the lens offset
// they keep in the "description" tag or their first subtitle packet.
//
//   zetrender::VideoAsset video("clip.korv");
//   video.Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia);
//   double fps = video.GetFrameRate();

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Source/Asset.h"
#include "Source/AssetLocation.h"
#include "Source/ExtraInfoAsset.h"
#include "extra_info/metadata_container.h"

namespace kor {
class MediaAsset;
class MediaAssetTrack;
}  // namespace kor

namespace zetrender {

class VideoAsset : public Asset {
 public:
  explicit VideoAsset(const std::string& path);
  ~VideoAsset() override;

  std::string GetPath() override { return location_.text(); }
  // kAssetTrailer reads the trailer (again); kAssetMedia demuxes once.
  bool Parse(uint32_t flags) override;
  bool GetAssetInfo(AssetInfo& info) override;
  void Close() override;
  void Save() override;
  void LoadExtraInfo(int version) override;
  ExtraInfoAsset* GetExtraInfoAsset() override { return extraInfoAsset_.get(); }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return extraInfoAsset_.get(); }

  std::string GetOffset() override;
  bool IsCameraFile() override;
  bool IsEquirectangular() override;
  bool IsKeloStatusMode() override;
  bool IsBulletTime() override;
  bool IsTimelapse() override;
  bool IsZippaSlowMotion() override;
  bool IsSelfie() override;
  bool IsSteadixOnline() override;
  bool IsDewarp() override;
  uint32_t BatteryType() override;
  uint32_t CameraPosture() override;
  CameraModel GetCameraModel() override;
  bool IsVideo() override { return true; }
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  int32_t GetGyroDataSize() override;
  int32_t GetExposureDataSize() override;
  int32_t GetThreeADataSize() override;
  int32_t GetThreeASimulationDataSize() override;

  std::shared_ptr<GyroRawData> CopyGyroRawData(bool fileCached) override;
  std::shared_ptr<ExposureRawData> CopyExposureRawData(bool fileCached) override;
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(bool fileCached) override;
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(const TimeRange& range) override;
  std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(const TimeRange& range) override;
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(const TimeRange& range) override;
  std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(const TimeRange& range, bool fileCached) override;

  std::vector<uint8_t> GetThumbnailData() override;
  std::vector<uint8_t> GetExtThumbnailData() override;
  std::vector<uint8_t> GetGpsData() override;
  std::vector<uint8_t> GetThreeAData() override;
  std::vector<uint8_t> GetExposureData() override;
  std::vector<uint8_t> GetHighlightData() override;
  std::vector<uint8_t> GetThreeASimulationData() override;

  // Media tags with kAssetMedia; then the trailer, then the legacy
  // offset, with kAssetTrailer.
  bool HasMetadata(const std::string& key, uint32_t sources) override;
  void RemoveExtraMetadata(const std::string& key, uint32_t sources) override;
  // The value from the first holder of the key in HasMetadata's order; an
  // empty value (and an E line) when none holds it.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;

  double GetFrameRate();
  double GetDuration();
  bool HasAudio() const { return audioTrack_ != nullptr; }
  bool GetStereoType(int32_t* type = nullptr) const;
  bool GetProjectionName(std::string& name) const;
  bool GetStereoName(std::string& name) const;
  void ParseTumiV1Offset(kor::MediaAsset& media);
  int32_t ParseMjpegFrameCount();

  // The legacy subtitle struct a packet of `size` bytes gives: the 192
  // bytes behind its first 2, zero-padded. Empty when it is too short.
  static std::string TumiV1Struct(const uint8_t* data, size_t size);

 private:
  void OpenTrailer();
  void ParseDescriptionOffset();
  bool TrailerFlag(const char* name);

  uint32_t flags_ = 0;
  AssetLocation location_;
  std::optional<double> mjpegDuration_;
  std::shared_ptr<kor::MediaAssetTrack> videoTrack_;
  std::shared_ptr<kor::MediaAssetTrack> audioTrack_;
  std::unique_ptr<ExtraInfoAsset> extraInfoAsset_;
  std::unique_ptr<extra_info::MetadataContainer> legacyMetadata_;
  bool demuxed_ = false;
  std::map<std::string, std::string> metadataTags_;
  int64_t bitRate_ = 0;
  CameraModel cameraModel_ = nullptr;
  extra_info::MetadataValue tagValue_;  // the last media tag handed out as a value
};

}  // namespace zetrender
