// The item model's alignment, the no-focus delegate, the proxy styles and
// the QML view position.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableView>
#include <QtTest/QTest>

#include "widgets/kit/item_views.h"
#include "widgets/kit/qml_view.h"
#include "widgets/kit/styles.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

TEST(CustomItemModel, AlignsColumnsFromItsLists) {
  // Column 1 is in both lists: centred wins.
  CustomItemModel model({1, 3}, {1, 2});
  model.setColumnCount(5);
  model.setRowCount(1);
  model.setData(model.index(0, 4), int(Qt::AlignBottom), Qt::TextAlignmentRole);
  model.setData(model.index(0, 0), "text");
  const std::pair<int, QVariant> expected[] = {
      {0, QVariant()}, {1, 132}, {2, 2}, {3, 132}, {4, int(Qt::AlignBottom)}};
  for (const auto& [column, alignment] : expected)
    EXPECT_EQ(model.data(model.index(0, column), Qt::TextAlignmentRole), alignment) << column;
  EXPECT_EQ(model.data(model.index(0, 0)), "text");
  CustomItemModel plain;
  plain.setColumnCount(1);
  plain.setRowCount(1);
  EXPECT_EQ(plain.data(plain.index(0, 0), Qt::TextAlignmentRole), QVariant());
}

// One cell painted by `delegate` with keyboard focus on it.
QImage paintFocusedCell(QStyledItemDelegate& delegate, QTableView& view, const QModelIndex& index, bool focus) {
  QImage image(120, 30, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = image.rect();
  option.widget = &view;
  option.state = QStyle::State_Enabled | QStyle::State_Active;
  if (focus) option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
  delegate.paint(&painter, option, index);
  return image;
}

TEST(NoFocusDelegate, DrawsNoFocusFrame) {
  QStandardItemModel model(1, 1);
  model.setData(model.index(0, 0), "cell");
  QTableView view;
  view.setModel(&model);
  QStyledItemDelegate plain;
  NoFocusDelegate noFocus(&view);
  const QModelIndex index = model.index(0, 0);
  const QImage unfocused = paintFocusedCell(plain, view, index, false);
  // The plain delegate does draw a frame here, so the check means something.
  ASSERT_NE(paintFocusedCell(plain, view, index, true), unfocused);
  EXPECT_EQ(paintFocusedCell(noFocus, view, index, true), unfocused);
}

TEST(CustomStyleProxy, SmallIconsAre20) {
  CustomStyleProxy style;
  QProxyStyle base;
  EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 20);
  for (auto metric : {QStyle::PM_ButtonMargin, QStyle::PM_ScrollBarExtent, QStyle::PM_LargeIconSize})
    EXPECT_EQ(style.pixelMetric(metric), base.pixelMetric(metric)) << metric;
  // The window tests run with it, as the program does.
  EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 20);
}

TEST(TabStyleProxy, FixedTabsWithTheSelectedOneFilled) {
  std::unique_ptr<QStyle> style(new TabStyleProxy(QStyleFactory::create("Fusion")));
  QTabBar bar;
  bar.setObjectName("kitTabs");
  bar.setStyleSheet("");
  bar.setStyle(style.get());
  for (const char* text : {"Video", "Photo", "Clip"}) bar.addTab(text);
  bar.setCurrentIndex(1);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bar.tabRect(i).size(), QSize(100, 40)) << i;
  const QImage image = wt::Grab(&bar);
  wt::SaveGrab(image, "kit_tabs");
  const QRect selected = bar.tabRect(1);
  const QColor fill("#2E2E2E"), outline("#1A1A1A");
  // Inside the 5-pixel inset (off the text): the dark fill; on the inset's
  // edge the outline; the other tabs have neither.
  EXPECT_TRUE(wt::Near(wt::ColourAt(image, selected.topLeft() + QPoint(12, 10)), fill, 2));
  EXPECT_TRUE(wt::Near(wt::ColourAt(image, selected.topLeft() + QPoint(5, 20)), outline, 2));
  EXPECT_FALSE(wt::Near(wt::ColourAt(image, selected.topLeft() + QPoint(2, 20)), fill, 2));
  // (only a few antialiased text pixels come near the fill there)
  for (int other : {0, 2}) EXPECT_LT(wt::Share(image, bar.tabRect(other), fill, 2), 0.01) << other;
  EXPECT_GT(wt::Share(image, selected.adjusted(6, 6, -6, -6), fill, 2), 0.7);

  // Other control elements are not drawn at all.
  QImage blank(60, 30, QImage::Format_ARGB32);
  blank.fill(Qt::white);
  QImage drawn = blank;
  QPainter painter(&drawn);
  QStyleOptionButton button;
  button.rect = drawn.rect();
  button.text = "OK";
  button.state = QStyle::State_Enabled;
  style->drawControl(QStyle::CE_PushButton, &button, &painter);
  painter.end();
  EXPECT_EQ(drawn, blank);
}

TEST(QmlView, PosFollowsTheWindow) {
  QWidget window;
  window.resize(200, 150);
  auto* child = new QWidget(&window);
  child->setGeometry(30, 20, 50, 50);
  QmlView view(child);
  EXPECT_EQ(view.parent(), child);
  window.move(100, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint before = view.property("pos").toPoint();
  EXPECT_EQ(before, child->mapToGlobal(QPoint(0, 0)));
  window.move(300, 200);
  ASSERT_TRUE(wt::WaitFor([&] { return view.property("pos").toPoint() == before + QPoint(200, 120); }));
}

}  // namespace
}  // namespace atelier
