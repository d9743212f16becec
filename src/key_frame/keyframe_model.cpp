/*
 * Keeps a flat, time-sorted list of point and line rows for a view and carries its edits into the
 * recording model of the current project. RestoreFromProject builds the rows from the stored
 * keyframes and transitions; AddKeyframe and RemoveKeyframe change the rows first and then rebuild
 * the stored lists from them through ApplyToProject. Drags take a lighter path: ghosts and preview
 * moves touch the rows alone, and onKeyframeDragged stores the one new time. Much of the index
 * arithmetic relies on points at even rows and lines at odd rows. The selection is held here by
 * name and row range, and a copy goes to ApplicationState, from which the selectedKeyframe
 * property reads.
 */
#include "key_frame/keyframe_model.h"

#include <algorithm>
#include <limits>

#include "app/holder/main_window_holder.h"
#include "llog/llog.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"

namespace atelier {
namespace {

const QString kSubstituteSuffix = QStringLiteral("_substitute");
constexpr uint kNoBound = std::numeric_limits<uint>::max();
// One past the last NodeType value, so it equals no row's type and fails both type tests below.
constexpr int kNoKind = 4;

bool IsPointType(int type) { return type == KeyframeModel::kPoint || type == KeyframeModel::kPointSubstitute; }
bool IsLineType(int type) { return type == KeyframeModel::kLine || type == KeyframeModel::kLineSubstitute; }

// A point has one time, so its two ends are equal; a line must span some time. MakeLine names a
// line only when both its ends pass this test.
bool WellFormed(const KeyframeModel::Node& node) {
  if (node.name.isEmpty()) return false;
  return IsPointType(node.type) ? node.inTime == node.outTime : node.inTime != node.outTime;
}

// "point0-point1" gives "point0" here and "point1" from AfterDash. Without a dash this returns the
// whole name, and AfterDash a null string.
QString BeforeDash(const QString& name) { return name.section('-', 0, 0); }
QString AfterDash(const QString& name) {
  const int dash = name.indexOf('-');
  return dash < 0 ? QString() : name.mid(dash + 1);
}

}  // namespace

KeyframeModel::KeyframeModel(QObject* parent) : QAbstractItemModel(parent) {
  // Qt must know the type by this name to carry it as a signal argument through a queued
  // connection.
  qRegisterMetaType<QSet<QString>>("QSet<QString>");
}

KeyframeModel::~KeyframeModel() = default;

// ---------------------------------------------------------------- item model

QModelIndex KeyframeModel::index(int row, int column, const QModelIndex& parent) const {
  // The list is flat: a valid parent has no children, so any index asked for below a row is
  // invalid.
  if (parent.isValid() || column != 0 || row < 0 || row >= static_cast<int>(rows_.size())) return QModelIndex();
  return createIndex(row, column);
}

QModelIndex KeyframeModel::parent(const QModelIndex&) const { return QModelIndex(); }

int KeyframeModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int KeyframeModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant KeyframeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return QVariant();
  const Node& node = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case kNameRole: return node.name;
    case kTypeRole: return node.type;
    // QVariant takes qlonglong directly, while int64_t may be a plain long on some platforms.
    case kInTimeRole: return static_cast<qlonglong>(node.inTime);
    case kOutTimeRole: return static_cast<qlonglong>(node.outTime);
    default: return QVariant();
  }
}

bool KeyframeModel::setData(const QModelIndex&, const QVariant&, int) { return true; }

QHash<int, QByteArray> KeyframeModel::roleNames() const {
  return {{kNameRole, "name"}, {kTypeRole, "type"}, {kInTimeRole, "inTime"}, {kOutTimeRole, "outTime"}};
}

// ---------------------------------------------------------------- row helpers

std::shared_ptr<TimelineModel> KeyframeModel::CurrentTimeline() {
  // Looked up on each call and not cached, so the rows work against whichever project is current;
  // callers must handle null.
  const auto project = ApplicationState::Instance().GetCurrentProjectSettings();
  return project ? project->getTimelineModel() : nullptr;
}

