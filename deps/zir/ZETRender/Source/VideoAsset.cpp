/*
 * Combines three sources of facts about a video: the demuxed streams and tags, the metadata
 * trailer, and a legacy container filled from the description tag or a subtitle packet. Parse
 * loads them and records in flags_ what has been attempted; the queries then choose a source for
 * each question, often preferring the trailer for metadata and the stream for picture facts.
 * Legacy data is looked for only when no trailer is held at demux time. GetAssetInfo gathers the
 * answers, and Close clears flags_ so that a later Parse can demux again.
 */
#include "Source/VideoAsset.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avio.h>
#include <libavutil/mathematics.h>
}

#include "Source/AssetUtilFunc.h"
#include "Stabilization/RawData.h"
#include "av_toolbox/error.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"
#include "extra_info/serializer/tumi_v1_serializer.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// These three match FFmpeg's AVMediaType numbering, which is why 2 is skipped.
constexpr int kMediaTypeVideo = 0;
constexpr int kMediaTypeAudio = 1;
constexpr int kMediaTypeSubtitle = 3;
constexpr size_t kTumiV1MinPacket = 160;
constexpr size_t kTumiV1StructSize = 192;
constexpr double kMjpegFps = 30.0;
// Also the threshold of the slow-motion test, so changing it moves both answers.
constexpr double kBulletTimeFps = 90.0;
constexpr int kMjpegChunk = 10240;

double TrackSeconds(const kor::MediaAssetTrack& track) {
  return VideoAsset::SecondsOf(track.GetDuration(), track.GetTimeBase());
}

// A missing track gives an empty name, not the "none"-style name FFmpeg returns for
// AV_CODEC_ID_NONE.
std::string CodecName(const std::shared_ptr<kor::MediaAssetTrack>& track) {
  const char* name = avcodec_get_name(track ? track->GetCodecID() : AV_CODEC_ID_NONE);
  return track && name ? name : "";
}

}  // namespace

// 30000/1001 gives about 29.97. An unset rate such as 0/0 becomes 1.0, which also avoids a
// division by zero; GetStreamFrameRate reports 0.0 for that case instead.
double VideoAsset::FrameRateOf(AVRational rate) {
  if (rate.num == 0 || rate.den == 0) return 1.0;
  return static_cast<double>(rate.num) / rate.den;
}

// The rescale rounds to the nearest millisecond in integers before the division: 100100 units of
// 1/30000 s are 3336.67 ms, kept as 3337, so 3.337 s.
double VideoAsset::SecondsOf(int64_t duration, AVRational timeBase) {
  return static_cast<double>(av_rescale_q(duration, timeBase, AVRational{1, 1000})) / 1000.0;
}

VideoAsset::VideoAsset(const std::string& path) : TrailerBackedAsset(VERBOSE), location_(path) {}

VideoAsset::~VideoAsset() = default;

// --- Parsing ------------------------------------------------------------------

void VideoAsset::OpenTrailer() {
  // The trailer asset is kept and re-read, so pointers to it stay valid;
  // it goes only when the file no longer has a trailer.
  if (extraInfoAsset_) {
    extraInfoAsset_->Close();
  } else {
    extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(GetPath());
  }
  if (!extraInfoAsset_->Parse(kAssetTrailerParsedState)) extraInfoAsset_.reset();
}

// The trailer step comes first because the media step looks for legacy offsets only if no trailer
// was found. The result tells whether any source is held now, including from earlier calls, not
// whether this call succeeded.
bool VideoAsset::Parse(uint32_t flags) {
  if (flags & kAssetTrailer) {
    OpenTrailer();
    flags_ |= kAssetTrailerParsedState;
  }
  if ((flags & kAssetMedia) && !(flags_ & kAssetMedia)) {
    flags_ |= kAssetMedia;  // a failed demux is not retried
    kor::MediaAsset media(GetPath(), 0);
    media.SetEnableFastParse(true);
    if (std::shared_ptr<kor::Error> error = media.Load()) {
      LOG(VERBOSE) << "demuxer parse asset failed: " << error;
    } else {
      auto videos = media.GetTracks(kMediaTypeVideo);
      auto audios = media.GetTracks(kMediaTypeAudio);
      // The first track of each kind stands for the file; further tracks are ignored. Either
      // pointer may stay null, so every query tests it.
      if (!videos.empty()) videoTrack_ = videos.front();
      if (!audios.empty()) audioTrack_ = audios.front();
      metadataTags_ = media.GetAllMetadata();
      bitRate_ = media.GetBitRate();
      demuxed_ = true;
      if (!extraInfoAsset_) {
        // The description goes first and the subtitle packet second, so a usable packet replaces
        // what the tag gave.
        ParseDescriptionOffset();
        ParseTumiV1Offset(media);
      }
    }
  }
  return demuxed_ || extraInfoAsset_ || legacyMetadata_;
}

