/*
 * Keeps the list of cached frame runs for one folder, with their sample files in `cscache` and the
 * list mirrored in a JSON database. Instance hands out one cacher per folder; its constructor
 * loads the database, wipes the cache if that fails, drops entries that don't match the disk and
 * writes the list back. AddItem then registers a finished run and evicts old ones, while FindItem
 * cuts a requested window out of a stored run. Both change only memory, so the database follows
 * when SaveDatabase is called. `mutex_` guards the list, and the private helpers expect it to be
 * held or the object to be still under construction.
 */
#include "editor2/preview2/cutscenes/cutscenes_cacher.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "knifebase/File.h"
#include "knifebase/Path.h"
#include "llog/llog.h"

namespace kor {
namespace {

const char* const kDatabaseName = "database.json";

// Wall-clock time, because the stamps are saved and compared again after a restart. Uses within
// the same second tie.
int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// Needs the slash after the colon: "C:\x" counts as absolute, "C:x" doesn't.
bool HasDrivePrefix(const std::string& path) { return path.size() >= 3 && path[1] == ':' && IsSlash(path[2]); }

// The part after the last slash or backslash.
std::string FileNameOf(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// With separators, "." and ".." ruled out, the name can only mean an entry directly inside the
// folder it is joined to.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

int64_t RescaleTime(int64_t value, AVRational from, AVRational to) {
  // The marker for "no time" has to pass through unchanged; rescaled, it would become an ordinary
  // time and no longer compare equal.
  if (value == kCacheNoTime) return kCacheNoTime;
  return av_rescale_q(value, from, to);
}

// Paths are stored relative to the cache folder, so the database still resolves when the whole
// folder is moved. `inUse` isn't written: the mark concerns the running process only.
nlohmann::json ItemToJson(const CacheItem& item, const std::string& cacheDir) {
  nlohmann::json groups = nlohmann::json::array();
  for (const auto& group : item.sampleGroupList) {
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& path : group.pathList) paths.push_back(CutscenesStoredPath(cacheDir, path));
    groups.push_back({{"srcTime", group.srcTime}, {"isKeyframe", group.isKeyframe}, {"pathList", paths}});
  }
  return {{"uriGroup", item.uriGroup},
          {"srcStartTime", item.srcStartTime},
          {"srcEndTime", item.srcEndTime},
          {"cacheToKeyframe", item.cacheToKeyframe},
          {"timebaseNum", item.timebaseNum},
          {"timebaseDen", item.timebaseDen},
          {"framerateNum", item.framerateNum},
          {"framerateDen", item.framerateDen},
          {"rotate", item.rotate},
          {"createTime", item.createTime},
          {"lastAccessTime", item.lastAccessTime},
          {"totalBytes", item.totalBytes},
          {"sampleGroupList", groups}};
}

}  // namespace

// With the folder "/a/cscache", "/a/cscache/x" becomes "x". A path that doesn't begin with the
// folder is returned as it is.
std::string CutscenesStoredPath(const std::string& cacheDir, const std::string& path) {
  if (cacheDir.empty() || path.compare(0, cacheDir.size(), cacheDir) != 0) return path;
  size_t at = cacheDir.size();
  while (at < path.size() && IsSlash(path[at])) ++at;
  return path.substr(at);
}

// Reverses CutscenesStoredPath: "x" becomes "/a/cscache/x" again, while absolute paths are kept.
// The separator follows the folder's own style, a backslash after a prefix such as "C:\" and a
// slash otherwise.
std::string CutscenesLoadedPath(const std::string& cacheDir, const std::string& stored) {
  if (cacheDir.empty()) return stored;
  if ((!stored.empty() && stored[0] == '/') || HasDrivePrefix(stored)) return stored;
  if (IsSlash(cacheDir.back())) return cacheDir + stored;
  const char separator = (cacheDir.size() >= 3 && cacheDir[1] == ':' && cacheDir[2] == '\\') ? '\\' : '/';
  return cacheDir + separator + stored;
}

// Looks at the top level only and leaves subdirectories alone. A folder that is missing or can't
// be read ends the loop without deleting anything.
void RemoveFilesInDirectoryNotInSet(const std::string& directory, const std::set<std::string>& keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that a failed type query skips this one entry and doesn't end the
    // whole walk through `ec`.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (keep.count(name)) continue;
    const std::string path = knife::JoinPath(directory, name);
    LOG(INFO) << "delete untracked cache file: " << path;
    knife::RemovePath(path, false);
  }
}