// Linear search for the first row with the name; -1 when there is none.
int KeyframeModel::IndexOf(const QString& name) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Gives kNoKind for an empty or unknown name, so callers can test the kind without checking the
// index first.
int KeyframeModel::KindOf(const QString& name) const {
  const int i = name.isEmpty() ? -1 : IndexOf(name);
  return i < 0 ? kNoKind : rows_[static_cast<size_t>(i)].type;
}

// Plain lines are passed over, so a selected line is reported with time -1, the same value as an
// unknown name.
int64_t KeyframeModel::TimeOf(const QString& name) const {
  if (name.isEmpty()) return -1;
  for (const Node& node : rows_) {
    if (node.name == name && node.type != kLine) return node.inTime;
  }
  return -1;
}

// The counter moves past names already in use. With rows point0 and point2 and the counter at 2,
// "point2" is taken, so the result is "point3" and the counter ends at 4.
QString KeyframeModel::NextName() {
  QString name;
  do {
    name = QStringLiteral("point") + QString::number(counter_++);
  } while (IndexOf(name) >= 0);
  return name;
}

// The line runs from the left point's end to the right point's start. Its name stays empty if
// either point is not well formed.
KeyframeModel::Node KeyframeModel::MakeLine(const Node& left, const Node& right) const {
  Node line;
  line.type = kLine;
  line.inTime = left.outTime;
  line.outTime = right.inTime;
  if (WellFormed(left) && WellFormed(right)) line.name = left.name + '-' + right.name;
  // A line between a ghost and the point it stands for.
  auto ghostOf = [](const Node& ghost, const Node& point) {
    return ghost.type == kPointSubstitute && point.name == ghost.name.section('_', 0, 0);
  };
  if (ghostOf(left, right) || ghostOf(right, left)) line.type = kLineSubstitute;
  return line;
}

// Views follow the rows through the begin and end calls, so the vector must change between them
// and nowhere outside such a pair.
void KeyframeModel::InsertRow(int row, const Node& node) {
  beginInsertRows(QModelIndex(), row, row);
  rows_.insert(rows_.begin() + row, node);
  endInsertRows();
}

// Both ends are inclusive: RemoveRows(1, 1) removes one row.
void KeyframeModel::RemoveRows(int first, int last) {
  beginRemoveRows(QModelIndex(), first, last);
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  endRemoveRows();
}

// Removes a point together with enough lines to keep the alternation; names of lines and unknown
// names are ignored.
void KeyframeModel::RemoveNode(const QString& name) {
  const int i = IndexOf(name);
  if (i < 0 || !IsPointType(rows_[static_cast<size_t>(i)].type)) return;
  const int last = static_cast<int>(rows_.size()) - 1;
  if (i > 0 && i < last) {
    // The point's two lines become one that keeps the earlier's easing.
    const Node& before = rows_[static_cast<size_t>(i - 1)];
    const Node& after = rows_[static_cast<size_t>(i + 1)];
    Node merged;
    // Removing point1 from between "point0-point1" and "point1-point2" gives "point0-point2", with
    // "point0-point1" kept as the link from which ApplyToProject can take the easing.
    merged.name = BeforeDash(before.name) + '-' + AfterDash(after.name);
    merged.type = kLine;
    merged.inTime = before.inTime;
    merged.outTime = after.outTime;
    merged.link = before.name;
    // The merged row is complete by now, because `before` and `after` refer into rows_ and do not
    // survive the erase.
    RemoveRows(i - 1, i + 1);
    InsertRow(i - 1, merged);
  } else if (i == last && i > 0) {
    // The last point goes with the line that leads to it.
    RemoveRows(i - 1, i);
  } else if (i == 0) {
    // The first point goes with the line that follows it, or alone when it is the sole row.
    RemoveRows(0, last == 0 ? 0 : 1);
  }
}

