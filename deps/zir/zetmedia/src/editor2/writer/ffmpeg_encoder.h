#pragma once

// Opens an FFmpeg encoder from a settings map (software, or NVIDIA's
// h264_nvenc / hevc_nvenc) and turns frames into packets.

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/setting_keys.h"

namespace kor {

class AbstractEncoder;
class HwaccelContext;

enum FFmpegEncoderKind : int {
  kEncoderLibx264 = 0,
  kEncoderLibx265 = 1,
  kEncoderH264Nvenc = 2,
  kEncoderHevcNvenc = 3,
  kEncoderH264Videotoolbox = 4,
  kEncoderHevcVideotoolbox = 5,
  kEncoderOther = 7,
};

extern const char* const kEncoderErrorDomainName;  // "com.korvani.zir.Enocder"

class FFmpegEncoder {
 public:
  FFmpegEncoder();
  ~FFmpegEncoder();
  FFmpegEncoder(const FFmpegEncoder&) = delete;
  FFmpegEncoder& operator=(const FFmpegEncoder&) = delete;

  // Builds the codec context from the settings and opens it. Errors have
  // code -3 (-1 for a stream header without a start code), domain
  // "com.korvani.zir.Enocder".
  std::shared_ptr<Error> Open(const InputSettings& settings);
  // The packets that became ready are appended, in codec order.
  std::shared_ptr<Error> SendFrame(const std::shared_ptr<AVFrame>& frame, std::vector<std::shared_ptr<AVPacket>>* packets);
  std::shared_ptr<Error> SendEOF(std::vector<std::shared_ptr<AVPacket>>* packets);
  std::shared_ptr<AVCodecContext> GetCodecContext() const { return codecContext_; }

  FFmpegEncoderKind kind() const { return kind_; }
  const std::string& codec_name() const { return codecName_; }
  int64_t frame_duration() const { return frameDuration_; }

  // Caps the H.264 level byte of the stream header at 50 (5.0). Public for
  // tests; Open calls it when the force-level setting is on.
  std::shared_ptr<Error> ForceChangeExtradataLevel();

 private:
  std::shared_ptr<Error> InitCodecContext(const InputSettings& settings);
  void ParseSetting(InputSettingKey key, const kor::any& value);
  std::shared_ptr<Error> BindHwaccelContext(const HwaccelContext* setting);
  std::shared_ptr<Error> ReceivePackets(std::vector<std::shared_ptr<AVPacket>>* packets, bool draining);

  bool forceLevel_ = false;
  bool videotoolboxSubstituted_ = false;
  bool fixedQuantiser_ = false;
  std::shared_ptr<AVCodecContext> codecContext_;
  std::shared_ptr<HwaccelContext> hwContext_;
  std::unique_ptr<AbstractEncoder> encoder_;
  int64_t frameDuration_ = 0;
  FFmpegEncoderKind kind_ = kEncoderOther;
  const HwaccelContext* hwContextSetting_ = nullptr;
  void* externalCudaContext_ = nullptr;
  std::string codecName_;
  std::shared_ptr<Error> lastError_;
};

}  // namespace kor
