/*
 * Reads the trailer of typed records at the end of a camera file, URL or memory block and answers
 * asset queries from it. Construction picks the byte source and lends it to the I/O tool. Parse
 * then loads the trailer, the metadata and a gyro summary, in that order, since each step relies
 * on the one before. Later queries look values up in the metadata container or read records on
 * demand, and the copy calls cut sample records by timestamp. Metadata edits stay in memory until
 * Save writes them.
 */
#include "Source/ExtraInfoAsset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Source/RawDataBuffer.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Stabilization/RawData.h"
#include "extra_info/gyro_data_parser.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/trailer_format.h"
#include "llog/llog.h"

namespace zetrender {

using extra_info::FrameInfo;
using extra_info::MetadataValue;

namespace {

// Samples read for the summary of a raw gyro record: 10 of 56 bytes each, so 560 bytes.
constexpr size_t kGyroSummarySamples = 10;
constexpr uint32_t kSubMediaBulletTime = 1;
constexpr uint32_t kSubMediaStaticTimelapse = 8;
constexpr int32_t kKeloDegree180 = 1;
constexpr int32_t kZippaSlowMotionFps = 90;

// Items of one record read straight from the asset's own byte source: a
// file, a URL or memory. Every read is one read of the source, so a
// binary search over a long record touches only the items it probes.
template <typename T>
class SourceRecordBuffer : public RawDataBuffer<T> {
 public:
  using typename RawDataBuffer<T>::Consumer;
  using RawDataBuffer<T>::ConsumeClear;

  // The source is borrowed and must outlive this buffer. The start is an absolute byte position,
  // while the count is in items.
  SourceRecordBuffer(extra_info::IOSource* source, int64_t begin, uint64_t count)
      : source_(source), begin_(begin), count_(count) {}

  // Item 3 of a 56-byte type in a record starting at byte 1000 is read at 1000 + 168 = 1168. The
  // bytes go straight into the item, so T has to be a plain, trivially copyable struct that
  // matches the stored layout.
  bool Read(T& item, uint64_t index) override {
    if (index >= count_) return false;
    return source_->Read(reinterpret_cast<uint8_t*>(&item), sizeof(T),
                         begin_ + static_cast<int64_t>(index * sizeof(T))) == 0;
  }
  // Only Read and Size do real work here, which is enough for a search by timestamp. Bulk reads,
  // consuming and seeking report false, so this buffer cannot stand in for the ones handed to
  // callers.
  bool ReadRange(uint64_t, uint64_t, std::vector<T>&) override { return false; }
  bool ConsumeClear(uint64_t, const Consumer&, bool) override { return false; }
  bool Seek(uint64_t) override { return false; }
  uint64_t Tell() override { return 0; }
  uint64_t Size() override { return count_; }
  void Interrupt() override {}
  bool IsFileBacked() override { return true; }

