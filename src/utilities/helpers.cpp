/*
 * Logs the build and machine details at start-up, installs the crash handler and sends earlier
 * crash reports in the background. A single process-wide thread holder, guarded by its mutex,
 * links the start of the upload to the wait for it.
 */
#include "utilities/helpers.h"

#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "llog/llog.h"
#include "utilities/build_info.h"
#include "utilities/crash_upload.h"
#include "utilities/path_resolver.h"
#include "utilities/private/crash_handler.h"
#include "utilities/system/system_tool.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace util {
namespace {

// The upload of earlier reports, joined at exit or by waitForCrashUploads.
struct UploadThread {
  std::mutex mutex;
  std::thread thread;
  // Destroying a std::thread that is still joinable terminates the process, so exit waits for the
  // upload here.
  ~UploadThread() { Join(); }
  void Join() {
    // Held during the whole join, so a concurrent installCrashHandler waits here as well.
    std::lock_guard<std::mutex> lock(mutex);
    if (thread.joinable()) thread.join();
  }
};

UploadThread& Uploads() {
  static UploadThread uploads;
  return uploads;
}

}  // namespace

void Helpers::logSystemInfo() {
  LOG(INFO) << "Korvani Atelier, Commit: " << build_info::kRevision << ", Version: " << build_info::kVersion;
  LOG(INFO) << "Qt Version: " << QT_VERSION_STR;
  LOG(INFO) << "Build at: " << build_info::kBuildTime;
  LOG(INFO) << "Installation Location: " << QCoreApplication::applicationDirPath().toLocal8Bit().constData();
  SystemTool().logAll();
}

void Helpers::installCrashHandler() {
  const QString folder = PathResolver::GetCrashFolder();
  const QFileInfo info(folder);
  // An unusable folder ends the call here, so no upload is started either.
  if (!info.isDir() || !info.isWritable()) {
    LOG(VERBOSE) << "Failed to initialize crash report database.";
    return;
  }
  const std::string header = std::string("program: Korvani Atelier\nversion: ") + build_info::kVersion +
                             "\nrevision: " + build_info::kRevision + "\n";
  const bool started =
      crash::Install(PathResolver::GetCrashFilePath().toLocal8Bit().toStdString(), header);
  LOG(INFO) << "Wait for crash handler start: " << (started ? 1 : 0);

  WorkspaceSettings& settings = WorkspaceSettings::Instance();
  CrashUploadConfig config{settings.GetCrashEndpoint().toStdString(), settings.GetCrashToken().toStdString(),
                           settings.GetCrashCaFile().toLocal8Bit().toStdString(), folder.toLocal8Bit().toStdString()};
  // Skips the upload only when both are empty; with just one set, the thread still starts.
  if (config.endpoint.empty() && config.token.empty()) return;
  UploadThread& uploads = Uploads();
  std::lock_guard<std::mutex> lock(uploads.mutex);
  // Assigning to a joinable std::thread would terminate the process, so a repeated call leaves the
  // first upload alone.
  if (uploads.thread.joinable()) return;
  // The configuration is captured by value, because the local one is gone once this function
  // returns.
  uploads.thread = std::thread([config] { UploadPendingCrashReports(config); });
}

void Helpers::waitForCrashUploads() { Uploads().Join(); }

}  // namespace util
}  // namespace atelier
