#pragma once

// Shared records of the camera file trailer: record types, result codes, the
// entry of one record and the parsed description of a whole trailer.

#include <cstdint>
#include <vector>

namespace extra_info {

// Record types, one byte on disk.
enum ExtraType : uint8_t {
  EXTRA_TYPE_ALL = 0,
  EXTRA_TYPE_METADATA = 1,
  EXTRA_TYPE_THUMBNAIL = 2,
  EXTRA_TYPE_GYRO = 3,
  EXTRA_TYPE_EXPOSURE = 4,
  EXTRA_TYPE_EXT_THUMBNAIL = 5,
  EXTRA_TYPE_FRAME_PTS = 6,
  EXTRA_TYPE_GPS = 7,
  EXTRA_TYPE_STAR_NUM = 8,
  EXTRA_TYPE_AAA_DATA = 9,
  EXTRA_TYPE_HIGHLIGHT = 10,
  EXTRA_TYPE_AAA_SIM = 11,
};

enum EExtraInfoVersion : int {
  Version2 = 2,
  Version3 = 3,
};

// Result codes of the trailer library. Any other non-zero value comes from
// the byte source unchanged.
constexpr int kOk = 0;
constexpr int kFailed = -1;               // absent record, out-of-range read, refused write
constexpr int kNoTrailer = -5000;         // neither a version-3 nor a version-2 tail
constexpr int kTailMismatch = -50000;     // signature, version or size of the tail wrong

// One record of a trailer.
struct FrameInfo {
  uint8_t type = 0;
  uint8_t version = 0;
  int32_t offset = 0;  // payload start, counted from the trailer start
  int32_t size = 0;    // payload bytes, footer not included
};

// The parsed description of one trailer, shared by a reader and a writer.
struct TrailerInfo {
  int32_t version = 0;
  int64_t data_end = 0;      // trailer start: number of media bytes in front of it
  int32_t trailer_size = 0;  // records, footers and tail
  std::vector<FrameInfo> frames;  // file order

  void AddFrame(const FrameInfo& frame) { frames.push_back(frame); }
  int FrameCount() const { return static_cast<int>(frames.size()); }
  // Index of the last / first entry of `type` in file order, -1 when none.
  int LastOfType(uint8_t type) const;
  int FirstOfType(uint8_t type) const;
};

}  // namespace extra_info
