/*
 * Builds stream records and drives an FFmpeg output context from header to trailer. Streams and
 * metadata go in first, because Open writes the header from them. WritePacket then converts
 * timestamps to the output stream's time base and queues packets for interleaving, FlushFragment
 * makes the container writer emit what it has gathered, and Close writes the trailer and releases
 * the output. These four share one mutex, and opened_ decides whether the last three may touch the
 * output: it is true from a written header until Close starts.
 */
#include "av_toolbox/muxer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <cstring>
#include <stdexcept>

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/io_source.h"
#include "llog/llog.h"

namespace kor {

// The path is stored as the context's url, which Open uses when it gets no byte sink. Freeing the
// context does not close its pb, so the I/O must be released earlier; Muxer does that in Close or
// when the header fails.
std::shared_ptr<AVFormatContext> NewOutputAVFormatContext(const std::string& format, const std::string& path) {
  AVFormatContext* context = nullptr;
  const int ret = avformat_alloc_output_context2(&context, nullptr, format.c_str(), path.c_str());
  CHECK(ret >= 0);
  return std::shared_ptr<AVFormatContext>(context, [](AVFormatContext* c) { avformat_free_context(c); });
}

std::shared_ptr<AVStream> NewAVStream() {
  // The stream of a private, otherwise empty context: FFmpeg's stream
  // functions (the index entries, for one) read fields that only a
  // context's stream allocation provides.
  AVFormatContext* context = avformat_alloc_context();
  CHECK(context != nullptr);
  AVStream* stream = avformat_new_stream(context, nullptr);
  CHECK(stream != nullptr && stream->codecpar != nullptr);
  // The deleter ignores the stream pointer and frees the captured context, which takes the stream,
  // its codecpar and its extradata with it.
  return std::shared_ptr<AVStream>(stream, [context](AVStream*) { avformat_free_context(context); });
}

std::shared_ptr<AVStream> NewAVStream(const std::shared_ptr<AVFormatContext>& context) {
  AVStream* stream = avformat_new_stream(context.get(), nullptr);
  CHECK(stream != nullptr);
  // The context owns the stream, so the deleter does nothing. The handle does not keep the context
  // alive and must not be used after it is freed.
  return std::shared_ptr<AVStream>(stream, [](AVStream*) {});
}

namespace {

// Expects parameters without extradata, since the old pointer would be overwritten. The block
// comes from av_mallocz because the parameters take it over and FFmpeg frees it later; the zeroed
// padding allows for readers that run past the end. Null or empty input leaves par unchanged.
void CopyExtradata(AVCodecParameters* par, const uint8_t* data, int size) {
  if (!data || size <= 0) return;
  par->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
  CHECK(par->extradata != nullptr);
  par->extradata_size = size;
  std::memcpy(par->extradata, data, static_cast<size_t>(size));
}

}  // namespace

std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frame_rate, AVRational time_base,
                                           AVCodecID codec_id, AVPixelFormat pixel_format) {
  auto stream = NewAVStream();
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = codec_id;
  // Tag 0 leaves the container writer to pick the tag that fits its format.
  par->codec_tag = 0;
  par->width = width;
  par->height = height;
  par->format = pixel_format;
  stream->avg_frame_rate = frame_rate;
  stream->time_base = time_base;
  return stream;
}

std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frame_rate, AVRational time_base,
                                           AVCodecID codec_id, AVPixelFormat pixel_format, const uint8_t* extradata,
                                           int extradata_size) {
  auto stream = NewVideoAVStream(width, height, frame_rate, time_base, codec_id, pixel_format);
  CopyExtradata(stream->codecpar, extradata, extradata_size);
  return stream;
}

std::shared_ptr<AVStream> NewAudioAVStream(AVSampleFormat sample_format, uint64_t channel_layout, int channels,
                                           int sample_rate, const uint8_t* extradata, int extradata_size,
                                           AVRational time_base) {
  auto stream = NewAVStream();
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_AAC;
  par->format = sample_format;
  // The mask counts only if its number of set bits equals the channel count. Mask 0x3 with 2
  // channels is used as given; mask 0x3 with 6 channels is dropped for FFmpeg's default 6-channel
  // layout.
  if (channel_layout != 0 && av_popcount64(channel_layout) == channels) {
    av_channel_layout_from_mask(&par->ch_layout, channel_layout);
  } else {
    av_channel_layout_default(&par->ch_layout, channels);
  }
  par->sample_rate = sample_rate;
  par->frame_size = 1024;
  CopyExtradata(par, extradata, extradata_size);
  stream->time_base = time_base;
  return stream;
}

Muxer::Muxer(std::shared_ptr<AVFormatContext> context) : context_(std::move(context)) {}

// Close comes first because the trailer needs the context, the streams and the sink. After a
// failed Open it returns early, and io_.reset() is then what drops the sink. The stream handles
// may outlive the context here because their deleter does nothing.
Muxer::~Muxer() {
  Close();
  io_.reset();
  context_.reset();
  streams_.clear();
}

