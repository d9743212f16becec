#pragma once

// The in-process crash handler: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT (and std::terminate, which aborts) it writes one text report and
// lets the signal kill the process. Everything the handler needs is made
// at installation; the handler itself makes async-signal-safe calls only.

#include <string>

namespace atelier {
namespace util {
namespace crash {

// Installs the handlers writing to `report_path`, the report starting with
// `header` (version and revision lines). False when the alternate signal
// stack or a handler cannot be set up.
bool Install(const std::string& report_path, const std::string& header);

}  // namespace crash
}  // namespace util
}  // namespace atelier
