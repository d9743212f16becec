// The flow layout's rows, measures and spacing; the toast's filters, place,
// fade and end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QtTest/QTest>

#include "widgets/kit/flow_layout.h"
#include "widgets/kit/toast_widget.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// A tile of a fixed size hint.
class Tile : public QWidget {
 public:
  // A plain child widget leaves its background unpainted, so without auto fill the grab would show
  // the parent through the tile instead of this Window colour.
  Tile(QSize size, QWidget* parent) : QWidget(parent), size_(size) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor("#FFD200"));
    setPalette(p);
  }
  // Both hints return the same size, so the measures expected below hold whichever of the two a
  // layout reads.
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 private:
  QSize size_;
};

// expected[i] is the top-left corner of tiles[i], so both lists need the same length. The width
// goes to the measuring call and to the placing call alike, and height is what measuring must
// return for it.
struct FlowCase {
  const char* name;
  int width;
  std::vector<QSize> tiles;
  std::vector<QPoint> expected;
  int height;
};

// Traced for the first case: tiles start at x 4, 68 and 132, and the third ends at 191. A fourth
// would start at 196 and run past 195, so it wraps to y 4 + 40 + 4 = 48, which gives a height of
// 48 + 40 + 4 = 92.
TEST(FlowLayout, RowsWrapAtTheRightMarginAndHeightMatchesThePass) {
  // Margin 4, spacing 4: the row spans x 4 .. width - 5.
  const FlowCase cases[] = {
      {"three fit, the fourth wraps", 200, {{60, 40}, {60, 40}, {60, 40}, {60, 40}},
       {{4, 4}, {68, 4}, {132, 4}, {4, 48}}, 48 + 40 + 4},
      {"row height is the tallest tile", 200, {{60, 20}, {60, 50}, {100, 30}}, {{4, 4}, {68, 4}, {4, 58}},
       58 + 30 + 4},
      {"over-wide tiles get rows of their own at the left", 120, {{300, 30}, {300, 20}, {50, 10}},
       {{4, 4}, {4, 38}, {4, 62}}, 62 + 10 + 4},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The container owns the layout and the tiles, so they go with it at the end of the pass and
    // the next case starts empty.
    QWidget container;
    auto* layout = new FlowLayout(&container, 4, 4, 4);
    std::vector<Tile*> tiles;
    for (QSize size : c.tiles) {
      tiles.push_back(new Tile(size, &container));
      layout->addWidget(tiles.back());
    }
    // Asked before the layout has been given a geometry, so the height has to come from the width
    // alone and not from an earlier placement.
    EXPECT_EQ(layout->heightForWidth(c.width), c.height);
    layout->setGeometry(QRect(0, 0, c.width, c.height));
    for (size_t i = 0; i < tiles.size(); ++i) {
      // Size is compared as well as position: the 300-pixel tile in a 120-pixel layout must keep
      // its full width, and as the first tile it must not leave an empty row above itself.
      EXPECT_EQ(tiles[i]->geometry(), QRect(c.expected[i], c.tiles[i])) << "tile " << i;
    }
  }
}

TEST(FlowLayout, MeasuresSpacingAndItems) {
  QWidget container;
  auto* layout = new FlowLayout(&container, 6, -1, -1);
  // A negative spacing asks the parent's style.
  EXPECT_EQ(layout->horizontalSpacing(), container.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
  EXPECT_EQ(layout->verticalSpacing(), container.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
  // Without a parent nothing would own this layout, hence the stack. The unresolved -1 comes back
  // as it is, while an explicit 3 needs no style.
  FlowLayout loose(6, -1, 3);
  EXPECT_EQ(loose.horizontalSpacing(), -1);  // no parent to ask
  EXPECT_EQ(loose.verticalSpacing(), 3);

  layout->addWidget(new Tile({30, 70}, &container));
  layout->addWidget(new Tile({90, 20}, &container));
  // Width and height come from different tiles: 90 from the second, 70 from the first. The margin
  // of 6 on both sides adds 12, giving 102 x 82.
  EXPECT_EQ(layout->minimumSize(), QSize(90 + 12, 70 + 12));
  EXPECT_EQ(layout->sizeHint(), layout->minimumSize());
  EXPECT_TRUE(layout->hasHeightForWidth());
  EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());
  EXPECT_EQ(layout->count(), 2);
  // With two items, 2 is the first index past the end. A refused takeAt must also leave the list
  // alone, which the checks after this loop rely on.
  for (int bad : {-1, 2, 100}) {
    EXPECT_EQ(layout->itemAt(bad), nullptr);
    EXPECT_EQ(layout->takeAt(bad), nullptr);
  }
  // takeAt hands the item to the caller, so the unique_ptr deletes it. The tile itself stays a
  // child of the container.
  std::unique_ptr<QLayoutItem> taken(layout->takeAt(0));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->sizeHint(), QSize(30, 70));
  EXPECT_EQ(layout->count(), 1);
}

