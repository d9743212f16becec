#pragma once

// Source groups: the files of one capture (a video or lens pair, a photo,
// an HDR bracket, a night shot, an interval or burst series, a raw photo)
// with their project settings, and the registry the program finds them in.
//
//   auto group = std::make_shared<atelier::SourceGroup>();
//   group->AddFiles(paths);
//   group->SetType(4);
//   group->SetDisplayName(bracket_name);
//   registry->Register(bracket_name, group);
//   group->Initialize();                    // on a pool thread
//   auto same = registry->Find(paths[1]);   // any member photo finds it

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "models/project_settings.h"

namespace cv {
class Mat;
}
namespace zetrender {
class Stabilizer;
}

namespace atelier {

class SourceGroup : public std::enable_shared_from_this<SourceGroup> {
 public:
  // Group types: the camera's capture sub-types 0..10, then our own.
  enum Type {
    kVideoNormal = 0,
    kVideoBulletTime = 1,
    kVideoTimelapse = 2,
    kPhotoNormal = 3,
    kPhotoHdr = 4,
    kPhotoInterval = 5,
    kVideoHdr = 6,
    kPhotoBurst = 7,
    kVideoStaticTimelapse = 8,
    kPhotoSuperNight = 10,
    kPhotoRaw = 1000,
    kUnclassified = 1001,
  };
  using Frame = std::shared_ptr<cv::Mat>;
  // Merges the files of an HDR bracket (type 4) or a night shot (10), or
  // loads the DNG of a raw photo (1000): null on failure.
  using Merger = std::function<Frame(int type, const QStringList& files)>;

  SourceGroup();

  QStringList GetFiles() const { return files_; }
  int GetFileCount() const { return files_.size(); }
  // Appends a non-empty path that is not yet a member.
  void AddFile(const QString& path);
  void AddFiles(const QStringList& paths);

  int GetType() const { return type_; }
  void SetType(int type) { type_ = type; }
  const QString& GetDisplayName() const { return display_name_; }
  void SetDisplayName(const QString& name) { display_name_ = name; }
  const QString& GetGroupIdentity() const { return group_identity_; }
  void SetGroupIdentity(const QString& identity) { group_identity_ = identity; }

  // An HDR bracket needs 3 files, a night shot 9, anything else 1.
  bool IsValid();
  bool IsVideo() const;
  bool IsMultiPhoto() const;

  std::shared_ptr<ProjectSettings> GetProjectSettings() const { return settings_; }
  void SetProjectSettings(std::shared_ptr<ProjectSettings> settings) { settings_ = std::move(settings); }
  std::shared_ptr<zetrender::Stabilizer> GetStabilizer() const { return stabilizer_; }

  // The group's import task: sorts its files, records the group in their
  // camera metadata (a video's first file only), makes the settings from
  // that metadata, fills the project's file group and footage defaults and
  // writes the project file when there is none. Throws when a member's
  // metadata cannot be parsed.
  void Initialize();
  // Re-reads the project file; false (footage defaults kept) without one.
  bool LoadProjectSettings();
  // Writes the project file; false, with the system's reason in `error`
  // when given, when it could not be written.
  bool saveProjectSettings(QString* error = nullptr);
  bool saveTempProjectSettings(const QString& temp_path);
  QString GetProjectFilePath() const;

  // The merged picture, made once and shared; null for other types.
  Frame GetProcessedFrame();
  // The merge the groups use (the photo processing installs it).
  static void SetMerger(Merger merger);

  // The group a member file's metadata records (Initialize), or null.
  static std::shared_ptr<SourceGroup> GroupOfFile(const QString& path);

 private:
  QStringList files_;
  Frame processed_frame_;
  std::shared_ptr<ProjectSettings> settings_;
  std::shared_ptr<zetrender::Stabilizer> stabilizer_;
  int type_ = kUnclassified;
  QString display_name_;
  QString group_identity_;
  bool valid_ = false;
  QMutex frame_mutex_;
};

class SourceGroupManager : public QObject {
 public:
  // The first registration of a name wins.
  void Register(const QString& name, std::shared_ptr<SourceGroup> group);
  void Remove(const QString& path);
  void Clear();
  // By registered name, else by member file; null when neither.
  std::shared_ptr<SourceGroup> Find(const QString& path);
  void SetProjectSettings(const QString& path, std::shared_ptr<ProjectSettings> settings);
  bool LoadProjectSettings(const QString& path);
  // True when nothing is registered under `path` (nothing to save).
  bool SaveProjectSettings(const QString& path);
  bool SaveTempProjectSettings(const QString& path, const QString& temp_path);
  QStringList Names() const;

  // The application's registry, for services that reach it without the
  // application object (the application sets it at construction).
  static void SetApplicationManager(std::weak_ptr<SourceGroupManager> manager);
  static std::shared_ptr<SourceGroupManager> ApplicationManager();

 private:
  mutable std::mutex mutex_;
  QMap<QString, std::shared_ptr<SourceGroup>> groups_;
};

// The previewed item: a footage file, a merged photo group or a clip.
struct PreviewFilePath {
  enum Kind { kFile = 0, kMergedGroup = 1, kTrackedClip = 2 };

  PreviewFilePath() = default;
  PreviewFilePath(const QStringList& files, int kind, uint64_t start_ms, uint64_t end_ms);

  QString GetFirstFile() const { return files.isEmpty() ? QString() : files.first(); }
  // The files become the source files of the video at `path`.
  void SetFilesFromPath(const QString& path);
  QString GetPath() const { return QString::fromLocal8Bit(path); }

  QStringList files;
  QByteArray path;  // local 8-bit
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  uint64_t clip_id = 0;
  int kind = kFile;
};

// Equal items: path, clip, times and kind (the file lists do not count).
bool operator==(const PreviewFilePath& a, const PreviewFilePath& b);
inline bool operator!=(const PreviewFilePath& a, const PreviewFilePath& b) { return !(a == b); }

}  // namespace atelier

Q_DECLARE_METATYPE(atelier::PreviewFilePath)
