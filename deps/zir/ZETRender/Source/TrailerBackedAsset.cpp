/*
 * Answers trailer questions by passing them to the owned extraInfoAsset_, which derived classes
 * create, replace and reset. Every forwarder tests that pointer first, so an asset without a
 * trailer gives a neutral result instead of dereferencing null. The flag queries go through
 * HasTrailer and log the absence, while the record reads fall back silently. The summary is filled
 * in two passes, first from the asset's own answers and then from the trailer.
 */
#include "Source/TrailerBackedAsset.h"

#include <algorithm>
#include <cctype>

namespace zetrender {

// Compares backwards from both ends over the suffix's length, so the size test must come first or
// the walk would run off the front of a shorter text. An empty suffix matches any text.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  // The casts matter: tolower is undefined for negative char values, which bytes above 127 are
  // where char is signed.
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The static local outlives every caller, so a lookup that finds nothing can still return a
// reference.
const extra_info::MetadataValue& TrailerBackedAsset::EmptyValue() {
  static const extra_info::MetadataValue empty;
  return empty;
}

bool TrailerBackedAsset::HasTrailer() {
  if (extraInfoAsset_) return true;
  ::LogMessage(LLOG_FILE, __func__, __LINE__, missingTrailerSeverity_).stream()
      << "AssetFile does not contain ExtraInfo!";
  return false;
}

void TrailerBackedAsset::Save() {
  if (extraInfoAsset_) extraInfoAsset_->Save();
}

// Without a trailer the value is dropped and only the error line tells; the caller gets no result
// to check.
void TrailerBackedAsset::SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) {
  if (!extraInfoAsset_) {
    LOG(ERROR) << "[Check failed (!!extraInfoAsset_) " << LLOG_FILE << ":" << __LINE__ << "] ";
    return;
  }
  extraInfoAsset_->SetExtraMetadata(key, value);
}

// The && stops before the dereference when there is no trailer. Each such query logs its own line,
// so polling a flag repeats the message.
bool TrailerBackedAsset::IsSelfie() { return HasTrailer() && extraInfoAsset_->IsSelfie(); }
bool TrailerBackedAsset::IsSteadixOnline() {
  return HasTrailer() && extraInfoAsset_->IsSteadixOnline();
}
bool TrailerBackedAsset::IsDewarp() { return HasTrailer() && extraInfoAsset_->IsDewarp(); }
uint32_t TrailerBackedAsset::BatteryType() {
  return HasTrailer() ? extraInfoAsset_->BatteryType() : 0;
}
uint32_t TrailerBackedAsset::CameraPosture() {
  return HasTrailer() ? extraInfoAsset_->CameraPosture() : 0;
}

// Expands to a whole return statement, so it must be the last thing a method does. The call's
// arguments are evaluated only with a trailer, and the fallback has to convert to the call's type,
// as nullptr does to a shared_ptr.
#define KOR_FORWARD(call, fallback) return extraInfoAsset_ ? extraInfoAsset_->call : fallback
using Bytes = std::vector<uint8_t>;

