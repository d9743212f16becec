// One window holding every kit widget, driven and grabbed as a whole: the
// picture kept for the closing look at the kit.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QGridLayout>
#include <QPainter>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTabBar>
#include <QtTest/QTest>

#include "widgets/kit/custom_button.h"
#include "widgets/kit/custom_double_spin_box.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/icon_colours.h"
#include "widgets/kit/item_views.h"
#include "widgets/kit/overlays.h"
#include "widgets/kit/progress_button.h"
#include "widgets/kit/styles.h"
#include "widgets/kit/vortra_entry_button.h"
#include "widgets/kit/waiting_spinner_widget.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
// The same yellow as the tiles' #FFD200, used to measure how much of an area is accent.
const QColor kAccent(255, 210, 0);
const QColor kDark(35, 35, 35);

// Lays the widgets out in a grid of two columns: buttons on top, then tiles beside the busy panel,
// tabs, the task table and the introduction. The test reaches them through public members.
class KitGallery : public QWidget {
 public:
  KitGallery() {
    setObjectName("kitGallery");
    // Selecting by object name keeps the dark background on these three panels instead of passing
    // it to their children.
    setStyleSheet("#kitGallery, #galleryTiles, #galleryBusy { background-color: rgb(35, 35, 35); }"
                  "QLabel { color: white; }");
    auto* grid = new QGridLayout(this);

    auto* buttons = new QHBoxLayout();
    for (const char* base : {":/player/play", ":/player/pause", ":/player/snapshot", ":/base/export"}) {
      auto* button = new CustomButton(base, base, this);
      button->setFixedSize(32, 32);
      pictureButtons << button;
      buttons->addWidget(button);
    }
    // The order of the list above matters: index 0 is the button the test expects in its base
    // picture.
    pictureButtons[0]->setDisabled(false);  // the others keep their "d" picture
    progress = new ProgressButton(0, 0, this);
    progress->setObjectName("progressButton");
    progress->SetProgress(1, 3);
    buttons->addWidget(progress);
    entry = new VortraEntryButton("/footage/VID_1.korv", QIcon(":/panels/vortra_finished"), "3 clips", this);
    buttons->addWidget(entry);
    spin = new CustomDoubleSpinBox(this);
    spin->setValue(12.5);
    buttons->addWidget(spin);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 0, 1, 2);

    tiles = new QWidget(this);
    tiles->setObjectName("galleryTiles");
    // The eight tiles are 60, 72 or 84 wide, 564 together, so they cannot fit one row of 300 and
    // have to wrap.
    tiles->setFixedSize(300, 130);
    auto* flow = new FlowLayout(tiles, 4, 4, 4);
    for (int i = 0; i < 8; ++i) {
      auto* tile = new QLabel(QString("tile %1").arg(i + 1), tiles);
      tile->setFixedSize(60 + 12 * (i % 3), 36);
      tile->setStyleSheet("background-color: #FFD200; color: rgb(26, 26, 26);");
      flow->addWidget(tile);
    }
    grid->addWidget(tiles, 1, 0);

    busy = new QWidget(this);
    busy->setObjectName("galleryBusy");
    busy->setFixedSize(300, 130);
    overlay = new SemiTransparentOverlay(busy);
    // The busy panel has no layout, so the overlay is given its size by hand.
    overlay->resize(busy->size());
    grid->addWidget(busy, 1, 1);

    // QWidget::setStyle does not take ownership, so the member keeps the proxy; the proxy owns the
    // Fusion style it wraps. Naming Fusion keeps the tabs from following the platform's style.
    tabStyle.reset(new TabStyleProxy(QStyleFactory::create("Fusion")));
    tabs = new QTabBar(this);
    tabs->setStyle(tabStyle.get());
    for (const char* text : {"Video", "Photo", "Clip"}) tabs->addTab(text);
    tabs->setCurrentIndex(0);
    grid->addWidget(tabs, 2, 0, 1, 2, Qt::AlignLeft);