void VideoAsset::ParseDescriptionOffset() {
  auto it = metadataTags_.find("description");
  if (it == metadataTags_.end() || it->second.empty()) return;
  // The container is made before the text is understood, so an undecodable description leaves it
  // present but without an "offset" key. GetOffset therefore asks Has before Get.
  legacyMetadata_ = std::make_unique<extra_info::MetadataContainer>();
  const std::string& text = it->second;
  extra_info::OffsetText decoded;
  if (extra_info::IsOffsetText(text)) {
    legacyMetadata_->Set("offset", extra_info::MetadataValue(text));
  } else if (extra_info::DecodeOffsetText(text, &decoded)) {
    legacyMetadata_->Set("offset", extra_info::MetadataValue(extra_info::OffsetToText(decoded, 3)));
  }
}

// The first 2 bytes are skipped. A 160-byte packet copies 158 bytes and leaves 34 zeros; from 194
// bytes on, the block is full and the rest is dropped.
std::string VideoAsset::TumiV1Struct(const uint8_t* data, size_t size) {
  if (size < kTumiV1MinPacket) return "";
  // Only the bytes the packet has are copied; the rest stays zero.
  std::string block(kTumiV1StructSize, '\0');
  std::memcpy(&block[0], data + 2, std::min(size - 2, kTumiV1StructSize));
  return block;
}

// Reads on through the demuxer until the first packet of the first subtitle stream, and that
// packet alone decides. If it is too short, later ones are not tried and an offset from the
// description is kept. A file without subtitles returns before any packet is read.
void VideoAsset::ParseTumiV1Offset(kor::MediaAsset& media) {
  auto subtitles = media.GetTracks(kMediaTypeSubtitle);
  if (subtitles.empty()) return;
  const int stream = subtitles.front()->GetStreamIndex();
  std::shared_ptr<kor::MediaSample> sample;
  while (!media.ReadPacket(sample)) {
    std::shared_ptr<AVPacket> packet = sample ? sample->GetPacket() : nullptr;
    if (!packet || packet->stream_index != stream) continue;
    // A negative size would turn into a huge size_t, so it counts as 0 and fails the length test.
    const size_t size = packet->size > 0 ? static_cast<size_t>(packet->size) : 0;
    if (size >= kTumiV1MinPacket) {
      LOG(INFO) << "tumi v1.";
      legacyMetadata_ = std::make_unique<extra_info::MetadataContainer>(
          std::make_shared<extra_info::TumiV1VideoSerializer>());
      legacyMetadata_->Deserialize(TumiV1Struct(packet->data, size));
    } else {
      LOG(WARNING) << "first subtitle pkt size not correct";
    }
    return;
  }
}

