#include "media_source_impl.h"

#include <mutex>

#include "Util/OryolLogger.h"
#include "helpers.h"
#include "llog/llog.h"

namespace kormedia {

namespace {
constexpr const char* kPluginVersion = "3.0.0";
std::once_flag g_engineLogger;
}  // namespace

MediaSourceHubImpl::~MediaSourceHubImpl() { finalize(); }

void MediaSourceHubImpl::initOryolLibrary() {
  const std::string logPath = Helper::getLogFilePath();
  if (!logPath.empty()) LogFileSink::Get().Open(logPath);
  std::call_once(g_engineLogger, [] { zetrender::SetUpOryolLogger(); });
  LOG(INFO) << "\nHost plugin version: " << kPluginVersion;
  LOG(INFO) << "Platform setup stages finished...";
}

void MediaSourceHubImpl::initialize() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (initialized_ || quit_) {
      LOG(WARNING) << "initialize called again, ignored";
      return;
    }
    initialized_ = true;
  }
  initOryolLibrary();
}

bool MediaSourceHubImpl::running() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return initialized_ && !quit_;
}

bool MediaSourceHubImpl::prepare(const std::string& path) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(filesMutex_);
  if (files_.count(path)) return true;
  auto file = std::make_shared<FileObject>();
  // A file that failed to open is not filed: its facts would be zeros and
  // a frame rate of 0/0.
  if (!file->initialize(path)) return false;
  files_[path] = file;
  return true;
}

void MediaSourceHubImpl::remove(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(filesMutex_);
  files_.erase(path);
}

void MediaSourceHubImpl::quiet(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(path);
  if (it != files_.end()) it->second->quiet();
}

void MediaSourceHubImpl::updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(path);
  if (it != files_.end()) it->second->updateSettings(settings);
}

void MediaSourceHubImpl::finalize() {
  {
    std::lock_guard<std::mutex> lock(filesMutex_);
    for (auto& entry : files_) entry.second->quiet();
    files_.clear();
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (initialized_) quit_ = true;
}

std::shared_ptr<FileObject> MediaSourceHubImpl::getFile(const std::string& path) const {
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
}

std::shared_ptr<MediaInfo> MediaSourceHubImpl::getMediaInfo(const std::string& path) const {
  auto file = getFile(path);
  return file ? file->getMediaInfo() : nullptr;
}

std::shared_ptr<MediaAttributes> MediaSourceHubImpl::getMediaAttributes(const std::string& path) const {
  auto file = getFile(path);
  return file ? file->getMediaAttributes() : nullptr;
}

std::shared_ptr<MediaSettings> MediaSourceHubImpl::getMediaSettings(const std::string& path) const {
  auto file = getFile(path);
  return file ? file->getMediaSettings() : nullptr;
}

}  // namespace kormedia