 private:
  extra_info::IOSource* source_;
  int64_t begin_;
  uint64_t count_;
};

// Milliseconds of a double, truncated toward zero, held inside int64.
int64_t ToMillis(double value) {
  // Converting a double outside the int64 range is undefined behaviour, so values near the limit
  // of about 9.22e18 are clamped first. Infinity is clamped as well; ordinary values just lose
  // their fraction, 1500.9 becoming 1500.
  if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Rejects NaN and infinity in either field and a negative duration. A negative start is allowed,
// and so is a duration of 0, which selects the whole record.
bool ValidRange(const TimeRange& range) {
  if (std::isfinite(range.start) && std::isfinite(range.duration) && range.duration >= 0.0) return true;
  LOG(WARNING) << "invalid time range: start " << range.start << ", duration " << range.duration;
  return false;
}

// GYROTYPE of a version-2 gyro wrapper's data type.
int GyroTypeOfDataType(int32_t dataType) {
  // Any value without a case of its own takes the default, which is why callers that have no data
  // type pass -1.
  switch (dataType) {
    case 1:  // PBGyroDataType_tumi2
      return kor::Stabilizer::KOR_TUMI2_GYRO;
    case 2:  // PBGyroDataType_vell
      return kor::Stabilizer::KOR_VELL_GYRO;
    default:
      return kor::Stabilizer::KOR_TUMI1_IPHONE;
  }
}

// Version 2 samples are wrapped in a protobuf message and need a serializer. The other form is
// parsed with the first frame time passed in by the caller.
std::unique_ptr<extra_info::GyroDataParser> MakeGyroParser(int version, int64_t startTime) {
  if (version == 2) {
    return std::make_unique<extra_info::GyroDataParser>(std::make_shared<extra_info::CppPbSerializer>());
  }
  return std::make_unique<extra_info::GyroDataParser>(startTime);
}

// Turns a bare metadata message into bytes that parse like a file with a trailer: the message
// first, then a zeroed tail whose fields are filled in at fixed offsets.
std::vector<uint8_t> BareMessageTrailer(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> out(message);
  const size_t n = message.size();
  out.resize(n + ExtraInfoAsset::kBareMessageTrailerSize, 0);
  // The record header takes 1 + 1 + 4 bytes, and the 32 reserved ones bring the next field to 38.
  // Two 4-byte fields follow, so the signature starts at 46. The size stored at 38 covers message
  // and tail together: for a 100-byte message it is 100 plus the tail size.
  uint8_t* p = out.data() + n;
  p[0] = 1;  // protobuf record
  p[1] = extra_info::EXTRA_TYPE_METADATA;
  extra_info::StoreU32(p + 2, static_cast<uint32_t>(n));
  // p + 6: the 32 reserved bytes of the tail stay zero.
  extra_info::StoreU32(p + 38, static_cast<uint32_t>(n + ExtraInfoAsset::kBareMessageTrailerSize));
  extra_info::StoreI32(p + 42, 3);
  std::memcpy(p + 46, extra_info::kTailSignature, extra_info::kSignatureSize);
  return out;
}

}  // namespace

// --- Construction -----------------------------------------------------------------

ExtraInfoAsset::ExtraInfoAsset(const std::string& path) : location_(path) {
  if (location_.IsHttp()) {
    ioSource_ = std::make_unique<extra_info::HttpSource>(location_.text());
  } else {
    ioSource_ = std::make_unique<extra_info::FileSource>(location_.GetPath());
  }
  ioTool_ = std::make_unique<extra_info::IOTool>(ioSource_.get());
}

ExtraInfoAsset::ExtraInfoAsset(const std::vector<uint8_t>& bytes, bool hasTrailer) : inMemory_(true) {
  // The source takes its length as an int32. The tail size is subtracted beforehand so that a bare
  // message still fits once its tail is added.
  constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - kBareMessageTrailerSize;
  if (bytes.size() > kLimit) {
    LOG(ERROR) << "ExtraInfoAsset: " << bytes.size() << " bytes are too many for a memory asset";
    // An oversized block yields an asset over an empty source instead of a failed construction, so
    // the source and tool pointers are set in every case.
    ioSource_ = std::make_unique<extra_info::MemorySource>();
  } else if (hasTrailer) {
    ioSource_ = std::make_unique<extra_info::MemorySource>(bytes.data(), static_cast<int32_t>(bytes.size()));
  } else {
    const std::vector<uint8_t> whole = BareMessageTrailer(bytes);
    ioSource_ = std::make_unique<extra_info::MemorySource>(whole.data(), static_cast<int32_t>(whole.size()));
  }
  ioTool_ = std::make_unique<extra_info::IOTool>(ioSource_.get());
}

ExtraInfoAsset::~ExtraInfoAsset() {
  // The tool borrows the source: it goes first.
  ioTool_.reset();
  extraMetadatas_.reset();
  ioSource_.reset();
}

// --- Parsing ------------------------------------------------------------------------

std::string ExtraInfoAsset::GetPath() { return location_.text(); }

// Loads everything regardless of the flags passed, and does so once until the state is cleared by
// Close or CreateAndParse. The parsed state is set even when no trailer was found, so success is
// judged by the version alone.
bool ExtraInfoAsset::Parse(uint32_t /*flags*/) {
  if (!parsed()) {
    ParseTrailer();
    ParseExtraMetadata();
    // Must follow the metadata step: it reads the first frame time from the container and stores
    // its results there.
    ParseGyroSummary();
    flags_ |= kAssetTrailerParsedState;
  }
  return version() > 0;
}

bool ExtraInfoAsset::ParseTrailer() {
  // A tail that is found but does not parse (a trailer size of 0, say)
  // leaves the tool with a version: such a trailer is none.
  trailerParsed_ = ioTool_->Parse() == 0;
  return trailerParsed_;
}

bool ExtraInfoAsset::CreateAndParse(int trailerVersion) {
  // A trailer that is already there holds the camera's offset, gyro and
  // metadata: an empty one appended behind it would hide them all.
  if (!ParseTrailer()) {
    const int rc = ioTool_->CreateInfo(trailerVersion);
    if (rc != 0) LOG(ERROR) << "ExtraInfoAsset: creating a version " << trailerVersion << " trailer failed: " << rc;
  }
  // Clearing the state forces Parse to load everything again, even on an asset that was parsed
  // before. A failed creation is only logged above; the result of this Parse is what the caller
  // sees.
  flags_ = 0;
  return Parse(kAssetTrailer);
}

// The source and the tool stay alive, so a later Parse can load the trailer and the metadata
// again.
void ExtraInfoAsset::Close() {
  extraMetadatas_.reset();
  flags_ = 0;
}

// Reads part of a record, with the offset counted from the record's start. On failure the output
// is empty and the result false; a size of 0 succeeds with empty output, so callers that care must
// check the result and not the length.
bool ExtraInfoAsset::ReadPayload(const FrameInfo& info, int64_t offset, int64_t size, std::vector<uint8_t>* out) {
  out->clear();
  if (size == 0) return true;
  // The tool takes 32-bit sizes and offsets, so larger values are refused here before the casts
  // below could wrap them.
  if (size < 0 || offset < 0 || offset > std::numeric_limits<int32_t>::max() ||
      size > std::numeric_limits<int32_t>::max()) {
    LOG(ERROR) << "ExtraInfoAsset: record type " << int(info.type) << " read of " << size << " bytes at " << offset
               << " refused";
    return false;
  }
  // The size comes from the file and may be far larger than memory allows; a failed allocation
  // becomes an ordinary read failure.
  try {
    out->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "ExtraInfoAsset: cannot hold " << size << " bytes of record type " << int(info.type);
    return false;
  }
  const int rc = ioTool_->ReadFrame(&info, out->data(), static_cast<int32_t>(size), static_cast<int32_t>(offset));
  if (rc != 0) {
    LOG(ERROR) << "ExtraInfoAsset: reading record type " << int(info.type) << " failed: " << rc;
    // Drops bytes that may be only partly filled, so that nobody decodes them.
    out->clear();
    return false;
  }
  return true;
}

void ExtraInfoAsset::ParseExtraMetadata() {
  FrameInfo info;
  // An empty record, size 0, is let through: it still produces a container, and without one
  // SetExtraMetadata does nothing.
  if (version() < 2 || ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &info) != 0 || info.size < 0) return;
  std::vector<uint8_t> payload;
  // A payload that cannot be read is no metadata: zeros would decode as
  // an empty message and hide that the record is damaged.
  if (!ReadPayload(info, 0, info.size, &payload)) return;