// Puts a point at its place in time and rebuilds the lines around it. A line starts at its left
// point's time, so the first later row is a point and the row before it is the line to split.
void KeyframeModel::InsertNode(const Node& node) {
  const int count = static_cast<int>(rows_.size());
  int n = count;
  for (int r = 0; r < count; ++r) {
    if (rows_[static_cast<size_t>(r)].inTime > node.inTime) {
      n = r;
      break;
    }
  }
  if (n == count) {
    InsertRow(count, node);
    if (rows_.size() >= 2) InsertRow(count, MakeLine(rows_[static_cast<size_t>(count - 1)], node));
  } else if (n > 0) {
    RemoveRows(n - 1, n - 1);  // the line across the new time
    InsertRow(n - 1, node);
    InsertRow(n - 1, MakeLine(rows_[static_cast<size_t>(n - 2)], node));
    InsertRow(n + 1, MakeLine(node, rows_[static_cast<size_t>(n + 1)]));
  } else {
    InsertRow(0, node);
    if (rows_.size() >= 2) InsertRow(1, MakeLine(node, rows_[1]));
  }
}

// Moves a point in place and pulls the touching ends of its two lines along. Rows are not
// reordered, so time order holds only while the new time stays between the neighbouring points;
// moveKeyFramePoint is the variant that reorders.
void KeyframeModel::MoveNodeTime(const QString& name, int64_t timeMs) {
  const int i = IndexOf(name);
  if (i < 0) return;
  beginResetModel();
  rows_[static_cast<size_t>(i)].inTime = rows_[static_cast<size_t>(i)].outTime = timeMs;
  if (i > 0) rows_[static_cast<size_t>(i - 1)].outTime = timeMs;
  if (i + 1 < static_cast<int>(rows_.size())) rows_[static_cast<size_t>(i + 1)].inTime = timeMs;
  endResetModel();
  EmitBounds();
}

void KeyframeModel::EmitBounds() {
  emit beginKeyframeTimeChanged();
  emit endKeyframeTimeChanged();
}

double KeyframeModel::beginKeyframeTime() const {
  return rows_.empty() ? -1.0 : static_cast<double>(rows_.front().inTime);
}

double KeyframeModel::endKeyframeTime() const {
  return rows_.empty() ? -1.0 : static_cast<double>(rows_.back().inTime);
}

// ---------------------------------------------------------------- project

void KeyframeModel::RestoreFromProject() {
  if (!rows_.empty()) RemoveRows(0, static_cast<int>(rows_.size()) - 1);
  const auto timeline = CurrentTimeline();
  if (!timeline) return;
  RecordingModel& recording = timeline->recording;
  const KeyFrameList keyframes = recording.GetKeyframes();
  if (keyframes.empty()) return;
  const QString defaultName = RecordingModel::DefaultName();
  // The keyframe with the default name gets no row, so it is not counted when it comes first.
  counter_ = static_cast<int>(keyframes.size()) - (keyframes.front()->GetId() == defaultName ? 1 : 0);

  std::vector<Node> rows;
  // Each inner keyframe is met twice, as the right end of one pair and the left end of the next;
  // this check keeps it to one row.
  auto present = [&rows](const QString& name) {
    return std::any_of(rows.begin(), rows.end(), [&name](const Node& n) { return n.name == name; });
  };
  auto pointOf = [](const KeyFrame& k) {
    const auto t = static_cast<int64_t>(k.GetTime());
    return Node{k.GetId(), kPoint, t, t, QString()};
  };
  const size_t last = keyframes.size() - 1;
  for (size_t j = 0; j < keyframes.size();) {
    if (keyframes[j]->GetId() == defaultName) {
      ++j;
      continue;
    }
    const Node p = pointOf(*keyframes[j]);
    if (j == last) {
      if (!present(p.name)) rows.push_back(p);
      ++j;
      continue;
    }
    const Node q = pointOf(*keyframes[j + 1]);
    const Transition transition = recording.GetTransition(p.name + '-' + q.name);
    if (transition.GetConnection().isEmpty()) {
      LOG(ERROR) << "Invalid keyframe data: missing connected transition for " << p.name.toStdString() << " and "
                 << q.name.toStdString();
      j += 2;
      continue;
    }
    if (!present(p.name)) rows.push_back(p);
    rows.push_back(Node{transition.GetConnection(), kLine, p.inTime, q.inTime, QString()});
    if (!present(q.name)) rows.push_back(q);
    ++j;
  }
  if (!rows.empty()) {
    beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    // The rows are built aside and swapped in at once, so views see a single insertion. The last
    // index has to be read before the move empties the local vector.
    rows_ = std::move(rows);
    endInsertRows();
    // The trim range never cuts a keyframe off (and never starts before 0).
    if (rows_.front().inTime < timeline->trim_start) {
      timeline->trim_start = std::max<int64_t>(0, rows_.front().inTime - 100);
    }
    // With trim_end at 8000 and the last keyframe at 9000, the range is widened to 9100; a range
    // that already covers the keyframes is left alone.
    if (timeline->trim_end < rows_.back().inTime) timeline->trim_end = rows_.back().outTime + 100;
  }
  EmitBounds();
}

