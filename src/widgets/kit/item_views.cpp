/*
 * Paints table rows whose action cell holds buttons that are not child widgets but pictures drawn
 * through the style. editorEvent turns mouse events into a pointer position, a press state, a
 * cursor, tooltips and click signals, and paint reads the position and press state back to choose
 * each button's look. Both use buttonRect, so the drawn and the clickable areas agree. Row hover
 * is separate: onHoverIndexChanged takes an index such as the table view's hover signal sends,
 * keeps its row and repaints.
 */
#include "widgets/kit/item_views.h"

#include <QApplication>
#include <QBrush>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolTip>

CustomTableView::CustomTableView(QWidget* parent) : QTableView(parent) {}

void CustomTableView::mouseMoveEvent(QMouseEvent* event) {
  // Qt sends moves without a pressed button only while mouse tracking is on, so hover reporting
  // needs it enabled. The base call that follows also passes the move on to the delegate's
  // editorEvent.
  emit hoverIndexChanged(indexAt(event->pos()));
  QTableView::mouseMoveEvent(event);
}

namespace {
// The button is never shown: it only carries a style sheet for drawControl to use. It has no
// parent, so the caller's unique_ptr owns it.
std::unique_ptr<QPushButton> carrier(const char* styleSheet) {
  auto button = std::make_unique<QPushButton>();
  button->setStyleSheet(QString::fromLatin1(styleSheet));
  return button;
}
}  // namespace

ExportTaskTableDelegate::ExportTaskTableDelegate(QTableView* tableView, QObject* parent)
    : QStyledItemDelegate(parent),
      folderButton_(carrier("QPushButton {border: none; background-color: transparent; image:url(:/dialog/folder);} "
                            "QPushButton:hover {image:url(:/dialog/folderh);} "
                            "QPushButton:pressed {image:url(:/dialog/folderd);}")),
      closeButton_(carrier("QPushButton {border: none; background-color: transparent; image:url(:/dialog/close);}")),
      runningTips_{tr("Open in folder"), tr("Stop")},
      finishedTips_{tr("Open in folder"), tr("Remove")},
      tableView_(tableView) {}

ExportTaskTableDelegate::~ExportTaskTableDelegate() {
  // Override cursors apply to the whole application, so an entry left behind would outlive the
  // delegate.
  if (handCursor_) QApplication::restoreOverrideCursor();
}

// Centres the group of buttons in the cell. In a cell 100 wide with two buttons, left is (100 - 5
// - 32) / 2 = 31, so they start 31 and 52 pixels from the cell's edge.
QRect ExportTaskTableDelegate::buttonRect(const QRect& cell, int i) const {
  const int n = buttonCount();
  const int left = (cell.width() - (n - 1) * kButtonSpacing - n * kButtonWidth) / 2;
  const int top = (cell.height() - kButtonHeight) / 2;
  return QRect(cell.left() + left + i * (kButtonWidth + kButtonSpacing), cell.top() + top, kButtonWidth,
               kButtonHeight);
}

void ExportTaskTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QStyleOptionViewItem viewOption(option);
  initStyleOption(&viewOption, index);
  viewOption.state &= ~QStyle::State_HasFocus;
  // Compares only the row, so every cell of the hovered row lights up, not just the one under the
  // mouse.
  if (index.row() == hoveredRow_) viewOption.state |= QStyle::State_MouseOver;
  const QVariant foregroundData = index.data(Qt::ForegroundRole);
  // The role may hold a brush or a plain colour. With neither, the colour is invalid and the
  // palette stays as it is.
  const QColor foreground = foregroundData.canConvert<QBrush>() && foregroundData.userType() == QMetaType::QBrush
                                ? foregroundData.value<QBrush>().color()
                                : foregroundData.value<QColor>();
  if (foreground.isValid()) viewOption.palette.setBrush(QPalette::All, QPalette::HighlightedText, foreground);
  QStyledItemDelegate::paint(painter, viewOption, index);

  if (index.column() != kButtonColumn) return;
  QPushButton* carriers[] = {folderButton_.get(), closeButton_.get()};
  for (int i = 0; i < buttonCount(); ++i) {
    QStyleOptionButton button;
    button.rect = buttonRect(option.rect, i);
    button.state |= QStyle::State_Enabled;
    // The point and the cell rectangles are both in viewport coordinates, so at most one button in
    // the table matches.
    if (button.rect.contains(mousePoint_)) {
      if (pressState_ == 0) button.state |= QStyle::State_MouseOver;
      else if (pressState_ == 1) button.state |= QStyle::State_Sunken;
    }
    // The button count follows the number of tips, but there are two carriers; a third tip would
    // need a third carrier to be drawn in the same style.
    QWidget* widget = i < 2 ? carriers[i] : nullptr;
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }
}