// The key is the folder string as given, so callers share a cacher only if they spell the folder
// the same way.
std::shared_ptr<CutscenesCacher> CutscenesCacher::Instance(const std::string& folder) {
  static std::mutex registryMutex;
  static std::map<std::string, std::shared_ptr<CutscenesCacher>> registry;
  // Held while the constructor runs too: two threads asking for the same new folder must not both
  // load it, as loading may wipe it.
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = registry.find(folder);
  if (it != registry.end()) {
    // A missing database file means the folder was emptied from outside, so the remembered list no
    // longer fits the disk. Holders of the old cacher keep their object; new callers get a fresh
    // one.
    if (knife::IsRegularFile(it->second->databasePath_)) return it->second;
    LOG(INFO) << "cache may cleared by app, create new cacher";
    registry.erase(it);
  }
  auto cacher = std::make_shared<CutscenesCacher>(folder);
  registry[folder] = cacher;
  return cacher;
}

CutscenesCacher::CutscenesCacher(const std::string& folder)
    : folder_(folder.empty() ? knife::CurrentDirectory() : folder),
      cacheDir_(knife::JoinPath(folder_, "cscache")),
      databasePath_(knife::JoinPath(cacheDir_, kDatabaseName)) {
  LOG(INFO) << "cache dir: " << cacheDir_ << ", database: " << databasePath_;
  bool loaded = false;
  // Broken JSON, a missing key and a value of the wrong type all throw a class derived from this
  // exception, and are handled like a missing database.
  try {
    loaded = Deserialize();
  } catch (const nlohmann::json::exception& e) {
    LOG(WARNING) << "load cache database, parse failed: " << e.id << ", desc: " << e.what();
  }
  if (!loaded) {
    LOG(INFO) << "clean all cache";
    if (!knife::RemovePath(cacheDir_, true)) {
      LOG(VERBOSE) << "failed delete cache dir: " << cacheDir_;
      // If the folder can't be removed as a whole, at least the list should go, so that the next
      // start doesn't load it. The scan below then deletes the leftover files it can, because no
      // item names them.
      if (!knife::RemovePath(databasePath_, false)) LOG(VERBOSE) << "!!!!! failed delete uselesss cache database file!";
    }
    items_.clear();
  }
  ScanAndRemoveInvalidItems();
  // Comes after the wipe, which may have removed the folder, and before Serialize, which needs it.
  if (!knife::MakeDirectories(cacheDir_)) {
    LOG(VERBOSE) << "failed create cache directory: " << cacheDir_ << ", err: " << strerror(errno);
  }
  // The database file marks the folder as owned by this cacher: write it at
  // once so that the next Instance call finds this cacher rather than
  // starting another one that wipes the folder.
  std::lock_guard<std::mutex> lock(mutex_);
  Serialize();
}

