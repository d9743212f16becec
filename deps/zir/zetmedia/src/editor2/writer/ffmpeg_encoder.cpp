/*
 * Configures an FFmpeg encoder for one audio or video stream and turns frames into packets. Open
 * creates the codec context, applies the settings, binds a CUDA frame pool where needed and then
 * opens the encoder; the order matters because FFmpeg reads these fields while opening. After that
 * SendFrame takes frames and SendEOF flushes the encoder, and both collect finished packets
 * through ReceivePackets. An error kept in lastError_ makes later sends return it at once.
 */
#include "editor2/writer/ffmpeg_encoder.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/codec_utils.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/hwaccel_context.h"
#include "llog/llog.h"

namespace kor {

const char* const kEncoderErrorDomainName = "com.korvani.zir.Enocder";

namespace {

// Maps the encoder name to a kind that is cheap to compare. InitCodecContext also compares kinds
// with <=, so the order of the enumerators matters as well as their names.
FFmpegEncoderKind KindOf(const std::string& name) {
  if (name == "libx264") return kEncoderLibx264;
  if (name == "libx265") return kEncoderLibx265;
  if (name == "h264_nvenc") return kEncoderH264Nvenc;
  if (name == "hevc_nvenc") return kEncoderHevcNvenc;
  if (name == "h264_videotoolbox") return kEncoderH264Videotoolbox;
  if (name == "hevc_videotoolbox") return kEncoderHevcVideotoolbox;
  return kEncoderOther;
}

}  // namespace

FFmpegEncoder::FFmpegEncoder() = default;

FFmpegEncoder::~FFmpegEncoder() {
  lastError_.reset();
  codecName_.clear();
  encoder_.reset();
  hwContext_.reset();
  codecContext_.reset();
}

// Copies one setting into the codec context, its private options or a member. InitCodecContext
// must have set codecContext_, codecName_ and kind_ first, because some cases depend on the
// encoder chosen. kor::any_cast needs the stored type, such as int for a bitrate. Settings arrive
// in the order of the map, so no case may rely on another having run.
void FFmpegEncoder::ParseSetting(InputSettingKey key, const kor::any& value) {
  AVCodecContext* ctx = codecContext_.get();
  void* priv = ctx->priv_data;
  switch (key) {
    case InputSettingKey::kCodecID: {
      const AVCodecDescriptor* d = avcodec_descriptor_get(kor::any_cast<AVCodecID>(value));
      LOG(VERBOSE) << "FFmpegEncoder set codec:" << (d ? d->name : "unknown");
      break;
    }
    case InputSettingKey::kTimebase: {
      ctx->time_base = kor::any_cast<AVRational>(value);
      LOG(VERBOSE) << "FFmpegEncoder set timebase:" << ctx->time_base.num << "/" << ctx->time_base.den;
      break;
    }
    case InputSettingKey::kVideoFramerate: {
      ctx->framerate = kor::any_cast<AVRational>(value);
      LOG(VERBOSE) << "FFmpegEncoder set framerate:" << ctx->framerate.num << "/" << ctx->framerate.den;
      break;
    }
    case InputSettingKey::kVideoPixelFormat: {
      AVPixelFormat format = kor::any_cast<AVPixelFormat>(value);
      // h264_videotoolbox is opened with NV12 instead of the hardware format. The flag tells Open
      // to put AV_PIX_FMT_VIDEOTOOLBOX back once the encoder is open.
      if (format == AV_PIX_FMT_VIDEOTOOLBOX && codecName_ == "h264_videotoolbox") {
        format = AV_PIX_FMT_NV12;
        videotoolboxSubstituted_ = true;
      }
      const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
      CHECK(descriptor != nullptr);
      ctx->pix_fmt = format;
      LOG(VERBOSE) << "FFmpegEncoder set pixel format:" << descriptor->name;
      break;
    }
    case InputSettingKey::kVideoWidth:
      ctx->width = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set width:" << ctx->width;
      break;
    case InputSettingKey::kVideoHeight:
      ctx->height = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set height:" << ctx->height;
      break;
    case InputSettingKey::kVideoBitrate:
      ctx->bit_rate = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set video bitrate:" << ctx->bit_rate;
      // Tied to the bitrate setting, so libx264 without a bitrate doesn't get force-cfr here.
      // Assigning x264-params replaces any earlier value of that option.
      if (kind_ == kEncoderLibx264) {
        av_opt_set(priv, "x264-params", "force-cfr=1", 0);
        LOG(VERBOSE) << "FFmpegEncoder set x264 encoder force-cfr=1.";
      }
      break;
    case InputSettingKey::kVideoBFrames:
      ctx->max_b_frames = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set bframes:" << ctx->max_b_frames;
      break;
    case InputSettingKey::kVideoGopSize:
      ctx->gop_size = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set gopSize:" << ctx->gop_size;
      break;
    case InputSettingKey::kVideoThreads:
      ctx->thread_count = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set threads:" << ctx->thread_count;
      break;
    case InputSettingKey::kVideoPreset: {
      const auto& text = kor::any_cast<std::string>(value);
      av_opt_set(priv, "preset", text.c_str(), 0);
      LOG(VERBOSE) << "FFmpegEncoder set preset:" << text;
      break;
    }
    case InputSettingKey::kVideoTune: {
      const auto& text = kor::any_cast<std::string>(value);
      av_opt_set(priv, "tune", text.c_str(), 0);
      LOG(VERBOSE) << "FFmpegEncoder set tune:" << text;
      break;
    }
    case InputSettingKey::kVideoProfile: {
      const auto& text = kor::any_cast<std::string>(value);
      av_opt_set(priv, "profile", text.c_str(), 0);
      LOG(VERBOSE) << "FFmpegEncoder set profile:" << text;
      break;
    }
    case InputSettingKey::kVideoLevel:
      ctx->level = kor::any_cast<int>(value);
      break;
    case InputSettingKey::kVideoCoder: {
      const auto& text = kor::any_cast<std::string>(value);
      av_opt_set(priv, "coder", text.c_str(), 0);
      LOG(VERBOSE) << "FFmpegEncoder set coder:" << text;
      break;
    }
    case InputSettingKey::kVideoQscale: {
      const int q = kor::any_cast<int>(value);
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      // FFmpeg expects quality in lambda units: q = 23 becomes 23 * 118 = 2714. SendFrame copies
      // the result onto the frames it sends.
      ctx->global_quality = q * FF_QP2LAMBDA;
      fixedQuantiser_ = true;
      LOG(VERBOSE) << "FFmpegEncoder set qscale to: " << q;
      break;
    }
    case InputSettingKey::kVideoToolboxRealtime: {
      const bool on = kor::any_cast<bool>(value);
      av_opt_set_int(priv, "realtime", on ? 1 : 0, 0);
      LOG(VERBOSE) << "FFmpegEncoder set videoToolboxRealtime:" << on;
      break;
    }
    case InputSettingKey::kForceVideotoolbox4KAlbumCompatible:
      forceLevel_ = kor::any_cast<bool>(value);
      LOG(VERBOSE) << "FFmpegEncoder set forceVideoToolbox4KAlbumCompatible:" << forceLevel_;
      break;
    case InputSettingKey::kEnableVideoHwaccel:
      LOG(VERBOSE) << "FFmpegEncoder set enbaleVideoHwaccel " << kor::any_cast<bool>(value);
      break;
    case InputSettingKey::kHwaccelContext:
      // The setting holds a plain pointer without ownership; the object must live until
      // InitCodecContext has bound the hardware context.
      hwContextSetting_ = kor::any_cast<const HwaccelContext*>(value);
      LOG(VERBOSE) << "FFmpegEncoder set hwaccel context.";
      break;
    case InputSettingKey::kAudioSampleFormat: {
      ctx->sample_fmt = kor::any_cast<AVSampleFormat>(value);
      const char* name = av_get_sample_fmt_name(ctx->sample_fmt);
      LOG(VERBOSE) << "FFmpegEncoder set sample format:" << (name ? name : "none");
      break;
    }
    case InputSettingKey::kAudioSampleRate:
      ctx->sample_rate = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set samplerate:" << ctx->sample_rate;
      break;
    case InputSettingKey::kAudioChannelLayout: {
      const uint64_t mask = kor::any_cast<uint64_t>(value);
      av_channel_layout_uninit(&ctx->ch_layout);
      av_channel_layout_from_mask(&ctx->ch_layout, mask);
      LOG(VERBOSE) << "FFmpegEncoder set channel layout:" << mask;
      break;
    }
    case InputSettingKey::kAudioBitrate:
      // Writes the same bit_rate field as the video bitrate, so the settings should hold only the
      // one that fits the stream.
      ctx->bit_rate = kor::any_cast<int>(value);
      LOG(VERBOSE) << "FFmpegEncoder set audio bitrate:" << ctx->bit_rate;
      break;
    default:
      break;  // read elsewhere, or not an encoder setting
  }
}

// Creates the codec context, applies the settings and checks that the required ones were present.
// A codec context that can't be created gives an error, while a missing required setting trips a
// CHECK, so callers must supply the full set for their media type.
std::shared_ptr<Error> FFmpegEncoder::InitCodecContext(const InputSettings& settings) {
  AVCodecID codecId = AV_CODEC_ID_H264;
  if (auto it = settings.find(InputSettingKey::kCodecID); it != settings.end()) {
    codecId = kor::any_cast<AVCodecID>(it->second);
  } else {
    LOG(INFO) << "no codecID set, use H264 default.";
  }
  bool hwaccel = true;
  if (auto it = settings.find(InputSettingKey::kEnableVideoHwaccel); it != settings.end()) {
    hwaccel = kor::any_cast<bool>(it->second);
  } else {
    LOG(INFO) << "no hwaccel set, use true default.";
  }

  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codecId);
  const bool video = descriptor && descriptor->type == AVMEDIA_TYPE_VIDEO;
  // Audio codecs take the plain path even though hwaccel defaults to true; only video may use a
  // hardware encoder.
  codecContext_ = (!hwaccel || !video) ? NewAVEncodeContextFromID(codecId) : NewHwaccelEncodeContext(codecId);
  if (!codecContext_) return MakeError(-2, kEncoderErrorDomainName, "");

