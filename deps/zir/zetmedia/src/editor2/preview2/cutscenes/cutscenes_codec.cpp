/*
 * Turns video frames into one compressed sample file each, and turns compressed packets back into
 * pictures. On the way in, a frame is converted to a format MJPEG takes, given a synthetic
 * timestamp, sent to the encoder and written to its path once its packet comes out. On the way
 * back, a packet is decoded and the picture gets the metadata and range label of its source. Both
 * directions keep a first-in, first-out list of pending entries, because a codec may hand back
 * results in a later call, so results must come out in the order the inputs went in. A change of
 * picture parameters drains the old codec before a new one is opened.
 */
#include "editor2/preview2/cutscenes/cutscenes_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv.h>

#include <mutex>

#include "av_toolbox/fps_logger.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/setting_keys.h"
#include "editor2/codec/ffmpeg_decoder.h"
#include "editor2/preview2/cutscenes/cutscenes_errors.h"
#include "editor2/preview2/cutscenes/cutscenes_sample_file.h"
#include "editor2/writer/ffmpeg_encoder.h"
#include "llog/llog.h"

namespace kor {

const char* const kCutscenesErrorDomain = "com.korvani.zir.preview2";

namespace {

// Each pair is {limited, full}, and both lookups below rely on that order. The two formats of a
// pair have the same plane layout and differ only in the range their values are meant to have, so
// a frame can switch between them by changing its label alone.
constexpr std::pair<AVPixelFormat, AVPixelFormat> kRangeTwins[] = {
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}, {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P},
    {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P}, {AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUVJ411P},
    {AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVJ440P},
};

// One frame-rate log for every encoder of the process.
void CountEncodedFrame() {
  // Encoders may run on different threads, so the shared logger is only advanced under this lock.
  static std::mutex mutex;
  static FPSLogger logger("encode", 1.0);
  std::lock_guard<std::mutex> lock(mutex);
  logger.Inc();
}

// Scaling between equal sizes without a filter is a plain plane copy that respects the different
// line sizes of the two frames. The destination comes from NewConvertedSample, which gives it the
// source's size.
void CopyI420(const AVFrame* src, AVFrame* dst) {
  libyuv::I420Scale(src->data[0], src->linesize[0], src->data[1], src->linesize[1], src->data[2], src->linesize[2],
                    src->width, src->height, dst->data[0], dst->linesize[0], dst->data[1], dst->linesize[1],
                    dst->data[2], dst->linesize[2], dst->width, dst->height, libyuv::kFilterNone);
}

}  // namespace

// YUV420P gives YUVJ420P. A format that is not in the table, or is already full range, comes back
// as it is.
int CutscenesFullRangeTwin(int pixelFormat) {
  for (const auto& [limited, full] : kRangeTwins) {
    if (pixelFormat == limited) return full;
  }
  return pixelFormat;
}

int CutscenesLimitedRangeTwin(int pixelFormat) {
  for (const auto& [limited, full] : kRangeTwins) {
    if (pixelFormat == full) return limited;
  }
  return pixelFormat;
}

// ---------------------------------------------------------------- encoder

CutscenesEncoder::CutscenesEncoder(const std::string& codecName, int tag) : codecName_(codecName), tag_(tag) {
  codec_ = avcodec_find_encoder_by_name(codecName_.c_str());
  // The stored error makes Encode return before it would read the null codec_.
  if (!codec_) error_ = MakeError(-3, kCutscenesErrorDomain, "CutscenesPreloader: no codec " + codecName_);
}

// Closing here still writes pending frames, but an error at this point reaches nobody. A caller
// that needs the result must call CloseEncoder itself first.
CutscenesEncoder::~CutscenesEncoder() {
  CloseEncoder();
  if (scaler_) sws_freeContext(scaler_);
}

// Allocates a frame of the same size in the new format and copies the frame properties and sample
// metadata, but no pixels; ConvertSample fills those in. Returns null when the allocation fails.
std::shared_ptr<MediaSample> CutscenesEncoder::NewConvertedSample(const std::shared_ptr<MediaSample>& sample,
                                                                  int pixelFormat) {
  const AVFrame* in = sample->GetFrame().get();
  auto frame = NewVideoAVFrame(in->width, in->height, pixelFormat, 32);
  if (!frame) return nullptr;
  av_frame_copy_props(frame.get(), in);
  auto out = MakeFrameSample(frame);
  *out->GetMeta() = *sample->GetMeta();
  return out;
}