// Runs the whole file through FFmpeg's MJPEG parser and counts the frames it completes, without
// decoding them. A failed open or setup gives 0; a parse error midway gives the frames counted so
// far. GetDuration caches the outcome because of this cost.
int32_t VideoAsset::ParseMjpegFrameCount() {
  const std::string& url = location_.text();
  if (!location_.scheme().empty() && location_.scheme() != "file") {
    LOG(WARNING) << "parse mjpeg frame count is slow for http url: " << url;
  }
  AVIOContext* io = nullptr;
  int rc = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, nullptr);
  if (rc < 0) {
    LOG(VERBOSE) << "failed open: " << url << " " << ::AVErrorStr(rc);
    return 0;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!parser || !context) {
    LOG(VERBOSE) << "failed open mjpeg parser to parse frame count";
    if (parser) av_parser_close(parser);
    // Accepts a null context, so this path serves whichever of the two allocations failed.
    avcodec_free_context(&context);
    avio_closep(&io);
    return 0;
  }
  // Frames a chunk completes; an empty chunk flushes the parser.
  auto parse = [&](const uint8_t* data, int size) -> int {
    int frames = 0;
    // The body must run once even for size 0, since that empty call is what makes the parser
    // release its last frame.
    do {
      uint8_t* out = nullptr;
      int outSize = 0;
      const int used = av_parser_parse2(parser, context, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) return used;
      if (outSize > 0) ++frames;
      data += used;
      size -= used;
      // Neither input taken nor a frame given means no progress; without this exit the loop could
      // spin forever on the same bytes.
      if (used == 0 && outSize == 0) break;
    } while (size > 0);
    return frames;
  };
  int32_t count = 0;
  // FFmpeg's parsers may read past the end of their input, so the buffer carries zeroed padding
  // that reads never fill.
  std::vector<uint8_t> chunk(kMjpegChunk + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  bool failed = false;
  for (;;) {
    const int n = avio_read(io, chunk.data(), kMjpegChunk);
    if (n <= 0) break;
    const int frames = parse(chunk.data(), n);
    if (frames < 0) {
      LOG(VERBOSE) << "failed parse mjpeg file: " << ::AVErrorStr(frames);
      failed = true;
      break;
    }
    count += frames;
  }
  if (!failed) {
    // The parser knows a frame has ended when the next begins, so the last one is still held back
    // here. After a parse error the flush is skipped.
    const int frames = parse(nullptr, 0);
    if (frames > 0) count += frames;
  }
  av_parser_close(parser);
  avcodec_free_context(&context);
  avio_closep(&io);
  return count;
}

void VideoAsset::LoadExtraInfo(int version) {
  // A trailer asset already there is reused, like on a re-parse.
  if (extraInfoAsset_) {
    extraInfoAsset_->Close();
  } else {
    extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(GetPath());
  }
  extraInfoAsset_->CreateAndParse(version);
  flags_ |= kAssetTrailerParsedState;
}

void VideoAsset::Close() {
  flags_ = 0;
  extraInfoAsset_.reset();
  legacyMetadata_.reset();
  mjpegDuration_.reset();
}

// --- Answers ------------------------------------------------------------------

std::string VideoAsset::GetOffset() {
  // A trailer settles the question even if its offset is empty; the legacy container is not asked
  // then.
  if (extraInfoAsset_) return extraInfoAsset_->GetOffset();
  if (legacyMetadata_ && legacyMetadata_->Has("offset")) return legacyMetadata_->Get("offset").ToString();
  return "";
}

int32_t VideoAsset::GetWidth() {
  if (videoTrack_) return videoTrack_->GetWidth();
  return extraInfoAsset_ ? extraInfoAsset_->GetWidth() : 0;
}

int32_t VideoAsset::GetHeight() {
  if (videoTrack_) return videoTrack_->GetHeight();
  return extraInfoAsset_ ? extraInfoAsset_->GetHeight() : 0;
}

double VideoAsset::GetFrameRate() {
  if ((flags_ & kAssetMedia) && !IsTimelapse()) {
    return videoTrack_ ? FrameRateOf(videoTrack_->GetAvgFrameRate()) : 0.0;
  }
  if (extraInfoAsset_ && extraInfoAsset_->HasMetadata("frame_rate", kAssetTrailer)) {
    return static_cast<double>(extraInfoAsset_->GetExtraMetadata("frame_rate").As<int32_t>());
  }
  return 0.0;
}

double VideoAsset::GetStreamFrameRate() {
  if (!(flags_ & kAssetMedia) || !videoTrack_ || IsTimelapse() || videoTrack_->GetCodecID() == AV_CODEC_ID_MJPEG) {
    return 0.0;
  }
  const AVRational rate = videoTrack_->GetAvgFrameRate();
  return rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.num) / rate.den : 0.0;
}

std::shared_ptr<TimelapseRawData> VideoAsset::CopyTimelapseRawData(bool fileCached) {
  // The qualified call runs the base forwarder; an unqualified one would call this override again
  // without end. It returns null when there is no trailer, hence the test.
  std::shared_ptr<TimelapseRawData> lapse = TrailerBackedAsset::CopyTimelapseRawData(fileCached);
  if (lapse) lapse->SetStreamFrameRate(GetStreamFrameRate());
  return lapse;
}