  std::shared_ptr<extra_info::MetadataSerializer> serializer;
  // This is the version of the metadata record, not that of the trailer: 1 means protobuf,
  // anything else is decoded as JSON.
  if (info.version == 1) {
    serializer = std::make_shared<extra_info::CppPbSerializer>();
  } else {
    serializer = std::make_shared<extra_info::CppJsonSerializer>();
  }
  extraMetadatas_ = std::make_unique<extra_info::MetadataContainer>(serializer);
  // Failure to decode is only logged. The container stays in place, so the later steps that merely
  // test for its presence still run.
  if (!extraMetadatas_->Deserialize(std::string(payload.begin(), payload.end()))) {
    LOG(WARNING) << "FileMetaParser: the metadata record does not decode";
  }
  if (extraMetadatas_->Has("camera_type")) {
    // An unknown camera name gives a null model. The Tumi default below applies only to a JSON
    // record without the key; a protobuf record without it leaves the model as it was.
    cameraModel_ = FindCameraModel(extraMetadatas_->Get("camera_type").ToString());
  } else if (info.version != 1) {
    cameraModel_ = kCameraModelTumi;
  }
  LOG(INFO) << "FileMetaParser: Extra metadata size: " << info.size;
}

void ExtraInfoAsset::ParseGyroSummary() {
  FrameInfo info;
  if (version() < 2 || ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_GYRO, &info) != 0 || info.size <= 0 ||
      !extraMetadatas_) {
    return;
  }
  // The version 2 message can only be decoded whole, while raw samples can be cut off after the
  // first ten.
  const int64_t want = version() == 2 ? info.size : static_cast<int64_t>(kGyroSummarySamples * sizeof(RawGyroItem));
  if (want > info.size) return;  // fewer than ten samples: no summary
  std::vector<uint8_t> bytes;
  if (!ReadPayload(info, 0, want, &bytes)) return;

  const int64_t t0 = GetFirstFrameTimestamp();
  auto parser = MakeGyroParser(version(), t0);
  if (!parser->Parse(bytes)) return;
  // A first frame time of 0 counts as missing and is replaced by the start time the parser found.
  // The container is changed directly, not through SetExtraMetadata, so modified_ stays unset and
  // ReadRecord keeps returning the stored bytes. Save, however, serializes the container and so
  // includes these derived values.
  if (t0 == 0 && parser->start_time() != 0) {
    extraMetadatas_->Set("first_frame_timestamp", MetadataValue::Of(parser->start_time()));
  }
  extra_info::GyroSample first;
  if (!extraMetadatas_->Has("gyro") && parser->NextSample(&first)) {
    extraMetadatas_->Set("gyro", MetadataValue::Of(first));
  }
}

// --- Metadata -------------------------------------------------------------------------

