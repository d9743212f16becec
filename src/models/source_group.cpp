/*
 * Ties the files of one capture to their project settings and finds such groups again by
 * registered name or by member file. A group gets its files, type and display name first;
 * Initialize then sorts the files, links the group into their metadata and builds the settings.
 * That link later leads from a file path back to its group. The project file's path comes from the
 * display name, so the name must be set before settings are loaded or saved. The registry's map
 * has one mutex, and each group makes its merged picture on demand under a lock of its own.
 */
#include "models/source_group.h"

#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/stabilizer_registry.h"
#include "utilities/path_resolver.h"
#include "utilities/raw_image_utils.h"

namespace atelier {
namespace {

using util::PathResolver;

std::mutex& MergerMutex() {
  static std::mutex mutex;
  return mutex;
}
// A function-local static is built on first use, so a merger can be installed during static
// initialization too. Hold MergerMutex both to read and to replace it.
SourceGroup::Merger& TheMerger() {
  static SourceGroup::Merger merger;
  return merger;
}

// The merged picture (BGR) of a bracket or a night shot, or the picture of
// a raw photo, by the HDR file processor and the raw utilities.
SourceGroup::Frame MergeFiles(int type, const QStringList& files) {
  std::shared_ptr<AVFrame> rgb;
  if (type == SourceGroup::kPhotoHdr) {
    rgb = HDRFileProcessor::processHDRSequence(files);
  } else if (type == SourceGroup::kPhotoSuperNight) {
    rgb = HDRFileProcessor::processSuperNightSequence(files);
  } else if (!files.isEmpty()) {
    rgb = DngUtility::loadConvertedDngAsFrame(files.front().toLocal8Bit().toStdString());
  }
  if (!rgb) return nullptr;
  // This matrix only borrows the frame's pixels, with linesize as the row step because rows may be
  // padded. The conversion below writes to memory of its own, so the result outlives the frame.
  const cv::Mat view(rgb->height, rgb->width, CV_8UC3, rgb->data[0], rgb->linesize[0]);
  auto bgr = std::make_shared<cv::Mat>();
  cv::cvtColor(view, *bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

bool IsRegularFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

}  // namespace

// Settings start as an empty object, not null, so they can be read or saved before Initialize has
// run.
SourceGroup::SourceGroup() : settings_(std::make_shared<ProjectSettings>()) {}

void SourceGroup::AddFile(const QString& path) {
  // The comparison is case-sensitive: a.jpg and A.jpg both become members, although the later sort
  // ignores case.
  if (!path.isEmpty() && !files_.contains(path, Qt::CaseSensitive)) files_.append(path);
}

void SourceGroup::AddFiles(const QStringList& paths) {
  for (const QString& path : paths) AddFile(path);
}

// Counts anew on each call, as files and type can change in between. A night shot with 8 files
// fails and one with 9 passes.
bool SourceGroup::IsValid() {
  const int count = files_.size();
  switch (type_) {
    case kPhotoHdr: valid_ = count > 2; break;
    case kPhotoSuperNight: valid_ = count > 8; break;
    default: valid_ = count >= 1; break;
  }
  return valid_;
}

bool SourceGroup::IsVideo() const {
  return type_ == kVideoNormal || type_ == kVideoBulletTime || type_ == kVideoTimelapse || type_ == kVideoHdr ||
         type_ == kVideoStaticTimelapse;
}

bool SourceGroup::IsMultiPhoto() const {
  return type_ == kPhotoHdr || type_ == kPhotoInterval || type_ == kPhotoBurst || type_ == kPhotoSuperNight;
}

QString SourceGroup::GetProjectFilePath() const { return PathResolver::GetProjectFilePath(display_name_); }

void SourceGroup::Initialize() {
  files_.sort(Qt::CaseInsensitive);
  IsValid();

  // Each member's metadata records the group (a video's first file only);
  // the settings come from the last file so linked. A file that cannot be
  // parsed throws to the import, which drops the group.
  QString folder;
  for (const QString& file : files_) {
    const std::shared_ptr<KorvaMetadata> metadata = MetadataCache::Instance().Get(file, true);
    if (!metadata) continue;
    // shared_from_this needs the group to be owned by a shared_ptr already; on a stack object it
    // throws.
    metadata->SetSourceGroup(shared_from_this());
    settings_ = std::make_shared<ProjectSettings>(metadata);
    if (folder.isEmpty()) folder = QFileInfo(file).path();
    // For a video the loop ends at the first file that has metadata, so the settings come from
    // that file and no later file gets the link.
    if (IsVideo()) break;
  }

  // Take this reference only after the loop, which replaces settings_ for each linked file; an
  // earlier one would point into discarded settings.
  SourceFileGroup& group = *settings_->getSourceFileGroup();
  group.type = type_;
  group.folder = folder;
  QStringList names;
  for (const QString& file : files_) names << QFileInfo(file).fileName();
  if (names != group.files) group.files = names;
  settings_->InitFromFootage();

  const QString project = GetProjectFilePath();
  // An existing project file is left as it is, so importing the same footage again does not
  // overwrite saved edits. A failed write is logged and the import goes on.
  if (!project.isEmpty() && !QFileInfo::exists(project) && !settings_->SaveToFile(project)) {
    LOG(ERROR) << "Failed to save project settings: " << project.toStdString();
  }
}

bool SourceGroup::LoadProjectSettings() {
  // The footage's stabilizer, shared with every other reader of its first
  // file, is bound once.
  if (!stabilizer_ && !files_.isEmpty()) {
    std::shared_ptr<KorvaMetadata> metadata;
    try {
      // A parse error is caught here, unlike in Initialize, so the project file is still read
      // without a stabilizer. stabilizer_ then stays null and the next load tries again.
      metadata = MetadataCache::Instance().Get(files_.first(), true);
    } catch (const std::exception& e) {
      LOG(ERROR) << "no camera metadata for " << files_.first().toStdString() << ": " << e.what();
    }
    if (const auto asset = metadata ? metadata->GetAsset() : nullptr) {
      stabilizer_ = StabilizerRegistry::Instance().GetOrCreate(asset);
    }
  }
  const QString project = GetProjectFilePath();
  if (project.isEmpty() || !QFileInfo::exists(project)) {
    LOG(ERROR) << "project file doesn't exist.";
    settings_->InitFromFootage();
    return false;
  }
  // A file that exists but cannot be read also gives false, yet the footage defaults are not
  // applied on this path.
  if (settings_->LoadFromFile(project) != ProjectSettings::kOk) {
    LOG(ERROR) << "Failed to deserialize project: " << project.toStdString();
    return false;
  }
  return true;
}

bool SourceGroup::saveProjectSettings(QString* error) {
  const QString project = GetProjectFilePath();
  if (!settings_->SaveToFile(project, error)) {
    LOG(ERROR) << "Failed to save project settings: " << project.toStdString();
    return false;
  }
  return true;
}

bool SourceGroup::saveTempProjectSettings(const QString& temp_path) {
  if (!settings_->SaveToFile(temp_path)) {
    LOG(ERROR) << "Failed to save temporary project settings: " << temp_path.toStdString();
    return false;
  }
  return true;
}

SourceGroup::Frame SourceGroup::GetProcessedFrame() {
  // Held through the whole merge, so a second caller waits and gets the same picture instead of
  // merging twice. A failed merge leaves the frame null, and the next call starts over.
  QMutexLocker lock(&frame_mutex_);
  if (!processed_frame_ && (type_ == kPhotoHdr || type_ == kPhotoSuperNight || type_ == kPhotoRaw)) {
    Merger merger;
    {
      std::lock_guard<std::mutex> guard(MergerMutex());
      // The merger is copied out and run after the guard is released, so a long merge blocks
      // neither SetMerger nor the merges of other groups.
      merger = TheMerger();
    }
    // A raw photo passes on just its first file. With no files, mid gives an empty list, for which
    // MergeFiles returns null.
    const QStringList files = type_ == kPhotoRaw ? files_.mid(0, 1) : files_;
    processed_frame_ = merger ? merger(type_, files) : MergeFiles(type_, files);
    if (!processed_frame_) LOG(ERROR) << "no merged picture of " << display_name_.toStdString();
  }
  return processed_frame_;
}

void SourceGroup::SetMerger(Merger merger) {
  std::lock_guard<std::mutex> guard(MergerMutex());
  TheMerger() = std::move(merger);
}

std::shared_ptr<SourceGroup> SourceGroup::GroupOfFile(const QString& path) {
  const std::shared_ptr<KorvaMetadata> metadata = MetadataCache::Instance().TryGet(path, true);
  return metadata ? metadata->GetSourceGroup() : nullptr;
}

// ---------------------------------------------------------------- registry

namespace {
struct ApplicationRegistry {
  std::mutex mutex;
  // Held weakly so that this static does not keep the manager alive; once its owner lets go,
  // ApplicationManager returns null.
  std::weak_ptr<SourceGroupManager> manager;
};
ApplicationRegistry& TheApplicationRegistry() {
  static ApplicationRegistry registry;
  return registry;
}
}  // namespace

void SourceGroupManager::SetApplicationManager(std::weak_ptr<SourceGroupManager> manager) {
  std::lock_guard<std::mutex> lock(TheApplicationRegistry().mutex);
  TheApplicationRegistry().manager = std::move(manager);
}

std::shared_ptr<SourceGroupManager> SourceGroupManager::ApplicationManager() {
  std::lock_guard<std::mutex> lock(TheApplicationRegistry().mutex);
  return TheApplicationRegistry().manager.lock();
}

void SourceGroupManager::Register(const QString& name, std::shared_ptr<SourceGroup> group) {
  if (name.isEmpty() || !group) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!groups_.contains(name)) groups_.insert(name, std::move(group));
}

void SourceGroupManager::Remove(const QString& path) {
  if (path.isEmpty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops only the registry's share: a caller still holding the group can go on using it, and the
  // link in the file metadata is not touched here.
  groups_.remove(path);
}

void SourceGroupManager::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  groups_.clear();
}

std::shared_ptr<SourceGroup> SourceGroupManager::Find(const QString& path) {
  if (path.isEmpty()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // Registered names come first, so a group registered under a file's path wins over the one its
  // metadata records.
  if (auto it = groups_.constFind(path); it != groups_.constEnd()) return *it;
  if (IsRegularFile(path)) return SourceGroup::GroupOfFile(path);
  return nullptr;
}

void SourceGroupManager::SetProjectSettings(const QString& path, std::shared_ptr<ProjectSettings> settings) {
  if (path.isEmpty() || !settings) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = groups_.find(path); it != groups_.end()) (*it)->SetProjectSettings(std::move(settings));
}

bool SourceGroupManager::LoadProjectSettings(const QString& path) {
  if (path.isEmpty()) return false;
  std::shared_ptr<SourceGroup> group;
  // An existing file is resolved through its metadata even if its path is also a registered name,
  // the reverse of the order in Find. The map lock covers the lookup alone, so reading the project
  // file does not hold up other registry calls.
  if (IsRegularFile(path)) {
    group = SourceGroup::GroupOfFile(path);
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    group = groups_.value(path);
  }
  if (!group) {
    LOG(WARNING) << "no footage group for " << path.toStdString();
    return false;
  }
  return group->LoadProjectSettings();
}

bool SourceGroupManager::SaveProjectSettings(const QString& path) {
  if (path.isEmpty()) return false;
  // Stays locked while the file is written. The mutex is not recursive, so nothing called from the
  // save may enter this registry again.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto group = groups_.value(path);
  return !group || group->saveProjectSettings();
}

bool SourceGroupManager::SaveTempProjectSettings(const QString& path, const QString& temp_path) {
  if (path.isEmpty() || temp_path.isEmpty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto group = groups_.value(path);
  return !group || group->saveTempProjectSettings(temp_path);
}

QStringList SourceGroupManager::Names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return groups_.keys();
}

// ------------------------------------------------------------ preview item

PreviewFilePath::PreviewFilePath(const QStringList& member_files, int item_kind, uint64_t start, uint64_t end)
    : files(member_files), start_ms(start), end_ms(end), kind(item_kind) {
  // The path is fixed here from the first member and is empty for an empty list.
  path = GetFirstFile().toLocal8Bit();
}

void PreviewFilePath::SetFilesFromPath(const QString& video_path) {
  // Replaces the list but not path, so the item still compares equal to what it was before.
  files = PathResolver::GetVideoSourceFiles(video_path);
}

bool operator==(const PreviewFilePath& a, const PreviewFilePath& b) {
  return a.path == b.path && a.clip_id == b.clip_id && a.start_ms == b.start_ms && a.end_ms == b.end_ms &&
         a.kind == b.kind;
}

namespace {
// Initializing this constant registers the type at load time, which queued signal connections need
// to copy such an argument. The value itself is not used.
[[maybe_unused]] const int kPreviewFilePathType = qRegisterMetaType<PreviewFilePath>("atelier::PreviewFilePath");
}

}  // namespace atelier
