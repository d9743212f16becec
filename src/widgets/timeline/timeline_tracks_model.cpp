/*
 * Holds the clips of the timeline as a two-level item model, one track row with the clips below
 * it, and converts between time and pixels. The scale is the tick width times the ticks per
 * second; track length, cursor position and time under the playhead all derive from it. Trims are
 * kept in seconds, clamped to the clips, and the setters copy them to the project in milliseconds.
 * Changes to the clip list run between the begin and end calls of the item model, so that attached
 * views stay in step.
 */
#include "widgets/timeline/timeline_tracks_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QPointer>

#include "app/holder/main_window_holder.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"

namespace atelier {
namespace {

// Internal id of the track's own index. A clip's index carries its track's row instead, so the
// largest possible value cannot be mistaken for one.
constexpr quintptr kTrackId = static_cast<quintptr>(-1);
constexpr int kMargin = 24;  // the row's free pixels beside the track

std::shared_ptr<ProjectSettings> CurrentProject() { return ApplicationState::Instance().GetCurrentProjectSettings(); }

}  // namespace

TimelineTracksModel::TimelineTracksModel(QObject* parent) : QAbstractItemModel(parent) {
  emit referenceFrameRateChanged(reference_frame_rate_);
  cursor_step_ = tick_interval_ * 1.0 / reference_frame_rate_;
  emit cursorStepChanged(cursor_step_);
}

TimelineTracksModel::~TimelineTracksModel() = default;

// Falls back to 1 without a project or with a rate that is not positive, because callers divide by
// the result.
double TimelineTracksModel::PlayRate() {
  const auto project = CurrentProject();
  const double rate = project ? project->getStitchingPrefs()->play_rate : 1.0;
  return rate > 0.0 ? rate : 1.0;
}

// ---------------------------------------------------------------- item model

QModelIndex TimelineTracksModel::TrackIndex() const { return createIndex(0, 0, kTrackId); }

// An invalid parent is the root, which has a single row, the track. Below the track each row is a
// clip; clips themselves have no children, so a clip as parent yields an invalid index.
QModelIndex TimelineTracksModel::index(int row, int column, const QModelIndex& parent) const {
  if (column > 0 || column < 0 || row < 0) return QModelIndex();
  if (!parent.isValid()) return row == 0 ? TrackIndex() : QModelIndex();
  if (parent.internalId() != kTrackId || row >= clips_.size()) return QModelIndex();
  return createIndex(row, column, static_cast<quintptr>(parent.row()));
}

QModelIndex TimelineTracksModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kTrackId) return QModelIndex();
  // The id of a clip's index is the row of its track, which is enough to rebuild the parent.
  return createIndex(static_cast<int>(child.internalId()), 0, kTrackId);
}

int TimelineTracksModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  // Clips are leaves of the tree.
  if (parent.internalId() != kTrackId) return 0;
  return parent.row() == 0 ? clips_.size() : 0;
}

int TimelineTracksModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TimelineTracksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (index.internalId() == kTrackId) {
    switch (role) {
      case Qt::DisplayRole: return index.row() == 0 ? QStringLiteral("Video Track") : QStringLiteral("Audio Track");
      // The track reports its length in pixels, whereas a clip reports its duration in seconds
      // under the same role.
      case kDurationRole: return tracksAreaLength();
      case kAudioRole: return index.row() == 1;
      default: return QVariant();
    }
  }
  if (index.row() >= clips_.size()) return QVariant();
  const Clip& clip = clips_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case kNameRole: return clip.name;
    case kSourceRole: return clip.source;
    // Played time, not source time: a 10 second clip at rate 2 reports 5. The in and out points
    // are returned undivided.
    case kDurationRole: return clip.duration / PlayRate();
    case kInRole: return clip.in;
    case kOutRole: return clip.out;
    case kAudioRole: return clip.track == 1;
    case kFpsRole: return clip.fps;
    default: return QVariant();
  }
}

// Refuses every edit through the item interface; clips change through the model's own methods.
bool TimelineTracksModel::setData(const QModelIndex&, const QVariant&, int) { return false; }

