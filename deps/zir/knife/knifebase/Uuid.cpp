/*
 * Builds random numbers and UUID text on the platform's random generator. RandBytes reports a
 * failure to its caller, whereas RandUint64, and so GenerateUuid, ends the process rather than
 * return a predictable value.
 */
#include "knifebase/Uuid.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "llog/llog.h"
#include "platform/random.h"

namespace knife {

bool RandBytes(void* output, size_t count) {
  // Runs before the count is looked at, so null is fatal even for 0 bytes.
  CHECK_NE(output, nullptr);
  auto* bytes = static_cast<uint8_t*>(output);
  // Larger requests are split into pieces whose length fits in 32 bits.
  constexpr size_t kMaxChunk = std::numeric_limits<uint32_t>::max();
  while (count > 0) {
    const size_t chunk = std::min(count, kMaxChunk);
    if (!kor::platform::RandomBytes(bytes, chunk)) return false;
    bytes += chunk;
    count -= chunk;
  }
  return true;
}

uint64_t RandUint64() {
  uint64_t number = 0;
  const bool success = RandBytes(&number, sizeof number);
  CHECK(success) << "RandBytes failed";
  return number;
}

std::string GenerateUuid() {
  const uint64_t a = RandUint64();
  const uint64_t b = RandUint64();
  // Masking before adding fixes the marker bits: the third group falls in 4000 to 4fff and the
  // fourth in 8000 to bfff, which leaves 122 random bits.
  return StringPrintf("%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                      static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>((a & 0x0fff) + 0x4000),
                      static_cast<unsigned>(((b >> 48) & 0x3fff) + 0x8000),
                      static_cast<unsigned long long>(b & 0x0000ffffffffffffULL));
}

bool IsValidUuid(const std::string& text, bool lowerCaseOnly) {
  // With the length fixed at 36, the four dash positions are in range.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (lowerCaseOnly) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace knife
