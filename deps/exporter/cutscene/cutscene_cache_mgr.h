#pragma once

// Rendered video units of an export kept on disk and handed back decoded,
// oldest first (NextUnit) or newest first (NextUnitReserve). Every sample
// becomes one MJPEG picture in its own file "<cacheDir>/cscache/<uuid>",
// so the files can be read back in any order.
//
//   auto cache = std::make_shared<CutsceneCacheMgr>(info->cacheDir);
//   cache->SetHardwareFrameMapper(mapper);          // may be empty
//   cache->PushUnit(unit); ...                      // one frame per unit
//   std::shared_ptr<SuperMediaUnit> out;
//   while (!cache->NextUnit(out) && out) ...        // empty: the end
//   cache->Clear();                                 // deletes the files
//
// A push after reads starts a fresh decoder; the first read after pushes
// closes the encoder so every file is complete. The position of a unit
// read back is the pushed unit's own position object: it carries the
// timing (the stored pictures carry none). Without a hardware frame mapper
// frames are stored and handed back as they are.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "exporter/export_records.h"
#include "exporter/frame_render.h"

namespace kor {

class CutsceneReader;
class CutsceneWriter;

// One cache file: the stored sample's metadata and where it lies.
struct CacheMediaMeta {
  MediaSampleMeta meta;
  std::string path;
};

// One pushed unit.
struct UnitCacheInfo {
  std::shared_ptr<MediaPosition> position;
  std::vector<std::shared_ptr<CacheMediaMeta>> mediaMetas;
};

extern const char* const kCutsceneCacheDomain;   // "CutsceneCache"
extern const char* const kCacheMappingDomain;    // "renderExporter"
constexpr int kCacheStoreErrorCode = 230;
constexpr int kCacheReadErrorCode = 231;
// Cache files above this size are refused.
constexpr uint64_t kCacheFileMaxBytes = 20971520;

class CutsceneCacheMgr {
 public:
  // `folder`: a path, a "file://" URL or empty (the working directory).
  explicit CutsceneCacheMgr(const std::string& folder);
  ~CutsceneCacheMgr();
  CutsceneCacheMgr(const CutsceneCacheMgr&) = delete;
  CutsceneCacheMgr& operator=(const CutsceneCacheMgr&) = delete;

  void SetHardwareFrameMapper(std::shared_ptr<HardwareFrameMapper> mapper) { frameMapper = std::move(mapper); }

  // Stores a video unit (one sample); the unit itself is not changed.
  std::shared_ptr<Error> PushUnit(const std::shared_ptr<SuperMediaUnit>& unit);
  // The oldest stored unit not yet read; `unit` empty at the end.
  std::shared_ptr<Error> NextUnit(std::shared_ptr<SuperMediaUnit>& unit);
  // The newest stored unit not yet read; `unit` empty at the end.
  std::shared_ptr<Error> NextUnitReserve(std::shared_ptr<SuperMediaUnit>& unit);
  // Deletes every file written since the last Clear and empties the queues.
  void Clear();

  // Need at least one stored unit.
  std::shared_ptr<UnitCacheInfo> FirstUnitCache() const;
  std::shared_ptr<UnitCacheInfo> LastUnitCache() const;
  int64_t UnitCacheCount() const;
  // True when nothing waits: no stored unit, none decoded, none in the decoder.
  bool IsEmpty() const;

  const std::string& cacheFolder() const { return cacheFolder_; }
  // Every file written since the last Clear.
  std::vector<std::string> cacheFiles() const;

 private:
  std::shared_ptr<Error> ReadNext(std::shared_ptr<SuperMediaUnit>& unit, bool newestFirst);
  std::shared_ptr<Error> MapSuperMediaUnitCachePush(const std::shared_ptr<SuperMediaUnit>& unit,
                                                    std::shared_ptr<SuperMediaUnit>& mapped);
  std::shared_ptr<Error> MapSuperMediaUnitCachePop(const std::shared_ptr<SuperMediaUnit>& unit);
  // The packet of a cache file with its header values as attributes.
  std::shared_ptr<Error> ReadCacheFile(const CacheMediaMeta& meta, std::shared_ptr<MediaSample>& packet);
  void QueueDecoded(const std::vector<std::shared_ptr<MediaSample>>& decoded);

  std::shared_ptr<CutsceneWriter> writer;
  std::shared_ptr<CutsceneReader> reader;
  std::vector<std::shared_ptr<UnitCacheInfo>> unitCaches;
  std::vector<std::string> cacheFiles_;
  mutable std::mutex mutex;
  std::string cacheRoot;
  std::string cacheFolder_;
  std::shared_ptr<HardwareFrameMapper> frameMapper;
  std::vector<std::shared_ptr<MediaPosition>> pendingPositions;
  std::vector<std::shared_ptr<SuperMediaUnit>> readyUnits;
  bool eofSent = false;
};

}  // namespace kor
