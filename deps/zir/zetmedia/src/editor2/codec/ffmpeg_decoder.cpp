/*
 * Decodes packets into media samples through FFmpeg, trying hardware kinds first and falling back
 * to software. Open repeats DoOpen, which builds a codec context from the settings and opens a
 * decoder on it, until one attempt works or no choice is left. While hardware is still on trial,
 * DecodePacket keeps clones of its input, so SwitchToSoftware can replay them if no frame comes
 * out. At the end of the stream, SendEOF is called repeatedly until it gives a null sample; Flush
 * makes the decoder accept packets again.
 */
#include "editor2/codec/ffmpeg_decoder.h"

#include <atomic>
#include <sstream>

#include <libyuv/convert.h>

#include "av_toolbox/codec_utils.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/hardware_presence.h"
#include "av_toolbox/packet_utils.h"
#include "editor2/codec/hw_decode_verdicts.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace kor {
namespace {

// Shared by the whole process. Each attempt that gets past the codec lookup takes a new number, so
// a decoder that falls back shows up in the log under another id.
std::atomic<int> g_decoder_counter{0};
// The hardware decode context of a kind that can exist on this machine
// (none for a kind without its driver or device: no certain failure is tried).
std::shared_ptr<AVCodecContext> PresentHwaccelDecodeContext(AVCodecID codec_id, bool copy_to_system,
                                                            void* cuda_context, int hwaccel_type) {
  if (!HwaccelDecoderPresent(hwaccel_type)) return nullptr;
  return NewHwaccelDecodeContext(codec_id, copy_to_system, cuda_context, hwaccel_type);
}

// Atomic because it is shared by the decoders of the process; it is loaded afresh for each kind
// tried.
std::atomic<FFmpegDecoder::HwaccelContextFactory> g_hwaccel_factory{&PresentHwaccelDecodeContext};

// The fallback covers a missing key only. A value that is present is taken out as T, so the caller
// must name the type it was stored with.
template <typename T>
T SettingOr(const OutputSettings& settings, OutputSettingKey key, T fallback) {
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  return kor::any_cast<T>(it->second);
}

// A context without a codec attached counts as not matching.
bool IsDecoderNamed(const AVCodecContext* ctx, const char* name) {
  return ctx && ctx->codec && ctx->codec->name && std::string(ctx->codec->name) == name;
}

}  // namespace

// Null restores the built-in factory. The replacement affects contexts made from then on, in all
// decoders of the process.
void FFmpegDecoder::SetHwaccelContextFactoryForTesting(HwaccelContextFactory factory) {
  g_hwaccel_factory = factory ? factory : &PresentHwaccelDecodeContext;
}

FFmpegDecoder::FFmpegDecoder() = default;

FFmpegDecoder::~FFmpegDecoder() {
  LOG(INFO) << name_ << "destructed: " << static_cast<const void*>(this);
  delete decoder_;
  decoder_ = nullptr;
}

int FFmpegDecoder::SettingWidth() const { return SettingOr<int>(settings_, OutputSettingKey::kVideoWidth, 0); }

int FFmpegDecoder::SettingCodecId() const {
  return SettingOr<AVCodecID>(settings_, OutputSettingKey::kCodecID, AV_CODEC_ID_H264);
}

int FFmpegDecoder::SettingHeight() const { return SettingOr<int>(settings_, OutputSettingKey::kVideoHeight, 0); }