// The index equals the position in streams_, which WritePacket relies on to find a packet's output
// time base. Add streams before Open, since the header fixes the set.
std::shared_ptr<AVStream> Muxer::NewStream() {
  auto stream = NewAVStream(context_);
  stream->index = static_cast<int>(streams_.size());
  streams_.push_back(stream);
  return stream;
}

std::shared_ptr<AVStream> Muxer::GetStream(size_t index) const { return streams_.at(index); }

std::shared_ptr<AVStream> Muxer::FindStream(int media_type) const {
  for (const auto& stream : streams_) {
    if (stream->codecpar->codec_type == media_type) return stream;
  }
  return nullptr;
}

void Muxer::SetMetadata(const std::string& key, const std::string& value) {
  av_dict_set(&context_->metadata, key.c_str(), value.c_str(), 0);
}

// Describes the projection twice: as text tags on the stream and as binary side data for the
// container writer. An unknown name still gets its tag but no side data. Call it before Open, or
// the header is written without it.
void Muxer::set_panorama_video_metadata(const std::shared_ptr<AVStream>& st, const std::string& projection,
                                        const std::string& stereo) {
  CHECK(st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) << "panorama video metadata must be injected into video type stream";
  LOG(VERBOSE) << "set video stream:" << st->index << " panorama video metadata," << " spherical_type:" << projection
               << ", stereo_type:" << stereo;
  // FFmpeg's MP4 writer emits the spherical and stereo boxes only at this compliance level or a
  // looser one. The setting applies to the whole context.
  context_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  const std::string mapping = projection == "tiled equirectangular" ? "half_equirectangular" : projection;
  av_dict_set(&st->metadata, "spherical_mapping", mapping.c_str(), 0);
  av_dict_set(&st->metadata, "stereo_3d", stereo.c_str(), 0);

  if (projection == "equirectangular" || projection == "cubemap" || projection == "tiled equirectangular") {
    size_t size = 0;
    AVSphericalMapping* spherical = av_spherical_alloc(&size);
    CHECK(spherical != nullptr);
    const char* name = projection == "tiled equirectangular" ? "tiled equirectangular" : projection.c_str();
    spherical->projection = static_cast<AVSphericalProjection>(av_spherical_from_name(name));
    if (projection == "tiled equirectangular") {
      spherical->projection = AV_SPHERICAL_EQUIRECTANGULAR_TILE;
      // Bounds are 0.32 fixed-point fractions of the full frame: 0x40000000 / 2^32 = 0.25. A
      // quarter cut from the left and from the right leaves the middle half, 180 of 360 degrees.
      spherical->bound_left = 0x40000000;
      spherical->bound_right = 0x40000000;
    }
    // On success the stream owns the block; on failure it is still ours and must be freed. The
    // stereo block below follows the same rule.
    if (av_stream_add_side_data(st.get(), AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(spherical), size) < 0)
      av_free(spherical);
  } else {
    LOG(ERROR) << "unknown spherical type: " << projection;
  }

  // Translates the caller's terms into the names av_stereo3d_from_name recognises. Null marks an
  // unknown term.
  const char* layout = stereo == "mono"         ? "2D"
                       : stereo == "left-right" ? "side by side"
                       : stereo == "top-bottom" ? "top and bottom"
                                                : nullptr;
  if (layout) {
    AVStereo3D* stereo3d = av_stereo3d_alloc();
    CHECK(stereo3d != nullptr);
    stereo3d->type = static_cast<AVStereo3DType>(av_stereo3d_from_name(layout));
    if (av_stream_add_side_data(st.get(), AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo3d),
                                sizeof(AVStereo3D)) < 0)
      av_free(stereo3d);
  } else {
    LOG(ERROR) << "unknown stereo type:" << stereo;
  }
}

void Muxer::set_spatial_audio(const std::shared_ptr<AVStream>& st) {
  CHECK(st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) << "spatial audio metadata must be injected into audio type stream";
  LOG(VERBOSE) << "set audio stream:" << st->index;
  av_dict_set(&st->metadata, "spatial_audio", "1", 0);
}

// FFmpeg polls this during blocking I/O and gives up on a nonzero answer. It reads the atomic
// without mutex_, because the thread stuck in I/O already holds that lock. Nothing clears the
// flag, so an interrupt lasts for the Muxer's lifetime.
int Muxer::InterruptCallback(void* opaque) { return static_cast<Muxer*>(opaque)->interrupted_ ? 1 : 0; }

namespace {

int WriteToSource(void* opaque, uint8_t* buf, int size) {
  auto* io = static_cast<IOSource*>(opaque);
  return io->IsWritable() ? io->Write(buf, size) : AVERROR(ENOSYS);
}

// FFmpeg may also pass AVSEEK_SIZE as whence to ask for the total size; it is handed to the source
// unchanged.
int64_t SeekSource(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<IOSource*>(opaque);
  return io->IsSeekable() ? io->Seek(offset, whence) : AVERROR(ENOSYS);
}

}  // namespace