  codecName_ = codecContext_->codec ? codecContext_->codec->name : "";
  kind_ = KindOf(codecName_);
  for (const auto& [key, value] : settings) ParseSetting(key, value);
  // Asks for the parameter sets in extradata rather than in the packets, which is also where
  // ForceChangeExtradataLevel looks for them.
  codecContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Apple players expect the hvc1 tag for HEVC in MP4 and QuickTime files.
  if (codecId == AV_CODEC_ID_HEVC) codecContext_->codec_tag = MKTAG('h', 'v', 'c', '1');

  CHECK(settings.find(InputSettingKey::kTimebase) != settings.end()) << "FFmpegEncoder: timebase must be set in setting.";
  if (codecContext_->codec_type == AVMEDIA_TYPE_VIDEO) {
    CHECK(settings.find(InputSettingKey::kVideoFramerate) != settings.end()) << "FFmpegEncoder: framerate must be set.";
    CHECK(settings.find(InputSettingKey::kVideoPixelFormat) != settings.end())
        << "FFmpegEncoder: pixelformat must be set.";
    CHECK(settings.find(InputSettingKey::kVideoWidth) != settings.end()) << "FFmpegEncoder: width must be set";
    CHECK(settings.find(InputSettingKey::kVideoHeight) != settings.end()) << "FFmpegEncoder: height must be set.";
    const AVRational framerate = codecContext_->framerate;
    // Counted in the caller's time base, so this must come before time_base is replaced below: 30
    // fps with 1/1000 gives 33, whereas afterwards it would give 1.
    frameDuration_ = av_rescale_q(1, AVRational{framerate.den, framerate.num}, codecContext_->time_base);
    if (kind_ <= kEncoderHevcNvenc) {
      codecContext_->time_base = AVRational{framerate.den, framerate.num};
      LOG(VERBOSE) << "update encoder timebase to inv(framerate).";
    }
    if (hwaccel) {
      if (auto it = settings.find(InputSettingKey::kExternalHWAccelContext); it != settings.end()) {
        externalCudaContext_ = kor::any_cast<void*>(it->second);
        LOG(INFO) << "external hwaccel context: " << externalCudaContext_;
      }
      BindHwaccelContext(hwContextSetting_);
    }
  } else if (codecContext_->codec_type == AVMEDIA_TYPE_AUDIO) {
    CHECK(settings.find(InputSettingKey::kAudioSampleFormat) != settings.end())
        << "FFmpegEncoder: audio sample format must be set.";
    CHECK(settings.find(InputSettingKey::kAudioBitrate) != settings.end()) << "FFmpegEncoder: audiobitrate must be set.";
    CHECK(settings.find(InputSettingKey::kAudioSampleRate) != settings.end())
        << "FFmpegEncoder: audio sample rate must be set.";
    CHECK(settings.find(InputSettingKey::kAudioChannelLayout) != settings.end())
        << "FFmpegEncoder: audio channel layout must be set.";
  }
  return nullptr;
}

