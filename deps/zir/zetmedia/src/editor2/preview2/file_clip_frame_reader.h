#pragma once

// The decoded samples of one file clip for one media type, in playback
// order, each stamped with its media time. Connect starts a decode-ahead
// thread that fills a queue of kQueueSize elements; NextSample takes them.
// Every seek is Disconnect, move the clip and its source, Connect. On
// Disconnect the open decoder goes back to the decoder pool, so the next
// Connect on the same file and stream reuses it.
//
// Video: frames of slowed segments with a repeat rate are followed by
// copies at the clip's repeat times, and a file that ends before the clip
// does is padded with 30 fps copies of its last frame. Audio tiles media
// time sample-exact from the read start to the clip's placement end: gaps,
// the stretch before the first decoded frame and the stretch after the last
// become silence, the last frame is cut at the end, and frames in scaled
// segments are replaced by silence of their scaled length.

#include <cstdint>
#include <list>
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
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/setting_keys.h"
#include "editor2/preview2/frame_output_adapter.h"

namespace knife {
template <typename T>
class AutoQueue;
}

namespace kor {

class ClipFrameCacher;
class DecoderPool;
class FileClip;
class FileSource;
class Interrupter;
class MediaAssetReaderFrameOutput;

extern const char* const kPreviewErrorDomain;  // "com.korvani.zir.preview2"

class FileClipFrameReader {
 public:
  // The previewer's decoder settings: keys 1 to 3 as OutputSettingKey, and
  // keys beyond the named ones that MakeOutputSettings moves (see there).
  using DecoderSettings = std::map<int, kor::any>;
  static constexpr int kQueueSize = 4;

  struct Data {
    std::shared_ptr<Error> error;         // set: making the element failed; the last element
    std::shared_ptr<MediaSample> sample;  // null with a null error: the end
  };

  // `decoderPool` is null for audio readers.
  FileClipFrameReader(std::shared_ptr<FileClip> clip, FileSource* fileSource, DecoderPool* decoderPool,
                      const DecoderSettings& decoderSettings);
  // Does not disconnect: a connected reader must be disconnected first.
  ~FileClipFrameReader();
  FileClipFrameReader(const FileClipFrameReader&) = delete;
  FileClipFrameReader& operator=(const FileClipFrameReader&) = delete;

  void SetInterrupter(std::shared_ptr<Interrupter> interrupter) { interrupter_ = std::move(interrupter); }
  void SetCacheDirectory(const std::string& directory) { cacheDirectory_ = directory; }
  // Finds or makes the head and tail frame caches of a video clip (as its
  // frontCacheEnabled and endCacheEnabled switches say); the first error
  // is kept and returned.
  std::shared_ptr<Error> PrepareCaches();

  std::shared_ptr<Error> Connect();
  // The next sample; a null sample with a null error at the end (on every
  // later call too). An error sticks and leaves `sample` untouched.
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);
  void Disconnect();

  void NotifySourceReady();
  FileSource* GetSource() const { return fileSource_; }
  std::shared_ptr<FileClip> GetClip() const { return clip_; }
  bool IsConnected() const { return connected_; }
  bool IsVideo() const;

  // Settings of a new decoder output: the clip's name, keys 1, 2, 3 copied
  // (3 defaults to 0), keys 20-24 moved to the shared EGL context, GL
  // version, external hardware context, colour range and surface-buffer
  // keys.
  OutputSettings MakeOutputSettings() const;

  // Cache predicates; pts in the reader's time base. The tail cache counts
  // from 0.75 frame before its first frame (the caches' and the file's
  // stamps may differ by rounding).
  bool IsInFrontCache(int64_t pts) const;
  bool IsInEndCache(int64_t pts) const;
  // The clip's read start lies in the tail cache.
  bool StartsInEndCache() const;
  // The caches alone cover the clip from its read start on.
  bool CanServeFromCaches() const;
  std::shared_ptr<ClipFrameCacher> GetFrontCacher() const { return frontCacher_; }
  std::shared_ptr<ClipFrameCacher> GetEndCacher() const { return endCacher_; }

