#pragma once

// One camera metadata object per footage path for the whole process.
//
//   auto meta = atelier::MetadataCache::Instance().Get(path, true);   // kept
//   auto once = atelier::MetadataCache::Instance().Get(path, false);  // cached one, or a private object
//
// Get parses a new path under the cache's lock, so two threads asking for
// one new path get one object; a parse failure (std::runtime_error) passes
// to the caller and leaves nothing in the cache. Metadata constructors must
// not call the cache (the lock is not recursive).

#include <memory>
#include <string>

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

namespace atelier {

class KorvaMetadata;

class MetadataCache : public QObject {
 public:
  static MetadataCache& Instance();

  // Null for an empty path. With `store` false a new object is not kept.
  std::shared_ptr<KorvaMetadata> Get(const QString& path, bool store = true);
  // Get without the exception: null (and a warning line) when the file
  // cannot be parsed.
  std::shared_ptr<KorvaMetadata> TryGet(const QString& path, bool store = true);
  void Remove(const QString& path);
  void Clear();

  // A video metadata object for an existing file with a video name, else
  // a photo one. Throws when the file cannot be parsed.
  static std::shared_ptr<KorvaMetadata> CreateMetadata(const std::string& path);

 private:
  MetadataCache() = default;
  QMutex mutex_;
  QHash<QString, std::shared_ptr<KorvaMetadata>> table_;
};

}  // namespace atelier