const MetadataValue* ExtraInfoAsset::Find(const std::string& key) const {
  // Null covers three cases: not parsed yet, no metadata record, or no such key. The value belongs
  // to the container, so the pointer must not be kept across Close.
  if (!parsed() || !extraMetadatas_ || !extraMetadatas_->Has(key)) return nullptr;
  return &extraMetadatas_->Get(key);
}

bool ExtraInfoAsset::HasMetadata(const std::string& key, uint32_t /*sources*/) { return Find(key) != nullptr; }

void ExtraInfoAsset::RemoveExtraMetadata(const std::string& key, uint32_t /*sources*/) {
  if (!parsed() || !extraMetadatas_) return;
  extraMetadatas_->Remove(key);
  // Set even when the key was absent; from here on ReadRecord serializes the container instead of
  // returning the file's bytes.
  modified_ = true;
}

const MetadataValue& ExtraInfoAsset::GetExtraMetadata(const std::string& key) {
  CHECK(extraMetadatas_ != nullptr) << "No extra metadata in file, can't get. Use method HasMetadata before get to "
                                       "check whether exits metadata or exits key";
  return extraMetadatas_->Get(key);
}

void ExtraInfoAsset::SetExtraMetadata(const std::string& key, const MetadataValue& value) {
  // Without a container the value is dropped silently, so metadata can only be set on an asset
  // whose metadata record was read.
  if (!extraMetadatas_) return;
  extraMetadatas_->Set(key, value);
  modified_ = true;
}

// The type of the fallback selects the overload, hence the explicit int32_t{0} and uint32_t{0} at
// the call sites. Flags are stored as a byte, and any value other than 0 is true.
bool ExtraInfoAsset::GetMetadataValue(const std::string& key, bool fallback) {
  const MetadataValue* v = Find(key);
  return v ? v->As<uint8_t>() != 0 : fallback;
}

int32_t ExtraInfoAsset::GetMetadataValue(const std::string& key, int32_t fallback) {
  const MetadataValue* v = Find(key);
  return v ? v->As<int32_t>() : fallback;
}

uint32_t ExtraInfoAsset::GetMetadataValue(const std::string& key, uint32_t fallback) {
  const MetadataValue* v = Find(key);
  return v ? v->As<uint32_t>() : fallback;
}

// Unlike the numeric lookups this one has its own name, and it converts the value with ToString
// whatever its stored type.
std::string ExtraInfoAsset::GetMetadataString(const std::string& key, const std::string& fallback) {
  const MetadataValue* v = Find(key);
  return v ? v->ToString() : fallback;
}

std::string ExtraInfoAsset::GetOffset() {
  if (!parsed()) LOG(WARNING) << "FileMetaParser: get offset, but not parsed yet";
  if (!extraMetadatas_ || !extraMetadatas_->Has("offset")) return "";
  return extraMetadatas_->Get("offset").ToString();
}

// Reads the container directly and not through Find, because the gyro summary calls it while Parse
// is still running and the parsed state is not yet set. Find would answer null there. A result of
// 0 stands for no known time.
int64_t ExtraInfoAsset::GetFirstFrameTimestamp() {
  if (!extraMetadatas_ || !extraMetadatas_->Has("first_frame_timestamp")) return 0;
  return extraMetadatas_->Get("first_frame_timestamp").As<int64_t>();
}

uint32_t ExtraInfoAsset::GetSubMediaType() { return GetMetadataValue("sub_media_type", uint32_t{0}); }

double ExtraInfoAsset::GetTotalTime() { return static_cast<double>(GetMetadataValue("total_time", uint32_t{0})); }

int32_t ExtraInfoAsset::GetTotalFrames() { return GetMetadataValue("total_frames", int32_t{0}); }

// A missing key gives false, and so does any stored value except 1.
bool ExtraInfoAsset::IsKeloStatusMode() {
  return Find("kelo_status_mode") && GetMetadataValue("kelo_status_mode", int32_t{0}) == kKeloDegree180;
}

// Zippa clips are excluded up front, so a Zippa with sub media type 1 is not reported as bullet
// time.
bool ExtraInfoAsset::IsBulletTime() {
  if (cameraModel_ && GetCameraModelName(cameraModel_) == GetCameraModelName(kCameraModelZippa)) return false;
  return Find("sub_media_type") && GetSubMediaType() == kSubMediaBulletTime;
}

// A missing type reads as 0, which differs from the timelapse value 8.
bool ExtraInfoAsset::IsTimelapse() { return GetSubMediaType() == kSubMediaStaticTimelapse; }

// The threshold is inclusive: a Zippa clip at 90 frames per second qualifies, one at 89 or without
// a stored rate does not.
bool ExtraInfoAsset::IsZippaSlowMotion() {
  return cameraModel_ == kCameraModelZippa && !IsBulletTime() &&
         GetMetadataValue("frame_rate", int32_t{0}) >= kZippaSlowMotionFps;
}

