/*
 * Stores one compressed frame per file and reads it back as a key packet sample. The writer builds
 * the header in memory, writes header and packet to a temporary file, closes it and only then
 * renames it into place. The reader loads the whole file, checks version, total size, picture size
 * and extradata size in that order, and hands out a packet only when they all pass. Both sides
 * share the offsets and the two int32 helpers, so a layout change must be made for both at once.
 */
#include "editor2/preview2/cutscenes/cutscenes_sample_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "av_toolbox/packet_utils.h"
#include "editor2/preview2/cutscenes/cutscenes_errors.h"
#include "knifebase/File.h"
#include "knifebase/Path.h"
#include "llog/llog.h"

namespace kor {
namespace {

// The fields are packed: the one-byte flag at 12 pushes the later int32 fields to 13 and 1041,
// which are not multiples of four, so they are moved byte by byte.
constexpr size_t kOffsetWidth = 4;
constexpr size_t kOffsetHeight = 8;
constexpr size_t kOffsetFullRange = 12;
constexpr size_t kOffsetFileSize = 13;
constexpr size_t kOffsetExtradata = 17;
constexpr size_t kOffsetExtradataSize = 1041;

// Puts the low byte first whatever the host's byte order: 1920 (0x780) becomes 80 07 00 00.
void PutInt32(uint8_t* at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt32(const uint8_t* at) {
  uint32_t v = 0;
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would reach the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Covers leaving the scope early. The writer releases the handle and closes it itself, because a
// deleter cannot report a failed close.
struct FileCloser {
  void operator()(FILE* file) const {
    if (file) fclose(file);
  }
};

}  // namespace

std::shared_ptr<Error> WriteCutscenesSampleFile(const std::string& path, const CutscenesSampleHeader& header,
                                                const uint8_t* packet, size_t packetSize) {
  if (path.empty()) return MakeError(-6, kCutscenesErrorDomain, "cache filename empty");
  const int extradataSize = static_cast<int>(header.extradata.size());
  // The slot runs from 17 to 1041: more than 1024 bytes would overwrite the size field and run
  // past the end of head.
  CHECK_OP(extradataSize, kCutscenesMaxExtradata, <=);

  uint8_t head[kCutscenesHeaderSize] = {};
  PutInt32(head, header.version);
  PutInt32(head + kOffsetWidth, header.width);
  PutInt32(head + kOffsetHeight, header.height);
  head[kOffsetFullRange] = header.fullRange ? 1 : 0;
  PutInt32(head + kOffsetFileSize, static_cast<int32_t>(packetSize + kCutscenesHeaderSize));
  if (extradataSize > 0) memcpy(head + kOffsetExtradata, header.extradata.data(), extradataSize);
  PutInt32(head + kOffsetExtradataSize, extradataSize);

  const std::string temp = path + ".temp";
  std::unique_ptr<FILE, FileCloser> file(fopen(temp.c_str(), "wb"));
  if (!file) {
    return MakeError(-4, kCutscenesErrorDomain, "can't open file for writing: " + path + " " + strerror(errno));
  }
  bool ok = fwrite(head, 1, sizeof(head), file.get()) == sizeof(head);
  if (ok && packetSize > 0) ok = fwrite(packet, 1, packetSize, file.get()) == packetSize;
  // A full disk may only show when the buffer is flushed.
  ok = (fclose(file.release()) == 0) && ok;
  if (!ok) {
    knife::RemovePath(temp, false);
    return MakeError(-4, kCutscenesErrorDomain, "error write file: " + path);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    // Copied first, because removing the temp file may change errno.
    const std::string reason = strerror(errno);
    knife::RemovePath(temp, false);
    return MakeError(-4, kCutscenesErrorDomain, "error rename cache file: " + path + " " + reason);
  }
  return nullptr;
}

std::shared_ptr<Error> ReadCutscenesSampleFile(const std::string& path, int64_t pts,
                                               std::shared_ptr<MediaSample>* sample, CutscenesSampleHeader* header) {
  // Cleared first, so every error return leaves a null sample.
  sample->reset();
  std::vector<uint8_t> bytes;
  if (!knife::ReadFile(path, &bytes)) return MakeError(-5, kCutscenesErrorDomain, "read sample cache: " + path);
  // The fixed offsets below reach up to byte 1045, so this check must come before any field is
  // read.
  if (bytes.size() < kCutscenesHeaderSize) {
    return MakeError(-5, kCutscenesErrorDomain,
                     "short cutscenes cache file: " + path + ", size: " + std::to_string(bytes.size()));
  }
  const uint8_t* head = bytes.data();
  CutscenesSampleHeader parsed;
  parsed.version = GetInt32(head);
  if (parsed.version != kCutscenesSampleVersion) {
    return MakeError(-5, kCutscenesErrorDomain,
                     "bad version cutsenes cache file: " + path + " ver: " + std::to_string(parsed.version));
  }
  parsed.fileSize = GetInt32(head + kOffsetFileSize);
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (parsed.fileSize < 0 || static_cast<size_t>(parsed.fileSize) != bytes.size()) {
    return MakeError(-5, kCutscenesErrorDomain,
                     "bad cutscens cache size: " + path + " expect size: " + std::to_string(parsed.fileSize) +
                         ", got: " + std::to_string(bytes.size()));
  }
  parsed.width = GetInt32(head + kOffsetWidth);
  parsed.height = GetInt32(head + kOffsetHeight);
  if (parsed.width <= 0 || parsed.height <= 0 || parsed.width > kCutscenesMaxDimension ||
      parsed.height > kCutscenesMaxDimension) {
    return MakeError(-5, kCutscenesErrorDomain,
                     "bad cutscenes cache picture size: " + path + " " + std::to_string(parsed.width) + "x" +
                         std::to_string(parsed.height));
  }
  const int32_t extradataSize = GetInt32(head + kOffsetExtradataSize);
  // This bound keeps the copy below inside the header, away from the size field and the packet.
  if (extradataSize < 0 || extradataSize > kCutscenesMaxExtradata) {
    return MakeError(-5, kCutscenesErrorDomain,
                     "bad cutscenes cache extradata size: " + path + " " + std::to_string(extradataSize));
  }
  parsed.fullRange = head[kOffsetFullRange] != 0;
  parsed.extradata.assign(head + kOffsetExtradata, head + kOffsetExtradata + extradataSize);

  auto packet = NewPacketFromBuf(bytes.data() + kCutscenesHeaderSize,
                                 static_cast<int>(bytes.size() - kCutscenesHeaderSize), pts, pts, true, 0);
  if (!packet) return MakeError(-5, kCutscenesErrorDomain, "read sample cache: " + path);
  *sample = MakePacketSample(packet);
  if (header) *header = std::move(parsed);
  return nullptr;
}

}  // namespace kor
