/*
 * Opens a media source with libavformat and hands out its packets one by one. Open attaches the
 * byte source, probes the streams and sets up an Annex B filter where the video needs one;
 * NextPacket takes packets from ReadPacket and sends the video ones through that filter. The mutex
 * guards the interrupt flag and the byte source pointer, because Interrupt has to work while
 * another thread is blocked in FFmpeg. After Close, reading and seeking are refused.
 */
#include "av_toolbox/av_demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/packet_utils.h"
#include "llog/llog.h"

namespace kor {


AVDemuxer::AVDemuxer(const std::string& url) : FormatDemuxer(url) {}

AVDemuxer::~AVDemuxer() { Close(); }

// FFmpeg polls this during blocking I/O and gives up once it returns non-zero. The opaque pointer
// is the demuxer itself, so the format context must not outlive it.
int AVDemuxer::InterruptCallback(void* opaque) {
  auto* self = static_cast<AVDemuxer*>(opaque);
  std::lock_guard<std::mutex> lock(self->mutex_);
  return self->interrupted_ ? 1 : 0;
}

void AVDemuxer::ResetBuffer() {
  std::shared_ptr<IOSource> io;
  {
    // The copy keeps the source alive if Close drops io_ meanwhile, and the call below runs
    // without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    io = io_;
  }
  if (io) io->ResetBuffer();
}

AVStream* AVDemuxer::StreamAt(int index) const {
  // A stream that was not found has a negative index, which ends here as null.
  if (!fmt_ctx_ || index < 0 || static_cast<unsigned>(index) >= fmt_ctx_->nb_streams) return nullptr;
  return fmt_ctx_->streams[index];
}

int AVDemuxer::Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) {
  char framerate[64];
  snprintf(framerate, sizeof(framerate), "%f", framerate_);
  AVDictionary* dict = demux_util::OpenOptions(options, framerate, true);

  fmt_ctx_ = avformat_alloc_context();
  CHECK(fmt_ctx_ != nullptr) << "avformat_alloc_context failed";
  fmt_ctx_->interrupt_callback.callback = &AVDemuxer::InterruptCallback;
  fmt_ctx_->interrupt_callback.opaque = this;

  std::shared_ptr<IOSource> source = BufferedSource(custom_source);

  if (source) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      io_ = source;
      // Tested under the same lock that publishes io_. An Interrupt that came earlier is seen
      // here, and a later one finds the source and interrupts it, so none is lost. Close frees the
      // format context left behind.
      if (interrupted_) {
        LOG(INFO) << "cancel open, interrupted";
        av_dict_free(&dict);
        return AVERROR_EXIT;
      }
    }
    // Outside the lock: asking a buffered source whether it can seek waits
    // for its first inner request, which only Interrupt can cut short.
    avio_ = NewCustomAVIOContext(source.get());
    // Must be set before the open call, which then reads through this context instead of opening
    // the URL itself.
    fmt_ctx_->pb = avio_;
    fmt_ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }

  // Side data is kept on streams by default in this FFmpeg.
  int ret = avformat_open_input(&fmt_ctx_, url_.c_str(), nullptr, &dict);
  // The open call takes out the options it used and leaves the rest in the dictionary, so it needs
  // freeing either way. On failure it also frees the format context and nulls the pointer.
  av_dict_free(&dict);
  if (ret < 0) {
    LOG(ERROR) << "avformat open input error:" << AVErrorToString(ret);
    return ret;
  }

  demux_util::PrepareStreamInfo(fmt_ctx_, fast_parse_);

  demux_util::FindStreamInfo(fmt_ctx_);
  // A missing stream type leaves a negative error code in its index; that does not fail the open.
  video_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  audio_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  subtitle_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  data_index_ = av_find_best_stream(fmt_ctx_, AVMEDIA_TYPE_DATA, -1, -1, nullptr, 0);

  AVStream* video = GetVideoStream();
  if (video) {
    AVCodecParameters* par = video->codecpar;
    const bool h26x = par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC;
    // MP4-style extradata starts with version byte 1 and goes with length-prefixed packets, while
    // Annex B extradata starts with the zeros of a start code.
    if (h26x && par->extradata && par->extradata_size > 0 && par->extradata[0] == 1) {
      LOG(VERBOSE) << "check is mp4 format, need filter to annexb";
      auto bsf = std::make_shared<BSFFilter>();
      ret = bsf->Open(par->codec_id == AV_CODEC_ID_H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb", video);
      if (ret < 0) return ret;
      std::shared_ptr<AVBSFContext> ctx = bsf->GetContext();
      // The stream must describe what NextPacket returns: a decoder set up from it needs the Annex
      // B extradata, and packet times are in the filter's output time base.
      avcodec_parameters_copy(video->codecpar, ctx->par_out);
      video->time_base = ctx->time_base_out;
      bsf_ = bsf;
    }
    if (video->codecpar->codec_id == AV_CODEC_ID_MJPEG && fmt_ctx_->nb_streams > 0) {
      // Turns the double into a fraction with terms up to 100000; 30.0 becomes 30/1.
      const AVRational rate = av_d2q(framerate_, 100000);
      fmt_ctx_->streams[0]->avg_frame_rate = rate;
      fmt_ctx_->streams[0]->r_frame_rate = rate;
    }
  }
  // This is the name of the demuxer for bare H.264 streams; H.264 inside a container has another
  // one.
  raw_h264_ = fmt_ctx_->iformat && fmt_ctx_->iformat->name && std::string(fmt_ctx_->iformat->name) == "h264";
  return 0;
}

