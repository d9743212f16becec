#pragma once

// The metadata trailer of one camera file as an asset: over a local file,
// an http(s) URL or bytes in memory. It answers the metadata questions
// from the trailer's key/value record, returns whole records as bytes and
// hands out the gyroscope, exposure, 3A and frame-timestamp samples, for
// the whole record or a time range, in memory or read from the file on
// demand.
//
//   zetrender::ExtraInfoAsset asset("clip.korv");
//   if (asset.Parse(zetrender::kAssetTrailer)) {
//     std::string offset = asset.GetOffset();
//     auto gyro = asset.CopyGyroRawData(true);   // read on demand
//   }
//
// Video and photo assets own one and forward the trailer questions to it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Asset.h"
#include "Source/AssetLocation.h"
#include "Source/RawDataBuffer.h"
#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/metadata_container.h"

namespace zetrender {

class ExtraInfoAsset : public Asset {
 public:
  // A file path or an http/https URL; nothing is read yet.
  explicit ExtraInfoAsset(const std::string& path);
  // `hasTrailer`: the bytes are a whole file (or trailer) that ends in a
  // trailer. Otherwise they are one serialized protobuf metadata message,
  // which becomes the only record of a version-3 trailer.
  ExtraInfoAsset(const std::vector<uint8_t>& bytes, bool hasTrailer);
  ~ExtraInfoAsset() override;

  ExtraInfoAsset(const ExtraInfoAsset&) = delete;
  ExtraInfoAsset& operator=(const ExtraInfoAsset&) = delete;

  // Size of the trailer a bare metadata message gets.
  static constexpr size_t kBareMessageTrailerSize = 78;

  std::string GetPath() override;
  bool Parse(uint32_t flags) override;
  bool GetAssetInfo(AssetInfo& info) override;
  void Close() override;
  void Save() override;
  void LoadExtraInfo(int version) override {}
  ExtraInfoAsset* GetExtraInfoAsset() override { return this; }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return this; }

  std::string GetOffset() override;
  bool IsCameraFile() override { return true; }
  bool IsEquirectangular() override { return false; }
  bool IsKeloStatusMode() override;
  bool IsBulletTime() override;
  bool IsTimelapse() override;
  bool IsZippaSlowMotion() override;
  bool IsSelfie() override;
  bool IsSteadixOnline() override;
  bool IsDewarp() override;
  uint32_t BatteryType() override;
  uint32_t CameraPosture() override;
  CameraModel GetCameraModel() override { return cameraModel_; }
  bool IsVideo() override { return false; }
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

  bool HasMetadata(const std::string& key, uint32_t sources) override;
  void RemoveExtraMetadata(const std::string& key, uint32_t sources) override;
  // Precondition: the container exists and holds the key. Without a
  // container the process stops with a failed check; an absent key throws
  // std::out_of_range.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;
  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;

  // Gives a source without a trailer an empty one of `version`, then
  // parses. A source that already has a trailer keeps it.
  bool CreateAndParse(int version);
  extra_info::IOTool* GetIOTool() { return ioTool_.get(); }
  int64_t GetFirstFrameTimestamp();
  uint32_t GetSubMediaType();
  double GetTotalTime();
  int32_t GetTotalFrames();
  // Typed reads of a key, `fallback` when it is absent.
  bool GetMetadataValue(const std::string& key, bool fallback);
  int32_t GetMetadataValue(const std::string& key, int32_t fallback);
  uint32_t GetMetadataValue(const std::string& key, uint32_t fallback);
  std::string GetMetadataString(const std::string& key, const std::string& fallback);

  // The copies behind the whole-record and range operations: a zero
  // duration selects the whole record.
  std::shared_ptr<GyroRawData> CopyGyroRawData(const TimeRange& range, bool fileCached);
  std::shared_ptr<ExposureRawData> CopyExposureRawData(const TimeRange& range, bool fileCached);
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(const TimeRange& range, bool fileCached);

  std::vector<uint8_t> SerializeMetadata();
  int64_t GetDataEnd() const { return ioTool_->GetDataEnd(); }
  int32_t GetTrailerSize() const { return ioTool_->GetTrailerSize(); }
  std::vector<uint8_t> ReadTrailer();
  int32_t GetRecordSize(uint8_t type) const;
  int64_t GetRecordOffset(uint8_t type) const;
  // The payload of the last record of `type`; for a changed metadata
  // container, the container serialized.
  std::vector<uint8_t> ReadRecord(uint8_t type);
  bool IsModified() const { return modified_; }

 private:
  bool parsed() const { return (flags_ & kAssetTrailer) != 0; }
  // The trailer version, 0 unless the tool parsed a whole trailer.
  int version() const { return trailerParsed_ ? ioTool_->GetVersion() : 0; }
  bool ParseTrailer();
  void ParseExtraMetadata();
  void ParseGyroSummary();
  // The key's value, or null unless parsed and present.
  const extra_info::MetadataValue* Find(const std::string& key) const;
  // The payload bytes [offset, offset + size) of a record; false (with an
  // E line) when they cannot be held or read.
  bool ReadPayload(const extra_info::FrameInfo& info, int64_t offset, int64_t size, std::vector<uint8_t>* out);
  std::vector<uint8_t> WholeRecord(uint8_t type);
  // The items of a version-3 record in `range`, read from the file on
  // demand or held in memory.
  template <typename T>
  std::shared_ptr<RawDataBuffer<T>> SelectedBuffer(const extra_info::FrameInfo& info, const TimeRange& range,
                                                   bool fileCached);

  AssetLocation location_;
  uint32_t flags_ = 0;
  bool inMemory_ = false;
  bool trailerParsed_ = false;
  std::unique_ptr<extra_info::IOSource> ioSource_;
  std::unique_ptr<extra_info::IOTool> ioTool_;
  std::unique_ptr<extra_info::MetadataContainer> extraMetadatas_;
  CameraModel cameraModel_ = nullptr;
  bool modified_ = false;
};

}  // namespace zetrender
