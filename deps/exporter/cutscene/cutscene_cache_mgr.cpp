/*
 * Stores media units on disk and decodes them back later, oldest or newest first. PushUnit writes
 * one file per sample and queues an entry in unitCaches; ReadNext takes entries from there, moves
 * their positions to pendingPositions and pairs those with decoded frames in readyUnits. Writing
 * and reading exclude each other: a push drops the reader, and a read closes the writer. Pushing,
 * reading, clearing and the queries take one mutex; the helper methods do not and run under their
 * caller's lock.
 */
#include "cutscene/cutscene_cache_mgr.h"

#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "cutscene/cutscene_io.h"
#include "editor2/preview2/cutscenes/cutscenes_sample_file.h"
#include "knifebase/Path.h"
#include "knifebase/Uuid.h"
#include "llog/llog.h"

namespace kor {

const char* const kCutsceneCacheDomain = "CutsceneCache";
const char* const kCacheMappingDomain = "renderExporter";

namespace {

constexpr const char* kFilePrefix = "file://";

// The output time a stored sample carried (-1 when it carried none).
double OutputTimeOf(const MediaSampleMeta& meta) {
  const auto it = meta.attributes.find("outputTime");
  if (it == meta.attributes.end()) return -1.0;
  try {
    // any_cast needs the exact type, so a value stored as an integer also ends as -1.
    return any_cast<double>(it->second);
  } catch (const std::bad_cast&) {
    return -1.0;
  }
}

std::shared_ptr<Error> ReadFileError(const std::string& path) {
  LOG(VERBOSE) << "cutscene cache read file to vector error, maybe no cache at path:" << path;
  return MakeError(kCacheReadErrorCode, kCutsceneCacheDomain, "read file to vector error");
}

}  // namespace

CutsceneCacheMgr::CutsceneCacheMgr(const std::string& folder) : cacheRoot(folder) {
  if (cacheRoot.empty()) cacheRoot = knife::CurrentDirectory();
  if (cacheRoot.compare(0, std::strlen(kFilePrefix), kFilePrefix) == 0) cacheRoot.erase(0, std::strlen(kFilePrefix));
  cacheFolder_ = knife::JoinPath(cacheRoot, "cscache");
  LOG(INFO) << "cache dir: " << cacheFolder_;
  if (!knife::MakeDirectories(cacheFolder_)) {
    LOG(VERBOSE) << "failed create cache directory: " << cacheFolder_ << ", err: " << std::strerror(errno);
  }
  writer = std::make_shared<CutsceneWriter>();
  reader = std::make_shared<CutsceneReader>();
}

CutsceneCacheMgr::~CutsceneCacheMgr() = default;

std::shared_ptr<Error> CutsceneCacheMgr::PushUnit(const std::shared_ptr<SuperMediaUnit>& unit) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!writer) writer = std::make_shared<CutsceneWriter>();
  // Without a reader the next read builds a new one and resets eofSent, so the decoder can be
  // flushed again for the new entries.
  reader.reset();

  std::shared_ptr<SuperMediaUnit> mapped;
  // Frames are mapped before any file is written, so a mapping failure leaves nothing of this unit
  // on disk.
  if (auto error = MapSuperMediaUnitCachePush(unit, mapped)) return error;

  auto info = std::make_shared<UnitCacheInfo>();
  info->position = unit->position;
  for (const auto& sample : mapped->unit->samples) {
    const std::string path = knife::JoinPath(cacheFolder_, knife::GenerateUuid());
    if (auto error = writer->Write(sample, path)) {
      LOG(VERBOSE) << "cutscene cache encode error";
      // Whatever reached the disk is still deleted by Clear.
      if (knife::IsRegularFile(path)) cacheFiles_.push_back(path);
      // Files of earlier samples of this unit stay listed in cacheFiles_ for Clear, while the unit
      // itself gets no entry and will not be read back.
      return MakeError(kCacheStoreErrorCode, kCutsceneCacheDomain, error->desc);
    }
    auto meta = std::make_shared<CacheMediaMeta>();
    meta->meta = *sample->GetMeta();
    meta->path = path;
    info->mediaMetas.push_back(meta);
    cacheFiles_.push_back(path);
  }
  unitCaches.push_back(info);
  return nullptr;
}

