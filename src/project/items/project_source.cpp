/*
 * Keeps the ordered items of a project and converts between project time and items by adding up
 * durations. Nothing is cached, so an insertion, move or split shows in the next question. The
 * adding methods build an item and pass it to InsertItem; for an export, CollectMediaClips walks
 * the list and turns trims, speed sections and files into exporter clips. Items are matched by
 * shared pointer, so two items made from the same file count as different.
 */
#include "project/items/project_source.h"

#include <algorithm>
#include <cmath>

#include "exporter/exporter_clip.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "utilities/helpers.h"

namespace atelier {
namespace {

constexpr double kSlowMotionFrameRate = 90.0;
// Capture sub-types whose clips play at another speed than recorded.
constexpr int kTimelapse = 2;
constexpr int kStaticTimelapse = 8;

}  // namespace

ProjectSource::ProjectSource(const std::shared_ptr<Project>& project) : project_(project) {}

ProjectSource::~ProjectSource() = default;

bool ProjectSource::AddSingleImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate,
                                       int index) {
  return InsertItem(std::make_shared<SingleImageItem>(record, duration, frame_rate), index);
}

bool ProjectSource::AddVirtualImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate,
                                        int index) {
  return InsertItem(std::make_shared<VirtualImageItem>(record, duration, frame_rate), index);
}

bool ProjectSource::AddVideoClipItem(const PreviewFilePath& record, int index) {
  return InsertItem(std::make_shared<VideoClipItem>(record), index);
}

bool ProjectSource::AddVideoClip(const std::vector<std::string>& files, int64_t in, int64_t out, int index) {
  return InsertItem(std::make_shared<VideoClipItem>(files, in, out), index);
}

// A negative index means append.
bool ProjectSource::InsertItem(const ProjectItem::Ptr& item, int index) {
  return InsertItemAt(item, index < 0 ? items_.size() : index);
}

bool ProjectSource::InsertItemAt(const ProjectItem::Ptr& item, int index) {
  // An item already in the list counts as success but stays where it is, whatever the index.
  if (items_.contains(item)) return true;
  if (index < 0 || index > items_.size()) return false;
  items_.insert(index, item);
  return true;
}

bool ProjectSource::Contains(const ProjectItem::Ptr& item) const { return items_.contains(item); }

// The index is the position after the move, so the list size is not valid here: moving A to 2 in A
// B C gives B C A.
bool ProjectSource::MoveItem(const ProjectItem::Ptr& item, int index) {
  const int from = items_.indexOf(item);
  if (from < 0 || index < 0 || index >= items_.size()) return false;
  if (from != index) items_.move(from, index);
  return true;
}

void ProjectSource::RemoveItem(const ProjectItem::Ptr& item) { items_.removeOne(item); }

void ProjectSource::SplitItem(const ProjectItem::Ptr& item, int64_t time) {
  const int at = items_.indexOf(item);
  if (at < 0) return;
  ProjectItem::Ptr first, second;
  item->Split(time, first, second);
  // An item that cannot split leaves its outputs null, and the list is then untouched. Otherwise
  // the first part takes the old place and the second follows it.
  if (!first || !second) return;
  items_[at] = first;
  items_.insert(at + 1, second);
}

void ProjectSource::RemoveAllItems() {
  // RemoveItem changes items_, so the loop has to run over a copy.
  const auto snapshot = items_;
  for (const auto& item : snapshot) RemoveItem(item);
}

// Replaces the sections of the clips with one over the whole trim; photo items ignore the call.
// The scale is the inverse of the rate, so double speed gives 0.5, and the rate must not be 0.
void ProjectSource::SetPlayRate(double rate) {
  for (const ProjectItem::Ptr& item : items_) {
    TimeScaleSection section;
    section.start = static_cast<double>(item->GetTrimIn());
    section.end = static_cast<double>(item->GetTrimOut());
    section.scale = 1.0 / rate;
    section.rate = 30.0;
    section.flag = false;
    item->SetTimeScaleSections({section});
  }
}

