#pragma once

// What the application knows of one footage file: camera, capture kind,
// frame size and turn, lens offsets (initial, reset, per accessory), lens
// type, accessories, stabilization, 3A gain and denoise level; for videos
// also frame rate, duration, play rate and the speed sections of time-shift
// footage. Get the objects from the metadata cache, which shares one per path:
//
//   auto meta = atelier::MetadataCache::Instance().Get(path, true);
//   if (auto video = meta->AsVideoMetaData()) fps = video->GetFrameRate();
//   export_offset = meta->GetOffsetForExport(accessory);
//
// Construction parses the file and throws std::runtime_error when it
// cannot; a constructed object always has an asset.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Source/Asset.h"
#include "models/capture_options.h"
#include "models/time_sections.h"
#include "models/view_param.h"

class FrameRate;

namespace atelier {

struct AnchorData;
class SourceGroup;
class ImageMetaData;
class VideoMetaData;

// The project's choices GetViewDefaults reads: the stitching preferences'
// dewarp type (none: not set) and stabilization flag, the timeline's
// aspect type and mode.
struct ViewChoices {
  std::optional<int> dewarp_type;
  bool stabilization = false;
  int aspect_type = 0;
  int aspect_mode = 0;
};

class KorvaMetadata {
 public:
  using Listener = std::function<void(int)>;

  virtual ~KorvaMetadata();

  virtual bool SupportsCameraAccessory() = 0;
  virtual bool IsSupportedFootage() = 0;
  virtual bool SupportsScreenCapture() = 0;
  // Field of view, its maximum and minimum (radians), distance, its maximum
  // and minimum, for the choices of the file's group's project. Without a
  // group or project settings: 75°, 140°, 50°, 0.6, 1.8, 0.01.
  ViewDefaults GetViewDefaults();
  // The same for given choices (null: the defaults).
  virtual ViewDefaults GetViewDefaults(const ViewChoices* choices) = 0;
  virtual bool SupportsStabilization() = 0;
  virtual bool IsVideo() = 0;
  virtual bool IsDng() = 0;
  virtual std::shared_ptr<ImageMetaData> AsImageMetaData() { return nullptr; }
  virtual std::shared_ptr<VideoMetaData> AsVideoMetaData() { return nullptr; }
  virtual int GetKestraVCaptureKind() = 0;

  std::shared_ptr<zetrender::Asset> GetAsset() const { return asset_; }
  std::string GetCameraType();
  std::string GetSerialNumber();
  std::string GetFirmwareVersion();
  bool IsKorvaFile();
  bool IsBulletTime();
  bool IsPanoramicKind() const { return capture_kind_ == 1 || capture_kind_ == 3; }
  bool IsPanoramicNotBulletTime() { return IsPanoramicKind() && !IsBulletTime(); }
  // Low 8 bits of lens 0's lens type; -1 without offset or lens.
  int GetLensType();
  bool IsLensType34or35();
  bool IsLensType34() { return GetLensType() == 34; }
  // 0 none, 1 Kestra waterproof case, 2 Kestra7 waterproof case, 3 Kestra7
  // diving shell under water, 4 above water.
  int GetAccessoryKind();
  bool HasWaterproofCaseOffset() { return GetAccessoryKind() == 2; }
  bool HasDivingUnderWaterOffset() { return GetAccessoryKind() == 3; }
  bool HasDivingAboveWaterOffset() { return GetAccessoryKind() == 4; }
  std::vector<std::shared_ptr<CameraAccessory>> GetAccessoryOptions() const;

  std::string GetOffset() const { return offset_; }
  // Replaces the offset and calls every listener with 0.
  void SetOffset(const std::string& offset);
  // The offset an export takes for an accessory choice (0..3).
  std::string GetOffsetForExport(int accessory);
  // A camera DNG's offset for its developed, side-by-side picture. Cameras
  // record the stacked raw lenses' offset (taller than wide), turned here by
  // the model's conversion; an offset already side by side is kept, so a
  // converted one is never turned twice. A camera without a raw layout
  // keeps the text and sets `known` false. Empty when the conversion fails.
  static std::string DngOffsetForPicture(zetrender::CameraModel camera, const std::string& text,
                                         bool* known = nullptr);

  std::shared_ptr<Resolution> GetResolution() const { return resolution_; }
  // 0, 90, 180 or 270.
  int GetRotationDegrees();
  bool HasStabilizer();
  bool HasSequenceStabilizer();
  int32_t GetMeanThreeAGain();
  // 3.0, 5.0 or 6.0.
  double GetDenoiseLevel();

