/*
 * Turns a list of paths into source groups and initialises them in parallel. LoadFootagesAsync
 * runs GroupFootages as one pool task and waits for it, then registers each group, starts one task
 * per group and collects the outcomes in order. Grouping has two passes: the first maps paths to
 * groups, with brackets and series sharing a group through identities_, and the second names the
 * groups and drops duplicates. The `stop` flag is polled between files and between groups.
 */
#include "models/footage_loader.h"

#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>

#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "llog/llog.h"
#include "models/file_name_rules.h"
#include "utilities/path_resolver.h"

namespace atelier {
namespace {

using util::PathResolver;

// A piece of work on the global pool that the loader owns, so one that has
// not started can be taken back and one that has can be waited for.
class PoolTask : public QRunnable {
 public:
  // The work must not throw: Wait returns only once run has set the promise after it.
  explicit PoolTask(std::function<void()> work) : work_(std::move(work)) {
    // The pool must not delete the task, since its owner still waits on it or takes it back after
    // it was started.
    setAutoDelete(false);
    done_ = promise_.get_future();
  }
  void run() override {
    work_();
    promise_.set_value();
  }
  void Wait() { done_.wait(); }

 private:
  std::function<void()> work_;
  std::promise<void> promise_;
  std::future<void> done_;
};

bool IsDng(const QString& path) { return FileNameRules::IsDngName(path.toStdString()); }

}  // namespace

FootageLoader::FootageLoader(QStringList files, SourceGroupManager* registry, QObject* parent)
    : QObject(parent), pending_(std::move(files)), registry_(registry) {}

FootageLoader::~FootageLoader() = default;

// Parses the trailer itself, so the caller need not. The value is read as little-endian, and
// missing bytes count as zero: the bytes 2C 01 give 300.
int FootageLoader::ReadSubMediaType(zetrender::Asset* asset, bool video) {
  if (!asset) return SourceGroup::kUnclassified;
  asset->Parse(zetrender::kAssetTrailer);
  if (!asset->HasMetadata("sub_media_type", zetrender::kAssetTrailer)) {
    return video ? SourceGroup::kVideoNormal : SourceGroup::kPhotoNormal;
  }
  const auto& value = asset->GetExtraMetadata("sub_media_type");
  uint32_t word = 0;
  for (size_t i = 0; i < std::min<size_t>(4, value.size()); ++i) word |= uint32_t(value.data()[i]) << (8 * i);
  return int32_t(word);
}

// Swaps the last extension for "dng", so the DNG files of a capture do not land in the group of
// its other photos. "/a/x.1.jpg" becomes "/a/x.1.dng"; a bare "x.jpg" becomes "./x.dng", because
// QFileInfo gives "." as its path.
QByteArray FootageLoader::GetDngGroupIdentity(const QByteArray& identity) {
  if (identity.isEmpty()) return identity;
  const QString text = QString::fromLocal8Bit(identity);
  const QFileInfo info(text);
  QStringList parts = info.fileName().split(QLatin1Char('.'));
  parts.last() = QStringLiteral("dng");
  return (info.path() + QLatin1Char('/') + parts.join(QLatin1Char('.'))).toLocal8Bit();
}

// Groups are the same if their display names are, so a group needs its name before it is checked.
bool FootageLoader::ContainsGroup(const std::vector<std::shared_ptr<SourceGroup>>& groups,
                                  const std::shared_ptr<SourceGroup>& group) {
  if (groups.empty() || !group) return false;
  for (const auto& g : groups) {
    if (g->GetDisplayName() == group->GetDisplayName()) return true;
  }
  return false;
}

void FootageLoader::processVideoGroup(FileMap& map, const std::shared_ptr<SourceGroup>& group, const QString& path) {
  if (path.isEmpty() || !group) return;
  const QStringList sources = PathResolver::GetVideoSourceFiles(path);
  // The first source file is the key. Another path that resolves to the same first file is dropped
  // here, so a lens pair gives one group.
  if (sources.isEmpty() || map.contains(sources.first())) return;
  zetrender::VideoAsset asset(sources.first().toStdString());
  int type = ReadSubMediaType(&asset, true);
  // For this camera model the bullet time flag overrules the type read from the trailer.
  if (asset.IsBulletTime() && asset.GetCameraModel() == zetrender::kCameraModelKestra) {
    type = SourceGroup::kVideoBulletTime;
  }
  group->SetType(type);
  group->AddFiles(sources);
  map.insert(sources.first(), group);
}

void FootageLoader::ProcessPhoto(FileMap& map, const std::shared_ptr<SourceGroup>& group, const QString& path) {
  if (path.isEmpty() || !group) return;
  std::unique_ptr<zetrender::ImageAsset> asset;
  // Stays in force for a DNG without a companion photo on disk.
  int type = SourceGroup::kPhotoRaw;
  if (IsDng(path)) {
    const QString companion = PathResolver::GetDngCompanionPhoto(path);
    if (!companion.isEmpty() && QFileInfo::exists(companion)) {
      asset = std::make_unique<zetrender::ImageAsset>(companion.toStdString());
      type = ReadSubMediaType(asset.get(), false);
      // A DNG takes its type from its companion, but only the HDR and night types survive. The
      // others become raw, so each such DNG is a group of its own even when its companions form a
      // series.
      if (type == SourceGroup::kPhotoNormal || type == SourceGroup::kPhotoInterval || type == SourceGroup::kPhotoBurst)
        type = SourceGroup::kPhotoRaw;
    }
  } else {
    asset = std::make_unique<zetrender::ImageAsset>(path.toStdString());
    type = ReadSubMediaType(asset.get(), false);
  }
  // These types span several files, so the group is looked up by identity; the one passed in is
  // used only if the identity is new.
  if (type == SourceGroup::kPhotoHdr || type == SourceGroup::kPhotoInterval || type == SourceGroup::kPhotoBurst ||
      type == SourceGroup::kPhotoSuperNight) {
    addToFileGroup(type, asset.get(), group, map, path);
    return;
  }
  group->SetType(type);
  group->AddFile(path);
  map.insert(path, group);
}

void FootageLoader::addToFileGroup(int type, zetrender::Asset* asset, const std::shared_ptr<SourceGroup>& group,
                                   FileMap& map, const QString& path) {
  if (!asset || !group) return;
  // A photo without an identity gets no map entry, so it is reported as ignored and not imported
  // alone.
  if (!asset->HasMetadata("file_group_info_identify", zetrender::kAssetTrailer)) {
    LOG(ERROR) << "Failed to identify photo: " << path.toStdString();
    ignored_files.append({path, tr("the photo does not say which capture it belongs to")});
    return;
  }
  const auto& value = asset->GetExtraMetadata("file_group_info_identify");
  QByteArray identity(reinterpret_cast<const char*>(value.data()), int(value.size()));
  if (IsDng(path)) identity = GetDngGroupIdentity(identity);
  auto it = identities_.find(identity);
  // The first file of an identity sets the type and supplies the group. Later files join it, and
  // the fresh group made for each of them is dropped.
  if (it == identities_.end()) {
    group->SetType(type);
    it = identities_.insert(identity, group);
  }
  const std::shared_ptr<SourceGroup>& owner = *it;
  map.insert(path, owner);
  owner->AddFile(path);
  owner->SetGroupIdentity(QString::fromLocal8Bit(identity));
}

// The result follows the sorted order of the map's keys, not the order of `files`. A stop ends the
// first pass early, and what was mapped until then is still named and returned.
std::vector<std::shared_ptr<SourceGroup>> FootageLoader::GroupFootages(const QStringList& files) {
  std::lock_guard<std::mutex> lock(grouping_mutex_);
  std::vector<std::shared_ptr<SourceGroup>> result;
  if (files.isEmpty()) return result;

  FileMap map;
  for (const QString& path : files) {
    if (stop) break;
    auto group = std::make_shared<SourceGroup>();
    // An exception costs only the file at hand; the loop goes on with the next.
    try {
      if (PathResolver::IsVideoFile(path)) {
        processVideoGroup(map, group, path);
      } else {
        ProcessPhoto(map, group, path);
      }
    } catch (const std::exception& e) {
      LOG(ERROR) << "cannot read " << path.toStdString() << ": " << e.what();
    }
  }

  auto append = [&](const std::shared_ptr<SourceGroup>& group) {
    if (!ContainsGroup(result, group)) result.push_back(group);
  };
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    const QString& path = it.key();
    const std::shared_ptr<SourceGroup>& group = it.value();
    // A shared group appears in the map once per file. The first entry names it, and the others
    // are skipped here.
    if (!group->GetDisplayName().isEmpty()) continue;
    const int type = group->GetType();
    if (type == SourceGroup::kPhotoHdr || type == SourceGroup::kPhotoSuperNight) {
      if (group->IsValid()) {
        const bool dng = IsDng(group->GetFiles().first());
        const char* word = type == SourceGroup::kPhotoHdr ? (dng ? "DNG_HDR" : "HDR") : (dng ? "DNG_NIGHTVIEW" : "NIGHTVIEW");
        group->SetDisplayName(
            PathResolver::GetBracketGroupName(path, group->GetGroupIdentity(), QLatin1String(word)));
        append(group);
      } else {
        // An invalid bracket is split into single photos. The bracket itself stays unnamed, so
        // this runs again for each of its entries, and append drops the repeats: three files make
        // nine single groups, of which three are kept.
        for (const QString& file : group->GetFiles()) {
          auto single = std::make_shared<SourceGroup>();
          single->SetType(IsDng(file) ? SourceGroup::kPhotoRaw : SourceGroup::kPhotoNormal);
          single->AddFile(file);
          single->SetDisplayName(file);
          append(single);
        }
      }
    } else if (type == SourceGroup::kPhotoInterval || type == SourceGroup::kPhotoBurst) {
      const char* word = type == SourceGroup::kPhotoInterval ? "INTERVAL" : "BURST";
      group->SetDisplayName(PathResolver::GetSequenceGroupName(path, group->GetGroupIdentity(), QLatin1String(word)));
      append(group);
    } else {
      // For a video the key is its first source file, which thus becomes the name.
      group->SetDisplayName(path);
      append(group);
    }
  }
  return result;
}

