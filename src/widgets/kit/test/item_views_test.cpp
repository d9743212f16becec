// The export task list's row painting and action buttons on a 4-column
// table, as the export task window sets it up.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolTip>
#include <QtTest/QTest>

#include "widgets/kit/icon_colours.h"
#include "widgets/kit/item_views.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using Delegate = ExportTaskTableDelegate;
const QColor kHover(70, 70, 70);
const QColor kSelection(20, 90, 160);

class ExportTaskTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Status codes by row: exporting, finished, pending, failed.
    const int statuses[] = {0, 1, 2, 3};
    model.setColumnCount(4);
    for (int row = 0; row < 4; ++row) {
      QList<QStandardItem*> items;
      for (int column = 0; column < 4; ++column) items << new QStandardItem(column == 3 ? "" : "VID_0000" + QString::number(row));
      items[2]->setData(statuses[row], Qt::UserRole);
      // White text, red for the failed task.
      for (QStandardItem* item : items) item->setForeground(row == 3 ? QColor(255, 0, 0) : QColor(255, 255, 255));
      model.appendRow(items);
    }
    view.setObjectName("exportTasks");
    view.setStyleSheet(QString("QTableView { background-color: rgb(35, 35, 35); gridline-color: rgb(35, 35, 35); }"
                               "QTableView::item:hover { background-color: %1; }"
                               "QTableView::item:selected { background-color: %2; }")
                           .arg(kHover.name(), kSelection.name()));
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setMouseTracking(true);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.setShowGrid(false);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setFrameShape(QFrame::NoFrame);
    const int widths[] = {305, 120, 200, 160};
    for (int c = 0; c < 4; ++c) view.setColumnWidth(c, widths[c]);
    for (int r = 0; r < 4; ++r) view.setRowHeight(r, 25);
    QObject::connect(&view, &CustomTableView::hoverIndexChanged, &delegate, &Delegate::onHoverIndexChanged);
    view.resize(785, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  void TearDown() override {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }

  // Mouse events on the viewport, as the view gets them from the window.
  void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
  }
  QRect button(int row, int i) const { return delegate.buttonRect(view.visualRect(model.index(row, 3)), i); }
  QColor pictureAt(const QImage& image, int row, int i) const { return wt::InkOf(image, button(row, i)); }

  QStandardItemModel model;
  CustomTableView view;
  Delegate delegate{&view};
};

TEST_F(ExportTaskTable, ButtonsSitCentredInTheActionCell) {
  // 160-pixel cell: (160 - 5 - 32) / 2 = 61, then 61 + 21.
  EXPECT_EQ(delegate.buttonRect(QRect(0, 0, 160, 25), 0), QRect(61, 4, 16, 16));
  EXPECT_EQ(delegate.buttonRect(QRect(0, 0, 160, 25), 1), QRect(82, 4, 16, 16));
  EXPECT_EQ(delegate.buttonRect(QRect(625, 50, 160, 25), 1), QRect(625 + 82, 54, 16, 16));
  // Narrower than 37 pixels: the buttons start left of the cell.
  EXPECT_EQ(delegate.buttonRect(QRect(100, 0, 30, 25), 0).left(), 100 - 3);
  EXPECT_EQ(delegate.buttonRect(QRect(100, 0, 30, 10), 0).top(), -3);
  EXPECT_EQ(delegate.buttonCount(), 2);
  EXPECT_EQ(button(0, 0), QRect(305 + 120 + 200 + 61, 4, 16, 16));
}

TEST_F(ExportTaskTable, ReleaseOverAButtonEmitsItsSignalOnce) {
  QSignalSpy open(&delegate, &Delegate::openInFolderClicked);
  QSignalSpy remove(&delegate, &Delegate::deleteTaskClicked);

  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, button(1, 0).center());
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open.at(0).at(0).value<QModelIndex>(), model.index(1, 3));
  EXPECT_EQ(remove.count(), 0);

  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, button(2, 1).center());
  ASSERT_EQ(remove.count(), 1);
  EXPECT_EQ(remove.at(0).at(0).value<QModelIndex>(), model.index(2, 3));
  EXPECT_EQ(open.count(), 1);

  // Pressed on a button, released beside it or in another column: nothing.
  for (QPoint outside : {button(0, 1).center() + QPoint(30, 0), QPoint(50, 12)}) {
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, button(0, 1).center());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, outside);
  }
  EXPECT_EQ(open.count(), 1);
  EXPECT_EQ(remove.count(), 1);
}