  // The group the file belongs to, set by the group's import task on a
  // pool thread and read from any other.
  std::shared_ptr<SourceGroup> GetSourceGroup() const { return std::atomic_load(&source_group_); }
  void SetSourceGroup(std::shared_ptr<SourceGroup> group) { std::atomic_store(&source_group_, std::move(group)); }
  // The token removes the registration again.
  int AddListener(Listener listener);
  void RemoveListener(int token);
  void ClearListeners() { listeners_.clear(); }

  // A trailer value read as a little-endian number (short values
  // zero-extended); nullopt when the trailer lacks the key.
  std::optional<int64_t> GetTrailerInt(const std::string& key, size_t bytes = 4);
  std::optional<double> GetTrailerDouble(const std::string& key);
  // Stores the stabilizer's sweep time and gyro delay as the real-number
  // values "sweep_time" and "gyro_delay_time" (nothing without an asset).
  void SetSweepTime(double sweep, double gyro_delay);

  std::shared_ptr<zetrender::Asset> asset_;
  std::string path_;
  std::shared_ptr<Resolution> resolution_;
  zetrender::CameraModel camera_model_ = nullptr;
  std::shared_ptr<ViewParam> view_param_;
  std::shared_ptr<SourceGroup> source_group_;
  int32_t capture_kind_ = 1;
  std::string initial_offset_;
  std::string reset_offset_;
  std::string project_offset_;
  std::string offset_;
  std::vector<std::pair<int, Listener>> listeners_;

 protected:
  explicit KorvaMetadata(std::string path);
  void ResolveOffsets();
  Resolution AdjustResolution(Resolution size);
  int32_t ComputeCaptureKind();
  // Both classes' rule; `wide_angle` says whether the file takes the
  // view parameters' limits.
  ViewDefaults ViewDefaultsFor(const ViewChoices* choices, bool wide_angle);

 private:
  std::string ConvertDngOffset(const std::string& text);
  std::string ConvertOffsetForAccessory(const std::string& text, int accessory);
  int next_listener_token_ = 0;
};

class ImageMetaData : public KorvaMetadata, public std::enable_shared_from_this<ImageMetaData> {
 public:
  // Throws std::runtime_error("Failed to parse image asset.").
  explicit ImageMetaData(const std::string& path);

  bool SupportsCameraAccessory() override;
  bool IsSupportedFootage() override { return IsKorvaFile(); }
  bool SupportsScreenCapture() override { return false; }
  using KorvaMetadata::GetViewDefaults;
  ViewDefaults GetViewDefaults(const ViewChoices* choices) override;
  bool SupportsStabilization() override;
  bool IsVideo() override { return false; }
  bool IsDng() override;
  std::shared_ptr<ImageMetaData> AsImageMetaData() override { return shared_from_this(); }
  int GetKestraVCaptureKind() override { return IsLensType34or35() ? 4 : 1; }

  zetrender::CameraModel ClassifyCamera();
};

class VideoMetaData : public KorvaMetadata, public std::enable_shared_from_this<VideoMetaData> {
 public:
  // Throws std::runtime_error("Failed to parse video asset.").
  explicit VideoMetaData(const std::string& path);
  ~VideoMetaData() override;

  bool SupportsCameraAccessory() override { return IsPanoramicKind(); }
  bool IsSupportedFootage() override { return true; }
  bool SupportsScreenCapture() override;
  using KorvaMetadata::GetViewDefaults;
  ViewDefaults GetViewDefaults(const ViewChoices* choices) override;
  bool SupportsStabilization() override { return HasStabilizer(); }
  bool IsVideo() override { return true; }
  bool IsDng() override { return false; }
  std::shared_ptr<VideoMetaData> AsVideoMetaData() override { return shared_from_this(); }
  int GetKestraVCaptureKind() override { return IsLensType34or35() ? 2 : 1; }

  zetrender::CameraModel ClassifyCamera();
  double GetFrameRate();
  int64_t GetDurationMs();
  double GetPlaybackFrameRate() const;
  // 1.0, 0.25 or 0.125.
  double GetPreviewPlayRate();
  bool IsTempofluxVideo();
  bool SupportsLongVideoFeature();
  bool SupportsChromaLift(bool capture_mode);
  bool SupportsSuperNight() const { return false; }
  double GetFirstFrameTimestamp();
  std::shared_ptr<AnchorData> LoadAnchorData();
  // The sections of the clip [start, end] (ms) of a time-shift video.
  std::vector<TimeScaleSection> BuildPreviewTimeScales(uint64_t start, uint64_t end);
  std::vector<SpeedRange> BuildExportSpeedRanges(uint64_t start, uint64_t end);

  std::shared_ptr<FrameRate> frame_rate_rule_;

 private:
  struct Section {
    double start, end, scale;
    bool start_given, end_given;  // the bound is the clip's own
  };
  std::vector<Section> BuildSections(uint64_t start, uint64_t end);
};

}  // namespace atelier
