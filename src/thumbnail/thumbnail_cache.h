#pragma once

// Finished thumbnails by file path and clip id, kept for the life of the
// process. GUI thread only.
//
//   atelier::ThumbnailCache::Entry entry{clipId, nullptr};
//   if (!atelier::ThumbnailCache::instance().getThumbnail(path, entry)) service.requestThumbnail(task);

#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;

namespace atelier {

class ThumbnailCache {
 public:
  struct Entry {
    int64_t clip_id = 0;
    std::shared_ptr<AVFrame> frame;  // RGBA, rows packed
  };

  static ThumbnailCache& instance();

  // Appends (no duplicate test); nothing for an empty path.
  void insert(const QString& path, const Entry& entry);
  // The first entry of the path with `entry.clip_id`, its frame copied into `entry`.
  bool getThumbnail(const QString& path, Entry& entry) const;

 private:
  QMap<QString, std::vector<Entry>> entries_;
};

}  // namespace atelier