// Gives the encoder a pool of CUDA surfaces. It does nothing for other pixel formats, and needs
// width, height and pix_fmt already in the context.
std::shared_ptr<Error> FFmpegEncoder::BindHwaccelContext(const HwaccelContext* setting) {
  if (codecContext_->pix_fmt != AV_PIX_FMT_CUDA) return nullptr;
  LOG(INFO) << "config nvidia enc hwacceltrue ctx";
  AVBufferRef* deviceRef = nullptr;
  // Reusing the device of the caller's frames context keeps both on one CUDA device; without it a
  // device is made from externalCudaContext_.
  if (setting && setting->GetFramesContext()) {
    auto* frames = reinterpret_cast<AVHWFramesContext*>(setting->GetFramesContext()->data);
    deviceRef = av_buffer_ref(frames->device_ref);
  } else {
    const int r = NewCudaDeviceContext(externalCudaContext_, &deviceRef);
    if (r != 0) return MakeAVError(r, "");
  }
  CHECK(deviceRef != nullptr);
  AVBufferRef* hwframeCtxRef = av_hwframe_ctx_alloc(deviceRef);
  // The frames context holds its own reference to the device, so the local one can go.
  av_buffer_unref(&deviceRef);
  CHECK(hwframeCtxRef != nullptr);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframeCtxRef->data);
  // These fields must be set before av_hwframe_ctx_init, which reads them. Frames are passed as
  // CUDA surfaces whose pixels are laid out as NV12.
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = AV_PIX_FMT_NV12;
  frames->width = codecContext_->width;
  frames->height = codecContext_->height;
  const int r = av_hwframe_ctx_init(hwframeCtxRef);
  if (r != 0) {
    LOG(ERROR) << "av_hwframe_ctx_init failed:" << r << ", err:" << AVErrorToString(r);
    av_buffer_unref(&hwframeCtxRef);
    return MakeAVError(r, "");
  }
  codecContext_->hw_frames_ctx = hwframeCtxRef;  // the context owns this reference
  codecContext_->pix_fmt = AV_PIX_FMT_CUDA;
  codecContext_->sw_pix_fmt = AV_PIX_FMT_NV12;
  hwContext_ = std::make_shared<HwaccelContext>(hwframeCtxRef);
  return nullptr;
}