int Muxer::Open(const std::shared_ptr<IOSource>& io) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before avio_open2, which receives this callback and may itself block.
  context_->interrupt_callback.callback = &Muxer::InterruptCallback;
  context_->interrupt_callback.opaque = this;
  if (io && !io->IsWritable()) {
    // FFmpeg would buffer into it and then spin on the first flush.
    LOG(ERROR) << "custom iosource is not writable";
    return AVERROR(EINVAL);
  }
  if (io) {
    LOG(INFO) << "use custom iosource mux.";
    // The AVIOContext holds just a raw pointer to the source, so this reference must last as long
    // as pb.
    io_ = io;
    // Must come from av_malloc, since FFmpeg may replace the buffer. Cleanup therefore frees
    // pb->buffer and not this pointer.
    auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
    CHECK(buffer != nullptr);
    // The 1 makes the context writable. A null seek callback marks the output as unseekable, which
    // rules out ordinary MP4: without fragments its writer has to go back and patch sizes.
    AVIOContext* pb = avio_alloc_context(buffer, 4096, 1, io.get(), nullptr, &WriteToSource,
                                         io->IsSeekable() ? &SeekSource : nullptr);
    CHECK(pb != nullptr);
    context_->pb = pb;
  } else if (!(context_->oformat->flags & AVFMT_NOFILE)) {
    const int ret = avio_open2(&context_->pb, context_->url, AVIO_FLAG_WRITE, &context_->interrupt_callback, nullptr);
    if (ret < 0) {
      LOG(ERROR) << "avio open error:" << AVErrorToString(ret);
      return ret;
    }
  }
  const int ret = avformat_write_header(context_.get(), nullptr);
  if (ret < 0) {
    LOG(ERROR) << "writer header error:" << AVErrorToString(ret);
    // Nothing was written worth keeping: release the output now.
    if (io_) {
      // opened_ is still false, so Close would return before its own cleanup. avio_context_free
      // does not free the buffer, hence the separate call first.
      av_freep(&context_->pb->buffer);
      avio_context_free(&context_->pb);
    } else if (!(context_->oformat->flags & AVFMT_NOFILE)) {
      avio_closep(&context_->pb);
    }
    return ret;
  }
  av_dump_format(context_.get(), 0, context_->url, 1);
  opened_ = true;
  return 0;
}

// Changes the caller's packet: timestamps are rescaled in place, and the write takes over its data
// reference and leaves it blank. Pass a clone if the packet is needed again.
int Muxer::WritePacket(const std::shared_ptr<AVPacket>& packet, AVRational source_time_base) {
  CHECK(packet->stream_index >= 0 && packet->stream_index < static_cast<int>(streams_.size()));
  // Reads the stream's time base on each call because writing the header may have changed it. With
  // 1/1000 in and 1/12800 out, pts 40 becomes 40 * 12800 / 1000 = 512.
  av_packet_rescale_ts(packet.get(), source_time_base, streams_[packet->stream_index]->time_base);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) {
    // Before the header or after the trailer FFmpeg has no output to write to.
    LOG(ERROR) << "write frame err: muxer is not open";
    return AVERROR(EINVAL);
  }
  // FFmpeg may hold packets back to order them by dts across streams, so success does not mean the
  // bytes have reached the output.
  const int ret = av_interleaved_write_frame(context_.get(), packet.get());
  if (ret != 0) LOG(ERROR) << "write frame err:" << AVErrorToString(ret);
  return ret;
}

int Muxer::FlushFragment() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) return AVERROR(EINVAL);
  // A null packet here goes to the container writer itself. Given to av_interleaved_write_frame it
  // would drain the interleaving queue instead; packets waiting there are not part of this flush.
  return av_write_frame(context_.get(), nullptr);
}

int Muxer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) return 0;
  // Cleared before the trailer, so a second Close, including the destructor's, returns 0 and later
  // writes are refused.
  opened_ = false;
  // Only negative results are failures; a fragmented trailer may answer a
  // positive count.
  int ret = av_write_trailer(context_.get());
  if (ret < 0) {
    LOG(ERROR) << "write trailer error:" << AVErrorToString(ret);
  } else {
    ret = 0;
  }
  if (io_ && context_->pb) {
    // The trailer call has already flushed pb, so the buffer can go.
    av_freep(&context_->pb->buffer);
    avio_context_free(&context_->pb);
  } else if (!(context_->oformat->flags & AVFMT_NOFILE)) {
    const int c = avio_closep(&context_->pb);
    if (c < 0) {
      LOG(ERROR) << "close failed: " << AVErrorToString(c);
      // The trailer's error wins; a close error is reported only when the trailer succeeded.
      if (ret == 0) ret = c;
    }
  }
  // Dropped last, after the context that pointed to it is gone.
  io_.reset();
  LOG(VERBOSE) << "muxer close.";
  return ret;
}

}  // namespace kor
