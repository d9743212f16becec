/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace kor {
namespace platform {

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      // A signal interrupted the call before any bytes came, so it is repeated.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
}  // namespace kor