bool ExtraInfoAsset::IsSelfie() { return GetMetadataValue("is_selfie", false); }
bool ExtraInfoAsset::IsSteadixOnline() { return GetMetadataValue("is_steadix_online", false); }
bool ExtraInfoAsset::IsDewarp() { return GetMetadataValue("is_dewarp", false); }
uint32_t ExtraInfoAsset::BatteryType() { return GetMetadataValue("battery_type", uint32_t{0}); }
uint32_t ExtraInfoAsset::CameraPosture() { return GetMetadataValue("cam_posture", uint32_t{0}); }

// The dimension value packs two 32-bit integers, the width first and the height at byte 4. A value
// shorter than 8 bytes is treated as missing and gives 0 for both.
int32_t ExtraInfoAsset::GetWidth() {
  const MetadataValue* v = Find("dimension");
  return v && v->size() >= 8 ? v->As<int32_t>() : 0;
}

int32_t ExtraInfoAsset::GetHeight() {
  const MetadataValue* v = Find("dimension");
  if (!v || v->size() < 8) return 0;
  int32_t height = 0;
  // Copying the bytes avoids reading an integer from an address that may not be aligned for it.
  std::memcpy(&height, v->data() + 4, 4);
  return height;
}

// Fields whose key is missing stay unset, so a reader of the record can tell "not stored" from a
// stored 0. The total frame count is the exception among the fields added here: it is always
// engaged, with 0 when nothing is stored.
bool ExtraInfoAsset::GetAssetInfo(AssetInfo& info) {
  if (version() < 1) return false;
  FillAssetSummary(*this, info);
  auto text = [&](const char* key, std::optional<std::string>& field) {
    if (HasMetadata(key, kAssetTrailer)) field = GetExtraMetadata(key).ToString();
  };
  text("original_offset", info.originalOffset);
  text("serial_number", info.serialNumber);
  text("fw_version", info.firmwareVersion);
  if (HasMetadata("sub_media_type", kAssetTrailer)) info.subMediaType = static_cast<int32_t>(GetSubMediaType());
  if (HasMetadata("window_crop_info", kAssetTrailer)) {
    const MetadataValue& v = GetExtraMetadata("window_crop_info");
    uint32_t crop[4] = {0, 0, 0, 0};
    // At most 16 bytes are copied, and a shorter value leaves the rest at 0: 8 bytes fill the
    // source size and give a destination of 0 by 0.
    std::memcpy(crop, v.data(), std::min<size_t>(v.size(), sizeof(crop)));
    info.windowCropSrcWidth = static_cast<int32_t>(crop[0]);
    info.windowCropSrcHeight = static_cast<int32_t>(crop[1]);
    info.windowCropDstWidth = static_cast<int32_t>(crop[2]);
    info.windowCropDstHeight = static_cast<int32_t>(crop[3]);
  }
  info.totalFrames = GetTotalFrames();
  if (HasMetadata("is_selfie", kAssetTrailer)) info.isSelfie = IsSelfie();
  if (HasMetadata("is_steadix_online", kAssetTrailer)) info.isSteadixOnline = IsSteadixOnline();
  if (HasMetadata("is_dewarp", kAssetTrailer)) info.isDewarp = IsDewarp();
  if (HasMetadata("battery_type", kAssetTrailer)) info.batteryType = static_cast<int32_t>(BatteryType());
  if (HasMetadata("cam_posture", kAssetTrailer)) info.cameraPosture = static_cast<int32_t>(CameraPosture());
  if (HasMetadata("resolution_size", kAssetTrailer)) {
    const MetadataValue& v = GetExtraMetadata("resolution_size");
    int32_t size[2] = {0, 0};
    // Here a short value is ignored entirely, and both fields are engaged with 0.
    if (v.size() >= 8) std::memcpy(size, v.data(), 8);
    info.resolutionWidth = size[0];
    info.resolutionHeight = size[1];
  }
  if (HasMetadata("fov_type", kAssetTrailer)) info.fovType = GetExtraMetadata("fov_type").As<int32_t>();
  return true;
}

// Gives empty bytes both when there is no container and when serializing fails.
std::vector<uint8_t> ExtraInfoAsset::SerializeMetadata() {
  std::string payload;
  if (!extraMetadatas_ || !extraMetadatas_->Serialize(&payload)) return {};
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

// Rewrites an existing metadata record and never adds a missing one. All checks come before the
// single write call, so each early return leaves the stored bytes untouched.
void ExtraInfoAsset::Save() {
  FrameInfo info;
  if (!extraMetadatas_ || version() < 2 || ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_METADATA, &info) != 0) {
    LOG(WARNING) << "ExtraInfoAsset: no metadata record to save";
    return;
  }
  std::string payload;
  if (!extraMetadatas_->Serialize(&payload)) {
    LOG(WARNING) << "ExtraInfoAsset: the metadata does not serialize, nothing saved";
    return;
  }
  // The write call takes an int32 length, which a larger payload would overflow.
  if (payload.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    LOG(WARNING) << "ExtraInfoAsset: " << payload.size() << " bytes of metadata are too many, nothing saved";
    return;
  }
  const int rc = ioTool_->WriteFrame(&info, reinterpret_cast<const uint8_t*>(payload.data()),
                                     static_cast<int32_t>(payload.size()));
  if (rc != 0) LOG(ERROR) << "ExtraInfoAsset: saving the metadata failed: " << rc;
}