    model.setColumnCount(4);
    // The row index picks the status: 0 reads "Exporting", 1 "Finished" and 3 "Failed". The last
    // row is the failed one and is also the one written in red.
    const int statuses[] = {0, 1, 3};
    for (int row = 0; row < 3; ++row) {
      QList<QStandardItem*> items;
      for (const QString& text : {QString("VID_%1.korv").arg(row + 1), QString("00:00:1%1").arg(row),
                                  QString(statuses[row] == 1 ? "Finished" : statuses[row] == 0 ? "Exporting" : "Failed"),
                                  QString()})
        items << new QStandardItem(text);
      // The number travels with the status text, under Qt::UserRole.
      items[2]->setData(statuses[row], Qt::UserRole);
      for (QStandardItem* item : items) item->setForeground(row == 2 ? QColor(255, 0, 0) : QColor(255, 255, 255));
      model.appendRow(items);
    }
    table = new CustomTableView(this);
    table->setStyleSheet("QTableView { background-color: rgb(35, 35, 35); border: none; }"
                         "QTableView::item:hover { background-color: rgb(70, 70, 70); }");
    table->setModel(&model);
    delegate = new ExportTaskTableDelegate(table, table);
    table->setItemDelegate(delegate);
    // Without tracking, a widget gets mouse moves only while a button is held.
    table->setMouseTracking(true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    // The widths add up to 785, the table's fixed width, and three rows of 25 take 75 of its 80
    // pixels, so every cell is in view.
    const int widths[] = {305, 120, 200, 160};
    for (int c = 0; c < 4; ++c) table->setColumnWidth(c, widths[c]);
    for (int r = 0; r < 3; ++r) table->setRowHeight(r, 25);
    table->setFixedSize(785, 80);
    // The table reports which cell is under the mouse and the delegate is told, so the hover
    // picture depends on this connection.
    QObject::connect(table, &CustomTableView::hoverIndexChanged, delegate,
                     &ExportTaskTableDelegate::onHoverIndexChanged);
    grid->addWidget(table, 3, 0, 1, 2);

    introHost = new QWidget(this);
    introHost->setFixedSize(785, 250);
    intro = new IntroductionWidget(introHost);
    grid->addWidget(introHost, 4, 0, 1, 2);
  }

  QList<CustomButton*> pictureButtons;
  ProgressButton* progress;
  VortraEntryButton* entry;
  CustomDoubleSpinBox* spin;
  QWidget* tiles;
  QWidget* busy;
  SemiTransparentOverlay* overlay;
  std::unique_ptr<QStyle> tabStyle;
  QTabBar* tabs;
  QStandardItemModel model;
  CustomTableView* table;
  ExportTaskTableDelegate* delegate;
  QWidget* introHost;
  IntroductionWidget* intro;
};

