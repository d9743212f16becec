#pragma once

// Decodes single video frames and audio ranges of one camera file: one
// reader per media file (lens), all asked for the same time at once, the
// frames returned together as one sample group in file order.

#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "av_toolbox/setting_keys.h"

namespace kor {
class Clip;
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace kormedia {

class SingleFrameReader;

// One reader with its own worker thread (video) that decodes the newest
// requested time.
class AsyncClipReader {
 public:
  explicit AsyncClipReader(std::shared_ptr<SingleFrameReader> reader);
  ~AsyncClipReader();
  void Start();
  std::future<std::shared_ptr<kor::MediaSample>> Request(int64_t timeMs);
  void Stop();
  int ExtractAudio(int64_t start, int64_t count, float** channels);

 private:
  void Run();

  std::shared_ptr<SingleFrameReader> reader_;
  std::thread worker_;
  std::mutex lock_;
  std::condition_variable wake_;
  int64_t requestedMs_ = 0;
  bool quit_ = false;
  std::shared_ptr<std::promise<std::shared_ptr<kor::MediaSample>>> pending_;
};

class FrameExtractor {
 public:
  // mediaType 0 video, 1 audio; `hardwareContext` a CUDA context or null.
  FrameExtractor(std::shared_ptr<kor::Clip> clip, int mediaType, void* hardwareContext);
  ~FrameExtractor();

  // The group of frames at `timeMs`; null when a reader gave none; an
  // empty group without readers; null for an audio extractor.
  std::shared_ptr<kor::VideoSampleGroup> Extract(int64_t timeMs);
  // The first file's audio (SingleFrameReader::ExtractAudio); 0 without readers.
  int ExtractAudio(int64_t start, int64_t count, float** channels);
  void Release();

  size_t readerCount() const { return readers_.size(); }
  const kor::OutputSettings& settings() const { return settings_; }

 private:
  std::vector<std::shared_ptr<AsyncClipReader>> readers_;
  std::shared_ptr<kor::Clip> clip_;
  std::mutex videoLock_;
  std::mutex audioLock_;
  int mediaType_ = 0;
  kor::OutputSettings settings_;
};

}  // namespace kormedia