// Rebuilds both stored lists from the rows, reusing what the recording model already holds under
// the same name. All lookups come before SetKeyframes, since they need the previous lists.
void KeyframeModel::ApplyToProject() {
  const auto timeline = CurrentTimeline();
  if (!timeline) return;
  RecordingModel& recording = timeline->recording;
  TransitionList transitions;
  KeyFrameList keyframes;
  for (Node& row : rows_) {
    if (IsLineType(row.type)) {
      auto transition = std::make_shared<Transition>();
      // A transition known by this name keeps its stored easing; a new one starts linear unless
      // its link names an earlier transition to inherit from.
      if (!recording.TakeTransition(row.name, *transition)) {
        transition->SetConnection(row.name);
        transition->SetEasing(0);
        if (!row.link.isEmpty()) {
          const Transition inherited = recording.GetTransition(row.link);
          if (!inherited.GetConnection().isEmpty()) transition->SetEasing(inherited.GetEasing());
        }
      }
      transitions.push_back(transition);
    } else {
      auto keyframe = std::make_shared<KeyFrame>(row.name, static_cast<uint64_t>(row.inTime), SphericalRenderInfo());
      KeyFrame existing;
      // A stored keyframe wins over the row as a whole, its time included. A changed row time
      // therefore does not reach the project here; onKeyframeDragged stores it through
      // UpdateKeyframe.
      if (recording.GetKeyframe(row.name, existing)) {
        *keyframe = existing;
      } else if (!row.link.isEmpty()) {
        // If the source keyframe is not found, the new one stays with the default camera; the
        // player is asked only when no source was named.
        KeyFrame source;
        if (recording.GetKeyframe(row.link, source)) keyframe->SetCamera(source.GetCamera());
      } else if (const auto camera = MainWindowHolder::GetPlayerCamera(static_cast<quint64>(row.inTime))) {
        keyframe->SetCamera(camera->GetCamera());
      }
      keyframes.push_back(keyframe);
    }
    // A link serves one write. Left in place, it would name a keyframe or transition that may be
    // gone by the next one.
    row.link.clear();
  }
  recording.SetKeyframes(transitions, keyframes);
  emit keyframesChanged();
}

// Only an exact match blocks: with a point at 2000, 2000 is refused and 2001 accepted. Two points
// at one time would leave a line of no length between them.
bool KeyframeModel::canAddKeyframeAt(int64_t timeMs) const {
  if (timeMs < 0) return false;
  return std::none_of(rows_.begin(), rows_.end(),
                      [timeMs](const Node& n) { return n.type != kLine && n.outTime == timeMs; });
}

