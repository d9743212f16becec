/*
 * Keeps parsed camera metadata by path in one table guarded by one mutex. TryGet goes through Get,
 * which calls CreateMetadata for a path it lacks. After Remove or Clear the next Get parses the
 * file again, while holders of the old shared pointer keep their object.
 */
#include "models/metadata_cache.h"

#include <QMutexLocker>

#include "llog/llog.h"
#include "models/file_name_rules.h"
#include "models/korva_metadata.h"

namespace atelier {

MetadataCache& MetadataCache::Instance() {
  static MetadataCache cache;
  return cache;
}

std::shared_ptr<KorvaMetadata> MetadataCache::Get(const QString& path, bool store) {
  if (path.isEmpty()) return nullptr;
  QMutexLocker lock(&mutex_);
  const auto found = table_.constFind(path);
  if (found != table_.constEnd()) return found.value();
  // The key stays the path exactly as given, so two spellings of one file make two entries.
  std::shared_ptr<KorvaMetadata> metadata = CreateMetadata(path.toLocal8Bit().toStdString());
  if (store) table_.insert(path, metadata);
  return metadata;
}

std::shared_ptr<KorvaMetadata> MetadataCache::TryGet(const QString& path, bool store) {
  try {
    return Get(path, store);
  } catch (const std::exception& e) {
    // Unwinding has already released Get's lock when this line is logged.
    LOG(WARNING) << "no metadata for " << path.toStdString() << ": " << e.what();
    return nullptr;
  }
}

void MetadataCache::Remove(const QString& path) {
  if (path.isEmpty()) return;
  QMutexLocker lock(&mutex_);
  table_.remove(path);
}

void MetadataCache::Clear() {
  QMutexLocker lock(&mutex_);
  if (table_.isEmpty()) return;
  table_.clear();
  table_.squeeze();
}

std::shared_ptr<KorvaMetadata> MetadataCache::CreateMetadata(const std::string& path) {
  if (FileNameRules::IsVideoFileName(path) && FileNameRules::IsExistingFile(path)) {
    return std::make_shared<VideoMetaData>(path);
  }
  return std::make_shared<ImageMetaData>(path);
}

}  // namespace atelier
