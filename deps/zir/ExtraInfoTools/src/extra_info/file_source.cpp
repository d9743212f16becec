/*
 * Gives random access to a local file by path. No handle or position survives a call, so each one
 * sees the file as it is then, and a read either fills the whole span or fails.
 */
#include <sys/stat.h>

#include <fstream>

#include "extra_info/io_source.h"
#include "platform/file.h"

namespace extra_info {

int FileSource::GetSize(int64_t* size) {
  struct stat st;
  // Only regular files have a usable size here; a directory may open as a stream and report a
  // meaningless end.
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kStreamError;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return kStreamError;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 0) return kStreamError;
  *size = static_cast<int64_t>(end);
  return 0;
}

int FileSource::Read(uint8_t* buffer, int32_t size, int64_t offset) {
  if (size < 0 || offset < 0) return kStreamError;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return kStreamError;
  in.seekg(offset, std::ios::beg);
  if (!in) return kStreamError;
  if (size == 0) return 0;
  in.read(reinterpret_cast<char*>(buffer), size);
  // Running into the end of the file sets the fail bit, so a short read is an error.
  if (!in || in.gcount() != size) return kStreamError;
  return 0;
}

int FileSource::Write(const uint8_t* data, int32_t size, int64_t offset) {
  if (size < 0 || (size > 0 && data == nullptr)) return kStreamError;
  // Append mode creates a missing file, unlike the in-place branch below.
  if (offset < 0) {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    if (!out) return kStreamError;
    out.write(reinterpret_cast<const char*>(data), size);
    // Closing flushes the buffer, so a late write error still shows in the stream state tested
    // next.
    out.close();
    return out ? 0 : kStreamError;
  }
  // Update in place: the file must exist, nothing behind the write changes.
  std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return kStreamError;
  out.seekp(offset, std::ios::beg);
  if (!out) return kStreamError;
  out.write(reinterpret_cast<const char*>(data), size);
  out.close();
  return out ? 0 : kStreamError;
}

int FileSource::Truncate(int64_t size) {
  if (size < 0) return -1;
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return kor::platform::TruncateFile(path_, static_cast<uint64_t>(size)) == 0 ? 0 : -1;
}

}  // namespace extra_info