TEST_F(ExportTaskTable, ToolTipsByStatusAndTheHandCursor) {
  struct Case {
    int row;  // status 0, 1, 2, 3
    const char* second;
  };
  for (const Case& c : {Case{0, "Stop"}, Case{1, "Remove"}, Case{2, "Stop"}, Case{3, nullptr}}) {
    SCOPED_TRACE(c.row);
    QToolTip::hideText();
    ASSERT_TRUE(wt::WaitFor([] { return !QToolTip::isVisible(); }));
    mouse(QEvent::MouseMove, button(c.row, 1).center());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    if (c.second) {
      EXPECT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(QToolTip::text(), c.second);
    } else {
      EXPECT_FALSE(QToolTip::isVisible());
    }
    mouse(QEvent::MouseMove, button(c.row, 0).center());
    if (c.second) EXPECT_EQ(QToolTip::text(), "Open in folder");
    // Off the buttons the hand goes away again.
    mouse(QEvent::MouseMove, button(c.row, 1).center() + QPoint(30, 0));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Also when the mouse leaves the action column sideways, and a cursor the
  // application set stays.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mouse(QEvent::MouseMove, button(0, 0).center());
  mouse(QEvent::MouseMove, QPoint(400, 12));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  mouse(QEvent::MouseMove, QPoint(640, 12));  // the action cell, off its buttons
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExportTaskTable, HoveredRowLitButtonPicturesAndRedKeptWhenSelected) {
  // Hovering row 1's first button lights the whole row and the button's
  // hover picture.
  mouse(QEvent::MouseMove, button(1, 0).center());
  EXPECT_EQ(delegate.hoveredRow(), 1);
  QImage image = wt::Grab(&view);
  wt::SaveGrab(image, "kit_export_tasks_hover");
  for (int x : {5, 310, 430, 640}) {
    EXPECT_TRUE(wt::Near(wt::ColourAt(image, {x, 25 + 2}), kHover)) << x;
    EXPECT_TRUE(wt::Near(wt::ColourAt(image, {x, 2}), QColor(35, 35, 35))) << x;
  }
  EXPECT_TRUE(wt::Near(pictureAt(image, 1, 0), icon_colours::Variant('h'), 12));
  EXPECT_TRUE(wt::Near(pictureAt(image, 0, 0), icon_colours::Variant(QChar(), ":/dialog/folder"), 12));
  // The close button has one picture only.
  EXPECT_TRUE(wt::Near(pictureAt(image, 1, 1), icon_colours::Variant(QChar(), ":/dialog/folder"), 12));

  // Pressed: the folder button's "d" picture.
  mouse(QEvent::MouseButtonPress, button(1, 0).center(), Qt::LeftButton);
  EXPECT_EQ(delegate.pressState(), 1);
  image = wt::Grab(&view);
  EXPECT_TRUE(wt::Near(pictureAt(image, 1, 0), icon_colours::Variant('d'), 12));
  mouse(QEvent::MouseButtonRelease, button(1, 0).center());

  // Over empty space below the rows: an invalid index, no row lit.
  QSignalSpy hover(&view, &CustomTableView::hoverIndexChanged);
  mouse(QEvent::MouseMove, QPoint(100, 140));
  ASSERT_EQ(hover.count(), 1);
  EXPECT_FALSE(hover.at(0).at(0).value<QModelIndex>().isValid());
  EXPECT_EQ(delegate.hoveredRow(), -1);

  // The failed task (red) selected keeps its red text.
  view.selectRow(3);
  image = wt::Grab(&view);
  wt::SaveGrab(image, "kit_export_tasks_selected");
  const QRect row3(0, 75, 300, 25);
  EXPECT_GT(wt::Share(image, row3, kSelection, 4), 0.5);
  int red = 0, white = 0;
  for (int y = row3.top(); y <= row3.bottom(); ++y)
    for (int x = row3.left(); x <= row3.right(); ++x) {
      const QColor c = wt::ColourAt(image, {x, y});
      if (c.red() > 180 && c.green() < 110 && c.blue() < 130) ++red;
      if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++white;
    }
  EXPECT_GT(red, 20);
  EXPECT_EQ(white, 0);
}

}  // namespace
}  // namespace atelier