std::shared_ptr<Error> CutsceneCacheMgr::MapSuperMediaUnitCachePush(const std::shared_ptr<SuperMediaUnit>& unit,
                                                                    std::shared_ptr<SuperMediaUnit>& mapped) {
  if (!unit || !unit->unit) {
    return MakeError(kCacheStoreErrorCode, kCacheMappingDomain, "videotool_box to yuv input is null");
  }
  std::vector<std::shared_ptr<MediaSample>> samples;
  for (const auto& sample : unit->unit->samples) {
    std::shared_ptr<AVFrame> frame = sample ? sample->GetFrame() : nullptr;
    if (frame && frameMapper) frame = frameMapper->MapToYuv(frame);
    if (!frame) {
      LOG(VERBOSE) << "cutscene cache videotool_box to yuv frame error";
      return MakeError(kCacheStoreErrorCode, kCacheMappingDomain, "videotool_box to yuv frame error");
    }
    samples.push_back(MakeFrameSample(frame));
  }
  auto copy = std::make_shared<MediaUnit>(*unit->unit);
  copy->samples = std::move(samples);
  mapped = std::make_shared<SuperMediaUnit>(copy, unit->position);
  return nullptr;
}

std::shared_ptr<Error> CutsceneCacheMgr::NextUnit(std::shared_ptr<SuperMediaUnit>& unit) { return ReadNext(unit, false); }

std::shared_ptr<Error> CutsceneCacheMgr::NextUnitReserve(std::shared_ptr<SuperMediaUnit>& unit) {
  return ReadNext(unit, true);
}

std::shared_ptr<Error> CutsceneCacheMgr::ReadCacheFile(const CacheMediaMeta& cached, std::shared_ptr<MediaSample>& packet) {
  uint64_t size = 0;
  if (!knife::GetFileSize(cached.path, &size) || size > kCacheFileMaxBytes) return ReadFileError(cached.path);
  // The fraction is cut toward zero, 33.9 to 33, and a missing time gives -1.
  const auto pts = static_cast<int64_t>(std::trunc(OutputTimeOf(cached.meta)));
  CutscenesSampleHeader header;
  // The sample file reader refuses short files, wrong sizes and extradata
  // outside 0..1024.
  if (ReadCutscenesSampleFile(cached.path, pts, &packet, &header) || !packet) return ReadFileError(cached.path);
  MediaSampleMeta& meta = *packet->GetMeta();
  // This replaces the packet's whole metadata, so the header values have to be added after it.
  meta = cached.meta;
  meta.attributes["width"] = static_cast<int>(header.width);
  meta.attributes["height"] = static_cast<int>(header.height);
  meta.attributes["isFullRange"] = header.fullRange;
  meta.attributes["extradata"] = std::make_shared<std::vector<uint8_t>>(header.extradata);
  return nullptr;
}

// Pairs frames with positions first in, first out. The decoder may hold frames back, so positions
// wait across calls: if two packets give nothing and the third gives one frame, that frame gets
// the first packet's position. This works as long as each unit yields one frame, in the order the
// units were sent.
void CutsceneCacheMgr::QueueDecoded(const std::vector<std::shared_ptr<MediaSample>>& decoded) {
  for (const auto& sample : decoded) {
    if (pendingPositions.empty()) {
      LOG(VERBOSE) << "cutscene cache decoded a frame without a waiting position";
      break;
    }
    auto unit = std::make_shared<MediaUnit>(kMediaUnitVideo,
                                            static_cast<int64_t>(std::trunc(OutputTimeOf(*sample->GetMeta()))));
    unit->samples.push_back(sample);
    readyUnits.push_back(std::make_shared<SuperMediaUnit>(unit, pendingPositions.front()));
    pendingPositions.erase(pendingPositions.begin());
  }
}