// Keeps a private copy, so the caller's parameters may go away afterwards. Null, or a failed copy,
// leaves none set. They are read while opening, so they have to be set before Open.
void FFmpegDecoder::SetCodecParameters(const AVCodecParameters* parameters) {
  codecParameters_.reset();
  if (!parameters) return;
  AVCodecParameters* copy = avcodec_parameters_alloc();
  if (!copy) return;
  if (avcodec_parameters_copy(copy, parameters) < 0) {
    avcodec_parameters_free(&copy);
    return;
  }
  codecParameters_ = std::shared_ptr<AVCodecParameters>(copy, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
}

// Each round either returns or removes one choice: a failed hardware kind is struck off and the
// next one tried, and after the last kind software gets one attempt. That last attempt runs with
// detection off, so its failure ends the loop.
std::shared_ptr<Error> FFmpegDecoder::Open(const OutputSettings& settings) {
  OutputSettings s = settings;
  auto err = DoOpen(s);
  while (err) {
    // Without a context not even the software decoder could be found, so another round would
    // change nothing.
    if (!codecContext_) {
      LOG(INFO) << name_ << "Codec unsupport, failed open: " << *err;
      return err;
    }
    if (hwaccelType_ != 0) {
      const int failed = hwaccelType_;
      // Reset leaves hwaccelStatus_ alone, so a kind that failed stays excluded for the life of
      // this object.
      hwaccelStatus_[failed] = -1;
      const int next = NextHwaccelType();
      if (next != 0) {
        LOG(ERROR) << name_ << "hardware decoder " << failed << ", not support resolution: " << SettingWidth()
                   << "x" << SettingHeight() << " is not supported, failed open: " << *err;
        Reset();
        err = DoOpen(s);
        continue;
      }
    }
    // Detection is on only if automatic switching was allowed and a hardware context was made;
    // otherwise the caller gets the error.
    if (!hwDetecting_) return err;
    LOG(ERROR) << name_ << "hardware decoder detecting finish, not support resolution: " << SettingWidth() << "x"
               << SettingHeight() << " is not supported, failed open: " << *err << "switch to software decoding";
    s = settings;
    s[OutputSettingKey::kEnableVideoHwaccel] = false;
    // Needed before the software attempt: InitCodecContext makes a software context only when
    // codecContext_ is empty, so the failed hardware one would otherwise be used again.
    Reset();
    err = DoOpen(s);
  }
  return nullptr;
}

// Gives the first kind not marked as failed, or 0 when none is left. With kind 1 at -1 and kind 2
// at 0, the answer is 2.
int FFmpegDecoder::NextHwaccelType() const {
  for (const auto& [type, status] : hwaccelStatus_) {
    if (status >= 0) return type;
  }
  return 0;
}

// A failure is also stored in error_, which makes DecodePacket and SendEOF return it until Reset
// clears it. Errors met later while decoding are not stored there.
std::shared_ptr<Error> FFmpegDecoder::DoOpen(const OutputSettings& settings) {
  settings_ = settings;
  auto err = InitCodecContext(settings);
  if (err) {
    error_ = err;
    return err;
  }
  delete decoder_;
  decoder_ = new Decoder(codecContext_);
  const int r = decoder_->Open();
  if (r < 0) {
    error_ = MakeAVError(r, "Open Decoder");
    return error_;
  }
  LOG(VERBOSE) << name_ << "Open FFmpegDecoder:" << codecContext_->codec->name << ", "
               << static_cast<const void*>(decoder_);
  // Looked at after the decoder has opened, and skipped when the context has no hardware frames
  // attached.
  if (codecContext_->hw_frames_ctx) {
    hwaccelContext_ = std::make_shared<HwaccelContext>(codecContext_->hw_frames_ctx);
    LOG(INFO) << "set hwaccel decode context";
  }
  return nullptr;
}

// Order matters here: the settings that choose the context are read first, then the context is
// made, then ParseSettings writes the remaining ones into it. The decoder is opened afterwards by
// DoOpen.
std::shared_ptr<Error> FFmpegDecoder::InitCodecContext(const OutputSettings& settings) {
  const AVCodecID codec_id = SettingOr<AVCodecID>(settings, OutputSettingKey::kCodecID, AV_CODEC_ID_H264);
  enableHwaccel_ = SettingOr<bool>(settings, OutputSettingKey::kEnableVideoHwaccel, true);
  copyHwaccel_ = SettingOr<bool>(settings, OutputSettingKey::kCopyVideoHwaccel, false);
  preferOfficialHwaccel_ = SettingOr<bool>(settings, OutputSettingKey::kPreferOfficialHwAccel, false);
  SettingOr<bool>(settings, OutputSettingKey::kAndroidPreferSurfaceHwBuffer, false);  // no effect here

  const AVCodecDescriptor* desc = avcodec_descriptor_get(codec_id);
  if (!desc) return MakeAVError(-1, "no this codec: " + std::to_string(static_cast<int>(codec_id)));
  const bool is_video = desc->type == AVMEDIA_TYPE_VIDEO;
  if (!is_video) enableHwaccel_ = false;

  const int n = g_decoder_counter.fetch_add(1);
  std::ostringstream name;
  name << desc->name << "[id:" << n << "]";
  const std::string user_name = SettingOr<std::string>(settings, OutputSettingKey::kName, "");
  if (!user_name.empty()) name << "(" << user_name << ")";
  name << " ";
  // The log prefix, with its trailing space: H.264 with number 0 and the user name "main" gives
  // "h264[id:0](main) ".
  name_ = name.str();

  if (enableHwaccel_) {
    // An outside device context is taken from the settings only when frames stay in hardware
    // memory.
    if (!copyHwaccel_) {
      externalHwaccelContext_ = SettingOr<void*>(settings, OutputSettingKey::kExternalHWAccelContext, nullptr);
      LOG(INFO) << name_ << "use external hwaccel context: " << externalHwaccelContext_;
    }
    // The first kind that gives a context; a kind that gives none cannot serve.
    for (hwaccelType_ = NextHwaccelType(); hwaccelType_ != 0; hwaccelType_ = NextHwaccelType()) {
      codecContext_ = g_hwaccel_factory.load()(codec_id, copyHwaccel_, externalHwaccelContext_, hwaccelType_);
      if (codecContext_) break;
      hwaccelStatus_[hwaccelType_] = -1;
    }
  } else {
    hwaccelType_ = 0;
  }
  // Reached with hardware disabled or with no kind giving a context. Clearing the flags keeps
  // detection from starting on a software decoder.
  if (!codecContext_) {
    codecContext_ = NewAVDecodeContextFromID(codec_id);
    enableHwaccel_ = false;
    copyHwaccel_ = false;
    if (!codecContext_) return MakeError(-1, kDecoderErrorDomain, StringPrintf("Codec %s not support", desc->name));
  }
  // Applied before ParseSettings, so explicit settings such as extradata override what the
  // parameters carry. The codec id must match, or parameters kept for another codec would be mixed
  // in.
  if (!is_video && codecParameters_ && codecParameters_->codec_id == codec_id) {
    const int r = avcodec_parameters_to_context(codecContext_.get(), codecParameters_.get());
    if (r < 0) return MakeAVError(r, "codec parameters");
  }
  ParseSettings(settings);
  // Has to follow ParseSettings, which reads autoSwitchToSoftware_ from the settings.
  if (autoSwitchToSoftware_ && enableHwaccel_ && is_video) {
    hwDetecting_ = true;
    LOG(INFO) << name_ << "hw decode detecting enabled";
  }

  if (IsDecoderNamed(codecContext_.get(), "h264_videotoolboxasync")) {
    const int range = SettingOr<CodecOutputColorSpace>(settings, OutputSettingKey::kOutputColorRange,
                                                       kCodecOutputColorSpaceAuto);
    const char* value = nullptr;
    if (range == kCodecOutputColorSpaceAuto) {
      LOG(INFO) << name_ << "codec output color space set to auto";
      value = "auto";
    } else if (range == kCodecOutputColorSpaceFullRange) {
      LOG(INFO) << name_ << "codec output color space set to full range";
      value = "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange";
    } else if (range == kCodecOutputColorSpaceVideoRange) {
      LOG(INFO) << name_ << "codec output color space set to video range";
      value = "kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange";
    }
    // A range value outside the three above leaves the codec's own default untouched.
    if (value) av_opt_set(codecContext_->priv_data, "cv_pix_fmt_type", value, 0);
  } else if (IsDecoderNamed(codecContext_.get(), "hevc_videotoolboxasync")) {
    LOG(INFO) << name_ << "hevc_videotoolboxasync output color space set to auto";
    av_opt_set(codecContext_->priv_data, "cv_pix_fmt_type", "auto", 0);
  }
  return nullptr;
}

// Copies the settings into codecContext_, which must exist and not be opened yet, and collects
// them for one log line. Several keys are only logged here because InitCodecContext has already
// acted on them; unlisted keys are ignored.
void FFmpegDecoder::ParseSettings(const OutputSettings& settings) {
  std::ostringstream summary;
  const bool turbo = IsDecoderNamed(codecContext_.get(), "libjpeg-turbo");
  for (const auto& [key, value] : settings) {
    switch (key) {
      case OutputSettingKey::kCodecID: {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(kor::any_cast<AVCodecID>(value));
        summary << "codec: " << (desc ? desc->name : "unknown");
        break;
      }
      case OutputSettingKey::kEnableVideoHwaccel:
        summary << ", enable video hwaccel: " << kor::any_cast<bool>(value);
        break;
      case OutputSettingKey::kCopyVideoHwaccel:
        summary << ", copy video hwaccel: " << kor::any_cast<bool>(value);
        break;
      case OutputSettingKey::kDecodeThreads: {
        const int threads = kor::any_cast<int>(value);
        codecContext_->thread_count = threads;
        summary << ", threads: " << threads;
        break;
      }
      case OutputSettingKey::kDownsamplingFactor: {
        const int factor = kor::any_cast<int>(value);
        // The option is private to this one decoder, so the factor is dropped without a log entry
        // for others.
        if (turbo) {
          av_opt_set(codecContext_->priv_data, "jpegturbo_decode_downsampling_factor", std::to_string(factor).c_str(),
                     0);
          summary << ", downsampling factor: " << factor;
        }
        break;
      }
      case OutputSettingKey::kExtradata: {
        const Extradata& extradata = kor::any_cast<const Extradata&>(value);
        // Frees what the codec parameters may have put there. The new buffer belongs to the
        // context and is released with it, so it must come from FFmpeg's allocator; the zeroed
        // padding is there because FFmpeg's bitstream readers may read past the end.
        av_freep(&codecContext_->extradata);
        codecContext_->extradata_size = 0;
        const int size = extradata.size();
        codecContext_->extradata =
            static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        CHECK(codecContext_->extradata != nullptr) << "av_mallocz extradata failed.";
        if (size > 0) memcpy(codecContext_->extradata, extradata.data(), size);
        codecContext_->extradata_size = size;
        summary << ", extradata size: " << size;
        break;
      }
      case OutputSettingKey::kSharedEglContext: {
        void* egl = kor::any_cast<void*>(value);
        if (egl) summary << ", egl context: " << egl;
        break;
      }
      case OutputSettingKey::kMaxOutputFrameCount: {
        const int count = kor::any_cast<int>(value);
        // Zero or a negative count leaves the current limit as it is.
        if (count > 0) {
          maxOutputFrameCount_ = count;
          summary << ", max out frame count once time: " << count;
        }
        break;
      }
      case OutputSettingKey::kVideoWidth: {
        const int width = kor::any_cast<int>(value);
        codecContext_->width = width;
        summary << ", width:" << width;
        break;
      }
      case OutputSettingKey::kVideoHeight: {
        const int height = kor::any_cast<int>(value);
        codecContext_->height = height;
        summary << ", height:" << height;
        break;
      }
      case OutputSettingKey::kVideoFramerate: {
        const AVRational rate = kor::any_cast<AVRational>(value);
        codecContext_->framerate = rate;
        // A zero denominator is logged as 0; 30000/1001 is logged as about 29.97.
        summary << ", fps: " << (rate.den ? static_cast<double>(rate.num) / rate.den : 0.0);
        break;
      }
      case OutputSettingKey::kAutoSwitchToSoftwareDecoding:
        autoSwitchToSoftware_ = kor::any_cast<bool>(value);
        summary << ", auto switch to software decoding: " << (autoSwitchToSoftware_ ? "yes" : "no");
        break;
      case OutputSettingKey::kPreferOfficialHwAccel:
        summary << ", prefer official hwaccel: " << kor::any_cast<bool>(value);
        break;
      default:
        break;
    }
  }
  LOG(INFO) << name_ << "settings: " << summary.str();
}

// Wraps DoDecodePacket with the hardware trial. The first frame ends the trial in favour of
// hardware; an error, or too much input without a frame, ends it by replaying the kept packets in
// software. Outside the trial, errors go straight to the caller.
std::shared_ptr<Error> FFmpegDecoder::DecodePacket(const std::shared_ptr<AVPacket>& packet,
                                                   std::vector<std::shared_ptr<MediaSample>>& frames,
                                                   int max_frames) {
  if (error_) return error_;
  std::shared_ptr<AVPacket> copy;
  // Cloned before decoding, so the packet can be sent again to another decoder.
  if (hwDetecting_ && packet) copy = ClonePacket(packet);
  auto err = DoDecodePacket(packet, frames, max_frames);
  if (!err) {
    if (!hwDetecting_) return nullptr;
    if (!frames.empty()) {
      hwDetecting_ = false;
      detectingPackets_.clear();
      detectingBytes_ = 0;
      // The outcome is filed under size and codec, and SwitchToSoftware files the opposite one the
      // same way.
      HwDecodeVerdicts::Get().Add({SettingWidth(), SettingHeight(), SettingCodecId(), true});
      LOG(INFO) << "hardware decode detecting finish, it works";
      return nullptr;
    }
    if (copy) {
      detectingBytes_ += copy->size > 0 ? static_cast<size_t>(copy->size) : 0;
      detectingPackets_.push_back(copy);
    }
    // Reaching either limit, packet count or bytes, ends the trial, which also bounds the memory
    // held by kept packets.
    if (detectingPackets_.size() < kMaxDetectingPackets && detectingBytes_ < kMaxDetectingBytes) return nullptr;
    // A decoder that takes this much input without a frame is not working:
    // replay everything kept in software.
    LOG(ERROR) << name_ << "hardware decoding detecting finish, it failed: no frame after "
               << detectingPackets_.size() << " packets, switch to software decoding";
    // The current packet is already in detectingPackets_, so null is passed; passing it again
    // would decode it twice.
    return SwitchToSoftware(nullptr, frames, max_frames);
  }
  if (!hwDetecting_) return err;
  LOG(ERROR) << name_ << "hardware decoding detecting finish, it failed: " << *err << ", switch to software decoding";
  // On an error the current packet has not been kept yet, so its clone goes along to be decoded
  // after the others.
  return SwitchToSoftware(copy, frames, max_frames);
}

std::shared_ptr<Error> FFmpegDecoder::SwitchToSoftware(const std::shared_ptr<AVPacket>& current,
                                                       std::vector<std::shared_ptr<MediaSample>>& frames,
                                                       int max_frames) {
  HwDecodeVerdicts::Get().Add({SettingWidth(), SettingHeight(), SettingCodecId(), false});
  std::vector<std::shared_ptr<AVPacket>> kept;
  // Taken out before Reset, which empties detectingPackets_.
  kept.swap(detectingPackets_);
  OutputSettings s = settings_;
  s[OutputSettingKey::kEnableVideoHwaccel] = false;
  Reset();
  auto err = Open(s);
  if (err) {
    LOG(ERROR) << name_ << "open decoder failed while switch to software decoder" << *err;
    return err;
  }
  // Queued ahead of the current packet, which DoDecodePacket appends, so the software decoder sees
  // the stream in its original order. Frames beyond the limit come out in later calls.
  for (auto& packet : kept) pendingPackets_.push_back(packet);
  return DoDecodePacket(current, frames, max_frames);
}

// Feeds queued packets one by one and collects the frames that come out, until the queue is empty
// or the limit is reached. Entries already in frames count towards the limit. Packets not yet sent
// stay in pendingPackets_ for the next call.
std::shared_ptr<Error> FFmpegDecoder::DoDecodePacket(const std::shared_ptr<AVPacket>& packet,
                                                     std::vector<std::shared_ptr<MediaSample>>& frames,
                                                     int max_frames) {
  // A max_frames of 0 or less means the limit from the settings.
  const size_t max = static_cast<size_t>(max_frames > 0 ? max_frames : maxOutputFrameCount_);
  if (draining_) {
    LOG(ERROR) << name_ << "Draining output buffer, can't feed packet any more";
    return MakeError(-3, kDecoderErrorDomain, "");
  }
  if (packet) pendingPackets_.push_back(packet);
  // With no packet given, one pass may go to the decoder without sending anything, to pick up
  // frames it still holds; clearing the flag after that pass lets the loop end.
  bool no_input = !packet;
  while (frames.size() < max) {
    if (!receivePending_) {
      if (!pendingPackets_.empty()) {
        auto next = pendingPackets_.front();
        pendingPackets_.pop_front();
        const int r = decoder_->SendPacket(next);
        if (r < 0) return MakeAVError(r, "Send Packet");
      } else if (!no_input) {
        break;
      }
    }
    bool stop = false;
    while (true) {
      std::shared_ptr<AVFrame> frame;
      const int r = decoder_->ReceiveFrame(frame);
      if (r == 0) {
        frames.push_back(MakeFrameSample(NormalizeFrame(frame)));
        if (frames.size() >= max) {
          // Stopped by the limit, so the decoder may hold more frames, and they are fetched before
          // new input is sent. With a limit of 1 and two frames ready, the first call returns one;
          // the next returns the other and leaves its own packet queued.
          receivePending_ = true;
          stop = true;
          break;
        }
        continue;
      }
      // The decoder is empty and wants input, so the outer loop may send the next packet.
      if (r == AVERROR(EAGAIN)) {
        receivePending_ = false;
        break;
      }
      return MakeAVError(r, "Receive Frame");
    }
    if (stop) break;
    no_input = false;
  }
  return nullptr;
}

// Gives at most one sample per call. A null sample without an error means the stream is finished.
std::shared_ptr<Error> FFmpegDecoder::SendEOF(std::shared_ptr<MediaSample>& sample) {
  if (error_) return error_;
  if (!draining_) {
    std::vector<std::shared_ptr<MediaSample>> frames;
    // Works off the queued packets first, one frame per call. Getting no frame back means the
    // queue has been sent completely, so the end can be signalled without losing input.
    auto err = DecodePacket(nullptr, frames, 1);
    if (err) return err;
    if (!frames.empty()) {
      sample = frames.front();
      return nullptr;
    }
    // From here on DoDecodePacket refuses packets until Flush or Reset.
    draining_ = true;
    const int r = decoder_->SendEOF();
    if (r != 0) return MakeAVError(r, "Send EOF");
  }
  std::shared_ptr<AVFrame> frame;
  const int r = decoder_->ReceiveFrame(frame);
  if (r == 0) {
    sample = MakeFrameSample(NormalizeFrame(frame));
    return nullptr;
  }
  if (r == AVERROR_EOF) {
    sample = nullptr;
    return nullptr;
  }
  return MakeAVError(r, "EOF receive frame");
}

// Drops queued input and ends draining, so decoding can go on from another position with the same
// decoder. A trial still running goes on, counting its packets from zero. After a failed open this
// does nothing.
void FFmpegDecoder::Flush() {
  if (error_) return;
  draining_ = false;
  detectingPackets_.clear();
  detectingBytes_ = 0;
  pendingPackets_.clear();
  if (decoder_) decoder_->Flush();
}

int FFmpegDecoder::GetPixelFormat() const {
  if (error_ || !codecContext_) return -1;
  return codecContext_->pix_fmt;
}

// Returns to the state before opening, but keeps settings_, codecParameters_ and hwaccelStatus_,
// which the next attempt still needs.
void FFmpegDecoder::Reset() {
  delete decoder_;
  decoder_ = nullptr;
  hwaccelContext_.reset();
  codecContext_.reset();
  error_.reset();
  pendingPackets_.clear();
  detectingPackets_.clear();
  detectingBytes_ = 0;
  receivePending_ = false;
  enableHwaccel_ = true;
  copyHwaccel_ = false;
  draining_ = false;
  // The largest int, in effect no limit on the frames per call.
  maxOutputFrameCount_ = 2147483647;
  autoSwitchToSoftware_ = true;
  hwDetecting_ = false;
}

// Turns full-range 4:2:2 frames into 4:2:0 and hands other formats back as the same frame. Chroma
// loses half its rows: for 64x48, planes of 32x48 become 32x24.
std::shared_ptr<AVFrame> FFmpegDecoder::NormalizeFrame(const std::shared_ptr<AVFrame>& frame) {
  if (frame->format != AV_PIX_FMT_YUVJ422P) return frame;
  auto out = NewVideoAVFrame(frame->width, frame->height, AV_PIX_FMT_YUVJ420P, 32);
  libyuv::I422ToI420(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                     frame->linesize[2], out->data[0], out->linesize[0], out->data[1], out->linesize[1],
                     out->data[2], out->linesize[2], frame->width, frame->height);
  // The new frame has only picture data, so the timestamp and other properties are carried over
  // here.
  av_frame_copy_props(out.get(), frame.get());
  return out;
}

}  // namespace kor
