#pragma once

#include <cstdint>
#include <string>

namespace kor {
namespace platform {

// Cuts or extends the file at `path` to `size` bytes.
// Returns 0 on success, else the errno value.
int TruncateFile(const std::string& path, uint64_t size);

// Deletes `path` and everything below it. Refuses the empty path, ".",
// "..", a filesystem root and the current working directory (and its
// parents), answering false with the reason in `error`.
bool RemoveTree(const std::string& path, std::string* error);

}  // namespace platform
}  // namespace kor