std::pair<std::shared_ptr<MediaSample>, bool> CutscenesEncoder::ConvertSample(
    const std::shared_ptr<MediaSample>& sample) {
  const AVFrame* in = sample->GetFrame().get();
  bool fullRange = in->color_range == AVCOL_RANGE_JPEG;
  // Other codecs get the caller's own sample, with the range taken from the frame's color_range.
  if (codecName_ != "mjpeg") return {sample, fullRange};

  const auto format = static_cast<AVPixelFormat>(in->format);
  std::shared_ptr<MediaSample> out;
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      // For planar YUV the format label decides the range and replaces the value read from
      // color_range: YUV420P gives false, YUVJ420P gives true.
      fullRange = format == AV_PIX_FMT_YUVJ420P;
      out = NewConvertedSample(sample, AV_PIX_FMT_YUVJ420P);
      if (out) CopyI420(in, out->GetFrame().get());
      break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUV440P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ440P: {
      // Only a J format has a different limited twin: YUVJ422P maps to YUV422P, so it is full
      // range, while YUV422P maps to itself and is not.
      fullRange = CutscenesLimitedRangeTwin(format) != format;
      out = NewConvertedSample(sample, format);
      if (!out) break;
      AVFrame* dst = out->GetFrame().get();
      // Source and destination have the same size and format, so swscale copies the values without
      // a range conversion. The J label is put on the result afterwards. The context is reused
      // while the parameters stay the same.
      scaler_ = sws_getCachedContext(scaler_, in->width, in->height, format, in->width, in->height, format, SWS_POINT,
                                     nullptr, nullptr, nullptr);
      if (scaler_) sws_scale(scaler_, in->data, in->linesize, 0, in->height, dst->data, dst->linesize);
      dst->format = CutscenesFullRangeTwin(format);
      break;
    }
    // NV12 has no J twin, so the range stays as color_range gave it. The conversion only splits
    // the interleaved chroma plane in two and leaves the values alone.
    case AV_PIX_FMT_NV12:
      out = NewConvertedSample(sample, AV_PIX_FMT_YUVJ420P);
      if (out) {
        AVFrame* dst = out->GetFrame().get();
        libyuv::NV12ToI420(in->data[0], in->linesize[0], in->data[1], in->linesize[1], dst->data[0], dst->linesize[0],
                           dst->data[1], dst->linesize[1], dst->data[2], dst->linesize[2], in->width, in->height);
      }
      break;
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA:
      // These libyuv conversions produce limited-range YUV, whatever the RGB frame's color_range
      // says.
      fullRange = false;
      out = NewConvertedSample(sample, AV_PIX_FMT_YUVJ420P);
      if (out) {
        AVFrame* dst = out->GetFrame().get();
        // libyuv names channel orders by 32-bit word: its ABGR is FFmpeg's RGBA.
        auto convert = format == AV_PIX_FMT_RGBA ? libyuv::ABGRToI420 : libyuv::ARGBToI420;
        convert(in->data[0], in->linesize[0], dst->data[0], dst->linesize[0], dst->data[1], dst->linesize[1],
                dst->data[2], dst->linesize[2], in->width, in->height);
      }
      break;
    default: {
      const char* name = av_get_pix_fmt_name(format);
      LOG(WARNING) << "frame format may not support by mjpeg: " << (name ? name : "none");
      return {sample, fullRange};
    }
  }
  // When no converted frame could be allocated, the original sample goes on to the encoder.
  if (!out) return {sample, fullRange};
  if (format == AV_PIX_FMT_YUV420P) out->GetFrame()->format = AV_PIX_FMT_YUVJ420P;
  return {out, fullRange};
}

