#pragma once

// Decodes the packets of one track into frame samples. Prefers the NVIDIA
// and then the Intel hardware decoders for H.264 and HEVC and falls back
// to software without losing a packet.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/hwaccel_context.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/setting_keys.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace kor {

class Decoder;

class FFmpegDecoder {
 public:
  // Most packets (and compressed bytes) kept while a hardware decoder is
  // on trial; reaching either ends the trial as failed.
  static constexpr size_t kMaxDetectingPackets = 64;
  static constexpr size_t kMaxDetectingBytes = 32 << 20;

  // Makes the hardware decoding context of an attempt (codec, copy to
  // system memory, CUDA context, hardware type).
  using HwaccelContextFactory = std::shared_ptr<AVCodecContext> (*)(AVCodecID, bool, void*, int);
  // Replaces the hardware selector, for tests; null restores it.
  static void SetHwaccelContextFactoryForTesting(HwaccelContextFactory factory);

  FFmpegDecoder();
  ~FFmpegDecoder();
  FFmpegDecoder(const FFmpegDecoder&) = delete;
  FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;

  // The stream's full parameters, given before Open. Audio decoders take
  // them (PCM needs its channel count and sample rate, which the settings
  // do not carry); video decoders keep to the settings.
  void SetCodecParameters(const AVCodecParameters* parameters);
  std::shared_ptr<Error> Open(const OutputSettings& settings);
  // Queues `packet` (may be null: no new input) and decodes until `frames`
  // holds `max_frames` (0: the configured maximum) or input is needed.
  std::shared_ptr<Error> DecodePacket(const std::shared_ptr<AVPacket>& packet,
                                      std::vector<std::shared_ptr<MediaSample>>& frames, int max_frames);
  // One frame per call while draining; a null sample means the end.
  std::shared_ptr<Error> SendEOF(std::shared_ptr<MediaSample>& sample);
  void Flush();
  bool PendingPacketsEmpty() const { return pendingPackets_.empty(); }
  int GetPixelFormat() const;
  std::shared_ptr<HwaccelContext> GetHwaccelContext() const { return hwaccelContext_; }

  // The hardware family the current context belongs to (0: software).
  int GetHwaccelType() const { return enableHwaccel_ ? hwaccelType_ : 0; }
  const std::string& GetName() const { return name_; }

 private:
  std::shared_ptr<Error> DoOpen(const OutputSettings& settings);
  std::shared_ptr<Error> InitCodecContext(const OutputSettings& settings);
  void ParseSettings(const OutputSettings& settings);
  std::shared_ptr<Error> DoDecodePacket(const std::shared_ptr<AVPacket>& packet,
                                        std::vector<std::shared_ptr<MediaSample>>& frames, int max_frames);
  std::shared_ptr<Error> SwitchToSoftware(const std::shared_ptr<AVPacket>& current,
                                          std::vector<std::shared_ptr<MediaSample>>& frames, int max_frames);
  void Reset();
  int NextHwaccelType() const;
  std::shared_ptr<AVFrame> NormalizeFrame(const std::shared_ptr<AVFrame>& frame);
  int SettingWidth() const;
  int SettingHeight() const;
  int SettingCodecId() const;

  OutputSettings settings_;
  std::shared_ptr<AVCodecParameters> codecParameters_;
  std::shared_ptr<AVCodecContext> codecContext_;
  Decoder* decoder_ = nullptr;
  std::list<std::shared_ptr<AVPacket>> pendingPackets_;
  bool receivePending_ = false;
  bool enableHwaccel_ = true;
  bool copyHwaccel_ = false;
  bool preferOfficialHwaccel_ = false;
  bool draining_ = false;
  int maxOutputFrameCount_ = 2147483647;
  bool autoSwitchToSoftware_ = true;
  bool hwDetecting_ = false;
  std::string name_;
  std::vector<std::shared_ptr<AVPacket>> detectingPackets_;
  size_t detectingBytes_ = 0;
  std::shared_ptr<Error> error_;
  std::shared_ptr<HwaccelContext> hwaccelContext_;
  void* externalHwaccelContext_ = nullptr;
  std::map<int, int> hwaccelStatus_ = {{1, 0}, {2, 0}};
  int hwaccelType_ = 0;
};

}  // namespace kor
