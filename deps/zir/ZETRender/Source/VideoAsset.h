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
#include "Source/TrailerBackedAsset.h"
#include "extra_info/metadata_container.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace kor {
class MediaAsset;
class MediaAssetTrack;
}  // namespace kor

namespace zetrender {

class VideoAsset : public TrailerBackedAsset {
 public:
  explicit VideoAsset(const std::string& path);
  ~VideoAsset() override;

  std::string GetPath() override { return location_.text(); }
  // kAssetTrailer reads the trailer (again); kAssetMedia demuxes once.
  bool Parse(uint32_t flags) override;
  bool GetAssetInfo(AssetInfo& info) override;
  void Close() override;
  void LoadExtraInfo(int version) override;

  std::string GetOffset() override;
  bool IsCameraFile() override;
  bool IsEquirectangular() override;
  bool IsKeloStatusMode() override;
  bool IsBulletTime() override;
  bool IsTimelapse() override;
  bool IsZippaSlowMotion() override;
  CameraModel GetCameraModel() override;
  bool IsVideo() override { return true; }
  // The trailer's frame times, told the stream's frame rate.
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(bool fileCached) override;
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(const TimeRange& range) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;


  // Media tags with kAssetMedia; then the trailer, then the legacy
  // offset, with kAssetTrailer.
  bool HasMetadata(const std::string& key, uint32_t sources) override;
  void RemoveExtraMetadata(const std::string& key, uint32_t sources) override;
  // The value from the first holder of the key in HasMetadata's order; an
  // empty value (and an E line) when none holds it.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;

  double GetFrameRate();
  // The demuxed video stream's own average frame rate; 0 before a demux,
  // for time-lapse and MJPEG files (whose streams carry no rate to trust)
  // and for a stream without one.
  double GetStreamFrameRate();
  double GetDuration();
  bool HasAudio() const { return audioTrack_ != nullptr; }
  bool GetStereoType(int32_t* type = nullptr) const;
  bool GetProjectionName(std::string& name) const;
  bool GetStereoName(std::string& name) const;
  void ParseTumiV1Offset(kor::MediaAsset& media);
  int32_t ParseMjpegFrameCount();

  // A stream's average frame rate; 1.0 when either term is 0.
  static double FrameRateOf(AVRational rate);
  // A duration in time-base units, in seconds at whole milliseconds.
  static double SecondsOf(int64_t duration, AVRational timeBase);

  // The legacy subtitle struct a packet of `size` bytes gives: the 192
  // bytes behind its first 2, zero-padded. Empty when it is too short.
  static std::string TumiV1Struct(const uint8_t* data, size_t size);

 private:
  void OpenTrailer();
  void ParseDescriptionOffset();

  uint32_t flags_ = 0;
  AssetLocation location_;
  std::optional<double> mjpegDuration_;
  std::shared_ptr<kor::MediaAssetTrack> videoTrack_;
  std::shared_ptr<kor::MediaAssetTrack> audioTrack_;
  std::unique_ptr<extra_info::MetadataContainer> legacyMetadata_;
  bool demuxed_ = false;
  std::map<std::string, std::string> metadataTags_;
  int64_t bitRate_ = 0;
  CameraModel cameraModel_ = nullptr;
  extra_info::MetadataValue tagValue_;  // the last media tag handed out as a value
};

}  // namespace zetrender