// Returns false when the file is missing or has another version, and throws on malformed content;
// the constructor answers both by wiping the cache.
bool CutscenesCacher::Deserialize() {
  PerformanceTrackingObj timer("Deserialize");
  items_.clear();
  std::string text;
  if (!knife::ReadFile(databasePath_, &text)) return false;
  const nlohmann::json root = nlohmann::json::parse(text);
  const int version = root.at("version").get<int>();
  if (version != kDatabaseVersion) {
    LOG(INFO) << "cache version not match, expect: " << kDatabaseVersion << ", current: " << version;
    return false;
  }
  // Collected in a local list, so that an exception halfway leaves `items_` empty rather than
  // partly filled.
  std::vector<std::shared_ptr<CacheItem>> items;
  for (const auto& object : root.at("items")) {
    auto item = std::make_shared<CacheItem>();
    item->uriGroup = object.at("uriGroup").get<std::vector<std::string>>();
    item->srcStartTime = object.at("srcStartTime").get<int64_t>();
    item->srcEndTime = object.at("srcEndTime").get<int64_t>();
    item->cacheToKeyframe = object.at("cacheToKeyframe").get<bool>();
    item->timebaseNum = object.at("timebaseNum").get<int32_t>();
    item->timebaseDen = object.at("timebaseDen").get<int32_t>();
    item->framerateNum = object.at("framerateNum").get<int32_t>();
    item->framerateDen = object.at("framerateDen").get<int32_t>();
    item->rotate = object.at("rotate").get<double>();
    item->createTime = object.at("createTime").get<int64_t>();
    item->lastAccessTime = object.at("lastAccessTime").get<int64_t>();
    item->totalBytes = object.at("totalBytes").get<int64_t>();
    for (const auto& groupObject : object.at("sampleGroupList")) {
      CacheItem::SampleGroup group;
      for (const auto& stored : groupObject.at("pathList")) {
        group.pathList.push_back(CutscenesLoadedPath(cacheDir_, stored.get<std::string>()));
      }
      group.srcTime = groupObject.at("srcTime").get<int64_t>();
      group.isKeyframe = groupObject.at("isKeyframe").get<bool>();
      item->sampleGroupList.push_back(std::move(group));
    }
    items.push_back(std::move(item));
  }
  items_ = std::move(items);
  return true;
}

// The caller must hold `mutex_`, which isn't recursive, so this function can't take it again.
void CutscenesCacher::Serialize() {
  LOG(INFO) << "serialize to database";
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : items_) items.push_back(ItemToJson(*item, cacheDir_));
  const nlohmann::json root = {{"version", kDatabaseVersion}, {"items", items}};
  const std::string text = root.dump(1);
  // Through a temporary file: a crash mid-write must not leave a broken
  // database, which would wipe the whole cache at the next start.
  const std::string temp = databasePath_ + ".temp";
  // If either step fails, the temporary file is removed and the list in memory stays as it was.
  if (!knife::WriteFile(temp, text.data(), text.size()) || rename(temp.c_str(), databasePath_.c_str()) != 0) {
    knife::RemovePath(temp, false);
    LOG(VERBOSE) << "failed write database file: " << databasePath_;
  }
}

void CutscenesCacher::SaveDatabase() {
  std::lock_guard<std::mutex> lock(mutex_);
  Serialize();
}

// Decides which paths may be deleted or kept as cache files. With the folder "/a/cscache",
// "/a/cscache/x" passes; "/a/cscache2/x" fails because no slash follows the prefix, and
// "/a/cscache/sub/x" fails because the rest isn't a plain file name.
bool CutscenesCacher::IsCacheFile(const std::string& path) const {
  if (cacheDir_.empty() || path.compare(0, cacheDir_.size(), cacheDir_) != 0) return false;
  const std::string rest = path.substr(cacheDir_.size());
  if (!IsSlash(cacheDir_.back()) && (rest.empty() || !IsSlash(rest[0]))) return false;
  return IsPlainFileName(CutscenesStoredPath(cacheDir_, path));
}

// Removes files only; callers take the item off the list themselves.
void CutscenesCacher::DeleteItemFiles(const CacheItem& item) {
  LOG(INFO) << "delete cache item files, src: " << (item.uriGroup.empty() ? "" : item.uriGroup.front())
            << ", src time range: " << item.srcStartTime << "~" << item.srcEndTime;
  for (const auto& group : item.sampleGroupList) {
    for (const auto& path : group.pathList) {
      // Paths come from a database file that may have been changed, so one that points outside the
      // folder is passed over, not deleted.
      if (IsCacheFile(path)) knife::RemovePath(path, false);
    }
  }
}