void KeyframeModel::AddKeyframe(uint64_t timeMs, const QString& sourceId) {
  const auto t = static_cast<int64_t>(timeMs);
  const Node node{NextName(), kPoint, t, t, sourceId};
  const int count = static_cast<int>(rows_.size());
  int b = count;
  for (int r = 0; r < count; ++r) {
    if (rows_[static_cast<size_t>(r)].inTime > t) {
      b = r;
      break;
    }
  }
  int at = b;
  // Lines sit at odd rows, so an odd b - 1 means that t falls inside a line. Past the last point,
  // b - 1 is that point's even row and nothing is removed.
  if (b > 0 && (b - 1) % 2 == 1) {
    RemoveRows(b - 1, b - 1);  // the line that spans t
    at = b - 1;
  }
  // The point goes in first, then the line to its left if it has a left neighbour, which shifts
  // the point by one, then the line to its right if a point follows.
  InsertRow(at, node);
  if (at > 0) {
    InsertRow(at, MakeLine(rows_[static_cast<size_t>(at - 1)], node));
    ++at;
  }
  if (at + 1 < static_cast<int>(rows_.size())) InsertRow(at + 1, MakeLine(node, rows_[static_cast<size_t>(at + 1)]));
  // Stored before it is selected, so listeners to the selection signals find the keyframe in the
  // recording model.
  ApplyToProject();
  EmitBounds();
  // The insertion shifts the rows that follow, so the row range kept in the selection is started
  // afresh.
  clearSelected();
  addSelected(node.name);
  MainWindowHolder::SetProjectModified(true);
}

// Lines are refused here; they appear and vanish with their points.
void KeyframeModel::RemoveKeyframe(const QString& name) {
  if (name.isEmpty() || !IsPointType(KindOf(name))) return;
  RemoveNode(name);
  EmitBounds();
  ApplyToProject();
  auto& state = ApplicationState::Instance();
  // The application must not go on naming a removed keyframe as the copied one.
  if (state.GetCopiedKeyframe() == name) state.SetCopiedKeyframe(QString());
  MainWindowHolder::SetProjectModified(true);
}

void KeyframeModel::copyKeyframe(const QString& name) {
  if (!name.isEmpty()) MainWindowHolder::CopyKeyframe();
}

void KeyframeModel::RemoveAllKeyframeNodes() {
  if (!rows_.empty()) RemoveRows(0, static_cast<int>(rows_.size()) - 1);
  clearSelected();
  // Numbering restarts, so the next point added to the empty rows is "point0".
  counter_ = 0;
  EmitBounds();
}

// The times stay the same; the notify signals make bindings on the two bound properties evaluate
// again.
void KeyframeModel::TimelineScaled(int) { EmitBounds(); }

// ---------------------------------------------------------------- drags

void KeyframeModel::addSubstituteNode(const QString& name) {
  const int i = IndexOf(name);
  if (i < 0) return;
  const Node& point = rows_[static_cast<size_t>(i)];
  InsertNode(Node{name + kSubstituteSuffix, kPointSubstitute, point.inTime + 1000, point.outTime + 1000, QString()});
}

void KeyframeModel::removeSubstituteNode(const QString& name) { RemoveNode(name + kSubstituteSuffix); }

void KeyframeModel::moveKeyFramePoint(const QString& name, uint timeMs) {
  int last = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].name == name) last = static_cast<int>(i);
  }
  if (last < 0) return;
  // A copy, because RemoveNode erases the row. Removing and inserting again lets the point pass
  // its neighbours and rebuilds the lines on both sides.
  Node moved = rows_[static_cast<size_t>(last)];
  moved.inTime = moved.outTime = timeMs;
  RemoveNode(name);
  InsertNode(moved);
}

void KeyframeModel::onKeyframeDragged(const QString& name, uint timeMs) {
  if (name.isEmpty() || IndexOf(name) < 0 || name.contains('-')) return;
  const auto timeline = CurrentTimeline();
  if (!timeline) return;
  KeyFrame keyframe = timeline->recording.GetKeyframe(name);
  if (keyframe.GetId().isEmpty()) return;
  // A drag that ends where it began only selects the point and leaves the project's modified state
  // alone.
  if (static_cast<uint>(keyframe.GetTime()) == timeMs) {
    clearSelected();
    addSelected(name);
  } else {
    keyframe.SetTime(timeMs);
    timeline->recording.UpdateKeyframe(keyframe);
    MoveNodeTime(name, timeMs);
    clearSelected();
    addSelected(name);
    MainWindowHolder::SetProjectModified(true);
  }
  emit keyframesChanged();
}