TEST(FlowLayout, GalleryGrab) {
  QWidget window;
  window.setObjectName("flowGallery");
  window.setStyleSheet("#flowGallery { background-color: rgb(35, 35, 35); }");
  auto* layout = new FlowLayout(&window, 4, 4, 4);
  // The widths repeat 50, 60, 70. Three tiles end at x 191 and the next would need 196 to 245 of a
  // 230-pixel window, so the rows hold 3, 3 and 1 tiles and start at y 4, 38 and 72.
  for (int i = 0; i < 7; ++i) layout->addWidget(new Tile({50 + 10 * (i % 3), 30}, &window));
  window.resize(230, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage image = wt::Grab(&window);
  wt::SaveGrab(image, "kit_flow_layout");
  // Three rows of tiles; the margins stay dark.
  for (int y : {10, 44, 78}) EXPECT_TRUE(wt::Near(wt::ColourAt(image, {10, y}), QColor("#FFD200"))) << y;
  EXPECT_TRUE(wt::Near(wt::ColourAt(image, {2, 10}), QColor(35, 35, 35)));
}

// The toasts shown now.
QList<ToastWidget*> visibleToasts() {
  QList<ToastWidget*> toasts;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<ToastWidget*>(w); t && t->isVisible()) toasts << t;
  return toasts;
}

TEST(ToastWidget, EmptyTextOrUnder100msShowsNothing) {
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // 99 sits just below the shortest accepted time; the 100 ms toast after the loop shows the other
  // side of that limit.
  for (const auto& [text, ms] : {std::pair{"", 2000}, std::pair{"Saved", 99}, std::pair{"Saved", -5}}) {
    auto* toast = new ToastWidget(&owner);
    toast->ShowToast(text, ms);
    EXPECT_FALSE(toast->isVisible()) << text << " " << ms;
    delete toast;
  }
  // The toast deletes itself when it is done. A QPointer turns null at that moment, where a raw
  // pointer would dangle.
  QPointer<ToastWidget> toast = new ToastWidget(&owner);
  toast->ShowToast("Saved", 100);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_TRUE(wt::WaitFor([&] { return toast.isNull(); }));
}

TEST(ToastWidget, FadesInOverItsParentAndIsDeletedAfterItsTime) {
  QWidget owner;
  owner.resize(500, 300);
  owner.move(40, 30);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  const QString text = "Screen shot saved successfully";
  QPointer<ToastWidget> toast = new ToastWidget(&owner);
  // Started before the toast is shown, so the elapsed times can come out too long but not too
  // short. That is why they are checked against lower bounds.
  QElapsedTimer clock;
  clock.start();
  toast->ShowToast(text, 600);
  ASSERT_TRUE(toast->isVisible());
  EXPECT_TRUE(toast->isWindow());
  const QFontMetrics metrics(toast->font());
  // Half of what the text leaves free in the 500 x 300 owner. A text measuring 200 x 20 would give
  // the offset (150, 140), which is then mapped from the owner to the screen.
  const QPoint offset((500 - metrics.horizontalAdvance(text)) / 2, (300 - metrics.height()) / 2);
  EXPECT_EQ(toast->pos(), owner.mapToGlobal(offset));
  EXPECT_EQ(toast->label()->text(), text);
  EXPECT_EQ(toast->label()->font().pointSize(), 12);
  EXPECT_LT(toast->windowOpacity(), 0.5);
  // The limit lies a little under 0.8 so that rounding of the opacity cannot stall the wait. The
  // pointer is tested first because the toast may be deleted while events run.
  ASSERT_TRUE(wt::WaitFor([&] { return toast && toast->windowOpacity() > 0.799; }));
  const qint64 fadedIn = clock.elapsed();
  EXPECT_GE(fadedIn, 290);
  wt::SaveGrab(wt::Grab(toast), "kit_toast");
  ASSERT_TRUE(wt::WaitFor([&] { return toast.isNull(); }));
  // Shown 600 ms, then 100 ms of fading out.
  EXPECT_GE(clock.elapsed(), 690);
}

TEST(ToastWidget, WithoutParentAtTheScreenCentre) {
  QPointer<ToastWidget> toast = new ToastWidget(nullptr);
  const QString text = "Failed to save screen shot!";
  toast->ShowToast(text, 150);
  const QFontMetrics metrics(toast->font());
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  // The two halves are rounded down separately, as integers. On a 1920 x 1080 screen at the origin
  // the centre is (959, 539), so a text of 201 x 20 puts the toast at (859, 529).
  EXPECT_EQ(toast->pos(), centre - QPoint(metrics.horizontalAdvance(text) / 2, metrics.height() / 2));
  // A count of one also shows that no toast from an earlier test is still on screen.
  EXPECT_EQ(visibleToasts().size(), 1);
  EXPECT_TRUE(wt::WaitFor([&] { return toast.isNull(); }));
  EXPECT_TRUE(visibleToasts().isEmpty());
}

}  // namespace
}  // namespace atelier