ProjectItem::Ptr ProjectSource::GetItem(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

std::shared_ptr<zetrender::Asset> ProjectSource::GetItemAsset(int index) const {
  const auto item = GetItem(index);
  return item ? item->GetAsset() : nullptr;
}

std::vector<std::string> ProjectSource::GetItemFiles(int index) const {
  const auto item = GetItem(index);
  return item ? item->GetFiles() : std::vector<std::string>{};
}

std::vector<int64_t> ProjectSource::GetItemMediaDataSizes(int index) const {
  const auto item = GetItem(index);
  return item ? item->GetMediaDataSizes() : std::vector<int64_t>{};
}

// An item that is not in the list gets the total duration.
int64_t ProjectSource::GetItemStartTime(const ProjectItem::Ptr& item) const {
  int64_t start = 0;
  for (const auto& each : items_) {
    if (each == item) return start;
    start += each->GetDuration();
  }
  return start;
}

// An index past the end is cut to the list size and gives the total duration, which
// GetTotalDuration relies on.
int64_t ProjectSource::GetStartTimeAt(int index) const {
  if (index < 0) return 0;
  int64_t start = 0;
  for (int i = 0; i < std::min(index, items_.size()); ++i) start += items_[i]->GetDuration();
  return start;
}

int64_t ProjectSource::GetTotalDuration() const { return GetStartTimeAt(items_.size()); }

// A time on a border belongs to the earlier item. With durations 1000 and 2000, time 1000 gives
// item 0 at offset 1000, and 1500 gives item 1 at offset 500. A time past 3000 gives an empty
// position.
ItemPosition ProjectSource::LocateTime(int64_t time) const {
  int64_t start = 0;
  for (int i = 0; i < items_.size(); ++i) {
    const int64_t end = start + items_[i]->GetDuration();
    if (end >= time) return {items_[i], time - start, i};
    start = end;
  }
  return {};
}

// Reverses LocateTime: offset 500 in an item that starts at 1000 is 1500.
int64_t ProjectSource::ToProjectTime(const ItemPosition& position) const {
  return GetItemStartTime(position.item) + position.offset;
}

// Searches from the back, so a border belongs to the later item, unlike in LocateTime, and a time
// past the end gives the last item. A negative time gives null.
ProjectItem::Ptr ProjectSource::ItemAtTime(int64_t time) const {
  for (int i = items_.size() - 1; i >= 0; --i) {
    if (GetStartTimeAt(i) <= time) return items_[i];
  }
  return nullptr;
}

std::shared_ptr<zetrender::Asset> ProjectSource::AssetAtTime(int64_t time) const {
  const auto item = ItemAtTime(time);
  return item ? item->GetAsset() : nullptr;
}

// Cuts the sections to the span from in to end and drops those outside it: with in = 1000 and end
// = 3001, a section from 500 to 2000 becomes 1000 to 2000. Only the sections kept count towards
// changed, which may be null.
std::vector<kor::SpeedSegment> ProjectSource::SpeedRangesOf(ProjectItem& item, int64_t in, int64_t end,
                                                            bool* changed) {
  std::vector<kor::SpeedSegment> ranges;
  bool any_changed = false;
  for (const TimeScaleSection& section : item.GetTimeScaleSections()) {
    if (section.end < static_cast<double>(in) || section.start > static_cast<double>(end)) continue;
    ranges.push_back({section.scale, std::max(static_cast<int64_t>(section.start), in),
                      std::min(static_cast<int64_t>(section.end), end), 0});
    if (section.scale != 1.0) any_changed = true;
  }
  if (changed) *changed = any_changed;
  return ranges;
}

std::vector<std::shared_ptr<kor::ExporterFileClip>> ProjectSource::CollectMediaClips() const {
  std::vector<std::shared_ptr<kor::ExporterFileClip>> clips;
  const auto snapshot = items_;
  for (const auto& item : snapshot) {
    const int64_t in = item->GetTrimIn();
    // The end handed on is one past the out point: 3000 becomes 3001. Photo items answer 0 for
    // both trims and so get 0 to 1.
    const int64_t end = item->GetTrimOut() + 1;
    bool speed_changed = false;
    std::vector<kor::SpeedSegment> ranges = SpeedRangesOf(*item, in, end, &speed_changed);

    const std::vector<std::string> files = item->GetFiles();
    if (files.empty()) break;

    const auto metadata = MetadataCache::Instance().TryGet(QString::fromLocal8Bit(files.front().c_str()), true);
    const auto video = metadata ? metadata->AsVideoMetaData() : nullptr;
    if (video && video->IsTempofluxVideo()) {
      // The ranges from the metadata replace the item's own sections here, while speed_changed
      // still reflects the latter. Negative bounds are raised to 0 first, since the unsigned cast
      // would turn them into huge values.
      ranges.clear();
      for (const SpeedRange& range : video->BuildExportSpeedRanges(static_cast<uint64_t>(std::max<int64_t>(in, 0)),
                                                                   static_cast<uint64_t>(std::max<int64_t>(end, 0)))) {
        ranges.push_back({range.scale, range.start, range.end, 0});
      }
    }

    auto clip = std::make_shared<kor::ExporterFileClip>(files, in, end, ranges);
    // A high frame rate is enough to mark the clip, even without a scaled section. The capture
    // sub-type is asked only when neither condition holds.
    if (item->GetFrameRate() > kSlowMotionFrameRate || speed_changed) {
      clip->speedChanged = true;
    } else {
      const int sub_type = util::Helpers::GetAssetSubMediaType(item->GetAsset());
      clip->speedChanged = sub_type == kTimelapse || sub_type == kStaticTimelapse;
    }
    const std::vector<int64_t> sizes = item->GetMediaDataSizes();
    // Only the first file's size is passed on; photo items list no sizes and give 0.
    clip->mediaDataSize = sizes.empty() ? 0 : sizes.front();
    clip->SetTransitionDuration(item->GetTransitionDuration());
    clips.push_back(clip);
  }
  return clips;
}

// A new source takes the place of the one held before. shared_from_this needs the project itself
// to be owned by a shared pointer.
std::shared_ptr<ProjectSource> Project::CreateProjectSource() {
  source_ = std::make_shared<ProjectSource>(shared_from_this());
  return source_;
}

}  // namespace atelier
