#pragma once

// What a previewer plays or an export writes: the project items laid end
// to end, project time running through them in list order. The player
// canvas, each export task and the thumbnail provider hold one through an
// atelier::Project.
//
//   auto project = std::make_shared<atelier::Project>();
//   auto source = project->CreateProjectSource();
//   source->AddVideoClip(files, in_ms, out_ms, -1);
//   auto clips = source->CollectMediaClips();   // for the exporter
//
// Items are compared by identity. No operation reports an error: a bad
// index, a missing item or a failed split leave the list as it was.
// No lock: fill a source on one thread, then read it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QVector>

#include "project/items/project_item.h"

namespace kor {
class ExporterFileClip;
class ExporterImageClip;
struct SpeedSegment;
}  // namespace kor

namespace atelier {

class Project;
struct PreviewFilePath;

// A place in project time: the item, the time into it, its index.
struct ItemPosition {
  ProjectItem::Ptr item;
  int64_t offset = 0;
  int index = 0;
};

class ProjectSource : public QObject {
 public:
  explicit ProjectSource(const std::shared_ptr<Project>& project);
  ~ProjectSource() override;

  // The holder that made this source; null once it is gone.
  std::shared_ptr<Project> GetProject() const { return project_.lock(); }

  // Each makes an item and inserts it (index -1: at the end); true when
  // the item is in the list afterwards.
  bool AddSingleImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate, int index);
  bool AddVirtualImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate, int index);
  bool AddVideoClipItem(const PreviewFilePath& record, int index);
  bool AddVideoClip(const std::vector<std::string>& files, int64_t in, int64_t out, int index);

  // A negative index appends.
  bool InsertItem(const ProjectItem::Ptr& item, int index);
  // An item already in the list stays where it is (true); else index must
  // lie in [0, count].
  bool InsertItemAt(const ProjectItem::Ptr& item, int index);
  bool Contains(const ProjectItem::Ptr& item) const;
  // Moves the item to position index (0 <= index < count).
  bool MoveItem(const ProjectItem::Ptr& item, int index);
  void RemoveItem(const ProjectItem::Ptr& item);
  // Replaces the item by its two parts when it splits into both.
  void SplitItem(const ProjectItem::Ptr& item, int64_t time);
  void RemoveAllItems();

  // Gives every item one section over its whole trimmed range, played at
  // `rate` times the normal speed.
  void SetPlayRate(double rate);

  int GetItemCount() const { return items_.size(); }
  QVector<ProjectItem::Ptr> GetItems() const { return items_; }
  // Out of range: null or empty.
  ProjectItem::Ptr GetItem(int index) const;
  std::shared_ptr<zetrender::Asset> GetItemAsset(int index) const;
  std::vector<std::string> GetItemFiles(int index) const;
  std::vector<int64_t> GetItemMediaDataSizes(int index) const;

  // Project time in ms. An item not in the list starts at the end.
  int64_t GetItemStartTime(const ProjectItem::Ptr& item) const;
  int64_t GetStartTimeAt(int index) const;
  int64_t GetTotalDuration() const;
  // The first item whose end reaches the time (on a boundary: the item
  // that ends there); empty past the end.
  ItemPosition LocateTime(int64_t time) const;
  int64_t ToProjectTime(const ItemPosition& position) const;
  // The last item that starts at or before the time (on a boundary: the
  // item that starts there); null before 0 or for an empty list.
  ProjectItem::Ptr ItemAtTime(int64_t time) const;
  std::shared_ptr<zetrender::Asset> AssetAtTime(int64_t time) const;

  // One file clip per item, in order, up to the first item without files.
  std::vector<std::shared_ptr<kor::ExporterFileClip>> CollectMediaClips() const;
  // Always empty: photos are not exported through a project source.
  std::vector<std::shared_ptr<kor::ExporterImageClip>> CollectImageClips() const { return {}; }

  // The speed ranges of an item's sections within [in, end]; `changed`
  // tells whether one of them changes the speed.
  static std::vector<kor::SpeedSegment> SpeedRangesOf(ProjectItem& item, int64_t in, int64_t end, bool* changed);

 private:
  QVector<ProjectItem::Ptr> items_;
  // Weak: the holder owns this source, not the other way round.
  std::weak_ptr<Project> project_;
};

// The holder of one project source; always owned by a shared pointer.
class Project : public std::enable_shared_from_this<Project> {
 public:
  // A new source that replaces the held one. Throws std::bad_weak_ptr when
  // the holder is not owned by a shared pointer.
  std::shared_ptr<ProjectSource> CreateProjectSource();
  std::shared_ptr<ProjectSource> GetProjectSource() const { return source_; }

 private:
  std::shared_ptr<ProjectSource> source_;
};

}  // namespace atelier
