#pragma once

// Single decoded frames of a video footage at clip times, for every lens
// file at once: one reader per file, each on a thread of its own, all
// asked for the same time and answered together as one sample group.

#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace kor {
class FileClip;
class MediaAsset;
class MediaAssetTrack;
class MediaAssetReader;
class MediaAssetReaderFrameOutput;
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace atelier {

// The stream timestamp of clip time `clipMs` for a clip that starts `srcStartMs`
// into its file: the sum truncated to whole milliseconds, rescaled to `timeBase`.
int64_t ClipTimeToStreamTimestamp(int64_t clipMs, double srcStartMs, AVRational timeBase);

// Opens one file of a clip and decodes the frame at a clip time: every
// extraction seeks back to the key frame at or before it and decodes forward.
class SingleFrameReader {
 public:
  SingleFrameReader(std::shared_ptr<kor::FileClip> clip, int32_t trackIndex);
  ~SingleFrameReader();

  // Opens the file; false when it cannot be loaded or has no video track at the index.
  bool Prepare();
  // The frame at `clipMs` into `sample`; false (and `sample` empty) when none came.
  bool Extract(std::shared_ptr<kor::MediaSample>& sample, int64_t clipMs);

 private:
  std::shared_ptr<kor::FileClip> clip_;
  std::shared_ptr<kor::MediaAsset> asset_;
  std::shared_ptr<kor::MediaAssetTrack> track_;
  std::shared_ptr<kor::MediaAssetReader> reader_;
  std::shared_ptr<kor::MediaAssetReaderFrameOutput> output_;
  int32_t trackIndex_ = 0;
  bool started_ = false;
};

// One SingleFrameReader on a thread of its own; a request is answered
// through its future.
class AsyncClipReader {
 public:
  explicit AsyncClipReader(std::shared_ptr<SingleFrameReader> reader);
  ~AsyncClipReader();

  void Start();
  // Replaces any request not yet taken up; the future gets the frame, or an
  // empty sample when decoding failed or the reader stopped first.
  std::future<std::shared_ptr<kor::MediaSample>> Request(int64_t clipMs);
  // Ends the thread: at once while it waits, after the decode in progress otherwise.
  void Stop();

 private:
  void Run();

  std::shared_ptr<SingleFrameReader> reader_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t wantedMs_ = 0;
  bool stop_ = false;
  std::shared_ptr<std::promise<std::shared_ptr<kor::MediaSample>>> pending_;
};

class FrameExtractor {
 public:
  // One reader per file of `clip` that opens, in file order, each started.
  explicit FrameExtractor(std::shared_ptr<kor::FileClip> clip);
  ~FrameExtractor();

  // One frame per reader in reader order (part index, part count, source and
  // sample time set); null when any reader gave none; no samples without readers.
  std::shared_ptr<kor::VideoSampleGroup> Extract(int64_t clipMs);
  void StopReaders();

  size_t readerCount() const { return readers_.size(); }

 private:
  std::vector<std::shared_ptr<AsyncClipReader>> readers_;
  std::shared_ptr<kor::FileClip> clip_;
  std::mutex mutex_;
};

}  // namespace atelier
