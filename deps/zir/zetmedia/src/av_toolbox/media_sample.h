#pragma once

// The media sample: one compressed packet or one decoded frame, handed
// between readers, decoders, the previewer and the export engine.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "av_toolbox/any/any.h"
#include "av_toolbox/error.h"

struct AVPacket;
struct AVFrame;

namespace kor {

class SampleFence;

// Per-sample metadata. The toolbox creates it with every sample; the
// previewer and the export engine give most members their meaning.
struct MediaSampleMeta {
  std::string name;                          // e.g. the clip description
  int32_t clipIndex = -1;                    // clip index in its track
  int32_t uriIndex = -1;                     // index of the clip's file among its uris
  int32_t uriCount = 0;
  double srcTimeMs = -1.0;                   // the frame's time in its source
  double mappedSrcTimeMs = 0.0;              // the source time the media time came from
  double sampleTimeMs = -1.0;                // the sample's media time
  double repeatOffsetMs = -1.0;              // offset of a repeated sample from the one it repeats
  double frameIntervalMs = -1.0;             // presentation interval in whole ms when set
  double rotation = 0.0;                     // content rotation in degrees
  int32_t serialId = 0;                      // the previewer request that made the sample
  double clipMediaStartMs = -1.0;
  double clipMediaDurationMs = 0.0;
  double startCutsceneDurationMs = 0.0;
  double endCutsceneDurationMs = 0.0;
  std::map<std::string, kor::any> attributes;  // e.g. "isMuteAudioData" (bool)
};

class MediaSample {
 public:
  explicit MediaSample(std::shared_ptr<AVPacket> packet);
  explicit MediaSample(std::shared_ptr<AVFrame> frame);

  std::shared_ptr<AVPacket> GetPacket() const { return packet_; }
  std::shared_ptr<AVFrame> GetFrame() const { return frame_; }
  const std::shared_ptr<MediaSampleMeta>& GetMeta() const { return meta_; }

  // Replaces the frame. A frame already held and the new one must share
  // their data[4] pointer (the hardware surface); a mismatch is fatal.
  void SetFrame(std::shared_ptr<AVFrame> frame);

  // A picture still being written on another thread (SampleFence): whoever
  // reads the frame's pixels calls WaitReady first. Set before the sample
  // is handed on; none by default.
  void SetFence(std::shared_ptr<SampleFence> fence) { fence_ = std::move(fence); }
  const std::shared_ptr<SampleFence>& GetFence() const { return fence_; }
  // Blocks until the picture is complete: the failure of the work that
  // wrote it, empty when it is complete (or there is no fence).
  std::shared_ptr<Error> WaitReady() const;

  // Reserved for the sample's consumers; empty in every sample made here.
  const std::shared_ptr<void>& GetUserData() const { return user_; }
  void SetUserData(std::shared_ptr<void> user) { user_ = std::move(user); }

 private:
  std::shared_ptr<AVPacket> packet_;
  std::shared_ptr<AVFrame> frame_;
  std::shared_ptr<MediaSampleMeta> meta_;
  std::shared_ptr<void> user_;
  std::shared_ptr<SampleFence> fence_;
};

using MediaSamplePtr = std::shared_ptr<MediaSample>;

std::shared_ptr<MediaSample> MakePacketSample(std::shared_ptr<AVPacket> packet);
std::shared_ptr<MediaSample> MakeFrameSample(std::shared_ptr<AVFrame> frame);

// The marker a track queue receives after a seek; recognised by identity.
extern const std::shared_ptr<MediaSample> kDiscontinuitySample;
// The one error a packet output returns when it meets the marker.
extern const std::shared_ptr<Error> kDiscontinuousPacketError;

// Codec extradata as a settings value: an owned copy of the bytes.
class Extradata {
 public:
  Extradata() = default;
  Extradata(const uint8_t* data, int size);
  Extradata(const Extradata& other);
  Extradata& operator=(const Extradata& other);
  Extradata(Extradata&& other) noexcept;
  Extradata& operator=(Extradata&& other) noexcept;
  ~Extradata();

  const uint8_t* data() const { return data_; }
  int size() const { return size_; }

 private:
  void Assign(const uint8_t* data, int size);

  uint8_t* data_ = nullptr;
  int size_ = 0;
};

}  // namespace kor