std::shared_ptr<Error> CutscenesEncoder::Encode(const std::shared_ptr<MediaSample>& sample, const std::string& path) {
  if (error_) return error_;
  CHECK(sample && sample->GetFrame()) << "encode needs a frame sample";
  auto [converted, fullRange] = ConvertSample(sample);
  const std::shared_ptr<AVFrame>& frame = converted->GetFrame();
  const int w = frame->width;
  const int h = frame->height;
  const int f = frame->format;
  if (w != width_ || h != height_ || f != pixelFormat_) {
    // The old encoder must be drained before width_ and height_ change, because WritePacketToFile
    // puts those fields into the header of each remaining packet.
    error_ = CloseEncoder();
    if (error_) return error_;
    auto encoder = std::make_shared<FFmpegEncoder>();
    InputSettings settings = {
        {InputSettingKey::kCodecID, codec_->id},
        {InputSettingKey::kVideoWidth, w},
        {InputSettingKey::kVideoHeight, h},
        {InputSettingKey::kVideoBitrate, 60000000},
        {InputSettingKey::kEnableVideoHwaccel, false},
        {InputSettingKey::kTimebase, AVRational{1, 1000}},
        {InputSettingKey::kVideoFramerate, AVRational{1, 30}},
        {InputSettingKey::kVideoPixelFormat, static_cast<AVPixelFormat>(f)},
        {InputSettingKey::kVideoProfile, std::string("baseline")},
        {InputSettingKey::kVideoGopSize, 0},
        {InputSettingKey::kVideoPreset, std::string("ultrafast")},
        {InputSettingKey::kVideoThreads, 4},
    };
    // A negative value leaves the option unset. As it is read only here, a new quality scale has
    // no effect on an encoder that is already open.
    if (qualityScale_ >= 0) settings[InputSettingKey::kVideoQscale] = qualityScale_;
    if (encoder->Open(settings)) {
      char text[256];
      snprintf(text, sizeof(text), "CutscenesPreloader, failed open codec %s, size: %dx%d", codecName_.c_str(), w, h);
      return MakeError(-3, kCutscenesErrorDomain, text);
    }
    width_ = w;
    height_ = h;
    pixelFormat_ = f;
    encoder_ = std::move(encoder);
    frameCount_ = 0;
  }

  // Timestamps are milliseconds at 30 frames per second, matching the 1/1000 time base: frames 0,
  // 1, 2 and 3 get 0, 33, 66 and 100. The source's own time is not used.
  frame->pts = static_cast<int32_t>(frameCount_ * 1000 / 30);
  ++frameCount_;
  // Queued before the frame is sent, since its packet may already come out of that same call.
  pending_.push_back({frame->pts, path, fullRange});

  std::vector<std::shared_ptr<AVPacket>> packets;
  error_ = encoder_->SendFrame(frame, &packets);
  if (error_) {
    LOG(VERBOSE) << "failed encode frame: " << error_;
    return error_;
  }
  error_ = WritePackets(packets, false);
  return error_;
}

// Pairs each packet with the oldest pending entry to find its path and range. A packet without an
// entry is logged and skipped, and the first write error stops the loop.
std::shared_ptr<Error> CutscenesEncoder::WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets,
                                                      bool draining) {
  const AVCodecContext* ctx = encoder_->GetCodecContext().get();
  for (const auto& packet : packets) {
    if (pending_.empty()) {
      LOG(WARNING) << "cutscenes encoder: packet without a frame, pts: " << packet->pts;
      continue;
    }
    if (!draining) CountEncodedFrame();
    PacketMeta meta = std::move(pending_.front());
    pending_.pop_front();
    if (draining) {
      LOG(VERBOSE) << "output packet pts: " << packet->pts;
      // While draining, a timestamp mismatch means that packets and paths no longer line up, and
      // the process stops rather than write a picture to the wrong file.
      CHECK_EQ(meta.pts, packet->pts);
    }
    packet->pts = meta.pts;
    auto error = WritePacketToFile(packet, ctx->extradata, ctx->extradata_size, meta.path, meta.fullRange);
    if (error) return error;
  }
  return nullptr;
}

std::shared_ptr<Error> CutscenesEncoder::CloseEncoder() {
  if (!encoder_) return nullptr;
  // A frame already lost to an error stays reported.
  if (error_) {
    // The encoder is dropped without draining, so frames still pending get no file.
    encoder_.reset();
    pending_.clear();
    return error_;
  }
  LOG(INFO) << "send eof";
  std::vector<std::shared_ptr<AVPacket>> packets;
  error_ = encoder_->SendEOF(&packets);
  if (!error_) {
    error_ = WritePackets(packets, true);
    if (error_) LOG(VERBOSE) << "write cache file failed: " << error_;
  }
  encoder_.reset();
  pending_.clear();
  return error_;
}

std::shared_ptr<Error> CutscenesEncoder::WritePacketToFile(const std::shared_ptr<AVPacket>& packet,
                                                           const uint8_t* extradata, int extradataSize,
                                                           const std::string& path, bool fullRange) {
  CutscenesSampleHeader header;
  header.width = width_;
  header.height = height_;
  header.fullRange = fullRange;
  // Extradata above the limit stops the process; null or empty extradata leaves the header's field
  // empty.
  CHECK_OP(extradataSize, kCutscenesMaxExtradata, <=);
  if (extradata && extradataSize > 0) header.extradata.assign(extradata, extradata + extradataSize);
  return WriteCutscenesSampleFile(path, header, packet->data, static_cast<size_t>(packet->size));
}

// ---------------------------------------------------------------- decoder

