#pragma once

// Frames to cutscene sample files and back, one compressed picture per file
// (MJPEG in every caller, so each file decodes by itself).
//
//   kor::CutscenesEncoder encoder("mjpeg", 0);
//   encoder.Encode(frameSample, "/cache/cscache/<uuid>");   // per frame
//   encoder.CloseEncoder();                                  // writes the rest
//
//   kor::CutscenesDecoder decoder("mjpeg", "cache_clip-0");
//   decoder.Decode(packetSample, width, height, fullRange, nullptr, 0, out);
//   decoder.Flush(out);
//
// MJPEG codes only the JPEG-range formats: limited-range pictures are
// labelled with their J twin unchanged and the file says "not full range";
// the decoder labels them back. Both objects keep their first error and
// return it from every later call.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

struct AVCodec;
struct AVPacket;
struct SwsContext;

namespace kor {

class FFmpegEncoder;
class FFmpegDecoder;

// The J twin of a limited-range planar YUV format and back; other formats
// are returned unchanged.
int CutscenesFullRangeTwin(int pixelFormat);
int CutscenesLimitedRangeTwin(int pixelFormat);

class CutscenesEncoder {
 public:
  // `tag` is kept, not interpreted (the previewer passes 0, export 1).
  CutscenesEncoder(const std::string& codecName, int tag);
  ~CutscenesEncoder();
  CutscenesEncoder(const CutscenesEncoder&) = delete;
  CutscenesEncoder& operator=(const CutscenesEncoder&) = delete;

  // The frame's packet goes to `path`, now or in a later call.
  std::shared_ptr<Error> Encode(const std::shared_ptr<MediaSample>& sample, const std::string& path);
  // Drains the encoder and writes what is still pending.
  std::shared_ptr<Error> CloseEncoder();
  // Fixed quality scale for the encoders opened from now on.
  void SetQualityScale(int value) { qualityScale_ = value; }

  // The sample to encode and whether its values are full range.
  std::pair<std::shared_ptr<MediaSample>, bool> ConvertSample(const std::shared_ptr<MediaSample>& sample);
  std::shared_ptr<Error> WritePacketToFile(const std::shared_ptr<AVPacket>& packet, const uint8_t* extradata,
                                           int extradataSize, const std::string& path, bool fullRange);

  int tag() const { return tag_; }

 private:
  struct PacketMeta {
    int64_t pts = 0;
    std::string path;
    bool fullRange = false;
  };

  std::shared_ptr<MediaSample> NewConvertedSample(const std::shared_ptr<MediaSample>& sample, int pixelFormat);
  std::shared_ptr<Error> WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets, bool draining);

  std::string codecName_;
  int tag_;
  const AVCodec* codec_ = nullptr;
  std::shared_ptr<FFmpegEncoder> encoder_;
  std::shared_ptr<Error> error_;
  int width_ = 0;
  int height_ = 0;
  int pixelFormat_ = -1;
  std::list<PacketMeta> pending_;
  int frameCount_ = 0;
  SwsContext* scaler_ = nullptr;
  int qualityScale_ = -1;
};

class CutscenesDecoder {
 public:
  // "libx264" decodes with "h264". `name` names the FFmpeg decoder.
  CutscenesDecoder(const std::string& codecName, const std::string& name);
  ~CutscenesDecoder();
  CutscenesDecoder(const CutscenesDecoder&) = delete;
  CutscenesDecoder& operator=(const CutscenesDecoder&) = delete;

  // Decodes one packet sample; pictures are appended to `out` with the
  // metadata of the sample they came from. A change of size or extradata
  // drains the previous decoder into `out` first.
  std::shared_ptr<Error> Decode(const std::shared_ptr<MediaSample>& sample, int width, int height, bool fullRange,
                                const uint8_t* extradata, int extradataSize,
                                std::vector<std::shared_ptr<MediaSample>>& out);
  // Drains the decoder; it takes no packets afterwards.
  std::shared_ptr<Error> Flush(std::vector<std::shared_ptr<MediaSample>>& out);

 private:
  struct PendingSample {
    std::shared_ptr<MediaSampleMeta> meta;
    bool fullRange = false;
  };

  // Copies the submitted sample's metadata onto a picture and restores the
  // limited-range label.
  void FinishPicture(const std::shared_ptr<MediaSample>& picture, bool relabel);

  std::string codecName_;
  std::string name_;
  std::shared_ptr<FFmpegDecoder> decoder_;
  const AVCodec* codec_ = nullptr;
  std::shared_ptr<Error> error_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> extradata_;
  std::list<PendingSample> pending_;
};

}  // namespace kor