// Reconciles list and disk in both directions: files that no item names are deleted, then items
// with an unusable path or rational are dropped. A temporary database left by a crash goes in the
// first step, since only the database's own name is kept.
void CutscenesCacher::ScanAndRemoveInvalidItems() {
  std::set<std::string> keep = {kDatabaseName};
  for (const auto& item : items_) {
    for (const auto& group : item->sampleGroupList) {
      for (const auto& path : group.pathList) {
        if (IsCacheFile(path)) keep.insert(FileNameOf(path));
      }
    }
  }
  RemoveFilesInDirectoryNotInSet(cacheDir_, keep);

  std::vector<std::shared_ptr<CacheItem>> kept;
  for (const auto& item : items_) {
    // Doubles as the flag: empty means the item is good. A single missing file drops the whole
    // run, as a run with a gap couldn't be played through.
    std::string bad;
    for (const auto& group : item->sampleGroupList) {
      for (const auto& path : group.pathList) {
        if (!IsCacheFile(path)) {
          LOG(WARNING) << "cache item names a file outside the cache folder, dropped: " << path;
          bad = path;
        } else if (!knife::IsRegularFile(path)) {
          LOG(VERBOSE) << "bad cache file: " << path;
          bad = path;
        }
        if (!bad.empty()) break;
      }
      if (!bad.empty()) break;
    }
    // Readers divide by these.
    if (bad.empty() && (item->timebaseNum <= 0 || item->timebaseDen <= 0 || item->framerateNum <= 0 ||
                        item->framerateDen <= 0)) {
      LOG(VERBOSE) << "bad cache item rational: " << item->timebaseNum << "/" << item->timebaseDen << ", "
                   << item->framerateNum << "/" << item->framerateDen;
      bad = "rational";
    }
    if (bad.empty()) {
      kept.push_back(item);
    } else {
      // The files that are left of a dropped run were in `keep` above, so they have to be removed
      // here.
      DeleteItemFiles(*item);
    }
  }
  items_ = std::move(kept);
}

void CutscenesCacher::AddItem(const std::shared_ptr<CacheItem>& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Summed in a local, so that a rejected path leaves the caller's item untouched. A file whose
  // size can't be read counts as zero and doesn't stop the item from being added.
  int64_t total = 0;
  for (const auto& group : item->sampleGroupList) {
    for (const auto& path : group.pathList) {
      if (!IsCacheFile(path)) {
        LOG(WARNING) << "cache item names a file outside the cache folder, not added: " << path;
        return;
      }
      uint64_t size = 0;
      if (knife::GetFileSize(path, &size)) {
        total += static_cast<int64_t>(size);
      } else {
        LOG(VERBOSE) << "failed get file size: " << path << ", resson: " << strerror(errno);
      }
    }
  }
  item->totalBytes = total;
  item->createTime = NowSeconds();
  item->lastAccessTime = item->createTime;
  // Set before the eviction below, which would otherwise be free to delete the run just added. The
  // list shares this object with the caller.
  item->inUse = true;
  items_.push_back(item);
  RemoveOutdatedItems();
}