bool ExportTaskTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                          const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QEvent::Type type = event->type();
  const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonDblClick;
  // The hand over a button goes away with the next mouse event anywhere in
  // the view, also outside the action column; only the delegate's own
  // override cursor is removed.
  if (isMouse && handCursor_) {
    QApplication::restoreOverrideCursor();
    handCursor_ = false;
  }
  if (index.column() != kButtonColumn) return false;
  // -1 means neither hovered nor pressed, so an event in this column that hits no button leaves
  // them all plain.
  pressState_ = -1;
  if (!isMouse) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  mousePoint_ = mouse->pos();

  for (int i = 0; i < buttonCount(); ++i) {
    if (!buttonRect(option.rect, i).contains(mousePoint_)) continue;
    switch (type) {
      case QEvent::MouseButtonPress:
        pressState_ = 1;
        break;
      case QEvent::MouseButtonRelease:
        // The action happens on release, when the reset above has already ended the pressed look.
        if (i == 0) emit openInFolderClicked(index);
        else if (i == 1) emit deleteTaskClicked(index);
        break;
      case QEvent::MouseMove: {
        // Each call pushes another entry on the cursor stack. The block at the top has popped the
        // previous one, so repeated moves never pile up more than one.
        QApplication::setOverrideCursor(Qt::PointingHandCursor);
        handCursor_ = true;
        pressState_ = 0;
        const int status = model->data(model->index(index.row(), kStatusColumn, index.parent()), kStatusRole).toInt();
        // The status comes from another column of the same row. Status 1 over the second button
        // shows "Remove", 0 or 2 shows "Stop", and other values show no tip. Missing data converts
        // to 0 and so counts as running.
        const QStringList* tips = status == 1 ? &finishedTips_ : (status == 0 || status == 2) ? &runningTips_ : nullptr;
        if (tips) QToolTip::showText(mouse->globalPos(), tips->at(i));
        break;
      }
      default:
        break;
    }
    return true;
  }
  return false;
}

void ExportTaskTableDelegate::onHoverIndexChanged(const QModelIndex& index) {
  // An invalid index has row -1, which matches no painted row and so clears the highlight. The
  // whole viewport is repainted because the old row changes as well as the new one.
  hoveredRow_ = index.row();
  if (tableView_) tableView_->viewport()->update();
}

namespace atelier {

CustomDelegate::CustomDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

NoFocusDelegate::NoFocusDelegate(QWidget* parent) : CustomDelegate(parent) {}

void NoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem viewOption(option);
  viewOption.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, viewOption, index);
}

}  // namespace atelier

CustomItemModel::CustomItemModel(QObject* parent) : QStandardItemModel(parent) {}

CustomItemModel::CustomItemModel(const QList<int>& centeredColumns, QObject* parent)
    : QStandardItemModel(parent), centered_(centeredColumns) {}

CustomItemModel::CustomItemModel(const QList<int>& centeredColumns, const QList<int>& rightAlignedColumns,
                                 QObject* parent)
    : QStandardItemModel(parent), centered_(centeredColumns), rightAligned_(rightAlignedColumns) {}

// The column lists override any alignment stored in the items, and a column in both lists is
// centred because that list is checked first. With empty lists the model behaves like its base
// class.
QVariant CustomItemModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::TextAlignmentRole) {
    if (centered_.contains(index.column())) return int(Qt::AlignCenter);
    if (rightAligned_.contains(index.column())) return int(Qt::AlignRight);
  }
  return QStandardItemModel::data(index, role);
}
