#pragma once

// The export engine's side of the cutscene cache: transition frames written
// to MJPEG cutscene sample files and decoded back. Thin owners of the
// preview cache's encoder and decoder; the cache manager calls them under
// its own mutex and supplies each file's header values as the packet
// sample's metadata attributes:
//
//   "width" (int), "height" (int), "isFullRange" (bool),
//   "extradata" (std::shared_ptr<std::vector<uint8_t>>)
//
//   auto writer = std::make_shared<kor::CutsceneWriter>();
//   writer->Write(frameSample, cacheDir + "/" + uuid);   // per frame
//   writer->Close();                                     // before reading back
//   auto reader = std::make_shared<kor::CutsceneReader>();
//   reader->Read(packetSample, frames);                  // per file
//   reader->Flush(frames);                               // at the end

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

namespace kor {

class CutscenesEncoder;
class CutscenesDecoder;

// The codec of the export's cached frames: "mjpeg" (a function, so it is
// ready before static initialisation ends).
const std::string& CutsceneCodecName();

class CutsceneWriter {
 public:
  CutsceneWriter();
  ~CutsceneWriter();
  CutsceneWriter(const CutsceneWriter&) = delete;
  CutsceneWriter& operator=(const CutsceneWriter&) = delete;

  // Encodes `sample` into the file at `path`; the result is kept as the
  // last error and returned.
  std::shared_ptr<Error> Write(const std::shared_ptr<MediaSample>& sample, const std::string& path);
  // Flushes and closes the encoder.
  std::shared_ptr<Error> Close();
  const std::shared_ptr<Error>& LastError() const { return lastError_; }

 private:
  std::shared_ptr<Error> lastError_;
  std::shared_ptr<CutscenesEncoder> encoder_;
};

class CutsceneReader {
 public:
  CutsceneReader();
  ~CutsceneReader();
  CutsceneReader(const CutsceneReader&) = delete;
  CutsceneReader& operator=(const CutsceneReader&) = delete;

  // Decodes one packet sample, appending the frames it completes. A
  // missing attribute throws std::out_of_range, one of another type
  // kor::bad_any_cast (a std::bad_cast) after its log line.
  std::shared_ptr<Error> Read(const std::shared_ptr<MediaSample>& sample, std::vector<std::shared_ptr<MediaSample>>& frames);
  // Drains the decoder at the end of a cached run.
  std::shared_ptr<Error> Flush(std::vector<std::shared_ptr<MediaSample>>& frames);

 private:
  std::shared_ptr<CutscenesDecoder> decoder_;
};

}  // namespace kor
