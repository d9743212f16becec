/*
 * Opens an input with the FFmpeg demuxer, inspects the detected format and, where it qualifies,
 * opens the same input a second time with the MJPEG demuxer. Buffering and fast-parse settings are
 * stored as well as forwarded, so that Open can hand them to whichever demuxer it uses. Only the
 * pointer swap and interrupted_ are covered by mutex_; the forwarding calls read demuxer_ unlocked
 * and must not overlap Open.
 */
#include "av_toolbox/demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/mjpeg_demuxer.h"
#include "llog/llog.h"

namespace kor {

Demuxer::Demuxer(const std::string& url, int64_t data_size)
    : demuxer_(std::make_shared<AVDemuxer>(url)), url_(url), data_size_(data_size) {}

Demuxer::~Demuxer() {
  demuxer_->Close();
  callback_ = nullptr;
  url_.clear();
  demuxer_.reset();
}

void Demuxer::SetBuffering(int buffer_size, int read_back_size, BufferIOCallback callback) {
  buffer_size_ = buffer_size;
  read_back_size_ = read_back_size;
  callback_ = std::move(callback);
  buffering_ = true;
  demuxer_->SetBuffering(buffer_size_, read_back_size_, callback_);
}

void Demuxer::SetEnableFastParse(bool enable) {
  fast_parse_ = enable;
  demuxer_->SetEnableFastParse(enable);
}

// Only Open reads this flag, so it has to be set beforehand; a later change does not switch a
// demuxer that is already open.
void Demuxer::set_enable_mjpeg_demuxer(bool enable) {
  LOG(INFO) << "enable mjpeg demuxer? " << (enable ? 1 : 0);
  enable_mjpeg_demuxer_ = enable;
}

void Demuxer::Interrupt() {
  // The local copy keeps the demuxer alive if Open swaps it out meanwhile, and lets the call run
  // without holding the lock.
  std::shared_ptr<IDemuxer> demuxer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    demuxer = demuxer_;
  }
  demuxer->Interrupt();
}

int Demuxer::Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) {
  int64_t start = 0;
  // A custom source may arrive already advanced. Its position is noted so the second open starts
  // at the same byte: a source handed over at 4096 goes back to 4096, not 0. A failed query counts
  // as 0.
  if (custom_source && custom_source->IsSeekable()) start = custom_source->Seek(0, SEEK_CUR);
  if (start < 0) start = 0;

  if (buffering_) demuxer_->SetBuffering(buffer_size_, read_back_size_, callback_);
  demuxer_->SetEnableFastParse(fast_parse_);
  int ret = demuxer_->Open(options, custom_source);
  if (ret != 0) return ret;

  AVFormatContext* ctx = demuxer_->GetFormatContext();
  if (!ctx || !ctx->iformat || !ctx->iformat->name) {
    LOG(ERROR) << "no basic format info";
    return AVERROR_INVALIDDATA;
  }
  const std::string name = ctx->iformat->name;
  bool raw_mjpeg = name == "mjpeg";
  // These two formats also carry other image codecs, so the name alone is not enough; the single
  // stream must be MJPEG.
  if (!raw_mjpeg && (name == "image2" || name == "jpeg_pipe")) {
    raw_mjpeg = ctx->nb_streams == 1 && ctx->streams[0]->codecpar->codec_id == AV_CODEC_ID_MJPEG;
  }
  if (!raw_mjpeg || !enable_mjpeg_demuxer_) return 0;

  if (custom_source && !custom_source->IsSeekable()) {
    LOG(ERROR) << "custom source cannot seek, can't open it again after format detect";
    return AVERROR(EIO);
  }
  if (custom_source) custom_source->Seek(start, SEEK_SET);
  auto mjpeg = std::make_shared<MjpegDemuxer>(url_, data_size_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    demuxer_ = mjpeg;  // the FFmpeg demuxer closes in its destructor
  }
  LOG(INFO) << "use mjpeg demuxer instead";
  if (buffering_) mjpeg->SetBuffering(buffer_size_, read_back_size_, callback_);
  mjpeg->SetEnableFastParse(fast_parse_);
  is_mjpeg_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An interrupt that came before the swap reached only the old demuxer, so it is repeated here.
    // With both sides under mutex_, either Interrupt sees the new pointer or this check sees the
    // flag.
    if (interrupted_) mjpeg->Interrupt();
  }
  return mjpeg->Open(options, custom_source);
}

}  // namespace kor