// --- Records --------------------------------------------------------------------------

int32_t ExtraInfoAsset::GetRecordSize(uint8_t type) const {
  FrameInfo info;
  // A missing record and a negative stored size both give 0, so 0 does not prove that the record
  // exists.
  if (ioTool_->GetFrameInfo(type, &info) != 0 || info.size < 0) return 0;
  return info.size;
}

int64_t ExtraInfoAsset::GetRecordOffset(uint8_t type) const {
  FrameInfo info;
  if (ioTool_->GetFrameInfo(type, &info) != 0) return 0;
  // Record offsets are relative to the tool's data end; the sum is an absolute position in the
  // source. A missing record gives 0.
  return ioTool_->GetDataEnd() + info.offset;
}

std::vector<uint8_t> ExtraInfoAsset::WholeRecord(uint8_t type) {
  FrameInfo info;
  std::vector<uint8_t> bytes;
  if (version() < 1 || ioTool_->GetFrameInfo(type, &info) != 0 || info.size <= 0) return bytes;
  // The result can be ignored because a failed read leaves the bytes empty, the same answer as for
  // a missing record.
  ReadPayload(info, 0, info.size, &bytes);
  return bytes;
}

// Only metadata has an edited form in memory. Once it was changed, that form is returned; other
// records always come from the source.
std::vector<uint8_t> ExtraInfoAsset::ReadRecord(uint8_t type) {
  if (type == extra_info::EXTRA_TYPE_METADATA && modified_ && extraMetadatas_) return SerializeMetadata();
  return WholeRecord(type);
}

std::vector<uint8_t> ExtraInfoAsset::ReadTrailer() {
  std::vector<uint8_t> bytes;
  // A failed read may leave part of the trailer behind, so it is cleared to empty.
  if (version() > 0 && ioTool_->ReadTrailer(&bytes) != 0) bytes.clear();
  return bytes;
}

// This and the getters below read their record afresh on each call and hand the caller its own
// bytes; nothing is cached here.
std::vector<uint8_t> ExtraInfoAsset::GetThumbnailData() { return WholeRecord(extra_info::EXTRA_TYPE_THUMBNAIL); }
std::vector<uint8_t> ExtraInfoAsset::GetExtThumbnailData() {
  return WholeRecord(extra_info::EXTRA_TYPE_EXT_THUMBNAIL);
}
std::vector<uint8_t> ExtraInfoAsset::GetGpsData() { return WholeRecord(extra_info::EXTRA_TYPE_GPS); }
std::vector<uint8_t> ExtraInfoAsset::GetThreeAData() { return WholeRecord(extra_info::EXTRA_TYPE_AAA_DATA); }
std::vector<uint8_t> ExtraInfoAsset::GetExposureData() { return WholeRecord(extra_info::EXTRA_TYPE_EXPOSURE); }
std::vector<uint8_t> ExtraInfoAsset::GetHighlightData() { return WholeRecord(extra_info::EXTRA_TYPE_HIGHLIGHT); }
std::vector<uint8_t> ExtraInfoAsset::GetThreeASimulationData() { return WholeRecord(extra_info::EXTRA_TYPE_AAA_SIM); }

namespace {

// Stricter than GetRecordSize: trailers below version 2 report 0 even if the tool knows the
// record.
int32_t SizeOfRecord(extra_info::IOTool& tool, uint8_t type) {
  FrameInfo info;
  if (tool.GetVersion() < 2 || tool.GetFrameInfo(type, &info) != 0 || info.size < 0) return 0;
  return info.size;
}

}  // namespace

// The four size queries share this pattern: before Parse they warn and give 0, afterwards they
// read only the record's header information, not its payload.
int32_t ExtraInfoAsset::GetGyroDataSize() {
  if (!parsed()) {
    LOG(WARNING) << "get gyro raw data, but not parsed yet";
    return 0;
  }
  return SizeOfRecord(*ioTool_, extra_info::EXTRA_TYPE_GYRO);
}

int32_t ExtraInfoAsset::GetExposureDataSize() {
  if (!parsed()) {
    LOG(WARNING) << "get exposure raw data, but not parsed yet";
    return 0;
  }
  return SizeOfRecord(*ioTool_, extra_info::EXTRA_TYPE_EXPOSURE);
}

