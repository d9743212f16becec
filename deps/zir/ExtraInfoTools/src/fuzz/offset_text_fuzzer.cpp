// First-generation lens offset texts, plain and Base64. A text that parses
// writes back to a text that parses to the same numbers.

#include <cmath>
#include <cstdint>
#include <string>

#include "extra_info/serializer/tumi_v1_serializer.h"
#include "fuzz_check.h"
#include "llog/llog.h"

namespace {

bool SameNumbers(const extra_info::OffsetText& a, const extra_info::OffsetText& b, float tolerance) {
  if (a.lenses.size() != b.lenses.size() || a.width != b.width || a.height != b.height || a.type_word != b.type_word)
    return false;
  for (size_t i = 0; i < a.lenses.size(); ++i) {
    for (int k = 0; k < 6; ++k) {
      const float x = a.lenses[i].values[k], y = b.lenses[i].values[k];
      if (std::isnan(x) != std::isnan(y)) return false;
      if (!std::isfinite(x) || !std::isfinite(y)) {
        if (!std::isnan(x) && x != y) return false;
        continue;
      }
      if (std::fabs(x - y) > tolerance * std::fmax(1.0f, std::fabs(x))) return false;
    }
  }
  return true;
}

void RoundTrip(const extra_info::OffsetText& parsed) {
  // Nine decimals keep every float that the text form can carry.
  const std::string text = extra_info::OffsetToText(parsed, 9);
  extra_info::OffsetText again;
  KOR_FUZZ_CHECK(extra_info::ParseOffsetText(text, &again), "a written offset text parses");
  KOR_FUZZ_CHECK(SameNumbers(parsed, again, 1e-6f), "a written offset text keeps its numbers");
}

}  // namespace

// The parsers log every refusal; the fuzzer runs millions of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().minLevel = ERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  extra_info::OffsetText parsed;
  if (extra_info::ParseOffsetText(text, &parsed)) RoundTrip(parsed);
  extra_info::OffsetText decoded;
  if (extra_info::DecodeOffsetText(text, &decoded)) RoundTrip(decoded);
  extra_info::IsOffsetText(text);
  return 0;
}