// Deletes whole runs, least recently used first, until the total fits; `mutex_` must be held. With
// a limit of 100 and runs of 60, 30 and 40 from oldest to newest, 30 must go, so the run of 60 is
// deleted and the loop stops with 70 left.
void CutscenesCacher::RemoveOutdatedItems() {
  int64_t sum = 0;
  for (const auto& item : items_) sum += item->totalBytes;
  if (sum <= kMaxCacheBytes) return;
  const int64_t toFree = sum - kMaxCacheBytes;
  auto sorted = items_;
  // The sort is stable, so runs used in the same second keep their list order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->lastAccessTime < b->lastAccessTime; });
  int64_t freed = 0;
  for (auto it = sorted.begin(); it != sorted.end() && freed < toFree;) {
    // AddItem and FindItem set this mark, so a run handed out in this process keeps its files even
    // if it is the oldest.
    if ((*it)->inUse) {
      ++it;
      continue;
    }
    freed += (*it)->totalBytes;
    DeleteItemFiles(**it);
    LOG(INFO) << "delete one item, free storage size: " << (*it)->totalBytes;
    it = sorted.erase(it);
  }
  // The limit is therefore a soft one: with too many runs in use the cache stays above it.
  if (freed < toFree) {
    LOG(WARNING) << "can't clean cache now, all item are in use, clean hint size: " << kMaxCacheBytes
                 << ", current cache size: " << (sum - freed) << ", delta: " << (toFree - freed);
  }
  // After an eviction the list is ordered by last access, which also changes the order in which
  // FindItem tries the items.
  items_ = std::move(sorted);
}

// Takes the first item with the same files, in the same order, that covers the window. Times are
// compared in the item's base, and the hit is returned in that base, not in the request's.
bool CutscenesCacher::FindItem(const std::shared_ptr<CacheItem>& request, std::shared_ptr<CacheItem>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const AVRational requestBase{request->timebaseNum, request->timebaseDen};
  for (const auto& item : items_) {
    if (item->uriGroup != request->uriGroup) continue;
    const AVRational itemBase{item->timebaseNum, item->timebaseDen};
    const int64_t s = RescaleTime(request->srcStartTime, requestBase, itemBase);
    const int64_t e = RescaleTime(request->srcEndTime, requestBase, itemBase);
    if (s < item->srcStartTime) continue;
    int64_t end = e;
    if (!request->cacheToKeyframe) {
      if (e != kCacheNoTime && e > item->srcEndTime) continue;
    } else {
      if (e > item->srcEndTime) continue;
      if (item->cacheToKeyframe) {
        end = item->sampleGroupList.empty() ? s : item->sampleGroupList.back().srcTime;
      } else {
        // A run made without going on to a key frame can still serve if it happens to contain one
        // at or after the end. For a run of 0 to 2000 ms with key frames each second, a request
        // for 0 to 300 ms ends at the key frame at 1000 ms.
        auto key = std::find_if(item->sampleGroupList.begin(), item->sampleGroupList.end(),
                                [&](const auto& group) { return group.srcTime >= e && group.isKeyframe; });
        if (key == item->sampleGroupList.end()) continue;
        end = key->srcTime;
      }
    }
    // A new item, because the window may be narrower than the stored one, which must stay whole
    // for later requests. The sample files themselves are shared, not copied.
    auto hit = std::make_shared<CacheItem>();
    hit->uriGroup = request->uriGroup;
    hit->cacheToKeyframe = request->cacheToKeyframe;
    hit->timebaseNum = item->timebaseNum;
    hit->timebaseDen = item->timebaseDen;
    hit->framerateNum = item->framerateNum;
    hit->framerateDen = item->framerateDen;
    hit->rotate = item->rotate;
    hit->srcStartTime = s;
    hit->srcEndTime = end;
    for (const auto& group : item->sampleGroupList) {
      if (group.srcTime < s) continue;
      // Groups must be in ascending time order for this break to be right. A group exactly at
      // `end` is included, which keeps the closing key frame.
      if (end != kCacheNoTime && group.srcTime > end) break;
      hit->sampleGroupList.push_back(group);
    }
    item->lastAccessTime = NowSeconds();
    // Marked on the stored item, not on the hit, because eviction looks at the stored list; the
    // mark protects the files the hit refers to.
    item->inUse = true;
    *out = std::move(hit);
    return true;
  }
  // A miss clears the output, so the caller can't go on with a hit from an earlier call.
  out->reset();
  return false;
}

}  // namespace kor