int32_t ExtraInfoAsset::GetThreeADataSize() {
  if (!parsed()) {
    LOG(WARNING) << "get FrameType3A data, but not parsed yet";
    return 0;
  }
  return SizeOfRecord(*ioTool_, extra_info::EXTRA_TYPE_AAA_DATA);
}

int32_t ExtraInfoAsset::GetThreeASimulationDataSize() {
  if (!parsed()) {
    LOG(WARNING) << "get FrameType3ASimulation data, but not parsed yet";
    return 0;
  }
  return SizeOfRecord(*ioTool_, extra_info::EXTRA_TYPE_AAA_SIM);
}

// --- Sample copies ------------------------------------------------------------------

// Items [first, last) of a record whose timestamps lie in [startKey, endKey).
template <typename T>
static void SelectItems(extra_info::IOSource* source, int64_t payloadStart, uint64_t count, int64_t startKey,
                        int64_t endKey, uint64_t* first, uint64_t* last) {
  // The binary search relies on ascending timestamps. For 0, 10, 20, 30 and the keys 10 and 30 it
  // gives first 1 and last 3, so 10 and 20 are selected. The maximum below keeps last from falling
  // under first, whose difference would wrap around in unsigned arithmetic.
  SourceRecordBuffer<T> search(source, payloadStart, count);
  *first = LowerBoundByTimestamp(search, startKey);
  *last = std::max(*first, LowerBoundByTimestamp(search, endKey));
}

// Cuts a record of fixed-size items to the wanted range, then returns either a file-backed buffer
// or one that holds the items in memory. Null means that reading failed; a range that matches
// nothing gives an empty buffer in the memory case.
template <typename T>
std::shared_ptr<RawDataBuffer<T>> ExtraInfoAsset::SelectedBuffer(const FrameInfo& info, const TimeRange& range,
                                                                 bool fileCached) {
  // The division drops an incomplete item at the end: 120 bytes of 56-byte samples count as 2.
  const uint64_t count = static_cast<uint64_t>(info.size) / sizeof(T);
  const int64_t payloadStart = ioTool_->GetDataEnd() + info.offset;
  uint64_t first = 0;
  uint64_t last = count;
  if (range.duration != 0.0) {
    // Selection by camera time: start key <= timestamp < end key.
    const double t0 = static_cast<double>(GetFirstFrameTimestamp());
    // Seconds of video time become camera milliseconds: with a first frame at 5000, start 2 and
    // duration 1 select from 7000 up to but excluding 8000.
    const int64_t startKey = ToMillis(range.start * 1000.0 + t0);
    const int64_t endKey = ToMillis((range.start + range.duration) * 1000.0 + t0);
    SelectItems<T>(ioSource_.get(), payloadStart, count, startKey, endKey, &first, &last);
  }
  // The file-backed buffer opens the location by itself and takes absolute byte positions. A
  // memory asset has no location to open, so it always goes through the read below, whose offset
  // counts from the start of the record.
  if (fileCached && !inMemory_) {
    return std::make_shared<MemCachedFileBuffer<T>>(location_.text(), payloadStart + first * sizeof(T),
                                                    payloadStart + last * sizeof(T));
  }
  std::vector<uint8_t> bytes;
  if (!ReadPayload(info, static_cast<int64_t>(first * sizeof(T)), static_cast<int64_t>((last - first) * sizeof(T)),
                   &bytes)) {
    return nullptr;
  }
  return std::make_shared<MemoryBuffer<T>>(ItemsFromBytes<T>(bytes.data(), bytes.size()));
}

std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawData(const TimeRange& range, bool fileCached) {
  if (!parsed()) {
    LOG(WARNING) << "get gyro raw data, but not parsed yet";
    return nullptr;
  }
  if (version() < 2 || !ValidRange(range)) return nullptr;
  const int v = version();
  // The version 2 samples exist only after decoding, so there is no stretch of the file that a
  // cached buffer could map to.
  if (v == 2) fileCached = false;
  const int64_t t0 = GetFirstFrameTimestamp();
  int gyroType = 0;
  if (cameraModel_) {
    // With a known camera the gyro type follows from its name and the offset text. Only without
    // one do the branches below turn to the data type.
    gyroType = ZidaDuzuvuvaViv::Func::ResolveGyroTypeByCameraName(GetOffset(), GetCameraModelName(cameraModel_));
  }
  FrameInfo info;
  if (ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_GYRO, &info) != 0 || info.size <= 0) return nullptr;

  std::shared_ptr<RawGyroDataBuffer> buffer;
  if (v == 3) {
    // Raw 56-byte samples: selected and held like the other records.
    buffer = SelectedBuffer<RawGyroItem>(info, range, fileCached);
    if (!buffer) return nullptr;
    // Raw samples carry no data type, so -1 picks the default type.
    if (!cameraModel_ && !buffer->IsFileBacked()) gyroType = GyroTypeOfDataType(-1);
  } else {
    // Version 2 wraps the samples in a message: the whole record, in memory.
    std::vector<uint8_t> bytes;
    if (!ReadPayload(info, 0, info.size, &bytes)) return nullptr;
    auto parser = MakeGyroParser(v, t0);
    if (!parser->Parse(bytes)) {
      LOG(ERROR) << "ExtraInfoAsset: the gyro record does not decode";
      return nullptr;
    }
    if (!cameraModel_) gyroType = GyroTypeOfDataType(parser->gyro_type());
    // The samples belong to the parser, so the items have to be built while it is still alive.
    const std::vector<uint8_t>& samples = parser->GetSamples();
    buffer = std::make_shared<MemoryBuffer<RawGyroItem>>(ItemsFromBytes<RawGyroItem>(samples.data(), samples.size()));
  }
  return std::make_shared<FixedGyroRawData>(static_cast<kor::Stabilizer::GYROTYPE>(gyroType), t0, buffer);
}

