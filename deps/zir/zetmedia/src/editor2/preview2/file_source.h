#pragma once

// The opened media file behind one part (one uri) of a file clip, shared by
// the video and the audio reader of that clip. The first preparation loads
// the file and builds the asset reader over the wanted tracks; later ones
// (after Reset) only seek. Interrupt is final.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/any/any.h"
#include "av_toolbox/error.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/media_asset.h"

namespace kor {

class PreviewerAssetReader;

extern const char* const kFileSourceErrorDomain;  // "com.korvani.zir.FileSource"

class FileSource {
 public:
  // Keys of the previewer's decoder settings that the source reads (bool).
  static constexpr int kBufferedReadKey = 7;      // read through the read-ahead buffer
  static constexpr int kBufferProgressKey = 8;    // report its progress (with key 7)
  using Settings = std::map<int, kor::any>;
  // type, progress, clip index, part index
  using BufferCallback = std::function<void(BufferIOCBType, int, int, int)>;

  FileSource(const std::string& url, int64_t dataSize, double startTimeMs, bool needAudio, bool needVideo,
             const Settings& settings);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::shared_ptr<Error> Prepare();
  void SetSeekTime(double ms, int trackType);
  void Reset(int trackType);
  std::shared_ptr<MediaAsset> GetAsset();
  std::shared_ptr<PreviewerAssetReader> GetAssetReader();
  std::string GetUrl();
  double GetSeekTime();
  double GetStartTime() const { return startTimeMs_; }
  // Video (0) counts when the source reads video, else audio (1).
  bool IsSeekTrack(int trackType) const;
  void Interrupt();
  void SetVideoStartPts(int64_t pts, AVRational timeBase);
  // The video starts after the stream's end: no video packet is read.
  void SetVideoStartToEnd();
  void NotifyTrackReady(int trackType);
  void ResetReadyCount();
  void OnBufferIO(BufferIOCBType type, int progress, kor::any extra);

  // Set by the source manager before the first preparation.
  void SetBufferCallback(BufferCallback callback, int clipIndex, int partIndex);

 private:
  int RequestedTrackCount() const { return (needVideo_ ? 1 : 0) + (needAudio_ ? 1 : 0); }
  bool ReadsVideoLocked() const;
  bool SettingOn(int key) const;

  const std::string url_;
  const int64_t dataSize_;
  const double startTimeMs_;
  std::optional<double> seekTimeMs_;
  const bool needAudio_;
  const bool needVideo_;
  const Settings settings_;
  int64_t videoStartPts_;
  AVRational videoStartTimeBase_{1, 1};
  std::mutex mutex_;
  std::shared_ptr<MediaAsset> asset_;
  std::shared_ptr<PreviewerAssetReader> assetReader_;
  bool prepared_ = false;
  std::shared_ptr<Error> prepareResult_;
  std::mutex interruptMutex_;
  bool interrupted_ = false;
  int readyCount_ = 0;
  BufferCallback bufferCallback_;
  int clipIndex_ = -1;
  int partIndex_ = -1;
  int64_t lastProgressNs_;
};

}  // namespace kor
