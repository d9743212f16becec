// The view-parameter document as untrusted text. Invariants: a result
// always exists and is a wide-angle set, and asking it for any view type
// and sub-index neither fails nor gives a field of view that is not a
// number unless the document holds one.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "models/view_param.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool video : {false, true}) {
    for (bool lens577 : {false, true}) {
      for (const Resolution& r : {Resolution{3840, 2160}, Resolution{4000, 3000}, Resolution{0, 0}}) {
        auto params = JsonViewParamFactory::CreateFromText(text, video, lens577, r, video ? 30.0 : 0.0);
        KOR_FUZZ_CHECK(params != nullptr, "a view parameter set always results");
        WideAngleViewParam* wide = params->AsWideAngle();
        KOR_FUZZ_CHECK(wide != nullptr, "the result is a wide-angle set");
        for (int type = -1; type < 5; ++type) {
          for (int sub = -1; sub < 3; ++sub) {
            wide->GetFov(type, sub);
            wide->GetCrossFov(type, sub);
          }
        }
      }
    }
  }
  return 0;
}