void KeyframeModel::onKeyframeMoved(const QString& name, uint timeMs) {
  if (name.isEmpty() || IndexOf(name) < 0) return;
  MoveNodeTime(name, timeMs);
  emit selectedKeyframeChanged(selection_.selected);
  emit playerShouldSeek(timeMs);
}

// The lower drag bound is the later of the trim start and the previous point's time. With points
// at 0, 2000 and 5000 and a trim start of 500, the third point gets 2000 and the second gets 500.
uint KeyframeModel::getPrecedingTimeForKeyframe(const QString& name) const {
  const auto timeline = CurrentTimeline();
  if (!timeline) return 0;
  const auto trimStart = static_cast<uint>(timeline->trim_start);
  if (name.isEmpty() || rows_.size() < 2) return trimStart;
  if (name.contains('-')) return 0;
  const int i = IndexOf(name);
  if (i < 0) return trimStart;
  const Node& row = rows_[static_cast<size_t>(i)];
  if (row.type == kLine) return kNoBound;
  // A ghost has the bounds of the point it stands for, found by cutting the suffix off its name.
  if (row.type == kPointSubstitute) return getPrecedingTimeForKeyframe(name.left(name.size() - kSubstituteSuffix.size()));
  if (i <= 1) return trimStart;
  if (rows_[static_cast<size_t>(i - 1)].type == row.type) return static_cast<uint>(row.outTime);
  // Two rows back is the previous point, with a line in between. A ghost there is no real limit,
  // so the search goes one point further back, or to the trim start if there is none.
  const Node* previous = &rows_[static_cast<size_t>(i - 2)];
  if (previous->type == kPointSubstitute) {
    if (i <= 3) return trimStart;
    previous = &rows_[static_cast<size_t>(i - 4)];
  }
  const auto time = static_cast<uint>(previous->inTime);
  return time > trimStart ? time : trimStart;
}

// Mirror of the lower bound: the earlier of the trim end and the next point's time. With points at
// 0, 2000 and 5000 and a trim end of 4500, the second point gets 4500.
uint KeyframeModel::getSuccessorTimeForKeyframe(const QString& name) const {
  const auto timeline = CurrentTimeline();
  if (!timeline) return kNoBound;
  const auto trimEnd = static_cast<uint>(timeline->trim_end);
  if (name.isEmpty() || rows_.size() < 2 || name.contains('-')) return trimEnd;
  const int i = IndexOf(name);
  const int count = static_cast<int>(rows_.size());
  // Fewer than two rows after this one means that no point follows, so the trim end is the limit.
  if (i < 0 || count - i - 1 < 2) return trimEnd;
  const Node& row = rows_[static_cast<size_t>(i)];
  if (row.type == kPointSubstitute) return getSuccessorTimeForKeyframe(name.left(name.size() - kSubstituteSuffix.size()));
  const Node* next = &rows_[static_cast<size_t>(i + 2)];
  if (next->type == kPointSubstitute) {
    if (i + 4 >= count) return trimEnd;
    next = &rows_[static_cast<size_t>(i + 4)];
  }
  const auto time = static_cast<uint>(next->outTime);
  return time < trimEnd ? time : trimEnd;
}

// ---------------------------------------------------------------- selection

QSet<QString> KeyframeModel::selectedKeyframe() const { return ApplicationState::Instance().GetKeyframeSelection(); }

// The selectedKeyframe property reads this copy, so it has to be set before
// selectedKeyframeChanged goes out.
void KeyframeModel::HandOverSelection() { ApplicationState::Instance().SetKeyframeSelection(selection_.selected); }