CutscenesDecoder::CutscenesDecoder(const std::string& codecName, const std::string& name)
    : codecName_(codecName == "libx264" ? "h264" : codecName), name_(name) {
  codec_ = avcodec_find_decoder_by_name(codecName_.c_str());
  if (!codec_) error_ = MakeError(-3, kCutscenesErrorDomain, "CutscenesDecoder: codec " + codecName_ + " not found");
}

CutscenesDecoder::~CutscenesDecoder() = default;

// Takes the oldest pending entry for this picture. The label changes only if the caller asks for
// it and the entry was not full range: a YUVJ422P picture then becomes YUV422P with MPEG range,
// its pixel values untouched.
void CutscenesDecoder::FinishPicture(const std::shared_ptr<MediaSample>& picture, bool relabel) {
  if (pending_.empty()) {
    LOG(WARNING) << "cutscenes decoder: picture without a packet";
  } else {
    PendingSample entry = std::move(pending_.front());
    pending_.pop_front();
    if (entry.meta) *picture->GetMeta() = *entry.meta;
    relabel = relabel && !entry.fullRange;
  }
  AVFrame* frame = picture->GetFrame().get();
  if (relabel && frame) {
    frame->format = CutscenesLimitedRangeTwin(frame->format);
    frame->color_range = AVCOL_RANGE_MPEG;
  }
}

std::shared_ptr<Error> CutscenesDecoder::Decode(const std::shared_ptr<MediaSample>& sample, int width, int height,
                                                bool fullRange, const uint8_t* extradata, int extradataSize,
                                                std::vector<std::shared_ptr<MediaSample>>& out) {
  if (error_) return error_;
  // A null pointer or negative size counts as no extradata, so the comparison and the copy below
  // never read through a null pointer.
  if (extradataSize < 0 || !extradata) extradataSize = 0;
  const bool sameExtradata = static_cast<size_t>(extradataSize) == extradata_.size() &&
                             std::equal(extradata_.begin(), extradata_.end(), extradata);
  if (!decoder_ || width != width_ || height != height_ || !sameExtradata) {
    LOG(INFO) << "cutscenes sample codec info changed: " << width_ << "x" << height_ << ", es: " << extradata_.size()
              << " -> " << width << "x" << height << ", es: " << extradataSize;
    // Runs before any field changes: the old decoder's last pictures must use up their own pending
    // entries and reach `out` ahead of those from the new decoder. Without a decoder it does
    // nothing.
    error_ = Flush(out);
    if (error_) return error_;
    decoder_.reset();
    width_ = width;
    height_ = height;
    extradata_.assign(extradata, extradata + extradataSize);
    decoder_ = std::make_shared<FFmpegDecoder>();
    OutputSettings settings = {
        {OutputSettingKey::kName, name_},
        {OutputSettingKey::kEnableVideoHwaccel, false},
        {OutputSettingKey::kCodecID, codec_->id},
        {OutputSettingKey::kVideoWidth, width},
        {OutputSettingKey::kVideoHeight, height},
        {OutputSettingKey::kDecodeThreads, 6},
        {OutputSettingKey::kExtradata, Extradata(extradata_.data(), static_cast<int>(extradata_.size()))},
    };
    error_ = decoder_->Open(settings);
    if (error_) {
      LOG(ERROR) << "can't open decoder for codec: " << codecName_ << ", size: " << width << "x" << height;
      return error_;
    }
  }
  // Added before decoding, because the picture may come out of this very call.
  pending_.push_back({sample->GetMeta(), fullRange});
  std::vector<std::shared_ptr<MediaSample>> pictures;
  error_ = decoder_->DecodePacket(sample->GetPacket(), pictures, 0);
  if (error_) return error_;
  // Only MJPEG pictures carry a J label that was put on for encoding, so other codecs keep the
  // format they decode to here.
  const bool mjpeg = codecName_ == "mjpeg";
  for (const auto& picture : pictures) {
    FinishPicture(picture, mjpeg);
    out.push_back(picture);
  }
  return nullptr;
}

// Asks for one picture at a time until the decoder returns none. If an error comes midway, the
// pictures already appended stay in `out`.
std::shared_ptr<Error> CutscenesDecoder::Flush(std::vector<std::shared_ptr<MediaSample>>& out) {
  if (error_) return error_;
  if (!decoder_) return nullptr;
  for (;;) {
    std::shared_ptr<MediaSample> picture;
    error_ = decoder_->SendEOF(picture);
    if (error_) return error_;
    if (!picture) return nullptr;
    FinishPicture(picture, true);
    out.push_back(picture);
  }
}

}  // namespace kor
