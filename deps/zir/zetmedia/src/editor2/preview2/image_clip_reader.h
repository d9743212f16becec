#pragma once

// The frame source of one image clip: the picture is decoded once, as a
// job on the process-wide image-clip weaver started by the constructor, and
// then handed out once per frame interval of the clip's fps, each sample a
// new reference to the same pixels stamped with its own media time. Called
// by the video track reader, one call at a time.

#include <cstdint>
#include <map>
#include <memory>

#include "av_toolbox/any/any.h"
#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "editor2/preview2/clip.h"
#include "jobweaver/Job.h"

namespace kor {

class Interrupter;

extern const char* const kImageClipReaderErrorDomain;  // "com.korvani.previewer2.ImageClipReader"

struct DecodeJobResult {
  std::shared_ptr<Error> error;
  std::shared_ptr<MediaSample> sample;
};

class ImageClipReader {
 public:
  // The settings are the previewer's decoder settings; none is used here.
  ImageClipReader(std::shared_ptr<ImageClip> clip, std::shared_ptr<Interrupter> interrupter,
                  const std::map<int, kor::any>& decoderSettings);
  ~ImageClipReader();
  ImageClipReader(const ImageClipReader&) = delete;
  ImageClipReader& operator=(const ImageClipReader&) = delete;

  // The next repetition, or null at the end of the clip. Waits for the
  // decode the first time; gives up with "interrupt" once the interrupter
  // is set. A decode error is returned on every call.
  std::shared_ptr<Error> NextSample(std::shared_ptr<MediaSample>& sample);
  void SeekToMediaTime(double mediaMs);
  // The last repetition before the end transition.
  void SeekToLastSample();
  void ResetFrameIndex() { frameIndex_ = 0; }

  int GetFrameIndex() const { return frameIndex_; }

 private:
  double GetCurrentSampleTime() const;

  std::shared_ptr<ImageClip> clip_;
  std::shared_ptr<knife::Job> decodeJob_;
  std::shared_ptr<Error> decodeError_;
  std::shared_ptr<MediaSample> decodedSample_;
  bool resultFetched_ = false;
  int32_t frameIndex_ = 0;
  std::shared_ptr<Interrupter> interrupter_;
};

}  // namespace kor