std::shared_ptr<Error> FFmpegEncoder::Open(const InputSettings& settings) {
  if (auto error = InitCodecContext(settings)) {
    LOG(ERROR) << "err:" << error;
    lastError_ = MakeError(-3, kEncoderErrorDomainName, "open encoder failed while init context(" + error->desc + ")");
    return lastError_;
  }
  // hevc_videotoolbox is also opened with NV12, but here the hardware format is put back whether
  // or not opening succeeds.
  const bool restoreVideotoolbox =
      kind_ == kEncoderHevcVideotoolbox && codecContext_->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX;
  if (restoreVideotoolbox) codecContext_->pix_fmt = AV_PIX_FMT_NV12;
  encoder_ = std::make_unique<Encoder>(codecContext_);
  const int r = encoder_->Open();
  if (restoreVideotoolbox) codecContext_->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  if (r != 0) {
    LOG(ERROR) << "err:" << AVErrorToString(r);
    return MakeError(-3, kEncoderErrorDomainName, std::string("open encoder failed(") + AVErrorStr(r) + ")");
  }
  LOG(INFO) << "Open FFmpegEncoder:" << codecName_;
  LOG(INFO) << "Extradata size: " << codecContext_->extradata_size;
  // Extradata is filled while the encoder opens, so the level can't be patched earlier.
  if (forceLevel_) {
    lastError_ = ForceChangeExtradataLevel();
    if (lastError_) return lastError_;
  }
  if (videotoolboxSubstituted_) codecContext_->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  return nullptr;
}