std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawData(const TimeRange& range, bool fileCached) {
  if (!parsed()) {
    LOG(WARNING) << "get exposure raw data, but not parsed yet";
    return nullptr;
  }
  FrameInfo info;
  // Stops at trailers below version 3, where the gyro copy still accepts version 2. The timelapse
  // and 3A copies set the same limit.
  if (version() < 3 || !ValidRange(range) || ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_EXPOSURE, &info) != 0 ||
      info.size < 1) {
    return nullptr;
  }
  auto buffer = SelectedBuffer<RawExposureItem>(info, range, fileCached);
  if (!buffer) return nullptr;
  return std::make_shared<FixedExposureRawData>(GetFirstFrameTimestamp(), buffer);
}

std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawData(const TimeRange& range, bool fileCached) {
  if (!parsed()) {
    LOG(WARNING) << "get timelapse raw data, but not parsed yet";
    return nullptr;
  }
  FrameInfo info;
  if (version() < 3 || !ValidRange(range) || ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_FRAME_PTS, &info) != 0 ||
      info.size < 1) {
    return nullptr;
  }
  auto buffer = SelectedBuffer<RawTimelapseItem>(info, range, fileCached);
  if (!buffer) return nullptr;
  // The protobuf form always carries a frame rate, 0 when the camera set
  // none: that counts as none.
  double frameRate = static_cast<double>(GetMetadataValue("frame_rate", int32_t{0}));
  // The result needs a positive rate, so 30 is assumed and logged when the stored one is missing
  // or not above 0.
  if (frameRate <= 0.0) {
    frameRate = 30.0;
    LOG(WARNING) << "no framerate info, assume 30.0";
  }
  return std::make_shared<FixedTimelapseRawData>(frameRate, buffer);
}

// Works like the exposure copy, but logs an error for an old trailer or a missing record instead
// of returning null quietly.
std::shared_ptr<ThreeARawData> ExtraInfoAsset::CopyThreeARawDataInTimestampRange(const TimeRange& range,
                                                                                 bool fileCached) {
  if (!parsed()) {
    LOG(WARNING) << "get ThreeARawData raw data, but not parsed yet";
    return nullptr;
  }
  if (version() < 3) {
    LOG(ERROR) << "ioTools version error! version:" << version() << " required version:" << 3;
    return nullptr;
  }
  if (!ValidRange(range)) return nullptr;
  FrameInfo info;
  if (ioTool_->GetFrameInfo(extra_info::EXTRA_TYPE_AAA_DATA, &info) != 0 || info.size < 1) {
    LOG(ERROR) << "Read ThreeA FrameData error!";
    return nullptr;
  }
  auto buffer = SelectedBuffer<RawThreeAItem>(info, range, fileCached);
  if (!buffer) return nullptr;
  return std::make_shared<FixedThreeARawData>(GetFirstFrameTimestamp(), buffer);
}

// A default range has duration 0 and thereby selects the whole record.
std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawData(bool fileCached) {
  return CopyGyroRawData(TimeRange{}, fileCached);
}
std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawData(bool fileCached) {
  return CopyExposureRawData(TimeRange{}, fileCached);
}
std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawData(bool fileCached) {
  return CopyTimelapseRawData(TimeRange{}, fileCached);
}
// The range variants always ask for a copy in memory, so the result does not depend on the file
// staying available.
std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawDataInTimestampRange(const TimeRange& range) {
  return CopyGyroRawData(range, false);
}
std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawDataInTimestampRange(const TimeRange& range) {
  return CopyExposureRawData(range, false);
}
std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawDataInTimestampRange(const TimeRange& range) {
  return CopyTimelapseRawData(range, false);
}

}  // namespace zetrender
