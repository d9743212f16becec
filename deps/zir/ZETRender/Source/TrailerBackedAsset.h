#pragma once

// The part video and photo assets share: an owned trailer asset to which
// the record sizes, sample copies, whole-record reads and trailer-only
// flags are forwarded, with the interface's defaults without a trailer.

#include <memory>
#include <string>
#include <vector>

#include "Source/Asset.h"
#include "Source/ExtraInfoAsset.h"
#include "llog/llog.h"

namespace zetrender {

class TrailerBackedAsset : public Asset {
 public:
  ExtraInfoAsset* GetExtraInfoAsset() override { return extraInfoAsset_.get(); }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return extraInfoAsset_.get(); }
  void Save() override;

  bool IsSelfie() override;
  bool IsSteadixOnline() override;
  bool IsDewarp() override;
  uint32_t BatteryType() override;
  uint32_t CameraPosture() override;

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

  void SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) override;

 protected:
  // `missingTrailerSeverity`: the level of the line a trailer-only flag
  // logs when there is no trailer.
  explicit TrailerBackedAsset(LogSeverity missingTrailerSeverity) : missingTrailerSeverity_(missingTrailerSeverity) {}

  // The summary fields every asset fills: the flags, size, path, offset,
  // model and record sizes, then the trailer's key-backed fields when
  // there is a trailer.
  void FillCommonFields(AssetInfo& info);
  void FillTrailerFields(AssetInfo& info);
  // True with a trailer; otherwise logs that there is none.
  bool HasTrailer();
  static const extra_info::MetadataValue& EmptyValue();

  std::unique_ptr<ExtraInfoAsset> extraInfoAsset_;

 private:
  LogSeverity missingTrailerSeverity_;
};

// Whether `text` ends with `suffix`, letter case ignored.
bool EndsWithNoCase(const std::string& text, const std::string& suffix);

}  // namespace zetrender