// Lowers the level byte in the extradata to at most 50, which is H.264 level 5.0. It needs
// extradata that begins with a start code: 00 00 00 01 67 64 00 33 gives startCode 4, so index 7
// holds 0x33, or 51, and becomes 50. Extradata that is in avcC form, too short or absent ends in
// the error.
std::shared_ptr<Error> FFmpegEncoder::ForceChangeExtradataLevel() {
  const uint8_t* data = codecContext_ ? codecContext_->extradata : nullptr;
  const int size = codecContext_ ? codecContext_->extradata_size : 0;
  int startCode = 0;
  if (data && size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
    startCode = 3;
  } else if (data && size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    startCode = 4;
  }
  // The level byte follows the NAL header, profile and constraint bytes.
  if (startCode == 0 || size < startCode + 4) {
    LOG(ERROR) << "extradata not found nalu splitter.";
    return MakeError(-1, kEncoderErrorDomainName, "extradata not found nalu splitter.");
  }
  // A reference, so the change lands in the context itself; whoever copies the extradata must do
  // so after Open.
  uint8_t& level = codecContext_->extradata[startCode + 3];
  if (level > 50) {
    LOG(INFO) << "force change videotoolbox sps level from " << static_cast<int>(level) << " to 50";
    level = 50;
  }
  return nullptr;
}

// Appends packets until the encoder has no more to give; the vector isn't cleared first.
// AVERROR(EAGAIN) means it wants more input and isn't reported as an error. While draining, any
// nonzero code ends the loop normally, as AVERROR_EOF does at the end.
std::shared_ptr<Error> FFmpegEncoder::ReceivePackets(std::vector<std::shared_ptr<AVPacket>>* packets, bool draining) {
  for (;;) {
    std::shared_ptr<AVPacket> packet;
    const int r = encoder_->ReceivePacket(packet);
    if (r != 0) {
      if (draining || r == AVERROR(EAGAIN)) return nullptr;
      return MakeAVError(r, "receive packet");
    }
    packet->duration = frameDuration_;
    packets->push_back(packet);
  }
}

// Sends one frame and collects the packets that are ready. An empty result is normal, since
// encoders may hold frames back for reordering or lookahead. Emptying the encoder after each send
// makes room for the next one.
std::shared_ptr<Error> FFmpegEncoder::SendFrame(const std::shared_ptr<AVFrame>& frame,
                                                std::vector<std::shared_ptr<AVPacket>>* packets) {
  if (lastError_) return lastError_;
  if (!encoder_) return MakeError(-3, kEncoderErrorDomainName, "encoder not opened");
  if (fixedQuantiser_ && frame) frame->quality = codecContext_->global_quality;
  const int r = encoder_->SendFrame(frame);
  if (r != 0) return MakeAVError(r, "send frame");
  return ReceivePackets(packets, false);
}

// Ends the stream and collects the packets still held back. Without this call the last frames may
// be missing from the output, and no frames should be sent after it.
std::shared_ptr<Error> FFmpegEncoder::SendEOF(std::vector<std::shared_ptr<AVPacket>>* packets) {
  if (lastError_) return lastError_;
  if (!encoder_) return MakeError(-3, kEncoderErrorDomainName, "encoder not opened");
  const int r = encoder_->SendEOF();
  if (r != 0) return MakeAVError(r, "send eof");
  return ReceivePackets(packets, true);
}

}  // namespace kor
