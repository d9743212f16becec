#pragma once
// Item-view pieces of the kit: the hover-reporting table view, the export
// task row delegate with its two action buttons, the plain and no-focus
// delegates, and a model with per-column text alignment.

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QStandardItemModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <memory>

class QPushButton;

class CustomTableView : public QTableView {
  Q_OBJECT

 public:
  explicit CustomTableView(QWidget* parent = nullptr);

 signals:
  // The index under the mouse, invalid over empty space.
  void hoverIndexChanged(const QModelIndex& index);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

// Paints the rows of the export task list: the hovered row highlighted, the
// model's foreground kept on selection, and in column 3 the buttons "open in
// folder" and "stop"/"remove".
class ExportTaskTableDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kButtonColumn = 3;
  static constexpr int kStatusColumn = 2;
  static constexpr int kStatusRole = Qt::UserRole;
  static constexpr int kButtonSpacing = 5;
  static constexpr int kButtonWidth = 16;
  static constexpr int kButtonHeight = 16;

  ExportTaskTableDelegate(QTableView* tableView, QObject* parent = nullptr);
  ~ExportTaskTableDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The rectangle of button `i` in the action cell `cell`.
  QRect buttonRect(const QRect& cell, int i) const;
  int buttonCount() const { return runningTips_.size(); }
  int hoveredRow() const { return hoveredRow_; }
  int pressState() const { return pressState_; }

 public slots:
  void onHoverIndexChanged(const QModelIndex& index);

 signals:
  void openInFolderClicked(const QModelIndex& index);
  void deleteTaskClicked(const QModelIndex& index);

 private:
  QPoint mousePoint_;
  std::unique_ptr<QPushButton> folderButton_;
  std::unique_ptr<QPushButton> closeButton_;
  QStringList runningTips_;
  QStringList finishedTips_;
  QTableView* tableView_;
  int pressState_ = 0;
  int hoveredRow_ = -1;
  bool handCursor_ = false;
};

namespace atelier {

class CustomDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CustomDelegate(QObject* parent = nullptr);
};

// Draws no focus frame around the current cell.
class NoFocusDelegate : public CustomDelegate {
  Q_OBJECT

 public:
  explicit NoFocusDelegate(QWidget* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace atelier

class CustomItemModel : public QStandardItemModel {
  Q_OBJECT

 public:
  explicit CustomItemModel(QObject* parent = nullptr);
  CustomItemModel(const QList<int>& centeredColumns, QObject* parent = nullptr);
  CustomItemModel(const QList<int>& centeredColumns, const QList<int>& rightAlignedColumns,
                  QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<int> centered_;
  QList<int> rightAligned_;
};
