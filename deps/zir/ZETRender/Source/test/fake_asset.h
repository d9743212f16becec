/*
 * Answers an asset's questions without any file behind it. The public fields carry what a test
 * wants to vary, and the getters that return them read them at call time, so a test fills them in
 * and then passes the object's address to the code it checks. The other overrides give fixed,
 * mostly empty answers, and the setters and loaders do nothing.
 */
#pragma once

// An asset whose answers a test sets directly.

#include <memory>
#include <string>

#include "Source/Asset.h"

namespace zetrender {
namespace testing_support {

class FakeAsset : public Asset {
 public:
  std::string offset;
  CameraModel camera = nullptr;
  bool selfie = false;
  bool video = false;
  // Null until a test sets it. CopyGyroRawData hands out this same object in spite of its name, so
  // a change made through the result shows here too.
  std::shared_ptr<GyroRawData> gyro;

  std::string GetPath() override { return ""; }
  bool Parse(uint32_t) override { return true; }
  // Returns false without touching the record, so the individual getters are the way to reach the
  // fields set above.
  bool GetAssetInfo(AssetInfo&) override { return false; }
  void Close() override {}
  void Save() override {}
  void LoadExtraInfo(int) override {}
  ExtraInfoAsset* GetExtraInfoAsset() override { return nullptr; }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return nullptr; }
  std::string GetOffset() override { return offset; }
  // Holds even while camera is null, which lets a test pose a camera file whose model is unknown.
  bool IsCameraFile() override { return true; }
  bool IsEquirectangular() override { return false; }
  bool IsKeloStatusMode() override { return false; }
  bool IsBulletTime() override { return false; }
  bool IsTimelapse() override { return false; }
  bool IsZippaSlowMotion() override { return false; }
  bool IsSelfie() override { return selfie; }
  bool IsSteadixOnline() override { return false; }
  bool IsDewarp() override { return false; }
  uint32_t BatteryType() override { return 0; }
  uint32_t CameraPosture() override { return 0; }
  CameraModel GetCameraModel() override { return camera; }
  bool IsVideo() override { return video; }
  int32_t GetWidth() override { return 0; }
  int32_t GetHeight() override { return 0; }
  int32_t GetGyroDataSize() override { return 0; }
  int32_t GetExposureDataSize() override { return 0; }
  int32_t GetThreeADataSize() override { return 0; }
  int32_t GetThreeASimulationDataSize() override { return 0; }
  std::shared_ptr<GyroRawData> CopyGyroRawData(bool) override { return gyro; }
  std::shared_ptr<ExposureRawData> CopyExposureRawData(bool) override { return nullptr; }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(bool) override { return nullptr; }
  // Null even when gyro is set: only CopyGyroRawData delivers the test's samples.
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(const TimeRange&) override { return nullptr; }
  std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(const TimeRange&) override { return nullptr; }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(const TimeRange&) override {
    return nullptr;
  }
  std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(const TimeRange&, bool) override {
    return nullptr;
  }
  std::vector<uint8_t> GetThumbnailData() override { return {}; }
  std::vector<uint8_t> GetExtThumbnailData() override { return {}; }
  std::vector<uint8_t> GetGpsData() override { return {}; }
  std::vector<uint8_t> GetThreeAData() override { return {}; }
  std::vector<uint8_t> GetExposureData() override { return {}; }
  std::vector<uint8_t> GetHighlightData() override { return {}; }
  std::vector<uint8_t> GetThreeASimulationData() override { return {}; }
  bool HasMetadata(const std::string&, uint32_t) override { return false; }
  void RemoveExtraMetadata(const std::string&, uint32_t) override {}
  // Returns a reference, so the value has to live in a member; a local one would be gone when the
  // caller reads it.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string&) override { return empty_; }
  void SetExtraMetadata(const std::string&, const extra_info::MetadataValue&) override {}

 private:
  extra_info::MetadataValue empty_;
};

}  // namespace testing_support
}  // namespace zetrender