void KeyframeModel::EmitSelection(const QString& name) {
  emit keyframeSelected(selection_.selected, TimeOf(name));
  emit selectedKeyframeChanged(selection_.selected);
}

// An unknown name leaves the selection empty, because addSelected then returns early.
void KeyframeModel::setSelected(const QString& name) {
  clearSelected();
  addSelected(name);
}

void KeyframeModel::addSelected(const QString& name) {
  const int kind = KindOf(name);
  if (kind == kNoKind) return;  // no row bears the name
  const int i = IndexOf(name);
  // A selection does not mix points and lines: picking the other kind drops what was selected and
  // starts a new range at this row. The range is set after clearSelected, which resets the
  // selection.
  if (kind == kPoint && selection_.mode == KeyframeSelection::kLines) {
    clearSelected();
    selection_.low = selection_.high = selection_.current = i;
    selection_.mode = KeyframeSelection::kPoints;
  } else if (kind == kLine && selection_.mode == KeyframeSelection::kPoints) {
    clearSelected();
    selection_.low = selection_.high = selection_.current = i;
    selection_.mode = KeyframeSelection::kLines;
  } else {
    // low and high are the outermost rows picked, and current is the last pick that widened them.
    // With all three at row 0, adding row 4 moves high and current to 4; adding row 2 after that
    // changes none of them.
    if (i < selection_.low || selection_.low == -1) selection_.low = selection_.current = i;
    if (i > selection_.high) selection_.high = selection_.current = i;
    if (selection_.mode == KeyframeSelection::kNone) {
      if (kind == kPoint) selection_.mode = KeyframeSelection::kPoints;
      if (kind == kLine) selection_.mode = KeyframeSelection::kLines;
    }
  }
  selection_.selected.insert(name);
  emit singleSelected(isSingleSelected());
  HandOverSelection();
  EmitSelection(name);
}

// Replaces the selection with the rows of the clicked row's kind between it and the existing
// range. From a range at row 0, a click on point row 4 selects rows 0, 2 and 4 and skips the
// lines. low, high and current stay, so the next section is measured from the same range.
void KeyframeModel::selectSection(const QString& name) {
  const int kind = KindOf(name);
  const int i = IndexOf(name);
  int first, last;
  if (i < selection_.low) {
    first = i;
    last = selection_.low;
  } else if (i > selection_.high) {
    first = selection_.high;
    last = i;
  } else {
    first = std::min(i, selection_.current);
    last = std::max(i, selection_.current);
  }
  selection_.selected.clear();
  // The lower limit of 0 keeps a position of -1 from indexing before the first row.
  for (int r = std::max(first, 0); r <= last && r < static_cast<int>(rows_.size()); ++r) {
    const Node& row = rows_[static_cast<size_t>(r)];
    if (row.type != kind) continue;
    selection_.selected.insert(row.name);
    // Handed over and signalled for each name, so listeners get every selected row's time while
    // the set grows.
    HandOverSelection();
    EmitSelection(row.name);
  }
  emit singleSelected(isSingleSelected());
}

void KeyframeModel::clearSelected() {
  selection_.Clear();
  HandOverSelection();
  // A time of -1 stands for no keyframe.
  emit keyframeSelected(selection_.selected, -1);
  emit selectedKeyframeChanged(selection_.selected);
  emit singleSelected(true);
}

void KeyframeModel::deleteSelected() {
  // Works on a copy, since the signals sent during a removal may reach slots that change the
  // selection. Selected lines are left in place, as RemoveKeyframe ignores them.
  const QSet<QString> names = selection_.selected;
  for (const QString& name : names) RemoveKeyframe(name);
  clearSelected();
}

bool KeyframeModel::isSelected(const QString& name) const { return selection_.selected.contains(name); }

// An empty selection counts as single too, which matches the true sent by clearSelected.
bool KeyframeModel::isSingleSelected() const { return selection_.selected.size() < 2; }

}  // namespace atelier