void FootageLoader::LoadFootagesAsync() {
  // Held to the end of the import, so whoever gets this mutex afterwards may read the result
  // lists.
  std::lock_guard<std::mutex> lock(loader_mutex);
  QThreadPool* pool = QThreadPool::globalInstance();

  std::vector<std::shared_ptr<SourceGroup>> groups;
  if (!pending_.isEmpty()) {
    // The task lives on the stack and captures by reference, so it has to be awaited before this
    // block ends.
    PoolTask grouping([&] { groups = GroupFootages(pending_); });
    pool->start(&grouping);
    grouping.Wait();
  }
  const int n = int(groups.size());
  // Sent only if the count differs from the number of files, so a listener has to start with the
  // file count as its maximum.
  if (n != pending_.size()) emit progressRangeChanged(n);

  // Every group is registered and its task started before any is awaited.
  std::vector<std::unique_ptr<PoolTask>> tasks;
  // One char per group, sized up front: each task writes through a pointer to its own element,
  // which must not move. A vector<bool> packs bits and could not give such pointers.
  std::vector<char> succeeded(groups.size(), 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::shared_ptr<SourceGroup> group = groups[i];
    // Registration comes before initialisation, so a group that fails to initialise has been
    // registered too.
    if (registry_) registry_->Register(group->GetDisplayName(), group);
    char* ok = &succeeded[i];
    tasks.push_back(std::make_unique<PoolTask>([group, ok] {
      try {
        group->Initialize();
        *ok = 1;
      } catch (const std::exception& e) {
        LOG(ERROR) << "cannot import " << group->GetDisplayName().toStdString() << ": " << e.what();
      }
    }));
    pool->start(tasks.back().get());
  }

  for (int i = 0; i < n; ++i) {
    if (stop) {
      // Unstarted tasks are taken back; running ones finish unlisted.
      for (int j = i; j < n; ++j) {
        // A task taken back never runs, so waiting for it would not end. One that has started must
        // be awaited, because it still writes into `succeeded`.
        if (!pool->tryTake(tasks[size_t(j)].get())) tasks[size_t(j)]->Wait();
      }
      break;
    }
    // Waiting in index order keeps loaded_groups in the order of the groups, whichever task ends
    // first.
    tasks[size_t(i)]->Wait();
    if (succeeded[size_t(i)]) {
      loaded_groups.append(groups[size_t(i)]);
    } else {
      for (const QString& file : groups[size_t(i)]->GetFiles())
        ignored_files.append({file, tr("the file cannot be read: it is damaged, incomplete or not a camera file")});
    }
    // Adds at least 50 ms per group, so 100 groups take no less than 5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!stop) emit progressChanged(i, QObject::tr("Loading file...(%1/%2)").arg(i + 1).arg(n));
  }
  // Also sent after a stop, so the progress ends at n either way.
  emit progressChanged(n, QObject::tr("Loading file...(%1/%1)").arg(n));
}

}  // namespace atelier
