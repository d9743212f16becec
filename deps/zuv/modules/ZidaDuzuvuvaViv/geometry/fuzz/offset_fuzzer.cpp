// Lens offset texts: parse, write back and convert. A text that parses
// writes back to a text that parses to the same values; every conversion of
// it gives a text the parser takes without harm.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "fuzz_check.h"

namespace {

struct Values {
  int lenses = 0, version = 0;
  std::vector<int> types, widths, heights;
  std::vector<float> cx, cy, radius, rotX, rotY, rotZ;
};

// The text form keeps three decimals.
bool Near(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) {
      if (std::isnan(a[i]) != std::isnan(b[i])) return false;
      continue;
    }
    if (std::isinf(a[i]) || std::isinf(b[i])) {
      if (a[i] != b[i]) return false;
      continue;
    }
    const double tolerance = std::max(0.00051, 1e-6 * std::fabs(static_cast<double>(a[i])));
    if (std::fabs(static_cast<double>(a[i]) - b[i]) > tolerance) return false;
  }
  return true;
}

bool Same(const Values& a, const Values& b) {
  return a.lenses == b.lenses && a.version == b.version && a.types == b.types && a.widths == b.widths &&
         a.heights == b.heights && Near(a.cx, b.cx) && Near(a.cy, b.cy) && Near(a.radius, b.radius) &&
         Near(a.rotX, b.rotX) && Near(a.rotY, b.rotY) && Near(a.rotZ, b.rotZ);
}

Values ValuesOf(const kor::OffsetParams& p) {
  Values v;
  p.getLensCount(v.lenses);
  p.getVersion(v.version);
  p.getLensTypes(v.types);
  p.getImageSizes(v.widths, v.heights);
  p.getLensCircles(v.cx, v.cy, v.radius);
  p.getRotations(v.rotX, v.rotY, v.rotZ);
  return v;
}

// Parses `text` and, when it holds lenses, checks that the text it writes
// back parses to the same values, and that writing those again gives the
// same text.
void CheckRoundTrip(const std::string& text) {
  kor::OffsetParams first;
  first.parse(text);
  int lenses = 0;
  first.getLensCount(lenses);
  if (lenses <= 0) return;
  std::string written;
  first.toString(written);
  kor::OffsetParams second;
  second.parse(written);
  // The one- and two-lens forms pack version * 256 + type into one number:
  // only one-byte types and versions that fit the packing come back as read.
  const Values values = ValuesOf(first);
  bool packable = values.version >= 0 && values.version < (1 << 23);
  for (int type : values.types) packable = packable && type >= 0 && type < 256;
  KOR_FUZZ_CHECK(!packable || Same(values, ValuesOf(second)), "a written offset text parses to the same values");
  std::string rewritten;
  second.toString(rewritten);
  KOR_FUZZ_CHECK(written == rewritten, "the written text form is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(text);

  // The last byte picks the conversions; the text is what the camera wrote.
  const uint32_t code = size ? data[size - 1] : 0;
  std::string out;
  kor::convertOffsetByType(text, out, code % 32);
  CheckRoundTrip(out);
  kor::convertWideOffsetByType(text, out, code % 20);
  CheckRoundTrip(out);
  kor::convertOffset(text, out, 3840, 1920, 3840 - (code % 7) * 64, 1920, 1920, 960, 0.5f, -0.5f);
  CheckRoundTrip(out);
  kor::alignOffsetForWideAngle(text, out, static_cast<float>((code % 4) * 90) - 90.0f, code % 2, 1);
  kor::rebaseLensRotations(text, out, code % 2);
  kor::balanceLensRotations(text, out);
  kor::alignTwoLensOffset(text, out, static_cast<float>(code), code % 2);
  kor::halveOffsetHeight(text, out);
  kor::doubleOffsetHeight(text, out);
  kor::sideBySideToTopBottom(text, out);
  kor::topBottomToSideBySide(text, out);
  CheckRoundTrip(out);
  return 0;
}
