#pragma once

// Start-up services: the system-information block that opens each start's
// log, and the crash reporter.
//
//   LogFileSink::Get().Open(PathResolver::GetLogFilePath().toLocal8Bit().toStdString());
//   atelier::util::Helpers::logSystemInfo();
//   atelier::util::Helpers::installCrashHandler();

namespace atelier {
namespace util {

class Helpers {
 public:
  // Program, Qt, build and installation lines, then the machine survey.
  static void logSystemInfo();
  // Writes a report into the crash folder when the process crashes (then
  // lets it die by the same signal), and sends the reports of earlier runs
  // on a thread of its own when the settings name an endpoint and a token.
  // Logs "Wait for crash handler start: 1", or a verbose line when the
  // crash folder is unusable (no handler then).
  static void installCrashHandler();
  // Waits for the upload started by installCrashHandler, if any.
  static void waitForCrashUploads();
};

}  // namespace util
}  // namespace atelier