// QML delegates read the roles by these names, so renaming one here breaks the bindings that use
// it.
QHash<int, QByteArray> TimelineTracksModel::roleNames() const {
  return {{kNameRole, "name"},   {kSourceRole, "source"}, {kDurationRole, "duration"},
          {kInRole, "in"},       {kOutRole, "out"},       {kAudioRole, "audio"},
          {kFpsRole, "fps"},     {kAudioLevelsRole, "audioLevels"},
          {kTrimInRole, "trimIn"}, {kTrimOutRole, "trimOut"}};
}

// ---------------------------------------------------------------- properties

void TimelineTracksModel::setTrackHeight(int height) {
  track_height_ = height;
  emit trackHeightChanged();
}

// The factor is the number of ticks per second, so 0.25 means four seconds per tick. The cursor
// step is the pixels per frame: a 30 pixel tick, factor 0.5 and 30 frames per second give 0.5.
void TimelineTracksModel::ApplyFactor(double factor) {
  tick_time_factor_ = factor;
  cursor_step_ = tick_interval_ * factor / reference_frame_rate_;
  emit cursorStepChanged(cursor_step_);
  emit tickTimeFactorChanged();
  emit tracksAreaLengthChanged();
}

void TimelineTracksModel::setTickTimeFactor(double factor) { ApplyFactor(factor); }

// Adds up the clips in pixels and divides by the play rate: 10 seconds at 40 pixels per second and
// rate 2 take 200 pixels. Rounding up keeps a last partial pixel inside the track.
int TimelineTracksModel::tracksAreaLength() const {
  double pixels = 0.0;
  for (const Clip& clip : clips_) pixels += tick_interval_ * tick_time_factor_ * clip.duration;
  return static_cast<int>(std::ceil(std::max(pixels, 0.0) / PlayRate()));
}

void TimelineTracksModel::setTickInterval(int interval) {
  tick_interval_ = interval;
  emit tickIntervalChanged(interval);
  emit tracksAreaLengthChanged();
}

void TimelineTracksModel::setCursorStep(double step) {
  cursor_step_ = step;
  emit cursorStepChanged(step);
}

void TimelineTracksModel::setReferenceFrameRate(double fps) {
  reference_frame_rate_ = fps;
  emit referenceFrameRateChanged(fps);
}

// The footage list page decides where a trim is stored: in the previewed clip's configuration on
// the tracked clips page, in the project's timeline on the footage page. On other pages, or
// without a project or configuration, nothing is written and the value lives in the model only.
void TimelineTracksModel::WriteTrim(double seconds, bool start) {
  const auto project = CurrentProject();
  if (!project) return;
  const auto ms = static_cast<int64_t>(seconds * 1000.0);
  const int page = ApplicationState::Instance().FootageListPage();
  if (page == ApplicationState::kTrackedClipsPage) {
    const auto clip_id = static_cast<int64_t>(ApplicationState::Instance().GetPreviewPath().clip_id);
    if (const auto config = project->getVortraSettings()->getClipConfig(clip_id)) {
      (start ? config->trim_start : config->trim_end) = ms;
    }
  } else if (page == ApplicationState::kFootagePage) {
    (start ? project->getTimelineModel()->trim_start : project->getTimelineModel()->trim_end) = ms;
  }
}

void TimelineTracksModel::setTrimIn(double seconds) {
  // A trim-out of 0 counts as not set, so the total duration is the limit then. With a trim-out of
  // 8, a request for 9 becomes 8.
  const double upper = trim_out_ > 0.0 ? trim_out_ : GetTotalDuration();
  double value = std::min(seconds, upper);
  if (value < 0.0) value = 0.0;
  // Stopping here on an unchanged value avoids a needless modified mark, project write and signal.
  if (value == trim_in_) return;
  trim_in_ = value;
  MainWindowHolder::SetProjectModified(true);
  WriteTrim(value, true);
  emit trimInChanged();
}

void TimelineTracksModel::setTrimOut(double seconds) {
  double value = seconds;
  // Zero and negative values skip the clamp and stay as given. Others end between the trim-in and
  // the total: with a trim-in of 2 and 10 seconds of clips, 1 becomes 2 and 12 becomes 10.
  if (value > 0.0) value = std::min(std::max(value, trim_in_), GetTotalDuration());
  if (value == trim_out_) return;
  trim_out_ = value;
  MainWindowHolder::SetProjectModified(true);
  WriteTrim(value, false);
  emit trimOutChanged();
}

