/*
 * Demuxes a raw MJPEG stream from an index of its pictures. Open lets FFmpeg probe the input, then
 * ScanAllFrames runs the data through CodecParser and records each frame's offset and size; with
 * fast parse the scan waits for the first NextPacket or Seek. Those two read by index through a
 * separate source, read_io_, and compute timestamps from the index and framerate_. A stored error_
 * makes both fail from then on. Each source that Interrupt must reach from another thread has its
 * own mutex.
 */
#include "av_toolbox/mjpeg_demuxer.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/packet_utils.h"
#include "llog/llog.h"

namespace kor {

// ---------------------------------------------------------------------------
// CodecParser

CodecParser::CodecParser(AVCodecID codec_id) {
  // An early return leaves the parser uncreated, which is why Parse and CountFrames check IsValid
  // first.
  const AVCodec* codec = avcodec_find_decoder(codec_id);
  if (!codec) return;
  codec_ctx_ = avcodec_alloc_context3(codec);
  if (!codec_ctx_) return;
  parser_ = av_parser_init(codec_id);
}

CodecParser::~CodecParser() {
  avcodec_free_context(&codec_ctx_);
  if (parser_) av_parser_close(parser_);
}

// Splits one chunk into whole frames. A frame may span chunks, because the parser keeps the
// unfinished part between calls. If a frame ends after 6000 of 10240 bytes, it is emitted and the
// loop continues with the remaining 4240. Null data with size 0 flushes what the parser still
// holds.
int CodecParser::Parse(const uint8_t* data, int size, std::vector<std::shared_ptr<AVPacket>>& out) {
  if (!IsValid()) return AVERROR(EINVAL);
  int remaining = size;
  while (true) {
    uint8_t* frame = nullptr;
    int frame_size = 0;
    const int used = av_parser_parse2(parser_, codec_ctx_, &frame, &frame_size, data, remaining, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, total_ + size - remaining);
    if (used < 0) return used;
    if (frame_size > 0) {
      auto packet = NewPacketFromBuf(frame, frame_size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, true, 0);
      // The frame's start in the whole stream rather than in this chunk; total_ carries the
      // position across calls. The scan stores this value as the seek offset.
      packet->pos = parser_->frame_offset;
      out.push_back(packet);
    }
    remaining -= used;
    // With input, the loop stops once all bytes are used. When flushing, remaining is 0 from the
    // start, so it goes on until the parser gives no more frames.
    if (remaining <= 0 && (size != 0 || frame_size <= 0)) break;
    if (data) data += used;
  }
  total_ += size;
  return 0;
}

// Counts frames as the parser completes them, without making packets or advancing total_. It
// shares the parser's state with Parse, and a last frame may show up only in a flushing call with
// size 0.
int CodecParser::CountFrames(const uint8_t* data, int size) {
  if (!IsValid()) return AVERROR(EINVAL);
  int count = 0;
  int remaining = size;
  while (true) {
    uint8_t* frame = nullptr;
    int frame_size = 0;
    const int used =
        av_parser_parse2(parser_, codec_ctx_, &frame, &frame_size, data, remaining, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) return used;
    if (frame_size > 0) ++count;
    remaining -= used;
    if (remaining <= 0 && (size != 0 || frame_size <= 0)) break;
    if (data) data += used;
  }
  return count;
}

// ---------------------------------------------------------------------------
// MjpegDemuxer

MjpegDemuxer::MjpegDemuxer(const std::string& url, int64_t data_size) : FormatDemuxer(url), data_size_(data_size) {}

MjpegDemuxer::~MjpegDemuxer() { Close(); }

// FFmpeg polls this during blocking I/O, and a nonzero result aborts the operation.
int MjpegDemuxer::InterruptCallback(void* opaque) {
  return static_cast<MjpegDemuxer*>(opaque)->interrupted_.load() ? 1 : 0;
}

void MjpegDemuxer::ResetBuffer() {
  std::shared_ptr<IOSource> io;
  {
    std::lock_guard<std::mutex> lock(probe_mutex_);
    // Copied under the lock and used after it, so a slow reset does not hold up Interrupt.
    io = probe_io_;
  }
  if (io) io->ResetBuffer();
}

int MjpegDemuxer::Open(const DemuxerOptions* options, std::shared_ptr<IOSource> custom_source) {
  custom_source_ = custom_source;
  AVDictionary* dict = demux_util::OpenOptions(options, std::to_string(framerate_), false);

  fmt_ctx_ = avformat_alloc_context();
  CHECK(fmt_ctx_ != nullptr) << "avformat_alloc_context failed";
  // Set before the input is opened, so that the open itself can be cancelled.
  fmt_ctx_->interrupt_callback.callback = &MjpegDemuxer::InterruptCallback;
  fmt_ctx_->interrupt_callback.opaque = this;

  if (custom_source_) {
    LOG(INFO) << "use custom iosource demux.";
    {
      std::lock_guard<std::mutex> lock(probe_mutex_);
      // Published before the flag is tested, while Interrupt sets the flag before it takes this
      // mutex. Whichever comes first, either this check stops the open or Interrupt finds the
      // source.
      probe_io_ = custom_source_;
      if (interrupted_) {
        LOG(INFO) << "cancel open, interrupted";
        av_dict_free(&dict);
        error_ = AVERROR_EXIT;
        return AVERROR_EXIT;
      }
    }
    probe_avio_ = NewCustomAVIOContext(custom_source_.get());
    fmt_ctx_->pb = probe_avio_;
    // Tells FFmpeg to leave pb alone when the input closes; Close frees probe_avio_ itself.
    fmt_ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }

  int ret = avformat_open_input(&fmt_ctx_, url_.c_str(), nullptr, &dict);
  // FFmpeg leaves the options it did not use in the dictionary, so it needs freeing on success and
  // on failure.
  av_dict_free(&dict);
  if (ret < 0) {
    LOG(ERROR) << "avformat open input error:" << AVErrorToString(ret);
    error_ = ret;
    return ret;
  }
  demux_util::PrepareStreamInfo(fmt_ctx_, fast_parse_);
  demux_util::FindStreamInfo(fmt_ctx_);
  if (fmt_ctx_->nb_streams == 0) {
    LOG(ERROR) << "no video stream";
    error_ = AVERROR_INVALIDDATA;
    return error_;
  }
  // A raw MJPEG stream carries no timing, so the configured rate is written into the stream.
  const AVRational rate = av_d2q(framerate_, 100000);
  fmt_ctx_->streams[0]->avg_frame_rate = rate;
  fmt_ctx_->streams[0]->r_frame_rate = rate;

  if (fmt_ctx_->pb) avio_flush(fmt_ctx_->pb);
  avformat_flush(fmt_ctx_);

  if (!fast_parse_) error_ = ScanAllFrames();
  return error_;
}

int MjpegDemuxer::ScanAllFrames() {
  // Set before any work, so a failed scan is not repeated.
  scanned_ = true;
  // Scan the source that packets will be read from: the custom source when
  // one was given, else the URL. Frame offsets count from its first byte.
  std::shared_ptr<IOSource> io = custom_source_;
  if (io) {
    if (!io->IsSeekable()) {
      LOG(ERROR) << "seek not support, can't resume position";
      return AVERROR(EIO);
    }
    // Probing has moved the source, and the recorded offsets must count from byte 0.
    const int64_t r = io->Seek(0, SEEK_SET);
    if (r != 0) return r < 0 ? static_cast<int>(r) : AVERROR(EIO);
  } else {
    io = std::make_shared<AVIOSource>(url_, true, AVIO_FLAG_READ);
  }
  {
    std::lock_guard<std::mutex> lock(scan_mutex_);
    scan_io_ = io;
  }
  // Interrupt may have run before scan_io_ was visible to it.
  if (interrupted_) io->Interrupt();

  CodecParser parser(AV_CODEC_ID_MJPEG);
  if (!parser.IsValid()) {
    LOG(ERROR) << "failed open mjpeg parser to parse frame count";
    return 0;
  }
  constexpr int kChunk = 10240;
  // FFmpeg parsers may read past the end of their input, so zeroed padding follows the chunk.
  std::vector<uint8_t> buffer(kChunk + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  int64_t consumed = 0;
  std::vector<std::shared_ptr<AVPacket>> packets;
  int result = 0;
  while (true) {
    if (interrupted_) {
      result = AVERROR_EXIT;
      break;
    }
    bool end = false;
    int chunk = kChunk;
    if (data_size_ >= 1) {
      // Keeps the scan inside data_size_. With 25000 bytes and full reads the chunks are 10240,
      // 10240 and 4520, then 0, which ends the scan.
      chunk = static_cast<int>(std::min<int64_t>(kChunk, data_size_ - consumed));
      if (chunk < 1) end = true;
    }
    int got = 0;
    if (!end) {
      got = io->ReadPartion(buffer.data(), chunk);
      if (got <= 0) {
        end = true;
        got = 0;
      } else {
        consumed += got;
      }
    }
    packets.clear();
    // The parser closes a picture when it sees the next one begin, so the last picture comes out
    // only through this flush.
    const int ret = end ? parser.Parse(nullptr, 0, packets) : parser.Parse(buffer.data(), got, packets);
    // Only position and size are kept; NextPacket reads the bytes again later.
    for (const auto& packet : packets) frames_.push_back(Frame{packet->pos, packet->size});
    packets.clear();
    if (ret < 0) {
      LOG(ERROR) << "failed parse mjpeg file: " << AVErrorToString(ret);
      result = ret;
      break;
    }
    if (end) {
      std::lock_guard<std::mutex> lock(scan_mutex_);
      scan_io_.reset();
      result = 0;
      break;
    }
  }
  return result;
}

int MjpegDemuxer::OpenReadIO() {
  if (custom_source_) {
    if (!custom_source_->IsSeekable()) {
      LOG(ERROR) << "seek not support, can't resume position";
      return AVERROR(EIO);
    }
    // The scan has left the source elsewhere. The position must be right before wrapping, since a
    // BufferedIOSource starts reading as soon as it is made.
    custom_source_->Seek(pos_, SEEK_SET);
  }
  std::shared_ptr<IOSource> io = BufferedSource(custom_source_);
  if (!io) io = std::make_shared<AVIOSource>(url_, false, AVIO_FLAG_READ);
  std::lock_guard<std::mutex> lock(read_mutex_);
  read_io_ = io;
  // An Interrupt that ran before read_io_ was set could not reach it, so the flag is applied here.
  if (interrupted_) read_io_->Interrupt();
  return 0;
}

int MjpegDemuxer::NextPacket(std::shared_ptr<AVPacket>& packet) {
  if (error_ != 0) return error_;
  if (!fmt_ctx_ || closed_) return AVERROR(EINVAL);
  if (!scanned_) {
    error_ = ScanAllFrames();
    if (error_ != 0) return error_;
  }
  if (!read_io_) {
    error_ = OpenReadIO();
    if (error_ != 0) return error_;
  }
  // The end is not stored in error_, so a Seek can resume reading after it.
  if (index_ >= frames_.size()) return AVERROR_EOF;
  const Frame& frame = frames_[index_];
  // pos_ follows the read source. If a 5000-byte frame at 0 is followed by one at 5200, pos_ is
  // 5000 and the 200 bytes between are skipped by seeking.
  if (frame.offset != pos_) {
    LOG(WARNING) << "mjpeg packet not continious, pkt index: " << index_ << ", real pos: " << frame.offset
                 << ", read pos: " << pos_;
    if (read_io_->Seek(frame.offset, SEEK_SET) != frame.offset) {
      error_ = AVERROR(EIO);
      return error_;
    }
    pos_ = frame.offset;
  }

  std::shared_ptr<AVPacket> out = NewPacket();
  if (av_new_packet(out.get(), frame.size) < 0) return AVERROR(ENOMEM);
  int count = 0;
  int result = 0;
  // A read may deliver fewer bytes than asked, so it repeats until the frame is complete.
  while (count < frame.size) {
    const int r = read_io_->ReadPartion(out->data + count, frame.size - count);
    if (r == AVERROR_EOF) {
      // The end before the first byte is a normal end of stream. After some bytes the positive
      // count leads to the truncated-frame branch below.
      result = count == 0 ? AVERROR_EOF : count;
      break;
    }
    if (r < 1) {
      result = r;
      break;
    }
    count += r;
    result = count;
  }
  if (count == frame.size) {
    const AVRational tb = fmt_ctx_->streams[0]->time_base;
    out->pos = frame.offset;
    // With a time base of 1/1200000 and 25 frames per second, index 3 gives 144000 and the
    // duration is 48000.
    out->pts = out->dts = av_rescale_q(static_cast<int64_t>(index_), AVRational{1, framerate_}, tb);
    out->duration = av_rescale_q(1, AVRational{1, framerate_}, tb);
    // Every MJPEG picture is coded on its own, so each one is a key frame.
    out->flags |= AV_PKT_FLAG_KEY;
    out->stream_index = 0;
    packet = out;
    pos_ += frame.size;
    ++index_;
    return 0;
  }
  // The input ended inside the frame. The stored error makes later reads and seeks fail as well.
  if (result >= 0) {
    LOG(ERROR) << "expect size: " << frame.size << ", got: " << count;
    pos_ += count;
    error_ = AVERROR_INVALIDDATA;
    ++index_;
    return AVERROR_INVALIDDATA;
  }
  return result;
}

// Stream index and flags are ignored, as there is one stream and any frame can be a target.
int MjpegDemuxer::Seek(int, int64_t timestamp, int) {
  if (error_ != 0) return error_;
  if (!fmt_ctx_ || closed_) return AVERROR(EINVAL);
  if (!scanned_) ScanAllFrames();
  if (!read_io_) {
    const int r = OpenReadIO();
    if (r != 0) {
      error_ = r;
      return r;
    }
  }
  if (frames_.empty()) return 0;
  const AVRational tb = fmt_ctx_->streams[0]->time_base;
  // Rounds to the nearest frame: 100000 in a 1/1200000 time base at 25 frames per second is 2.08,
  // so frame 2. The clamp then maps negative times to the first frame and times past the end to
  // the last.
  int64_t frame = av_rescale_q(timestamp, tb, AVRational{1, framerate_});
  frame = std::max<int64_t>(0, std::min<int64_t>(frame, static_cast<int64_t>(frames_.size()) - 1));
  const int64_t offset = frames_[frame].offset;
  if (read_io_->Seek(offset, SEEK_SET) != offset) {
    error_ = AVERROR(EIO);
    return error_;
  }
  // Position and index change together and only after the seek succeeded, so they keep describing
  // the same frame.
  pos_ = offset;
  index_ = static_cast<uint64_t>(frame);
  return 0;
}

void MjpegDemuxer::Interrupt() {
  // Raised before the pointers are read, because Open, the scan and OpenReadIO test it after
  // publishing their source. The sources are interrupted once all locks are released.
  interrupted_ = true;
  std::shared_ptr<IOSource> scan, probe, read;
  {
    std::lock_guard<std::mutex> lock(scan_mutex_);
    scan = scan_io_;
  }
  {
    std::lock_guard<std::mutex> lock(probe_mutex_);
    probe = probe_io_;
  }
  {
    std::lock_guard<std::mutex> lock(read_mutex_);
    read = read_io_;
  }
  if (scan) scan->Interrupt();
  if (probe) probe->Interrupt();
  if (read) read->Interrupt();
}

void MjpegDemuxer::Close() {
  if (closed_) return;
  // The format context goes first because its pb points to probe_avio_, which in turn reads
  // through the source. Closing again does nothing, so the destructor may follow an explicit
  // Close.
  if (fmt_ctx_) avformat_close_input(&fmt_ctx_);
  FreeCustomAVIOContext(&probe_avio_);
  {
    std::lock_guard<std::mutex> lock(probe_mutex_);
    probe_io_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(read_mutex_);
    read_io_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(scan_mutex_);
    scan_io_.reset();
  }
  closed_ = true;
}

AVStream* MjpegDemuxer::GetVideoStream() {
  if (!fmt_ctx_ || fmt_ctx_->nb_streams == 0) return nullptr;
  return fmt_ctx_->streams[0];
}

int64_t MjpegDemuxer::GetVideoDurationMs() { return demux_util::StreamDurationMs(GetVideoStream()); }

int64_t MjpegDemuxer::GetBitRate() { return fmt_ctx_ ? fmt_ctx_->bit_rate : 0; }

}  // namespace kor
