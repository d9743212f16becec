/*
 * Opens a URL through a demuxer facade, describes its streams as tracks and wraps its packets as
 * samples. Load builds a fresh Demuxer from the stored settings, opens it and copies each stream's
 * parameters into a MediaAssetTrack. ReadPacket and Seek then forward to that demuxer and turn
 * FFmpeg codes into Error objects. The mutex covers the interrupted flag and the creation of the
 * demuxer, so Interrupt can reach a Load that is blocked in Open.
 */
#include "av_toolbox/media_asset.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/demuxer.h"

namespace kor {

MediaAssetTrack::MediaAssetTrack(const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  media_type_ = par->codec_type;
  stream_index_ = stream->index;
  width_ = par->width;
  height_ = par->height;
  time_base_ = stream->time_base;
  duration_ = stream->duration;
  codec_id_ = par->codec_id;
  avg_frame_rate_ = stream->avg_frame_rate;
  if (par->extradata && par->extradata_size > 0) {
    extradata_.assign(par->extradata, par->extradata + par->extradata_size);
  }
  format_ = par->format;
  sample_rate_ = par->sample_rate;
  // A channel mask exists only for native-order layouts. For the others the channel count picks
  // FFmpeg's default layout, so 2 channels give stereo, mask 0x3. A count without a native default
  // leaves the mask 0.
  if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
    channel_layout_ = par->ch_layout.u.mask;
  } else if (par->ch_layout.nb_channels > 0) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, par->ch_layout.nb_channels);
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) channel_layout_ = layout.u.mask;
    av_channel_layout_uninit(&layout);
  }
  // A deep copy, so the track stays usable after the demuxer has freed the stream. The pointer
  // stays null when the allocation fails.
  codecpar_ = avcodec_parameters_alloc();
  if (codecpar_) avcodec_parameters_copy(codecpar_, par);

  // "rotate" as a decimal number; a value that is no number counts as 0.
  const AVDictionaryEntry* rotate = av_dict_get(stream->metadata, "rotate", nullptr, 0);
  if (rotate && rotate->value) {
    rotation_ = strtod(rotate->value, nullptr);
  } else {
    // Newer FFmpeg gives the display matrix instead of the tag: the same
    // clockwise angle in [0, 360).
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t)) {
      // FFmpeg returns the counterclockwise angle, hence the minus sign. A matrix turned 90
      // degrees counterclockwise gives -90, floor(-90 / 360) is -1, and the result is 270. A
      // singular matrix yields NaN, which is skipped so that the rotation stays 0.
      const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
      if (std::isfinite(angle)) rotation_ = angle - 360.0 * std::floor(angle / 360.0);
    }
  }

  frame_count_ = stream->nb_frames;
  has_spherical_mapping_ = demux_util::StreamSideDataInt(stream, AV_PKT_DATA_SPHERICAL, &spherical_projection_);
  has_stereo3d_ = demux_util::StreamSideDataInt(stream, AV_PKT_DATA_STEREO3D, &stereo_type_);

  // Lists the key frames the demuxer has indexed by now, in the stream's time base. Formats that
  // build no index while opening leave the list empty.
  if (media_type_ == AVMEDIA_TYPE_VIDEO) {
    AVStream* st = const_cast<AVStream*>(stream);
    const int count = avformat_index_get_entries_count(st);
    for (int i = 0; i < count; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(st, i);
      if (entry && (entry->flags & AVINDEX_KEYFRAME)) key_frame_timestamps_.push_back(entry->timestamp);
    }
  }
}

MediaAssetTrack::~MediaAssetTrack() { avcodec_parameters_free(&codecpar_); }

MediaAsset::MediaAsset(const std::string& url, int64_t data_size) : url_(url), data_size_(data_size) {}

MediaAsset::~MediaAsset() = default;

void MediaAsset::SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback) {
  buffer_size_ = buffer_size;
  read_back_size_ = read_back_size;
  callback_ = std::move(callback);
  buffering_ = true;
}

// The old tracks go first, so a failed load leaves an empty list. The interrupted flag is never
// reset, which makes every load after Interrupt fail.
std::shared_ptr<Error> MediaAsset::Load() {
  tracks_.clear();
  std::shared_ptr<Demuxer> demuxer;
  {
    // Creating the demuxer under the lock leaves no gap: Interrupt either sets the flag before
    // this check or finds the new demuxer to interrupt.
    std::lock_guard<std::mutex> lock(mutex_);
    if (interrupted_) return MakeError(-1, kMediaAssetErrorDomain, "load interrupted");
    demuxer_ = std::make_shared<Demuxer>(url_, data_size_);
    if (buffering_) demuxer_->SetBuffering(buffer_size_, read_back_size_, callback_);
    // An option that was never set is not passed on, so the demuxer keeps its own default.
    if (fast_parse_) demuxer_->SetEnableFastParse(*fast_parse_);
    if (mjpeg_demuxer_) demuxer_->set_enable_mjpeg_demuxer(*mjpeg_demuxer_);
    demuxer = demuxer_;
  }
  // Runs without the lock because opening can block, and Interrupt needs the mutex to cancel it.
  const int ret = demuxer->Open(nullptr, nullptr);
  if (ret != 0) return MakeAVError(ret, "open demuxer");
  const int count = demuxer->GetStreamCount();
  for (int i = 0; i < count; ++i) {
    const AVStream* stream = demuxer->GetStream(static_cast<unsigned>(i));
    if (stream) tracks_.push_back(std::make_shared<MediaAssetTrack>(stream));
  }
  return nullptr;
}

std::vector<std::shared_ptr<MediaAssetTrack>> MediaAsset::GetTracks(int media_type) const {
  std::vector<std::shared_ptr<MediaAssetTrack>> out;
  for (const auto& track : tracks_) {
    if (track->GetMediaType() == media_type) out.push_back(track);
  }
  return out;
}

std::shared_ptr<Error> MediaAsset::ReadPacket(std::shared_ptr<MediaSample>& sample) {
  if (!demuxer_) return MakeAVError(AVERROR(EINVAL), "read packet");
  std::shared_ptr<AVPacket> packet;
  int ret;
  // A bitstream filter that wants more input answers EAGAIN: read on.
  do {
    ret = demuxer_->NextPacket(packet);
  } while (ret == AVERROR(EAGAIN));
  // The end of input arrives here too, as an Error made from AVERROR_EOF. The caller's sample is
  // left untouched on any failure.
  if (ret != 0) return MakeAVError(ret, "read packet");
  sample = MakePacketSample(packet);
  return nullptr;
}

std::shared_ptr<Error> MediaAsset::Seek(int stream_index, int64_t timestamp, int flags) {
  if (!demuxer_) return MakeAVError(AVERROR(EINVAL), "seek");
  const int ret = demuxer_->Seek(stream_index, timestamp, flags);
  if (ret != 0) return MakeAVError(ret, "seek");
  return nullptr;
}

std::map<std::string, std::string> MediaAsset::GetAllMetadata() {
  if (!demuxer_) return {};
  return demuxer_->GetAllMetadata();
}

int64_t MediaAsset::GetBitRate() { return demuxer_ ? demuxer_->GetBitRate() : -1; }

void MediaAsset::Flush() {
  if (demuxer_) demuxer_->Flush();
}

void MediaAsset::ResetBuffer() {
  if (demuxer_) demuxer_->ResetBuffer();
}

void MediaAsset::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  if (demuxer_) demuxer_->Interrupt();
}

}  // namespace kor