// The widget's rectangle in the window's coordinates, for cutting it out of a grab of the whole
// window. The window must be an ancestor of the widget, as mapTo requires.
QRect within(QWidget* widget, QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Brings the window into its state first, with the overlay on, one cell hovered and the spinner
// turning, then takes a single grab. The colour checks below all read that one image, so they
// describe the same moment.
TEST(KitGallery, EveryWidgetDrawnInOneWindow) {
  KitGallery gallery;
  gallery.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
  gallery.overlay->ShowOverlay();
  // Hover the second row's folder button, as a user would before clicking.
  const QRect cell = gallery.table->visualRect(gallery.model.index(1, 3));
  // visualRect() answers in viewport coordinates, so the point can be sent to the viewport as it
  // is and needs mapping only for the global position.
  const QPoint folder = gallery.delegate->buttonRect(cell, 0).center();
  QMouseEvent move(QEvent::MouseMove, folder, gallery.table->viewport()->mapToGlobal(folder), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(gallery.table->viewport(), &move);
  // Waits until the spinner's counter has reached 3, which shows that it is running before the
  // grab.
  ASSERT_TRUE(wt::WaitFor([&] { return gallery.overlay->spinner()->currentCounter() >= 3; }));

  const QImage image = wt::Grab(&gallery);
  // Saved ahead of the colour checks, so the picture is there to look at even when one of them
  // fails.
  const QString path = wt::SaveGrab(image, "kit_gallery");
  EXPECT_FALSE(path.isEmpty());

  // Picture buttons: the enabled one shows its base picture, the others "d".
  for (int i = 0; i < gallery.pictureButtons.size(); ++i) {
    // A null QChar asks for the base picture's colour.
    const QColor expected = icon_colours::Variant(i == 0 ? QChar() : QChar('d'));
    EXPECT_TRUE(wt::Near(wt::InkOf(image, within(gallery.pictureButtons[i], &gallery)), expected, 12))
        << wt::InkOf(image, within(gallery.pictureButtons[i], &gallery)).name().toStdString()
        << i;
  }
  // The progress button reads 1/3 on the accent with its dark third.
  const QRect progress = within(gallery.progress, &gallery);
  // The bar of 1/3 ends at 64 x 1 / 3 = 21 pixels, so starting at 26 measures plain accent; the
  // next check covers columns 2 to 18, inside the bar.
  EXPECT_GT(wt::Share(image, progress.adjusted(26, 3, -3, -3), kAccent, 12), 0.5);
  EXPECT_GT(wt::Share(image, QRect(progress.left() + 2, progress.top() + 3, 17, 14), QColor(207, 170, 0), 12),
            0.5);
  // Tiles wrap into rows inside the dark panel.
  const QRect tiles = within(gallery.tiles, &gallery);
  // The tiles cover 564 x 36 = 20304 of 39000 pixels, about 0.52; their lettering takes some of
  // that away, hence 0.4.
  EXPECT_GT(wt::Share(image, tiles, kAccent, 10), 0.4);
  EXPECT_TRUE(wt::Near(wt::ColourAt(image, tiles.bottomLeft() + QPoint(2, -2)), kDark));
  // The busy panel: a yellow spinner at its centre, nothing yellow elsewhere.
  const QRect busy = within(gallery.busy, &gallery);
  // The square spans 1600 pixels, so 0.03 asks for more than 48 yellow ones. The strip tested next
  // is the panel's top 40 rows, which end above the square.
  EXPECT_GT(wt::Share(image, QRect(busy.center() - QPoint(20, 20), QSize(40, 40)), kAccent, 40), 0.03);
  EXPECT_EQ(wt::Share(image, QRect(busy.topLeft(), QSize(300, 40)), kAccent, 40), 0.0);
  // The selected tab's dark fill.
  const QRect tab = gallery.tabs->tabRect(0).translated(gallery.tabs->mapTo(&gallery, QPoint(0, 0)));
  // The fill starts 5 pixels in; 6 also steps over its outline. The white label accounts for part
  // of the remaining share.
  EXPECT_GT(wt::Share(image, tab.adjusted(6, 6, -6, -6), QColor("#2E2E2E"), 2), 0.6);
  // The hovered task row is lit, its folder button shows its hover picture.
  const QRect table = within(gallery.table->viewport(), &gallery);
  // Row 1 starts at 25, so this point lies 2 pixels into it. The mouse is over the last column but
  // the point is in the first, so the whole row must be lit; row 0 stays dark.
  EXPECT_TRUE(wt::Near(wt::ColourAt(image, table.topLeft() + QPoint(3, 25 + 2)), QColor(70, 70, 70)));
  EXPECT_TRUE(wt::Near(wt::ColourAt(image, table.topLeft() + QPoint(3, 2)), kDark));
  // A square of 23 pixels with the hovered point in its middle, 11 on each side.
  const QColor folderInk = wt::InkOf(image, QRect(table.topLeft() + folder - QPoint(11, 11), QSize(23, 23)));
  EXPECT_TRUE(wt::Near(folderInk, icon_colours::Variant('h'), 12)) << folderInk.name().toStdString();
  // The introduction card with its yellow OK.
  const QRect ok = within(gallery.intro->okButton(), &gallery);
  EXPECT_EQ(gallery.intro->card()->pos(), QPoint(280, 32));
  EXPECT_GT(wt::Share(image, ok.adjusted(3, 3, -3, -3), kAccent, 10), 0.6);
  gallery.overlay->HideOverlay();
}

// Every icon family of the kit, each variant drawn at the tool buttons'
// 24 pixels on the dark panel colour: one sheet to look at, and every
// picture a pictogram (not blank, not a filled shape) in its variant's ink.
TEST(KitIcons, EveryFamilyIsAPictogramInItsVariantsInks) {
  // A family is a path that also exists with "h", "p" and "d" appended. The variant pictures and
  // the directories drop out because they lack such companions.
  QStringList families;
  QDirIterator files(":/", QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (QFileInfo::exists(path + "h") && QFileInfo::exists(path + "p") && QFileInfo::exists(path + "d"))
      families << path;
  }
  // The iterator promises no order; sorting gives the sheet the same rows each time.
  families.sort();
  // A family that lost one of its variants would drop out of the search unnoticed, so these are
  // required by name.
  for (const char* needed : {":/player/play", ":/player/pause", ":/player/snapshot", ":/player/trimleft",
                             ":/player/trimright", ":/player/volume", ":/player/mute", ":/player/fullscreen",
                             ":/player/panomode", ":/player/recordmode", ":/timeline/keyframe", ":/timeline/zoomin",
                             ":/timeline/zoomout", ":/panels/list", ":/panels/thumbnail", ":/player/loop"})
    EXPECT_TRUE(families.contains(needed)) << needed;

  constexpr int kCell = 32, kIcon = 24;
  // Four characters, the first of them null: it stands for the base picture, whose path has
  // nothing appended.
  const QString variants = QString(QChar()) + "hpd";
  QImage sheet(kCell * 4 + 200, kCell * families.size(), QImage::Format_ARGB32);
  sheet.fill(kDark);
  QPainter painter(&sheet);
  painter.setPen(QColor(235, 235, 235));
  for (int row = 0; row < families.size(); ++row) {
    const QString& family = families[row];
    for (int v = 0; v < 4; ++v) {
      const QString path = variants[v].isNull() ? family : family + variants[v];
      // Centres 24 pixels in a cell of 32, leaving 4 around: variant 1 in row 2 is drawn at (36,
      // 68).
      const QRect box(v * kCell + (kCell - kIcon) / 2, row * kCell + (kCell - kIcon) / 2, kIcon, kIcon);
      QIcon(path).paint(&painter, box);
      // The picture itself: opaque where its pictogram is, in one ink.
      const QImage picture = QImage(path).convertToFormat(QImage::Format_ARGB32);
      ASSERT_FALSE(picture.isNull()) << path.toStdString();
      // Counts pixels at least half opaque. A picture of 100 x 100 needs more than 400 and fewer
      // than 7500 of them.
      int covered = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) covered += qAlpha(picture.pixel(x, y)) >= 128;
      const double coverage = double(covered) / (picture.width() * picture.height());
      EXPECT_GT(coverage, 0.04) << path.toStdString() << " is blank";
      EXPECT_LT(coverage, 0.75) << path.toStdString() << " is a filled shape, not a pictogram";
      // Read straight from the file, without scaling or blending, so the tolerance is 4 against
      // the 12 used on grabbed widgets.
      EXPECT_TRUE(wt::Near(wt::InkOf(picture, picture.rect()), icon_colours::Variant(variants[v], family), 4))
          << path.toStdString();
    }
    painter.drawText(QRect(4 * kCell + 6, row * kCell, 200, kCell), Qt::AlignVCenter, family);
  }
  // The painter has to let go of the image before it is saved.
  painter.end();
  EXPECT_FALSE(wt::SaveGrab(sheet, "kit_icons").isEmpty());
}

}  // namespace
}  // namespace atelier
