/*
 * Turns a failed CUDA runtime status into one error log line and computes an element's byte size
 * from an OpenCV type code.
 */
#include <cstdio>
#include <cstring>

#include "cumat/cumat.h"
#include "cumat/private/log.h"
#include "cumat/private/util_cuda.h"

namespace zuv {

void HandleError(int code, const char* file, int line) {
  if (code == rt::kSuccess) return;
  char text[512];
  snprintf(text, sizeof text, "%s in %s at line %d\n", rt::GetErrorString(code), file ? file : "?", line);
  rt::GetLastError();  // clears the runtime's error state
  // The log line brings its own newline.
  const size_t length = strlen(text);
  // A message cut to fit the buffer has lost its newline, so the last character is tested first.
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
  CUMAT_ERROR("zuv::HandleError") << text;
}

size_t BytesPerChannel(int type) {
  static const size_t kBytes[8] = {1, 1, 2, 2, 4, 4, 8, 2};
  return kBytes[type & 7];
}

// CV_8UC3 is 16: (16 >> 3) + 1 gives 3 channels, and 16 & 7 picks depth 0, 1 byte, so 3 bytes.
size_t ElementSize(int type) { return static_cast<size_t>(((type & 0xFFF) >> 3) + 1) * BytesPerChannel(type); }

}  // namespace zuv
