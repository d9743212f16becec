#pragma once

// The cutscene sample file: one compressed frame behind a fixed 1045-byte
// header (little-endian, packed):
//
//   0 version (int32, 1)   4 width   8 height   12 full range (uint8)
//   13 file size (int32, packet + 1045)   17 extradata (1024 bytes)
//   1041 extradata size (int32)   1045 packet
//
// Files are written under "<path>.temp" and renamed when complete.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

namespace kor {

constexpr int32_t kCutscenesSampleVersion = 1;
constexpr size_t kCutscenesHeaderSize = 1045;
constexpr int kCutscenesMaxExtradata = 1024;
// Largest width or height a reader accepts.
constexpr int kCutscenesMaxDimension = 16384;

struct CutscenesSampleHeader {
  int32_t version = kCutscenesSampleVersion;
  int32_t width = 0;
  int32_t height = 0;
  bool fullRange = false;
  int32_t fileSize = 0;
  std::vector<uint8_t> extradata;  // at most kCutscenesMaxExtradata bytes
};

// Writes `header` and `packet` to "<path>.temp", then renames it to `path`.
// Errors: -6 for an empty path, -4 when the file cannot be written or
// renamed (no ".temp" file is left behind).
std::shared_ptr<Error> WriteCutscenesSampleFile(const std::string& path, const CutscenesSampleHeader& header,
                                                const uint8_t* packet, size_t packetSize);

// Reads a whole sample file as a key packet sample with pts = dts = `pts`,
// stream 0. Error -5 for an unreadable file, a wrong version, a size that
// differs from the header's, a file shorter than the header, a picture
// size outside 1..16384 or an extradata size outside 0..1024.
std::shared_ptr<Error> ReadCutscenesSampleFile(const std::string& path, int64_t pts,
                                               std::shared_ptr<MediaSample>* sample, CutscenesSampleHeader* header);

}  // namespace kor
