/*
 * Moves whole buffers to and from files through C stdio. The public functions only choose a mode,
 * a limit or an output type; Write and Read do the work and close the file on each path after a
 * successful open.
 */
#include "knifebase/File.h"

#include <cstdio>

namespace knife {
namespace {

constexpr size_t kBlockSize = 65536;

bool Write(const std::string& path, const char* mode, const void* bytes, size_t count) {
  FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return false;
  const size_t written = count > 0 ? std::fwrite(bytes, 1, count, file) : 0;
  // Buffered bytes may reach the disk only in fclose, so a failure here means the write failed
  // even if fwrite took everything.
  const bool closed = std::fclose(file) == 0;
  return written == count && closed;
}

template <typename Out>
bool Read(const std::string& path, size_t maxBytes, Out* out) {
  out->clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  size_t remaining = maxBytes;
  for (;;) {
    // The last request shrinks to the limit: with maxBytes 70000 the reads are 65536 and then
    // 4464.
    const size_t want = remaining < kBlockSize ? remaining : kBlockSize;
    if (want == 0) break;
    const size_t before = out->size();
    out->resize(before + want);
    const size_t got = std::fread(&(*out)[before], 1, want, file);
    out->resize(before + got);
    remaining -= got;
    // A short read means end of file or an error; ferror below tells them apart.
    if (got < want) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace

bool WriteFile(const std::string& path, const void* bytes, size_t count) { return Write(path, "wb", bytes, count); }

bool AppendFile(const std::string& path, const void* bytes, size_t count) { return Write(path, "ab", bytes, count); }

bool ReadFile(const std::string& path, std::string* out) { return Read(path, static_cast<size_t>(-1), out); }

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) { return Read(path, static_cast<size_t>(-1), out); }

bool ReadFile(const std::string& path, size_t maxBytes, std::string* out) { return Read(path, maxBytes, out); }

bool ReadFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* out) {
  return Read(path, maxBytes, out);
}

}  // namespace knife
