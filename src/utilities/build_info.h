#pragma once

// What the build knows about itself (a file the build writes).

namespace atelier {
namespace build_info {

extern const char* const kVersion;    // "3.4.3"
extern const char* const kRevision;   // 40 hexadecimal digits
extern const char* const kBuildTime;  // "Jan 18 2020 14:05:09"
extern const int kBuildNumber;        // the cache variable ATELIER_BUILD_NUMBER
// As the about window and the system block of the log show them.
extern const char* const kVersionText;  // "Version: 3.4.3"
extern const char* const kCommitText;   // "Commit: " and the revision

}  // namespace build_info
}  // namespace atelier