int32_t TrailerBackedAsset::GetGyroDataSize() { KOR_FORWARD(GetGyroDataSize(), 0); }
int32_t TrailerBackedAsset::GetExposureDataSize() { KOR_FORWARD(GetExposureDataSize(), 0); }
int32_t TrailerBackedAsset::GetThreeADataSize() { KOR_FORWARD(GetThreeADataSize(), 0); }
int32_t TrailerBackedAsset::GetThreeASimulationDataSize() { KOR_FORWARD(GetThreeASimulationDataSize(), 0); }
std::shared_ptr<GyroRawData> TrailerBackedAsset::CopyGyroRawData(bool c) { KOR_FORWARD(CopyGyroRawData(c), nullptr); }
std::shared_ptr<ExposureRawData> TrailerBackedAsset::CopyExposureRawData(bool c) {
  KOR_FORWARD(CopyExposureRawData(c), nullptr);
}
std::shared_ptr<TimelapseRawData> TrailerBackedAsset::CopyTimelapseRawData(bool c) {
  KOR_FORWARD(CopyTimelapseRawData(c), nullptr);
}
std::shared_ptr<GyroRawData> TrailerBackedAsset::CopyGyroRawDataInTimestampRange(const TimeRange& r) {
  KOR_FORWARD(CopyGyroRawDataInTimestampRange(r), nullptr);
}
std::shared_ptr<ExposureRawData> TrailerBackedAsset::CopyExposureRawDataInTimestampRange(const TimeRange& r) {
  KOR_FORWARD(CopyExposureRawDataInTimestampRange(r), nullptr);
}
std::shared_ptr<TimelapseRawData> TrailerBackedAsset::CopyTimelapseRawDataInTimestampRange(const TimeRange& r) {
  KOR_FORWARD(CopyTimelapseRawDataInTimestampRange(r), nullptr);
}
std::shared_ptr<ThreeARawData> TrailerBackedAsset::CopyThreeARawDataInTimestampRange(const TimeRange& r, bool c) {
  KOR_FORWARD(CopyThreeARawDataInTimestampRange(r, c), nullptr);
}
Bytes TrailerBackedAsset::GetThumbnailData() { KOR_FORWARD(GetThumbnailData(), Bytes()); }
Bytes TrailerBackedAsset::GetExtThumbnailData() { KOR_FORWARD(GetExtThumbnailData(), Bytes()); }
Bytes TrailerBackedAsset::GetGpsData() { KOR_FORWARD(GetGpsData(), Bytes()); }
Bytes TrailerBackedAsset::GetThreeAData() { KOR_FORWARD(GetThreeAData(), Bytes()); }
Bytes TrailerBackedAsset::GetExposureData() { KOR_FORWARD(GetExposureData(), Bytes()); }
Bytes TrailerBackedAsset::GetHighlightData() { KOR_FORWARD(GetHighlightData(), Bytes()); }
Bytes TrailerBackedAsset::GetThreeASimulationData() { KOR_FORWARD(GetThreeASimulationData(), Bytes()); }

#undef KOR_FORWARD

// The order counts: where both passes set the same field, the trailer's value replaces the
// summary's.
void TrailerBackedAsset::FillCommonFields(AssetInfo& info) {
  FillAssetSummary(*this, info);
  FillTrailerFields(info);
}

void TrailerBackedAsset::FillTrailerFields(AssetInfo& info) {
  if (!extraInfoAsset_) return;
  // The trailer fills a scratch record, and just the fields below are copied. Passing info
  // directly would let the trailer overwrite fields the asset answers itself. A new trailer-backed
  // field must be added to this list to reach callers.
  AssetInfo trailer;
  extraInfoAsset_->GetAssetInfo(trailer);
  info.originalOffset = trailer.originalOffset;
  info.serialNumber = trailer.serialNumber;
  info.firmwareVersion = trailer.firmwareVersion;
  info.subMediaType = trailer.subMediaType;
  info.totalFrames = trailer.totalFrames;
  info.windowCropSrcWidth = trailer.windowCropSrcWidth;
  info.windowCropSrcHeight = trailer.windowCropSrcHeight;
  info.windowCropDstWidth = trailer.windowCropDstWidth;
  info.windowCropDstHeight = trailer.windowCropDstHeight;
  info.isSelfie = trailer.isSelfie;
  info.isSteadixOnline = trailer.isSteadixOnline;
  info.isDewarp = trailer.isDewarp;
  info.batteryType = trailer.batteryType;
  info.cameraPosture = trailer.cameraPosture;
  info.resolutionWidth = trailer.resolutionWidth;
  info.resolutionHeight = trailer.resolutionHeight;
  info.fovType = trailer.fovType;
}

}  // namespace zetrender