// ---------------------------------------------------------------- scale

qlonglong TimelineTracksModel::position2TimeMs(int position) const {
  // Pixels are played time, so the play rate turns them back into source time: 100 pixels at 40
  // per second and rate 2 are 5000 ms.
  return static_cast<qlonglong>(position * 1000.0 / (tick_interval_ * tick_time_factor_) * PlayRate());
}

int TimelineTracksModel::timeMs2PositionCeil(qlonglong timeMs) const {
  const qlonglong scaled = timeMs * tick_interval_;
  return static_cast<int>(std::ceil(static_cast<double>(scaled) * tick_time_factor_ / 1000.0));
}

int TimelineTracksModel::timeMs2PositionFloor(qlonglong timeMs) const {
  const qlonglong scaled = timeMs * tick_interval_;
  return static_cast<int>(std::floor(static_cast<double>(scaled) * tick_time_factor_ / 1000.0));
}

// Level:         0   1   2   3   4    5     6      7     8
// tick (px):    60  50  40  30  30   30    30     30    30
// seconds/tick:  1   1   1   1   2    4     8     20    40
void TimelineTracksModel::SetZoomLevel(int level) {
  // Up to level 3 a tick stays one second and only its width shrinks.
  if (level <= 3) {
    ApplyFactor(1.0);
    tick_interval_ = 60 - 10 * level;
  } else if (level <= 5) {
    ApplyFactor(level == 4 ? 0.5 : 0.25);
    tick_interval_ = 30;
  } else if (level <= 8) {
    ApplyFactor(level == 6 ? 0.125 : level == 7 ? 0.05 : 0.025);
    tick_interval_ = 30;
  } else {
    // Above level 8 the factor of the previous call stays in force.
    tick_interval_ = 30;
  }
  emit tickIntervalChanged(tick_interval_);
  // ApplyFactor announced the length before the new tick width was stored, so it has to be
  // announced again for views to read the final value.
  emit tracksAreaLengthChanged();
}

// Tries the levels from the most detailed one and stops at the first where the track and its
// margin fit. For 30 seconds at rate 1 and a width of 1000, levels 0 to 2 need 1800, 1500 and 1200
// pixels, and level 3 fits with 900 + 24. If nothing fits, level 8 remains.
void TimelineTracksModel::FitZoomToWidth(int width) {
  for (int level = 0; level <= 8; ++level) {
    SetZoomLevel(level);
    // SetZoomLevel does not record the level, so this member is the result of fitting and does not
    // follow the slider.
    zoom_level_ = level;
    if (tracksAreaLength() + kMargin <= width) break;
  }
}

// Selects the full length of the clips. It sets the members directly, so neither the project's
// stored trims nor its modified mark change.
void TimelineTracksModel::ResetTrims() {
  trim_in_ = 0.0;
  emit trimInChanged();
  trim_out_ = GetTotalDuration();
  emit trimOutChanged();
}

// Source seconds, independent of zoom and play rate.
double TimelineTracksModel::GetTotalDuration() const {
  double total = 0.0;
  for (const Clip& clip : clips_) total += clip.duration;
  return total;
}

