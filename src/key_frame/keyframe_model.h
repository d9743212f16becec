#pragma once

// The keyframe row of the timeline: the keyframes of the previewed footage
// as points and the transitions between them as lines, in time order, and
// while a point is dragged its translucent ghost with the ghost's lines.
//
//   atelier::KeyframeModel model;
//   model.RestoreFromProject();              // rows from the recording model
//   if (model.canAddKeyframeAt(t)) model.AddKeyframe(t, QString());
//   model.setSelected("point0");             // the selection, handed to the application
//
// The rows mirror the recording model of the current project: structural
// edits (adding and removing keyframes) write the rows back with
// ApplyToProject, a finished drag updates the one keyframe. Outside a drag
// the rows alternate point, line, point, ...; n points give 2n - 1 rows.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QSet>
#include <QString>

#include "key_frame/keyframe_selection.h"

namespace atelier {

class TimelineModel;

class KeyframeModel : public QAbstractItemModel {
  Q_OBJECT
  Q_PROPERTY(double beginKeyframeTime READ beginKeyframeTime NOTIFY beginKeyframeTimeChanged)
  Q_PROPERTY(double endKeyframeTime READ endKeyframeTime NOTIFY endKeyframeTimeChanged)
  Q_PROPERTY(QSet<QString> selectedKeyframe READ selectedKeyframe NOTIFY selectedKeyframeChanged)
  Q_PROPERTY(bool singleSelected READ isSingleSelected NOTIFY singleSelected)

 public:
  enum NodeType { kPoint = 0, kLine = 1, kPointSubstitute = 2, kLineSubstitute = 3 };
  Q_ENUM(NodeType)
  enum Roles { kNameRole = Qt::UserRole + 1, kTypeRole, kInTimeRole, kOutTimeRole };

  struct Node {
    QString name;  // keyframe id, "<left>-<right>" for lines, "<id>_substitute" for a ghost
    int type = kPoint;
    int64_t inTime = 0;  // ms
    int64_t outTime = 0;
    // A new point's source keyframe (its camera is copied), or a merged
    // line's earlier connection (its easing is inherited); emptied by
    // ApplyToProject.
    QString link;
  };

  explicit KeyframeModel(QObject* parent = nullptr);
  ~KeyframeModel() override;

  // QAbstractItemModel: one column of top-level rows.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Reports success and changes nothing: rows change only through edits.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QHash<int, QByteArray> roleNames() const override;

  // Rebuilds the rows from the current project's recording model and widens
  // the project's trim range to its keyframes.
  void RestoreFromProject();
  // Writes the rows into the current project's recording model.
  void ApplyToProject();
  bool canAddKeyframeAt(int64_t timeMs) const;
  // Adds a point at `timeMs` (empty `sourceId`: the player's camera there;
  // else the camera of that keyframe), selects it, marks the project modified.
  void AddKeyframe(uint64_t timeMs, const QString& sourceId);

  const std::vector<Node>& Rows() const { return rows_; }
  int Counter() const { return counter_; }
  const KeyframeSelection& Selection() const { return selection_; }

  double beginKeyframeTime() const;
  double endKeyframeTime() const;
  // The application's copy of the selected names.
  QSet<QString> selectedKeyframe() const;

  // Drag bounds, in unsigned 32-bit milliseconds.
  Q_INVOKABLE uint getPrecedingTimeForKeyframe(const QString& name) const;
  Q_INVOKABLE uint getSuccessorTimeForKeyframe(const QString& name) const;
  // The ghost of a dragged point (1000 ms after it), its move, its removal.
  Q_INVOKABLE void addSubstituteNode(const QString& name);
  Q_INVOKABLE void removeSubstituteNode(const QString& name);
  Q_INVOKABLE void moveKeyFramePoint(const QString& name, uint timeMs);

  // The selection rules: a click, Ctrl+click, Shift+click.
  Q_INVOKABLE void setSelected(const QString& name);
  Q_INVOKABLE void addSelected(const QString& name);
  Q_INVOKABLE void selectSection(const QString& name);
  Q_INVOKABLE void clearSelected();
  Q_INVOKABLE void deleteSelected();
  Q_INVOKABLE bool isSelected(const QString& name) const;
  Q_INVOKABLE bool isSingleSelected() const;

 public slots:
  void RemoveKeyframe(const QString& name);
  // Runs the main window's copy command (the selected keyframe is copied).
  void copyKeyframe(const QString& name);
  // Empties the rows and the selection; the recording model is not touched.
  void RemoveAllKeyframeNodes();
  void TimelineScaled(int value);
  // After the keyframe pane moved a keyframe (the recording model already
  // holds the time): the row follows and the player seeks.
  void onKeyframeMoved(const QString& name, uint timeMs);
  // The end of a drag: the keyframe takes the time.
  void onKeyframeDragged(const QString& name, uint timeMs);

 signals:
  void keyframesChanged();
  void beginKeyframeTimeChanged();
  void endKeyframeTimeChanged();
  void playerShouldSeek(qint64 timeMs);
  void selectedKeyframeChanged(QSet<QString> selected);
  void keyframeSelected(QSet<QString> name, qint64 timeMs);
  void singleSelected(bool single);

 private:
  // The current project's timeline, or null.
  static std::shared_ptr<TimelineModel> CurrentTimeline();
  int IndexOf(const QString& name) const;
  int KindOf(const QString& name) const;
  int64_t TimeOf(const QString& name) const;
  QString NextName();
  Node MakeLine(const Node& left, const Node& right) const;
  void InsertRow(int row, const Node& node);
  void RemoveRows(int first, int last);
  void RemoveNode(const QString& name);
  void InsertNode(const Node& node);
  void MoveNodeTime(const QString& name, int64_t timeMs);
  void EmitBounds();
  void HandOverSelection();
  void EmitSelection(const QString& name);

  std::vector<Node> rows_;
  KeyframeSelection selection_;
  int counter_ = 0;
};

}  // namespace atelier
