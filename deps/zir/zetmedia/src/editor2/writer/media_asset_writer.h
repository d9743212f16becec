#pragma once

// Produces one media file from streams of decoded frames: one muxer over an
// output context, and a list of inputs that each encode their frames into
// one stream of it.
//
//   auto video = std::make_shared<MediaAssetWriterFrameInput>(videoSettings);
//   MediaAssetWriter writer(path, "mp4", writerSettings);
//   writer.AddInput(video);
//   writer.StartWriting();
//   video->AppendFrame(sample); ...
//   writer.FinishWriting();

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/setting_keys.h"

namespace kor {

class FFmpegEncoder;
class Muxer;

class AbstractMediaAssetWriterInput {
 public:
  virtual std::shared_ptr<Error> Init(const std::shared_ptr<Muxer>& muxer) = 0;
  virtual std::shared_ptr<Error> Finish() = 0;
  virtual ~AbstractMediaAssetWriterInput() = default;
};

class MediaAssetWriterFrameInput : public AbstractMediaAssetWriterInput {
 public:
  static constexpr int kDefaultFramesPerFragment = 90;

  // `settings` must hold kTimebase.
  explicit MediaAssetWriterFrameInput(const InputSettings& settings);
  ~MediaAssetWriterFrameInput() override;

  std::shared_ptr<Error> Init(const std::shared_ptr<Muxer>& muxer) override;
  std::shared_ptr<Error> AppendFrame(const std::shared_ptr<MediaSample>& sample);
  // Drains the encoder into the file; the first error is returned.
  std::shared_ptr<Error> Finish() override;

  const std::shared_ptr<AVStream>& stream() const { return stream_; }
  int frames_per_fragment() const { return framesPerFragment_; }

 private:
  void ParseSetting(InputSettingKey key, const kor::any& value);
  std::shared_ptr<Error> WritePackets(std::vector<std::shared_ptr<AVPacket>>& packets);

  std::shared_ptr<FFmpegEncoder> encoder_;
  InputSettings inputSettings_;
  std::shared_ptr<Muxer> muxer_;
  std::shared_ptr<AVStream> stream_;
  int streamIndex_ = -1;
  AVRational timeBase_{-1, -1};
  int64_t frameCount_ = 0;
  int framesPerFragment_ = 0;
  std::string sphericalProjection_;
  std::string stereoType_;
};

class MediaAssetWriter {
 public:
  MediaAssetWriter(const std::string& path, const std::string& format, const InputSettings& settings);
  ~MediaAssetWriter();
  MediaAssetWriter(const MediaAssetWriter&) = delete;
  MediaAssetWriter& operator=(const MediaAssetWriter&) = delete;

  void AddInput(const std::shared_ptr<AbstractMediaAssetWriterInput>& input) { inputs_.push_back(input); }
  // Initialises every input (opening its encoder), then opens the output.
  std::shared_ptr<Error> StartWriting();
  // Finishes every input and closes the file. Returns the first error, so
  // a file that could not be completed is never reported as written.
  std::shared_ptr<Error> FinishWriting();

  const std::shared_ptr<Muxer>& muxer() const { return muxer_; }

 private:
  void ParseSetting(InputSettingKey key, const kor::any& value);
  // The mp4/mov muxer flags the settings need (fragments, metadata tags).
  void SetMovFlags();

  InputSettings settings_;
  bool hasMetadata_ = false;
  std::vector<std::shared_ptr<AbstractMediaAssetWriterInput>> inputs_;
  bool writingFinished_ = true;
  std::shared_ptr<Muxer> muxer_;
};

}  // namespace kor