std::shared_ptr<TimelapseRawData> VideoAsset::CopyTimelapseRawDataInTimestampRange(const TimeRange& range) {
  std::shared_ptr<TimelapseRawData> lapse = TrailerBackedAsset::CopyTimelapseRawDataInTimestampRange(range);
  if (lapse) lapse->SetStreamFrameRate(GetStreamFrameRate());
  return lapse;
}

double VideoAsset::GetDuration() {
  // Time-lapse length is playing time at 30 frames per second, so 900 frames last 30 s whatever
  // the stream claims.
  if (extraInfoAsset_ && extraInfoAsset_->IsTimelapse()) return extraInfoAsset_->GetTotalFrames() / 30.0;
  if (!videoTrack_) return extraInfoAsset_ ? extraInfoAsset_->GetTotalTime() : 0.0;
  if (videoTrack_->GetCodecID() != AV_CODEC_ID_MJPEG) return TrackSeconds(*videoTrack_);
  // MJPEG files get their length from counted frames: 300 frames are 10 s. The optional separates
  // "not counted" from a count of 0, so a failed count is also kept until Close resets it.
  if (!mjpegDuration_) {
    int32_t count = 0;
    {
      kor::PerformanceTrackingObj timer("parse mjpeg frame count");
      count = ParseMjpegFrameCount();
    }
    mjpegDuration_ = count / kMjpegFps;
  }
  return *mjpegDuration_;
}

bool VideoAsset::GetStereoType(int32_t* type) const {
  if (!videoTrack_ || !videoTrack_->HasStereo3D()) return false;
  if (type) *type = videoTrack_->GetStereoType();
  return true;
}

bool VideoAsset::GetProjectionName(std::string& name) const {
  if (!videoTrack_ || !videoTrack_->HasSphericalMapping()) return false;
  switch (videoTrack_->GetSphericalProjection()) {
    case 0:
      name = "equirectangular";
      break;
    case 1:
      name = "cubemap";
      break;
    case 2:
      name = "tiled equirectangular";
      break;
    default:
      // An unknown projection still returns true with an empty name; false means there is no
      // spherical mapping at all, and then name is untouched.
      name.clear();
  }
  return true;
}

bool VideoAsset::GetStereoName(std::string& name) const {
  int32_t type = 0;
  if (!GetStereoType(&type)) return false;
  switch (type) {
    case 0:
      name = "mono";
      break;
    case 1:
      name = "left-right";
      break;
    case 2:
      name = "top-bottom";
      break;
    default:
      name.clear();
  }
  return true;
}

// Either sign is enough: the extension in any letter case, or an offset from the trailer or the
// legacy container.
bool VideoAsset::IsCameraFile() { return EndsWithNoCase(location_.GetPath(), ".korv") || !GetOffset().empty(); }

bool VideoAsset::IsEquirectangular() {
  return videoTrack_ && videoTrack_->HasSphericalMapping() && videoTrack_->GetSphericalProjection() == 0 &&
         !IsCameraFile();
}

bool VideoAsset::IsKeloStatusMode() {
  // The HasMetadata test keeps a missing key from logging an error in GetExtraMetadata.
  return HasMetadata("kelo_status_mode", kAssetTrailer) &&
         GetExtraMetadata("kelo_status_mode").As<int32_t>() == 1;
}

// An explicit trailer flag wins. Otherwise two models are judged by speed, with exactly 90 fps
// counting, and the second of them only if its trailer has no "sub_media_type" to say otherwise.
bool VideoAsset::IsBulletTime() {
  if (!IsCameraFile() || !extraInfoAsset_) return false;
  if (extraInfoAsset_->IsBulletTime()) return true;
  const CameraModel model = extraInfoAsset_->GetCameraModel();
  if (model == kCameraModelKestra ||
      (model == kCameraModelKestra7 && !extraInfoAsset_->HasMetadata("sub_media_type", kAssetTrailer))) {
    return GetFrameRate() >= kBulletTimeFps;
  }
  return false;
}

bool VideoAsset::IsTimelapse() { return extraInfoAsset_ && extraInfoAsset_->IsTimelapse(); }

bool VideoAsset::IsZippaSlowMotion() {
  if (!IsCameraFile()) return !IsEquirectangular();
  return GetCameraModel() == kCameraModelZippa && !IsBulletTime() && GetFrameRate() >= kBulletTimeFps;
}

