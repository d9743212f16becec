#pragma once

// The cutscene cache: the folder "cscache" with one sample file per cached
// frame and the database "database.json" listing the cached runs. One
// cacher per folder serves the whole process:
//
//   auto cacher = kor::CutscenesCacher::Instance(appCacheFolder);
//   std::shared_ptr<kor::CacheItem> hit;
//   if (!cacher->FindItem(request, &hit)) {
//     ... write sample files into cacher->GetCacheDirectory() ...
//     cacher->AddItem(item);
//     cacher->SaveDatabase();
//   }
//
// The cached files stay at or below 500 MiB: an add evicts the runs used
// least recently that were not added or found in this run of the program.
// Only plain file names directly inside "cscache" are accepted; runs that
// name other paths are dropped, and nothing outside the folder is deleted.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kor {

constexpr int64_t kCacheNoTime = INT64_MIN;

struct CacheItem {
  struct SampleGroup {
    int64_t srcTime = kCacheNoTime;  // in the item's time base
    bool isKeyframe = false;
    std::vector<std::string> pathList;
  };

  std::vector<std::string> uriGroup;
  int64_t srcStartTime = kCacheNoTime;
  int64_t srcEndTime = kCacheNoTime;  // inclusive
  bool cacheToKeyframe = false;
  int32_t timebaseNum = 1;
  int32_t timebaseDen = 1;
  int32_t framerateNum = 1;
  int32_t framerateDen = 1;
  double rotate = 0.0;
  std::vector<SampleGroup> sampleGroupList;
  int64_t totalBytes = 0;
  int64_t createTime = 0;      // seconds since 1970 UTC
  int64_t lastAccessTime = 0;  // seconds since 1970 UTC
  bool inUse = false;          // added or found in this run; not saved
};

class CutscenesCacher {
 public:
  static constexpr int kDatabaseVersion = 13;
  static constexpr int64_t kMaxCacheBytes = 524288000;

  // The cacher of `folder` (the working directory when empty); a new one
  // when the folder's database file has gone.
  static std::shared_ptr<CutscenesCacher> Instance(const std::string& folder);

  // A new item covering `request` (its times in its own time base) from
  // the first stored run that covers it; null and false when none does.
  bool FindItem(const std::shared_ptr<CacheItem>& request, std::shared_ptr<CacheItem>* out);
  // Records a run whose files are written; may evict older runs.
  void AddItem(const std::shared_ptr<CacheItem>& item);
  void SaveDatabase();
  const std::string& GetCacheDirectory() const { return cacheDir_; }
  const std::string& GetDatabasePath() const { return databasePath_; }

  explicit CutscenesCacher(const std::string& folder);

 private:
  void Serialize();
  bool Deserialize();
  void ScanAndRemoveInvalidItems();
  void RemoveOutdatedItems();
  void DeleteItemFiles(const CacheItem& item);
  // A plain file name directly inside the cache folder.
  bool IsCacheFile(const std::string& path) const;

  std::vector<std::shared_ptr<CacheItem>> items_;
  std::mutex mutex_;
  std::string folder_;
  std::string cacheDir_;
  std::string databasePath_;
};

// Deletes the regular files directly in `directory` whose names are not
// in `keep` (no recursion; subdirectories stay).
void RemoveFilesInDirectoryNotInSet(const std::string& directory, const std::set<std::string>& keep);

// How paths are stored: relative to the cache folder when inside it, else
// unchanged; and back (a leading slash or a drive prefix is kept).
std::string CutscenesStoredPath(const std::string& cacheDir, const std::string& path);
std::string CutscenesLoadedPath(const std::string& cacheDir, const std::string& stored);

}  // namespace kor
