#pragma once

// Sends the crash reports left by earlier runs to the configured collection
// service over HTTPS (certificate and host verified), then moves each sent
// report into "<crashes>/sent". Reports the service does not take stay for
// the next start. The access token travels in the URL and a form field; it
// is never logged.
//
//   CrashUploadConfig config{endpoint, token, ca_file, crash_folder};
//   std::thread([config] { UploadPendingCrashReports(config); }).detach();

#include <string>

namespace atelier {
namespace util {

struct CrashUploadConfig {
  // "https://host/path": reports go to endpoint + "/" + token + "/minidump".
  std::string endpoint;
  std::string token;
  // A certificate authority file to trust besides the system's; empty: the
  // system's only.
  std::string ca_file;
  // The folder of the ".crash" reports.
  std::string folder;
};

// True when the configuration names an HTTPS endpoint and a token.
bool CrashUploadConfigured(const CrashUploadConfig& config);
// Uploads every pending report; the number sent.
int UploadPendingCrashReports(const CrashUploadConfig& config);

}  // namespace util
}  // namespace atelier
