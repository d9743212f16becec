#pragma once

// The export engine's writer: turns the export description into the
// encoder and container settings, writes an MP4 (H.264 + AAC unless a
// callback says otherwise) and puts it in place only when it is complete.
//
//   auto writer = std::make_shared<VideoWriter>(info);
//   writer->AddVideoInput(AV_PIX_FMT_NV12, false, timeBase, frameRate);
//   writer->AddAudioInput(AV_SAMPLE_FMT_FLTP, 48000, AV_CH_LAYOUT_STEREO, 128000, audioTimeBase);
//   writer->StartWriting();
//   writer->WriteVideo(sample); writer->WriteAudio(sample); ...
//   writer->FinishWriting();
//   writer->Commit();    // or Discard()
//
// The file is written as a hidden temporary beside `destFile`: Commit
// renames it onto `destFile`, Discard (or dropping the writer without a
// Commit) deletes it, so a cancelled or failed export leaves the folder -
// and an earlier file of the same name - as it was.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/setting_keys.h"
#include "exporter/export_records.h"

namespace kor {

// The domain of the errors that come from the destination's file system
// (a folder that cannot be written, a missing folder): another encoder
// would fail the same way.
extern const char* const kDestinationErrorDomain;

class MediaAssetWriter;
class MediaAssetWriterFrameInput;

class VideoWriter {
 public:
  using SettingsCallback = std::function<void(std::map<InputSettingKey, kor::any>&)>;

  explicit VideoWriter(std::shared_ptr<ExporterInfo> info);
  // Discards the temporary file unless it was committed.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // May change the video settings before the video input is made.
  void SetInputSettingsCallback(SettingsCallback callback) { inputSettingsCallback_ = std::move(callback); }
  // May change the writer settings before the writer is made.
  void SetWriterSettingsCallback(SettingsCallback callback) { writerSettingsCallback_ = std::move(callback); }

  void AddVideoInput(AVPixelFormat pixelFormat, bool hardwareEncoding, const AVRational& timeBase,
                     const AVRational& frameRate);
  void AddAudioInput(AVSampleFormat sampleFormat, int sampleRate, uint64_t channelLayout, int bitrate,
                     const AVRational& timeBase);
  // Creates the temporary file first: a folder that cannot be written is
  // an error of kDestinationErrorDomain whose text names the folder and
  // the system's reason ("Permission denied: cannot write in /x").
  std::shared_ptr<Error> StartWriting();
  // Refuses a frame whose size (or software pixel format) differs from the
  // video input's: the encoder would read past its end. A picture still
  // being written (the sample's fence) is waited for first; the failure of
  // its work is returned, and nothing encoded.
  std::shared_ptr<Error> WriteVideo(const std::shared_ptr<MediaSample>& sample);
  // Without an audio input the sample is dropped and null returned.
  std::shared_ptr<Error> WriteAudio(const std::shared_ptr<MediaSample>& sample);
  // Drains the encoders and closes the temporary file; null without a writer.
  std::shared_ptr<Error> FinishWriting();
  // Puts the finished file at `destFile` (replacing what was there). A file
  // whose finish failed is deleted instead, the destination left as it was.
  std::shared_ptr<Error> Commit();
  // FinishWriting, then Commit when it succeeded (else Discard): the first error.
  std::shared_ptr<Error> FinishAndCommit();
  // Deletes the temporary file (finishing a started writer first).
  void Discard();

  // The settings as built, for inspection.
  const std::map<InputSettingKey, kor::any>& videoSettings() const { return videoSettings_; }
  const std::map<InputSettingKey, kor::any>& audioSettings() const { return audioSettings_; }
  const std::map<InputSettingKey, kor::any>& writerSettings() const { return writerSettings_; }
  // Where the file is written until Commit; empty before StartWriting.
  const std::string& temporaryPath() const { return temporaryPath_; }

  // For tests: called with every video sample just before it is encoded
  // (on the writing thread). Empty: none.
  static void SetEncodeObserverForTesting(std::function<void(const MediaSample&)> observer);

  // The lowest H.264 level (10 x level) from `wanted` up that holds frames
  // of width x height at `fps`; `wanted` when it holds them.
  static int FittingH264Level(int wanted, int width, int height, double fps);

  // True for a name of this writer's temporary files.
  static bool IsTemporaryName(const std::string& fileName);
  // Deletes the temporaries of this writer in `folder` (not its
  // sub-folders) that were last written before `before` and that no
  // export holds; every other file is left alone. The paths removed.
  static std::vector<std::string> RemoveStaleTemporaries(const std::string& folder,
                                                         std::filesystem::file_time_type before);

 private:
  std::shared_ptr<ExporterInfo> info_;
  std::shared_ptr<MediaAssetWriter> writer_;
  std::shared_ptr<MediaAssetWriterFrameInput> videoInput_;
  std::shared_ptr<MediaAssetWriterFrameInput> audioInput_;
  SettingsCallback inputSettingsCallback_;
  SettingsCallback writerSettingsCallback_;

  std::map<InputSettingKey, kor::any> videoSettings_;
  std::map<InputSettingKey, kor::any> audioSettings_;
  std::map<InputSettingKey, kor::any> writerSettings_;
  void ReleaseTemporaryLock();

  int videoWidth_ = 0;
  int videoHeight_ = 0;
  AVPixelFormat videoPixelFormat_ = AV_PIX_FMT_NONE;
  std::string temporaryPath_;
  int temporaryLock_ = -1;  // descriptor holding the temporary's flock
  bool started_ = false;
  bool finished_ = false;
  // The finish step's failure: such a file is never put in place.
  std::shared_ptr<Error> finishError_;
  bool committed_ = false;
};

}  // namespace kor