int TimelineTracksModel::ClipIndexAtPosition(int track, int position) const {
  if (track != 0 || position < 0) return -1;
  for (int i = 0; i < clips_.size(); ++i) {
    // Both ends are excluded and fractions dropped: for a clip from 0 to 10.9, positions 1 to 9
    // match and 0 and 10 do not.
    if (static_cast<int>(clips_[i].in) < position && position < static_cast<int>(clips_[i].out)) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- clips

bool TimelineTracksModel::ValidClip(int trackIndex, int clipIndex) const {
  // Guards the methods that take a clip index, so bad indexes from QML end there without effect.
  return trackIndex == 0 && clipIndex >= 0 && clipIndex < clips_.size();
}

int TimelineTracksModel::trimClipIn(int, int, int) { return 1; }

void TimelineTracksModel::notifyClipIn(int trackIndex, int clipIndex) {
  if (!ValidClip(trackIndex, clipIndex)) return;
  const QModelIndex changed = index(clipIndex, 0, TrackIndex());
  // Names just the audio levels role, so views need not refresh the rest of the clip.
  emit dataChanged(changed, changed, {kAudioLevelsRole});
}

int TimelineTracksModel::trimClipOut(int, int, int) { return 0; }

void TimelineTracksModel::notifyClipOut(int trackIndex, int clipIndex) { notifyClipIn(trackIndex, clipIndex); }

bool TimelineTracksModel::moveClip(int, int) { return true; }

// Returns the row of the new clip, or -1 for a track other than 0. The trims are then taken from
// the project, or cover the whole length if it has none.
int TimelineTracksModel::appendClip(int trackIndex, const PreviewFilePath& preview) {
  if (trackIndex != 0) return -1;
  const QString path = preview.GetFirstFile();
  std::shared_ptr<KorvaMetadata> metadata;
  try {
    metadata = MetadataCache::Instance().Get(path, true);
  } catch (const std::exception& e) {
    // A failed lookup is logged and the clip is still added, with frame rate 0 and, unless it is a
    // tracked clip, zero length.
    LOG(WARNING) << "timeline: no metadata for " << path.toStdString() << ": " << e.what();
  }
  const auto video = metadata ? metadata->AsVideoMetaData() : nullptr;
  int64_t ms = 0;
  // A tracked clip is a section of its file, so its length comes from its own bounds: 1500 to 4000
  // ms gives 2.5 seconds. Otherwise the video's duration counts, and a file that is no video gets
  // 0.
  if (preview.kind == PreviewFilePath::kTrackedClip) {
    ms = static_cast<int64_t>(preview.end_ms) - static_cast<int64_t>(preview.start_ms);
  } else if (video) {
    ms = video->GetDurationMs();
  }
  Clip clip;
  clip.name = clip.source = path;
  clip.duration = clip.out = static_cast<double>(ms) / 1000.0;
  clip.fps = video ? video->GetFrameRate() : 0.0;
  const int row = clips_.size();
  // Must be called before the list changes, with the row the clip is going to have.
  beginInsertRows(TrackIndex(), row, row);
  clips_.append(clip);
  endInsertRows();

  if (const auto project = CurrentProject()) {
    double in = 0.0, out = 0.0;
    if (preview.kind == PreviewFilePath::kTrackedClip) {
      if (const auto config = project->getVortraSettings()->getClipConfig(static_cast<int64_t>(preview.clip_id))) {
        in = static_cast<double>(config->trim_start) / 1000.0;
        out = static_cast<double>(config->trim_end) / 1000.0;
      }
    } else {
      in = static_cast<double>(project->getTimelineModel()->trim_start) / 1000.0;
      out = static_cast<double>(project->getTimelineModel()->trim_end) / 1000.0;
    }
    // A stored trim-out of 0 means that no trim was saved, and the whole length is selected
    // instead.
    if (out != 0.0) {
      const double total = GetTotalDuration();
      const double newIn = std::max(std::min(in, total), 0.0);
      // The members are set directly rather than through the setters, so loading a file neither
      // marks the project as modified nor writes the clamped trims back to it.
      if (newIn != trim_in_) {
        trim_in_ = newIn;
        emit trimInChanged();
      }
      double newOut = out;
      // The trim-in has to be settled first, since it is the lower limit here. With 10 seconds of
      // clips, a stored trim-out of 12 becomes 10.
      if (out > 0.0) newOut = std::min(std::max(out, trim_in_), total);
      if (newOut != trim_out_) {
        trim_out_ = newOut;
        emit trimOutChanged();
      }
      if (trim_in_ != 0.0) emit seeked(static_cast<int>(trim_in_));
    } else {
      ResetTrims();
    }
  } else {
    trim_in_ = 0.0;
    emit trimInChanged();
    trim_out_ = GetTotalDuration();
    emit trimOutChanged();
  }
  emit tracksAreaLengthChanged();
  return row;
}

void TimelineTracksModel::RemoveClip(int trackIndex, int clipIndex) {
  if (!ValidClip(trackIndex, clipIndex)) return;
  beginRemoveRows(TrackIndex(), clipIndex, clipIndex);
  clips_.removeAt(clipIndex);
  endRemoveRows();
  // The old trims may reach past the shorter track, so they go back to the full remaining length.
  ResetTrims();
  emit tracksAreaLengthChanged();
}

// Shortens the clip in place to the first part and inserts the second right after it. A clip from
// 0 to 10 split at 4 becomes 0 to 4 with duration 4, and 4 to 10 with duration 6.
void TimelineTracksModel::SplitClip(int trackIndex, int clipIndex, int position) {
  if (!ValidClip(trackIndex, clipIndex)) return;
  Clip& clip = clips_[clipIndex];
  const int in = static_cast<int>(clip.in);
  // Saved before the clip's own out point is overwritten, as the second part ends there.
  const int out = static_cast<int>(clip.out);
  clip.in = in;
  clip.out = position;
  clip.duration = position - in;
  const QModelIndex changed = index(clipIndex, 0, TrackIndex());
  emit dataChanged(changed, changed, {kDurationRole, kOutRole});
  // A copy, so the second part keeps the name, source and frame rate. The reference above must not
  // be used after the insert, which may move the list's elements.
  Clip tail = clips_[clipIndex];
  tail.in = position;
  tail.out = out;
  tail.duration = out - position;
  beginInsertRows(TrackIndex(), clipIndex + 1, clipIndex + 1);
  clips_.insert(clipIndex + 1, tail);
  endInsertRows();
}

// Exchanges two clips of the track. Returns false, with no signal, if an index is invalid or both
// are the same.
bool TimelineTracksModel::switchClip(int trackIndex, int clipIndex1, int clipIndex2) {
  if (!ValidClip(trackIndex, clipIndex1) || !ValidClip(trackIndex, clipIndex2) || clipIndex1 == clipIndex2) {
    return false;
  }
  clips_.swapItemsAt(clipIndex1, clipIndex2);
  for (int row : {clipIndex1, clipIndex2}) {
    const QModelIndex changed = index(row, 0, TrackIndex());
    emit dataChanged(changed, changed, {kInRole, kDurationRole, kOutRole});
  }
  return true;
}

void TimelineTracksModel::CopyClip(int trackIndex, int clipIndex) {
  if (!ValidClip(trackIndex, clipIndex)) return;
  // Taken by value, because appending may reallocate the list. The copy goes to the end of the
  // track, not next to its source, and the trims then span the new total: 0 to 20 after doubling a
  // 10 second clip.
  const Clip copy = clips_[clipIndex];
  beginInsertRows(TrackIndex(), clips_.size(), clips_.size());
  clips_.append(copy);
  endInsertRows();
  ResetTrims();
  emit tracksAreaLengthChanged();
}

void TimelineTracksModel::RemoveAllClips() {
  // Removing from the end keeps the rows of the remaining clips valid between two notifications.
  while (!clips_.isEmpty()) {
    const int last = clips_.size() - 1;
    beginRemoveRows(TrackIndex(), last, last);
    clips_.removeLast();
    endRemoveRows();
  }
  emit tracksAreaLengthChanged();
  const auto project = CurrentProject();
  if (!project) return;
  // The listener outlives nothing: a destroyed model is skipped.
  QPointer<TimelineTracksModel> self(this);
  project->getStitchingPrefs()->listeners.push_back([self](const int& change) {
    // Reacts to the play rate alone. Lengths are divided by the rate when they are read, so no
    // stored value changes and views only have to be told to read again.
    if (!self || change != StitchingPrefs::kPlayRate) return;
    emit self->tickIntervalChanged(self->tick_interval_);
    emit self->tracksAreaLengthChanged();
    emit self->trimOutChanged();
    emit self->trimInChanged();
    if (!self->clips_.isEmpty()) {
      const QModelIndex first = self->index(0, 0, self->TrackIndex());
      emit self->dataChanged(first, first, {kDurationRole});
    }
  });
}

// Keeps the clips; the empty reset makes views discard what they hold and read the model anew.
void TimelineTracksModel::reload() {
  beginResetModel();
  endResetModel();
}

}  // namespace atelier