std::shared_ptr<Error> CutsceneCacheMgr::ReadNext(std::shared_ptr<SuperMediaUnit>& unit, bool newestFirst) {
  std::lock_guard<std::mutex> lock(mutex);
  if (writer) {
    writer->Close();
    writer.reset();
  }
  if (!reader) {
    reader = std::make_shared<CutsceneReader>();
    eofSent = false;
  }

  // One call may consume several entries, until a frame comes out or none are left.
  while (readyUnits.empty() && !unitCaches.empty()) {
    std::shared_ptr<UnitCacheInfo> entry;
    if (newestFirst) {
      entry = unitCaches.back();
      unitCaches.pop_back();
    } else {
      entry = unitCaches.front();
      unitCaches.erase(unitCaches.begin());
    }
    pendingPositions.push_back(entry->position);
    std::vector<std::shared_ptr<MediaSample>> decoded;
    for (const auto& cached : entry->mediaMetas) {
      std::shared_ptr<MediaSample> packet;
      if (auto error = ReadCacheFile(*cached, packet)) return error;
      if (auto error = reader->Read(packet, decoded)) {
        return MakeError(kCacheReadErrorCode, kCutsceneCacheDomain, error->desc);
      }
    }
    QueueDecoded(decoded);
  }

  // Having no ready unit here means the entries are used up, so the decoder is flushed for the
  // frames it still holds. The flag is set first, so a failed flush is not tried again on this
  // reader.
  if (readyUnits.empty() && !eofSent) {
    eofSent = true;
    std::vector<std::shared_ptr<MediaSample>> decoded;
    if (auto error = reader->Flush(decoded)) {
      LOG(VERBOSE) << "cutscene cahce send EOF error";
      return MakeError(kCacheReadErrorCode, kCutsceneCacheDomain, error->desc);
    }
    QueueDecoded(decoded);
  }

  // At the end of the cache this is skipped: the call succeeds and leaves unit as it was, which is
  // how a caller can see the end.
  if (!readyUnits.empty()) {
    unit = readyUnits.front();
    readyUnits.erase(readyUnits.begin());
    if (auto error = MapSuperMediaUnitCachePop(unit)) {
      LOG(VERBOSE) << "cutscene cahce map error";
      return error;
    }
  }
  return nullptr;
}

std::shared_ptr<Error> CutsceneCacheMgr::MapSuperMediaUnitCachePop(const std::shared_ptr<SuperMediaUnit>& unit) {
  if (!frameMapper) return nullptr;
  std::vector<std::shared_ptr<MediaSample>> samples;
  for (const auto& sample : unit->unit->samples) {
    auto frame = sample ? frameMapper->MapFromYuv(sample->GetFrame()) : nullptr;
    if (!frame) return MakeError(kCacheReadErrorCode, kCacheMappingDomain, "yuv to videotool_box frame error");
    samples.push_back(MakeFrameSample(frame));
  }
  // Replaced in one go after the loop, so a mapping error leaves the unit's decoded frames in
  // place.
  unit->unit->samples = std::move(samples);
  return nullptr;
}

void CutsceneCacheMgr::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  reader.reset();
  // The writer is closed before its files are removed. Both it and the reader are created again on
  // demand, so the manager can be used after a Clear.
  if (writer) {
    writer->Close();
    writer.reset();
  }
  eofSent = false;
  unitCaches.clear();
  readyUnits.clear();
  pendingPositions.clear();
  for (const auto& path : cacheFiles_) knife::RemovePath(path, false);
  cacheFiles_.clear();
}

std::shared_ptr<UnitCacheInfo> CutsceneCacheMgr::FirstUnitCache() const {
  std::lock_guard<std::mutex> lock(mutex);
  return unitCaches.empty() ? nullptr : unitCaches.front();
}

std::shared_ptr<UnitCacheInfo> CutsceneCacheMgr::LastUnitCache() const {
  std::lock_guard<std::mutex> lock(mutex);
  return unitCaches.empty() ? nullptr : unitCaches.back();
}

// Counts entries not yet read; units waiting in the decoder or in readyUnits are not included.
int64_t CutsceneCacheMgr::UnitCacheCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int64_t>(unitCaches.size());
}

// A waiting position means a frame may still be inside the decoder, so the cache is not empty yet
// even with no entries left.
bool CutsceneCacheMgr::IsEmpty() const {
  std::lock_guard<std::mutex> lock(mutex);
  return unitCaches.empty() && readyUnits.empty() && pendingPositions.empty();
}

std::vector<std::string> CutsceneCacheMgr::cacheFiles() const {
  std::lock_guard<std::mutex> lock(mutex);
  return cacheFiles_;
}

}  // namespace kor