 private:
  Data Produce(bool& isLast);
  std::shared_ptr<Error> Prepare();
  // Reading from the caches only: the file is not opened.
  void PrepareFromCaches();
  void CloseOutput();
  // A cache of the clip, or null when it holds no frames.
  std::shared_ptr<ClipFrameCacher> MakeCacher(double startMs, double endMs, bool toKeyFrame, const std::string& name,
                                              std::shared_ptr<Error>* error);
  // The next sample of the head cache (starting the decoder output ahead of
  // its end) or, after it, of the decoder output; null at the asset end.
  std::shared_ptr<Error> ReadFrontCacheOrDecoder(std::shared_ptr<MediaSample>& sample, bool* decoderMissing);

  // One queue element: repeats and silence waiting, a held sample, or the
  // next sample from the source.
  std::shared_ptr<Error> ReadNextSample(std::shared_ptr<MediaSample>& sample);
  // The next decoded sample with the end tests; null at the clip's end.
  std::shared_ptr<Error> ReadNextSampleFromSource(std::shared_ptr<MediaSample>& sample);
  // Cuts the samples before `srcMs` off an audio sample; false when all of
  // it lies before.
  bool TrimAudioBefore(std::shared_ptr<MediaSample>& sample, double srcMs) const;
  // May replace `sample` (audio in a scaled segment becomes silence).
  void SetSampleInfo(std::shared_ptr<MediaSample>& sample, int uriIndex, int uriCount, double srcForMappingMs);
  // The video rules of ReadNextSample once `next` (null: the source ended)
  // is known.
  void ProduceVideo(std::shared_ptr<MediaSample> next, std::shared_ptr<MediaSample>& sample);
  std::shared_ptr<Error> ProduceAudio(std::shared_ptr<MediaSample> next, std::shared_ptr<MediaSample>& sample);
  // `sampleCount` samples of silence from `startMs` on, in frames of at most
  // 1024 samples shaped like `model`, appended to pendingSamples_.
  void QueueSilence(const std::shared_ptr<MediaSample>& model, double startMs, int64_t sampleCount);
  void SetError(const std::shared_ptr<Error>& error);
  std::shared_ptr<Error> GetError();

  std::shared_ptr<FileClip> clip_;
  FileSource* fileSource_;
  DecoderPool* decoderPool_;
  std::shared_ptr<MediaAssetReaderFrameOutput> outputCache_;
  DecoderSettings decoderSettings_;
  std::shared_ptr<MediaAssetTrack> track_;
  std::shared_ptr<FrameOutputAdapter> frameOutputAdapter_;
  bool failed_ = false;
  bool firstSampleRead_ = false;
  bool connected_ = false;
  bool prepared_ = false;
  bool eof_ = false;
  bool errorReported_ = false;  // the sticky error reached the caller once
  std::mutex errorMutex_;  // error_ is written by the decode-ahead thread too
  std::shared_ptr<Error> error_;
  std::unique_ptr<knife::AutoQueue<Data>> queue_;
  std::list<std::shared_ptr<MediaSample>> pendingSamples_;
  SampleCache sampleCache_;
  std::shared_ptr<MediaSample> heldSample_;
  bool sourceEnded_ = false;
  int type_ = -1;
  std::string typeName_;
  std::shared_ptr<ClipFrameCacher> frontCacher_;
  std::shared_ptr<ClipFrameCacher> endCacher_;
  std::shared_ptr<Interrupter> interrupter_;
  std::string cacheDirectory_;
  AVRational timeBase_{1, 1};
  AVRational frameRate_{1, 1};
  double rotation_ = 0;
  int64_t frameDuration_ = 0;
  int64_t nextPts_ = 0;
  // Audio: media time the samples handed out so far reach, and where the
  // first one must begin.
  std::optional<double> audioEndMs_;
  double audioStartMs_ = 0;
};

}  // namespace kor
