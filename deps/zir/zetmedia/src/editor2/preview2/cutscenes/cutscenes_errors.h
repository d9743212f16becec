#pragma once

// The error domain of the cutscene caches: "com.korvani.zir.preview2", the
// previewer's own.

namespace kor {
extern const char* const kCutscenesErrorDomain;
}  // namespace kor
