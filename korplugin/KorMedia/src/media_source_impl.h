#pragma once

// The object behind every MediaSourceHub: the map from path to file object
// and the hub's start-up and shut-down.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "file_object.h"
#include "source_hub.h"

namespace kormedia {

class MediaSourceHubImpl {
 public:
  MediaSourceHubImpl() = default;
  ~MediaSourceHubImpl();

  void initialize();
  // False for an empty path or a file that cannot be opened (nothing filed).
  bool prepare(const std::string& path);
  void finalize();
  void quiet(const std::string& path);
  void remove(const std::string& path);
  void updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path);

  std::shared_ptr<FileObject> getFile(const std::string& path) const;
  std::shared_ptr<MediaInfo> getMediaInfo(const std::string& path) const;
  std::shared_ptr<MediaAttributes> getMediaAttributes(const std::string& path) const;
  std::shared_ptr<MediaSettings> getMediaSettings(const std::string& path) const;

  // Whether initialize ran and finalize did not.
  bool running() const;

 private:
  void initOryolLibrary();

  mutable std::mutex stateMutex_;
  bool initialized_ = false;
  bool quit_ = false;
  mutable std::mutex filesMutex_;
  std::map<std::string, std::shared_ptr<FileObject>> files_;
};

}  // namespace kormedia