CameraModel VideoAsset::GetCameraModel() {
  if (extraInfoAsset_ && extraInfoAsset_->GetCameraModel()) return extraInfoAsset_->GetCameraModel();
  return cameraModel_;
}


bool VideoAsset::HasMetadata(const std::string& key, uint32_t sources) {
  if ((sources & kAssetMedia) && metadataTags_.count(key)) return true;
  if (!(sources & kAssetTrailer)) return false;
  if (extraInfoAsset_ && extraInfoAsset_->HasMetadata(key, sources)) return true;
  return legacyMetadata_ && legacyMetadata_->Has(key);
}

void VideoAsset::RemoveExtraMetadata(const std::string& key, uint32_t sources) {
  if (sources & kAssetMedia) metadataTags_.erase(key);
  if ((sources & kAssetTrailer) && extraInfoAsset_) extraInfoAsset_->RemoveExtraMetadata(key, sources);
}

// Takes no source mask, so a trailer or legacy value hides a media tag of the same key.
const extra_info::MetadataValue& VideoAsset::GetExtraMetadata(const std::string& key) {
  // Read from whichever holder HasMetadata found the key in, so a key it
  // reported never reaches a holder without it.
  if (extraInfoAsset_ && extraInfoAsset_->HasMetadata(key, kAssetTrailer)) {
    return extraInfoAsset_->GetExtraMetadata(key);
  }
  if (legacyMetadata_ && legacyMetadata_->Has(key)) return legacyMetadata_->Get(key);
  auto tag = metadataTags_.find(key);
  if (tag != metadataTags_.end()) {
    // Tags are plain strings, so the value is built in a member to have something to refer to. The
    // returned reference changes with the next tag lookup; copy it to keep it.
    tagValue_ = extra_info::MetadataValue(tag->second);
    return tagValue_;
  }
  LOG(ERROR) << "VideoAsset: no metadata holds the key " << key;
  return EmptyValue();
}

// Returns false with info untouched when no source is loaded. For an MJPEG stream the first call
// may read the whole file, through GetDuration.
bool VideoAsset::GetAssetInfo(AssetInfo& info) {
  if (!demuxed_ && !extraInfoAsset_ && !legacyMetadata_) return false;
  FillCommonFields(info);
  info.hasVideoTrack = videoTrack_ != nullptr;
  info.hasAudioTrack = audioTrack_ != nullptr;
  info.frameRate = GetFrameRate();
  info.duration = GetDuration();
  info.videoCodecName = CodecName(videoTrack_);
  const CameraModel model = GetCameraModel();
  std::string name;
  if (GetProjectionName(name)) info.projectionName = name;
  if (GetStereoName(name)) info.stereoName = name;
  // This reads flags that FillCommonFields has set, so it must come after that call; an unset flag
  // counts as false. The camera-file test is needed because IsZippaSlowMotion can also be true for
  // other files.
  if (model == kCameraModelZippa && info.isZippaSlowMotion.value_or(false) && info.isCameraFile.value_or(false)) {
    info.zippaSlowMotionPlaneRotation = AssetUtil::ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree(this);
  }
  info.bitRate = static_cast<double>(bitRate_);
  // Codec parameters exist only with a track, so each stream figure falls back to 0 on its own and
  // a silent video still gets a full summary.
  const AVCodecParameters* video = videoTrack_ ? videoTrack_->GetCodecParameters() : nullptr;
  const AVCodecParameters* audio = audioTrack_ ? audioTrack_->GetCodecParameters() : nullptr;
  info.videoBitRate = video ? static_cast<double>(video->bit_rate) : 0.0;
  info.audioBitRate = audio ? static_cast<double>(audio->bit_rate) : 0.0;
  info.audioDuration = audioTrack_ ? TrackSeconds(*audioTrack_) : 0.0;
  info.audioChannels = audio ? audio->ch_layout.nb_channels : 0;
  info.audioChannelLayout = audioTrack_ ? audioTrack_->GetChannelLayout() : 0;
  info.audioSampleRate = audioTrack_ ? audioTrack_->GetSampleRate() : 0;
  info.audioCodecName = CodecName(audioTrack_);
  return true;
}

}  // namespace zetrender
