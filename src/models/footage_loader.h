#pragma once

// One import: groups the given files into source groups (lens pairs, HDR
// brackets, night shots, interval and burst series, raw photos), registers
// them and initialises them all on Qt's global thread pool, reporting
// progress as it goes. Lives on a worker thread of its own:
//
//   auto* loader = new atelier::FootageLoader(files, registry);
//   loader->moveToThread(thread);
//   connect(thread, &QThread::started, loader, &FootageLoader::LoadFootagesAsync);
//   connect(dialog, &QProgressDialog::canceled, [loader] { loader->stop = true; });
//   ...
//   { std::lock_guard<std::mutex> wait(loader->loader_mutex); }  // the import has ended
//   use(loader->loaded_groups);

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>

#include "models/source_group.h"

namespace zetrender {
class Asset;
}

namespace atelier {

class FootageLoader : public QObject {
  Q_OBJECT

 public:
  using FileMap = QMap<QString, std::shared_ptr<SourceGroup>>;

  FootageLoader(QStringList files, SourceGroupManager* registry, QObject* parent = nullptr);
  ~FootageLoader() override;

  // Set from any thread to stop the import.
  std::atomic<bool> stop{false};
  // The groups whose initialisation finished, in order; read once the
  // import has ended.
  QVector<std::shared_ptr<SourceGroup>> loaded_groups;
  // A file the import left out, and why, in words for the user.
  struct IgnoredFile {
    QString path;
    QString reason;
  };
  // The files left out (not the ones a stop skipped), in order; read once
  // the import has ended.
  QVector<IgnoredFile> ignored_files;
  // Held while an import runs.
  std::mutex loader_mutex;

  // The group type from an asset's "sub_media_type" (0 video or 3 photo
  // without one, 1001 without an asset).
  static int ReadSubMediaType(zetrender::Asset* asset, bool video);
  // The identity the DNG files of a bracket are collected under.
  static QByteArray GetDngGroupIdentity(const QByteArray& identity);

 public slots:
  void LoadFootagesAsync();

 signals:
  void progressChanged(int progress, QString text);
  void progressRangeChanged(int max);

 private:
  std::vector<std::shared_ptr<SourceGroup>> GroupFootages(const QStringList& files);
  void ProcessPhoto(FileMap& map, const std::shared_ptr<SourceGroup>& group, const QString& path);
  void processVideoGroup(FileMap& map, const std::shared_ptr<SourceGroup>& group, const QString& path);
  void addToFileGroup(int type, zetrender::Asset* asset, const std::shared_ptr<SourceGroup>& group, FileMap& map,
                      const QString& path);
  static bool ContainsGroup(const std::vector<std::shared_ptr<SourceGroup>>& groups,
                            const std::shared_ptr<SourceGroup>& group);

  QMap<QByteArray, std::shared_ptr<SourceGroup>> identities_;
  QStringList pending_;
  SourceGroupManager* registry_;
  std::mutex grouping_mutex_;
};

}  // namespace atelier