int AVDemuxer::ReadPacket(std::shared_ptr<AVPacket>& packet) {
  if (!fmt_ctx_ || closed_) {
    packet.reset();
    return AVERROR(EINVAL);
  }
  std::shared_ptr<AVPacket> read = NewPacket();
  const int ret = av_read_frame(fmt_ctx_, read.get());
  if (ret < 0) {
    packet.reset();
    return ret;
  }
  if (raw_h264_ && read->stream_index == video_index_) {
    const AVStream* stream = fmt_ctx_->streams[video_index_];
    // Times come from the packet count at 30000/1001 frames per second. In a time base of
    // 1/1200000 the second packet would get 1001 * 40 = 40040.
    read->pts = read->dts = av_rescale_q(frame_count_, AVRational{1001, 30000}, stream->time_base);
    ++frame_count_;
  }
  packet = read;
  return 0;
}

int AVDemuxer::NextPacket(std::shared_ptr<AVPacket>& packet) {
  const int ret = ReadPacket(packet);
  if (!bsf_) return ret;
  // Read errors go straight to the caller, as does an end of file after the first.
  if ((ret < 0 && ret != AVERROR_EOF) || (ret == AVERROR_EOF && draining_)) return ret;
  if (ret == AVERROR_EOF) {
    draining_ = true;
    LOG(VERBOSE) << "ReadPacket eof.";
  } else {
    // Audio and other packets bypass the filter and are returned as read.
    if (packet->stream_index != video_index_) return 0;
    const int send = bsf_->SendPacket(packet);
    // A failed send is only logged; the receive below decides what the caller gets.
    if (send < 0) LOG(WARNING) << "bsf_filter, send pkt err:" << AVErrorToString(send);
  }
  // At the end of file ReadPacket has reset the pointer, so there must be a new packet to receive
  // into.
  packet = NewPacket();
  const int recv = bsf_->ReceivePacket(packet);
  if (recv == 0) return 0;
  if (recv == AVERROR_EOF) {
    LOG(VERBOSE) << "filter receive pkt eof";
    return recv;
  }
  // Once the input has ended, a filter with nothing to give means the end of the stream, not an
  // error.
  if (draining_) return AVERROR_EOF;
  LOG(ERROR) << "filter receive pkt err, code:" << recv << ", " << AVErrorToString(recv);
  return recv;
}

int AVDemuxer::Seek(int stream_index, int64_t timestamp, int flags) {
  // Without this, the first end of file after seeking back would skip the last look into the
  // filter.
  draining_ = false;
  // A raw H.264 stream has no index and synthesised timestamps.
  if (raw_h264_) return AVERROR(ENOSYS);
  if (!fmt_ctx_ || closed_) return AVERROR(EINVAL);
  return av_seek_frame(fmt_ctx_, stream_index, timestamp, flags);
}

// The flag is not cleared again, so an Interrupt before Open still cancels opening a byte source.
void AVDemuxer::Interrupt() {
  LOG(VERBOSE) << "Interrupt";
  std::shared_ptr<IOSource> io;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    io = io_;
  }
  // Outside the lock: FFmpeg's interrupt poll takes it.
  if (io) io->Interrupt();
}

void AVDemuxer::Flush() {
  if (!fmt_ctx_) return;
  if (fmt_ctx_->pb) avio_flush(fmt_ctx_->pb);
  avformat_flush(fmt_ctx_);
}

void AVDemuxer::Close() {
  // Makes a second call harmless, such as the destructor's after an explicit Close.
  if (closed_) return;
  // With a custom byte source the format context leaves its I/O context
  // to us, also when the open failed.
  if (fmt_ctx_) avformat_close_input(&fmt_ctx_);
  // The I/O context reads from the source through a raw pointer, so it goes before io_ releases
  // the source, and after the format context that uses it.
  FreeCustomAVIOContext(&avio_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    io_.reset();
  }
  bsf_.reset();
  closed_ = true;
}

AVStream* AVDemuxer::GetStream(unsigned index) {
  if (!fmt_ctx_ || index >= fmt_ctx_->nb_streams) return nullptr;
  return fmt_ctx_->streams[index];
}

AVStream* AVDemuxer::GetBestStream(AVMediaType type) {
  if (!fmt_ctx_) return nullptr;
  const int index = av_find_best_stream(fmt_ctx_, type, -1, -1, nullptr, 0);
  return index < 0 ? nullptr : fmt_ctx_->streams[index];
}

int64_t AVDemuxer::GetVideoDurationMs() { return demux_util::StreamDurationMs(GetVideoStream()); }

int64_t AVDemuxer::GetAudioDurationMs() { return demux_util::StreamDurationMs(GetAudioStream()); }

int64_t AVDemuxer::GetDurationMs() {
  if (!fmt_ctx_) return -1;
  // The container duration is in microseconds and is rounded to the nearest millisecond: 12345678
  // gives 12346.
  return av_rescale_q(fmt_ctx_->duration, AVRational{1, 1000000}, AVRational{1, 1000});
}

int64_t AVDemuxer::GetBitRate() { return fmt_ctx_ ? fmt_ctx_->bit_rate : -1; }

bool AVDemuxer::GetSphericalProjection(int* projection) {
  return demux_util::StreamSideDataInt(GetVideoStream(), AV_PKT_DATA_SPHERICAL, projection);
}

bool AVDemuxer::GetStereo3DType(int* type) {
  return demux_util::StreamSideDataInt(GetVideoStream(), AV_PKT_DATA_STEREO3D, type);
}

int AVDemuxer::GetStreamCount() { return fmt_ctx_ ? static_cast<int>(fmt_ctx_->nb_streams) : 0; }

}  // namespace kor
