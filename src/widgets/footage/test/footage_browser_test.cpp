// The footage browser's parts on small registered groups and generated
// photos: the duration texts, the tree's rows, questions, menus and its
// removal with the footage to preview next, the tiles' mouse handling and
// menus, the clip view, and the panel's pages and buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>

#include "footage_fixture.h"
#include "models/metadata_cache.h"
#include "models/stabilizer_registry.h"
#include "test_home.h"  // src/vortra/model/test
#include "utilities/workspace_settings.h"
#include "vortra/model/object_tracks_serializer.h"
#include "vortra/tracker/analysis_task_manager.h"
#include "widgets/footage/footage_list_placeholder.h"
#include "widgets/footage/footage_list_widget.h"
#include "widgets/footage/footage_media.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/footage/vortra_clips_container.h"
#include "widgets/kit/custom_button.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using namespace footage_test;

// The static runs UseOwnHome on the first call and keeps its path, so the tests of this program
// share one home and may call Home() as often as they like.
QString Home() {
  static const QString home = QString::fromStdString(vortra_test::UseOwnHome("footage_browser"));
  return home;
}
// The folder need not exist beforehand: Generate makes the parent folder of whatever path it is
// given.
QString Dir() { return Home() + "/DCIM"; }

// The entries of the next popup menu, read and closed.
void ReadMenu(wt::ModalResponder& responder) {
  // The handler is queued here and runs when a menu appears, so callers do this before sending the
  // event that opens it and read the responder's Texts() afterwards.
  responder.Do([](QWidget* menu) { menu->close(); });
}

// Both functions drop the fraction of a second, but they differ at the ends. 3725000 ms is 3725 s:
// the tile splits off the hour and gives 01:02:05, while the clip text lets the minutes run on to
// 62:05. Below one second, and for a negative length, the clip text stays at 00:01 where the tile
// shows 00:00.
TEST(FootageDurations, TilesAndClipsFormatWholeSeconds) {
  const struct {
    qint64 ms;
    const char* tile;
    const char* clip;
  } cases[] = {
      {0, "00:00", "00:01"},           {400, "00:00", "00:01"},           {59999, "00:59", "00:59"},
      {61500, "01:01", "01:01"},       {65000, "01:05", "01:05"},         {3600000, "01:00:00", "60:00"},
      {3725000, "01:02:05", "62:05"},  {-5, "00:00", "00:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FootageDurationText(c.ms), c.tile) << c.ms;
    EXPECT_EQ(ClipDurationText(c.ms), c.clip) << c.ms;
  }
}

// ---- the tree --------------------------------------------------------------

class FootageTreeTest : public ::testing::Test {
 protected:
  // The registry and the application state live as long as the process, so groups or a previewed
  // path from an earlier test would leak in without these resets. The first Registry() call also
  // installs the manager as the application's own. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    Home();
    Registry()->Clear();
    ApplicationState::Instance().Reset();
    tree_.resize(260, 400);
    tree_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_));
  }
  // Puts a path under preview without a double click: the application state gets the record and
  // the tree marks the row. Tests create their previewing spy after this call or compare counts
  // around it, so that the count belongs to the action under test.
  void Preview(const QString& path) {
    PreviewFilePath record;
    record.path = path.toLocal8Bit();
    ApplicationState::Instance().SetPreviewPath(record);
    tree_.Highlight(path);
  }
  // visualItemRect answers in viewport coordinates, and a row inside a collapsed parent has no
  // rectangle, so member rows need their group expanded before they can be aimed at.
  QPoint RowCentre(const QString& path) { return tree_.visualItemRect(tree_.ItemOf(path)).center(); }
  // The context menu at a row, its entries read.
  QString MenuAt(const QString& path) {
    // A fresh responder for each menu lets Answered() count from zero.
    wt::ModalResponder responder;
    ReadMenu(responder);
    // The event goes to the viewport, which is what receives mouse positions in an item view; it
    // carries the same point in viewport and in screen coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, RowCentre(path), tree_.viewport()->mapToGlobal(RowCentre(path)));
    QApplication::sendEvent(tree_.viewport(), &event);
    // The wait allows for a menu that opens after sendEvent has returned. If none came, value(0)
    // below gives an empty string, and the caller's comparison fails instead of reading past the
    // list.
    EXPECT_TRUE(wt::WaitFor([&] { return responder.Answered() == 1; }));
    return responder.Texts().value(0);
  }

  FootageTreeWidget tree_;
};

TEST_F(FootageTreeTest, RowsOfGroupsAndFilesAndAListedNameAddsNothing) {
  // The group's display name is none of its files, so the tree gets one row for the group and a
  // child row for each of the three files.
  const QStringList hdr = {"/x/IMG_1_001.korp", "/x/IMG_1_002.korp", "/x/IMG_1_003.korp"};
  tree_.AddFootages({Group("/x/IMG_1_HDR", SourceGroup::kPhotoHdr, hdr), Group("/x/VID_a.mp4", 0),
                     Group("/x/IMG_b.jpg", 3)});
  // A second group object under a name the tree already lists, with another file in it. The name
  // decides: the tree keeps three rows, and /x/other.mp4 appears nowhere.
  tree_.AddFootages({Group("/x/VID_a.mp4", 0, {"/x/other.mp4"})});
  EXPECT_EQ(tree_.FootageNames(), (QStringList{"/x/IMG_1_HDR", "/x/VID_a.mp4", "/x/IMG_b.jpg"}));
  ASSERT_EQ(tree_.topLevelItemCount(), 3);
  QTreeWidgetItem* group = tree_.topLevelItem(0);
  EXPECT_EQ(group->type(), FootageTreeWidget::kFootageItem);
  ASSERT_EQ(group->childCount(), 3);
  EXPECT_EQ(group->child(2)->type(), FootageTreeWidget::kMemberItem);
  EXPECT_EQ(group->child(2)->text(0), "IMG_1_003.korp");
  EXPECT_EQ(tree_.topLevelItem(1)->text(0), "VID_a.mp4");
  EXPECT_TRUE(tree_.selectedItems().isEmpty());

  tree_.Highlight("/x/VID_a.mp4");
  EXPECT_EQ(tree_.GetSelectedFiles(), QStringList{"/x/VID_a.mp4"});
  // Highlight moves the selection and the current footage to the row and colours its text; the
  // other rows stay white.
  EXPECT_EQ(tree_.topLevelItem(1)->foreground(0).color(), QColor(255, 210, 0));
  EXPECT_EQ(tree_.topLevelItem(0)->foreground(0).color(), QColor(255, 255, 255));
  EXPECT_EQ(tree_.CurrentFootage(), "/x/VID_a.mp4");

  tree_.SelectFiles({"/x/IMG_1_002.korp", "/x/IMG_b.jpg"});
  // Compared as sets, so the test does not depend on the order in which the tree reports its
  // selected rows.
  EXPECT_EQ(QSet<QString>::fromList(tree_.GetSelectedFiles()),
            (QSet<QString>{"/x/IMG_1_002.korp", "/x/IMG_b.jpg"}));
  tree_.SelectAll();
  // Three footage rows plus the three member rows of the HDR group: selecting everything takes in
  // the children as well, while the single-file footages have no member row to add.
  EXPECT_EQ(tree_.GetSelectedFiles().size(), 6);
}

TEST_F(FootageTreeTest, FileNamesShowAsPlainText) {
  const QString odd = "/x/<b>bold<b>&amp;.jpg";
  tree_.AddFootages({Group(odd, 3)});
  QTextDocument shown;
  // Tool tips may be read as HTML, so the name is passed through a text document as the reader
  // would see it. To come back whole, its tags and even its literal &amp; must have been escaped.
  // The row's own text is plain and holds the raw file name.
  shown.setHtml(tree_.topLevelItem(0)->data(0, Qt::ToolTipRole).toString());
  EXPECT_EQ(shown.toPlainText(), odd);
  EXPECT_EQ(tree_.topLevelItem(0)->text(0), "<b>bold<b>&amp;.jpg");
}

TEST_F(FootageTreeTest, ContextMenusByRowKind) {
  const QStringList interval = PhotoSeries(Dir(), "IMG_20260101_130000_00", 2, 5);
  // These photos have to exist on disk: the table below expects File Properties for them, while
  // the row of the missing file goes without it.
  const QString photo = Generate(Dir() + "/IMG_single.jpg", korv::FileKind::kEquirectPhoto);
  tree_.AddFootages({Group("/x/IMG_13_INTERVAL", SourceGroup::kPhotoInterval, interval), Group(photo, 3),
                     Group("/x/missing.jpg", 3)});
  tree_.expandAll();
  // A member row offers neither Remove nor Clear All, since a group leaves the tree as a whole.
  // The group row in turn has no File Properties, as it stands for several files.
  const struct {
    QString row;
    const char* entries;
  } cases[] = {
      {"/x/IMG_13_INTERVAL", "Revel in Shell|Start Export|Remove|Clear All"},
      {interval[1], "Revel in Shell|File Properties|Start Export"},
      {photo, "Revel in Shell|File Properties|Start Export|Remove|Clear All"},
      {"/x/missing.jpg", "Revel in Shell|Start Export|Remove|Clear All"},
  };
  for (const auto& c : cases) {
    // The menu depends on the whole selection, not just on the row under the mouse, so each case
    // first narrows the selection to its own row.
    tree_.SelectFiles({c.row});
    tree_.expandAll();
    EXPECT_EQ(MenuAt(c.row), c.entries) << c.row.toStdString();
  }
  // With two rows selected, the menu opened on one of them drops the single-file entries and
  // offers the batch export for both.
  tree_.SelectFiles({photo, "/x/missing.jpg"});
  EXPECT_EQ(MenuAt(photo), "Batch Export|Remove|Clear All");
  QSignalSpy batch(&tree_, &FootageTreeWidget::batchExportTriggered);
  tree_.batchExport->trigger();
  ASSERT_EQ(batch.count(), 1);
  EXPECT_EQ(batch.at(0).at(0).toStringList().size(), 2);
}

TEST_F(FootageTreeTest, DoubleClicksPreviewByGroupTypeAndWarnOfMissingFiles) {
  const QStringList interval = PhotoSeries(Dir(), "IMG_20260101_140000_00", 2, 5);
  const QStringList hdr = PhotoSeries(Dir(), "IMG_20260101_150000_00", 3, 4);
  const QString photo = Generate(Dir() + "/IMG_plain.jpg", korv::FileKind::kEquirectPhoto);
  // Imported, so that member files find their groups.
  const GroupList imported = Import(interval + hdr + QStringList{photo});
  // Seven paths would be wrong to expect here: the two interval photos, the three HDR brackets and
  // the single photo come back as one group each.
  ASSERT_EQ(imported.size(), 3);
  QString intervalName, hdrName;
  // The groups' names are looked up by type, so nothing rests on the order in which the import
  // returns them.
  for (const auto& group : imported) {
    if (group->GetType() == SourceGroup::kPhotoInterval) intervalName = group->GetDisplayName();
    if (group->GetType() == SourceGroup::kPhotoHdr) hdrName = group->GetDisplayName();
  }
  tree_.AddFootages(imported + GroupList{Group("/x/gone.jpg", 3)});
  QSignalSpy previewing(&tree_, &FootageTreeWidget::previewingFileChanged);
  // The tree is not handed this window; constructing it is enough for the save questions to arrive
  // in `calls` and be answered with saveAnswer.
  wt::RecordingMainWindow window;

  tree_.OnItemDoubleClicked(tree_.ItemOf(intervalName));  // only expands
  EXPECT_EQ(previewing.count(), 0);
  tree_.OnItemDoubleClicked(tree_.ItemOf(interval[1]));
  tree_.OnItemDoubleClicked(tree_.ItemOf(hdrName));
  tree_.OnItemDoubleClicked(tree_.ItemOf(photo));
  // Three signals from four double clicks: the interval group's row gave none, its member row gave
  // the file, and the HDR row gave the name of the group, which is previewed as one picture.
  ASSERT_EQ(previewing.count(), 3);
  EXPECT_EQ(previewing.at(0).at(0).toString(), interval[1]);
  EXPECT_EQ(previewing.at(1).at(0).toString(), hdrName);
  EXPECT_EQ(previewing.at(2).at(0).toString(), photo);

  // The previewed row emits nothing; the save question still comes first.
  Preview(photo);
  tree_.OnItemDoubleClicked(tree_.ItemOf(photo));
  window.saveAnswer = false;
  tree_.OnItemDoubleClicked(tree_.ItemOf(hdrName));
  EXPECT_EQ(previewing.count(), 3);
  // Six double clicks so far and six questions, counting the one that merely expanded the interval
  // group and the one on the row already previewed.
  EXPECT_EQ(window.calls.count("MaybeSaveChanges"), 6);

  window.saveAnswer = true;
  wt::ModalResponder answer;
  // The answer is set up before the double click, because the warning has to be closed while that
  // call is still being handled.
  answer.ClickButton("OK");
  tree_.OnItemDoubleClicked(tree_.ItemOf("/x/gone.jpg"));
  EXPECT_EQ(answer.Texts(), QStringList{"The file doesn't exist in file system!"});
  EXPECT_EQ(previewing.count(), 3);
}

// The choice is not simply the nearest row that is left. With B and D removed and B previewed, A
// is taken although C follows B; with A and D removed and A previewed, C is taken although B comes
// first.
TEST_F(FootageTreeTest, RemovingThePreviewedFootagePicksTheNextByTheRemovedRows) {
  const struct {
    QStringList removed;
    const char* next;
  } cases[] = {
      {{"/x/B.jpg", "/x/D.jpg"}, "/x/A.jpg"},
      {{"/x/D.jpg", "/x/C.jpg"}, "/x/B.jpg"},
      {{"/x/A.jpg", "/x/D.jpg"}, "/x/C.jpg"},
      {{"/x/B.jpg", "/x/A.jpg"}, "/x/C.jpg"},
  };
  for (const auto& c : cases) {
    // The names are the same in each case, and the tree adds nothing for a name it still lists, so
    // the rows must go before the four are added again.
    tree_.OnClearFootage();
    tree_.AddFootages({Group("/x/A.jpg", 3), Group("/x/B.jpg", 3), Group("/x/C.jpg", 3), Group("/x/D.jpg", 3)});
    // The first name of each case is the previewed one; the spy is made after it is set and so
    // counts the removal's signal alone.
    Preview(c.removed[0]);
    QSignalSpy previewing(&tree_, &FootageTreeWidget::previewingFileChanged);
    EXPECT_TRUE(tree_.RemoveFootages(c.removed));
    ASSERT_EQ(previewing.count(), 1) << c.next;
    EXPECT_EQ(previewing.at(0).at(0).toString(), c.next);
    EXPECT_EQ(tree_.FootageNames().size(), 2);
    EXPECT_EQ(tree_.CurrentFootage(), c.next);
    // The removal reaches the registry too: the removed group can no longer be found there, while
    // the newly previewed one still can.
    EXPECT_FALSE(Registry()->Find(c.removed[0]));
    EXPECT_TRUE(Registry()->Find(c.next));
  }
}

TEST_F(FootageTreeTest, RemovalsThatLeaveThePreviewAloneAndTheLastOne) {
  const QStringList burst = {"/x/IMG_2_001.korp", "/x/IMG_2_002.korp"};
  tree_.AddFootages({Group("/x/A.jpg", 3), Group("/x/IMG_2_BURST", SourceGroup::kPhotoBurst, burst),
                     Group("/x/C.jpg", 3)});
  // The previewed path is a member file, not the group's name, yet removing the group further down
  // still counts as removing the preview.
  Preview(burst[0]);
  QSignalSpy previewing(&tree_, &FootageTreeWidget::previewingFileChanged);
  QSignalSpy cleared(&tree_, &FootageTreeWidget::clearAllTriggered);
  wt::RecordingMainWindow window;

  // Only the previewed member row of a group: the save question, then
  // nothing is removed and the preview stays.
  EXPECT_TRUE(tree_.RemoveFootages({burst[0]}));
  EXPECT_EQ(window.calls, QStringList{"MaybeSaveChanges"});
  EXPECT_EQ(tree_.FootageNames().size(), 3);
  EXPECT_TRUE(tree_.ItemOf(burst[0]));

  // A footage that is not previewed: no question, no new preview; the row
  // at its index becomes current.
  EXPECT_TRUE(tree_.RemoveFootages({"/x/A.jpg"}));
  EXPECT_EQ(window.calls.size(), 1);
  // A stood at index 0; once it is gone the burst group has moved up to that index.
  EXPECT_EQ(tree_.CurrentFootage(), "/x/IMG_2_BURST");
  EXPECT_EQ(previewing.count(), 0);

  // The save question cancelled: nothing goes.
  window.saveAnswer = false;
  // False reports the cancelled question. The call with the member row returned true although it
  // removed nothing, so the result must not be read as "rows were removed".
  EXPECT_FALSE(tree_.RemoveFootages({"/x/IMG_2_BURST", "/x/C.jpg"}));
  EXPECT_EQ(tree_.FootageNames().size(), 2);

  // The rest, the previewed group among them: everything is emptied.
  window.saveAnswer = true;
  QSignalSpy clearing(&tree_, &FootageTreeWidget::prepareClearFootage);
  EXPECT_TRUE(tree_.RemoveFootages({"/x/IMG_2_BURST", "/x/C.jpg"}));
  EXPECT_EQ(clearing.count(), 1);
  EXPECT_EQ(cleared.count(), 1);
  // No footage is left to preview, so the end of the list is told through the two clearing signals
  // and no new preview is asked for.
  EXPECT_EQ(previewing.count(), 0);
  EXPECT_TRUE(tree_.FootageNames().isEmpty());
  EXPECT_EQ(tree_.topLevelItemCount(), 0);
  EXPECT_TRUE(Registry()->Names().isEmpty());
  EXPECT_EQ(StabilizerRegistry::Instance().Size(), 0u);
}

// ---- the tiles -------------------------------------------------------------

TEST(FootageTile, ClicksToggleTheBoxDoubleClicksAskToPreviewOnce) {
  Home();
  FootageThumbnailWidget tile("/x/<i>odd<i>.jpg", 0, FootageThumbnailWidget::kPhoto);
  tile.resize(130, 110);
  tile.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
  QSignalSpy preview(&tile, &FootageThumbnailWidget::preparePreviewFile);
  // The format is checked besides the text, because a label left to detect its format could take
  // the leading tag for markup and hide part of the file name.
  EXPECT_EQ(tile.NameLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(tile.NameLabel()->text().startsWith("<i>"));
  EXPECT_EQ(tile.DurationLabel()->text(), "00:00");

  Click(&tile);
  EXPECT_TRUE(tile.IsChecked());
  // A null point makes the helper aim at the widget's centre, which also means that (0, 0) cannot
  // be clicked through it.
  Click(&tile, QPoint(), Qt::RightButton);  // opens the menu, never toggles
  QApplication::processEvents();
  if (tile.menu) tile.menu->close();
  EXPECT_TRUE(tile.IsChecked());
  // The helper sends two presses and two releases. If each release toggled, the box would end up
  // checked again as it began; toggling once leaves it unchecked.
  DoubleClick(&tile);
  EXPECT_FALSE(tile.IsChecked());  // once, on the first release
  EXPECT_EQ(preview.count(), 1);
  tile.SetPreviewed(true);
  DoubleClick(&tile);
  EXPECT_EQ(preview.count(), 1);

  const QImage grab = wt::Grab(&tile);
  EXPECT_TRUE(wt::Near(wt::ColourAt(grab, QPoint(1, tile.height() / 2)), QColor("#FFD200")));
  EXPECT_TRUE(wt::Near(wt::ColourAt(grab, QPoint(tile.width() / 2, 1)), QColor("#FFD200")));
}

TEST(FootageTile, MenusAndGroupEntriesByKind) {
  Home();
  // The tiles receive just a path, so these groups are registered first for the tile to find by
  // name. Both cases use kGroup, but the button to open the group appears for the HDR one alone.
  Group("/x/IMG_3_HDR", SourceGroup::kPhotoHdr, {"/x/IMG_3_001.korp"});
  Group("/x/IMG_4_GROUP", 3, {"/x/IMG_4_001.korp"});
  const struct {
    QString path;
    int kind;
    const char* entries;
    bool groupButton;
  } cases[] = {
      {"/x/a.mp4", FootageThumbnailWidget::kVideo, "Remove|Revel in Shell|File Properties|Start Export|Clear All", false},
      {"/x/b.jpg", FootageThumbnailWidget::kPhoto, "Remove|Revel in Shell|File Properties|Start Export|Clear All", false},
      {"/x/IMG_3_HDR", FootageThumbnailWidget::kGroup, "Remove|Clear All|Start Export", true},
      {"/x/IMG_4_GROUP", FootageThumbnailWidget::kGroup, "Remove|Clear All|Start Export", false},
      {"/x/c.jpg", FootageThumbnailWidget::kGroupMember, "Revel in Shell|File Properties|Start Export", false},
  };
  for (const auto& c : cases) {
    QWidget parent;
    // The parent on the stack owns the tile and deletes it at the end of each round.
    auto* tile = new FootageThumbnailWidget(c.path, 0, c.kind, &parent);
    parent.resize(140, 120);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(tile->Body()->GroupEntry() != nullptr, c.groupButton) << c.path.toStdString();
    EXPECT_FALSE(tile->Body()->EntryWidget());  // no camera file: no auto-tracking
    wt::ModalResponder responder;
    ReadMenu(responder);
    QContextMenuEvent event(QContextMenuEvent::Mouse, tile->rect().center(), tile->mapToGlobal(tile->rect().center()));
    QApplication::sendEvent(tile, &event);
    EXPECT_TRUE(wt::WaitFor([&] { return responder.Answered() == 1; }));
    EXPECT_EQ(responder.Texts().value(0), c.entries) << c.path.toStdString();
  }
}

// ---- the clip view ---------------------------------------------------------

TracksObjectPtr Clip(int id, int64_t st, int64_t et, std::vector<int64_t> times = {}, int tsc = 0) {
  // The count `tsc` is taken from its own argument and not from the size of `times`, which lets a
  // test build a clip whose count disagrees with its list.
  auto clip = std::make_shared<TracksObject>();
  clip->ti = id;
  clip->st = st;
  clip->et = et;
  clip->tsc = tsc;
  for (int64_t t : times) {
    auto state = std::make_shared<ObjectState>();
    state->t = t;
    clip->ss.push_back(state);
  }
  return clip;
}

// The time is that of the state at half the length of the list actually held: four states give
// index 2, so 500, and three give index 1, so 300, whatever count the clip claims. With no states
// it falls back to the clip's `st`, here 250.
TEST(TrackedClipView, ThumbnailTimeComesFromTheStateList) {
  EXPECT_EQ(VortraClipsContainer::ThumbnailTime(*Clip(1, 100, 900, {100, 300, 500, 700})), 500);
  // A damaged file claims more states than it holds.
  EXPECT_EQ(VortraClipsContainer::ThumbnailTime(*Clip(1, 100, 900, {100, 300, 500}, 99)), 300);
  EXPECT_EQ(VortraClipsContainer::ThumbnailTime(*Clip(1, 250, 900, {}, 12)), 250);
}

TEST(TrackedClipView, TheFirstClipPreviewsAndADoubleClickAsksTheWindowFirst) {
  Home();
  VortraClipsContainer view;
  view.resize(260, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QSignalSpy changed(&view, &VortraClipsContainer::previewingClipChanged);
  view.SetClips({});
  EXPECT_EQ(changed.count(), 0);
  // The path is set before the clips because setting them emits the first clip's preview at once,
  // with this path in the signal.
  view.SetFootagePath("/x/VID_clips.mp4");
  view.SetClips({Clip(3, 1000, 1400), Clip(5, 0, 59999), Clip(8, 0, 3600000)});
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0), (QList<QVariant>{"/x/VID_clips.mp4", quint64(1000), quint64(1400), quint64(3)}));
  const QList<VorTraClipWidget*> tiles = view.Tiles();
  ASSERT_EQ(tiles.size(), 3);
  EXPECT_TRUE(tiles[0]->isPreviewing());
  QStringList durations;
  for (VorTraClipWidget* tile : tiles) {
    durations << tile->durationLabel()->text();
    // The tiles reach their size after events have run, hence the wait.
    EXPECT_TRUE(wt::WaitFor([&] { return tile->size() == QSize(80, 80); }));
  }
  EXPECT_EQ(durations, (QStringList{"00:01", "00:59", "60:00"}));

  // Created after the clips were set, so `calls` holds the questions of the two double clicks
  // below.
  wt::RecordingMainWindow window;
  window.saveAnswer = false;
  DoubleClick(tiles[2]);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(tiles[0]->isPreviewing());
  EXPECT_FALSE(tiles[2]->isPreviewing());  // the cancelled question leaves the marks
  window.saveAnswer = true;
  DoubleClick(tiles[2]);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(1).at(3).toULongLong(), 8u);
  EXPECT_FALSE(tiles[0]->isPreviewing());
  EXPECT_TRUE(tiles[2]->isPreviewing());
  EXPECT_EQ(window.calls, (QStringList{"MaybeSaveChanges", "MaybeSaveChanges"}));

  // Each double click toggled its tile's box once; a click toggles too.
  Click(tiles[1]);
  // The third tile was double-clicked twice, also when the question was cancelled, so its box is
  // back to unchecked and the second clip is alone in the selection.
  TracksList selected = view.GetSelectedClips();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]->ti, 5);
  Click(tiles[0]);
  selected = view.GetSelectedClips();
  ASSERT_EQ(selected.size(), 2u);
  // The clips come in the order of the tiles, not of the clicks: tile 0 was clicked last and is
  // listed first.
  EXPECT_EQ(selected[0]->ti, 3);

  view.Clear();
  EXPECT_TRUE(view.Tiles().isEmpty());
  EXPECT_TRUE(view.GetFootagePath().isEmpty());
}

// ---- the panel -------------------------------------------------------------

class FootagePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Home();
    Registry()->Clear();
    ApplicationState::Instance().Reset();
    // Mode 1 is the grid and 0 the list. The settings object outlives a test, and a test that ends
    // in the list would otherwise decide how the next one starts.
    WorkspaceSettings::Instance().SetFootageViewMode(1);
    panel_.resize(270, 500);
    panel_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
  }
  FootageListPanel panel_;
  // Declared after the panel because its constructor connects to it. It feeds each record back
  // into the application state, which the panel's later decisions about the previewed footage rely
  // on.
  PreviewSink sink_{panel_};
};

TEST_F(FootagePanelTest, StartsOnThePlaceholderAndAsksForImports) {
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.PlaceHolder());
  EXPECT_EQ(panel_.Pages()->count(), 5);
  EXPECT_FALSE(panel_.ListModeButton()->isEnabled());
  EXPECT_FALSE(panel_.ThumbnailModeButton()->isEnabled());
  EXPECT_EQ(panel_.DeleteButton()->paintState(), CustomButton::Disabled);
  // Unlike the mode buttons, the delete button is merely painted as disabled. It still takes
  // clicks, so the panel itself has to cope with one when there is nothing to delete, as the last
  // click of this test checks.
  EXPECT_TRUE(panel_.DeleteButton()->isEnabled());
  EXPECT_FALSE(panel_.BackButton()->isVisible());
  EXPECT_EQ(panel_.TitleLabel()->text(), "Footage");
  EXPECT_EQ(panel_.minimumWidth(), 250);
  EXPECT_EQ(panel_.maximumWidth(), 280);

  QSignalSpy import(&panel_, &FootageListPanel::importBtnClicked);
  Click(panel_.PlaceHolder()->ImportButton());
  EXPECT_EQ(import.count(), 1);
  DoubleClick(panel_.PlaceHolder()->HintLabel());
  EXPECT_EQ(import.count(), 2);
  panel_.SetDeleteEnabled(true);
  EXPECT_EQ(panel_.DeleteButton()->paintState(), CustomButton::Normal);

  // Nothing imported: nothing changes.
  panel_.AddFootages({});
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.PlaceHolder());
  EXPECT_FALSE(panel_.ListModeButton()->isEnabled());
  EXPECT_TRUE(sink_.records.empty());
  Click(panel_.DeleteButton());
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.PlaceHolder());
}

TEST_F(FootagePanelTest, ModesSwitchOnlyOnTheFootageListAndCarryTheSelection) {
  panel_.AddFootages({Group("/x/IMG_5_HDR", SourceGroup::kPhotoHdr, {"/x/IMG_5_001.korp"}), Group("/x/B.jpg", 3),
                      Group("/x/C.jpg", 3)});
  // Adding the first footages previews the first of them without a click; an HDR group goes out as
  // one merged item under its group name.
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_EQ(sink_.last().kind, PreviewFilePath::kMergedGroup);
  EXPECT_EQ(sink_.last().GetPath(), "/x/IMG_5_HDR");
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.Grid());
  EXPECT_EQ(panel_.Grid()->GetPreviewedFiles(), QStringList{"/x/IMG_5_HDR"});

  // Nothing checked: the list selects the previewed footage.
  panel_.OnThumbnailModeClicked();  // the active mode: ignored
  Click(panel_.ListModeButton());
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.Tree());
  EXPECT_EQ(WorkspaceSettings::Instance().GetFootageViewMode(), 0);
  EXPECT_EQ(panel_.Tree()->GetSelectedFiles(), QStringList{"/x/IMG_5_HDR"});
  EXPECT_EQ(panel_.GetSelectedFiles(), QStringList{"/x/IMG_5_HDR"});
  panel_.Tree()->SelectFiles({"/x/C.jpg"});
  Click(panel_.ThumbnailModeButton());
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.Grid());
  // The list's selection replaces what the grid had, so the HDR group is not carried along.
  EXPECT_EQ(panel_.GetSelectedFiles(), QStringList{"/x/C.jpg"});
  panel_.Grid()->SelectFiles({"/x/B.jpg", "/x/C.jpg"});
  panel_.OnListModeClicked();
  EXPECT_EQ(QSet<QString>::fromList(panel_.Tree()->GetSelectedFiles()), (QSet<QString>{"/x/B.jpg", "/x/C.jpg"}));

  // A double click beside the tree opens nothing; beside the grid it asks
  // for an import.
  QSignalSpy import(&panel_, &FootageListPanel::importBtnClicked);
  DoubleClick(panel_.TitleLabel());
  EXPECT_EQ(import.count(), 0);
  panel_.OnThumbnailModeClicked();
  DoubleClick(panel_.TitleLabel());
  EXPECT_EQ(import.count(), 1);

  // The HDR name already previewed: a new import emits nothing, the
  // grid still marks it.
  const size_t before = sink_.records.size();
  panel_.AddFootages({Registry()->Find("/x/IMG_5_HDR")});
  EXPECT_EQ(sink_.records.size(), before);
}

TEST_F(FootagePanelTest, TheClipViewIgnoresModeButtonsAndSelectsNoFiles) {
  const QString video = "/x/VID_clips.mp4";
  Group(video, 0);
  auto core = std::make_shared<VortraCore>();
  core->sequences = {Clip(1, 0, 3000, {0, 1000, 2000}), Clip(2, 500, 1500, {500, 1000})};
  // No analysis runs in this test. The clips are saved as the video's tracks first, and the task
  // added afterwards has them to show; the other order would leave it without clips.
  ASSERT_TRUE(ObjectTracksSerializer().saveTracksModel(video, core, nullptr, nullptr, nullptr));
  AnalysisTaskManager::instance().addAnalysisTask(video);
  panel_.AddFootages({Registry()->Find(video)});
  // The grid's box is checked on purpose: the empty file selection asserted in the clip view then
  // shows that checks in the hidden grid do not count there.
  panel_.Grid()->SelectAll(true);

  panel_.OnViewVortraClipList(video);
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.ClipView());
  EXPECT_EQ(ApplicationState::Instance().FootageListPage(), FootageListPanel::ClipList);
  EXPECT_EQ(panel_.TitleLabel()->text(), "Back to footage");
  EXPECT_TRUE(panel_.BackButton()->isVisible());
  EXPECT_FALSE(panel_.ThumbnailModeButton()->isVisible());
  EXPECT_TRUE(panel_.ListModeButton()->isVisible());
  EXPECT_EQ(sink_.last().kind, PreviewFilePath::kTrackedClip);
  EXPECT_EQ(sink_.last().clip_id, 1u);
  EXPECT_EQ(sink_.last().end_ms, 3000u);

  // The list button stays visible in the clip view, so a click on it must be ignored by the panel
  // and not merely prevented by hiding it.
  Click(panel_.ListModeButton());
  panel_.OnThumbnailModeClicked();
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.ClipView());
  EXPECT_TRUE(panel_.GetSelectedFiles().isEmpty());
  Click(panel_.ClipView()->Tiles().value(1));
  const QVector<PreviewFilePath> clips = panel_.GetSelectedClips();
  ASSERT_EQ(clips.size(), 1);
  EXPECT_EQ(clips[0].clip_id, 2u);
  EXPECT_EQ(clips[0].kind, PreviewFilePath::kTrackedClip);
  EXPECT_EQ(clips[0].GetPath(), video);

  // Going back previews the whole video again: the new record is of kind kFile with clip id 0, so
  // no trace of the clip stays in the preview, and the clip view is emptied.
  Click(panel_.BackButton());
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.Grid());
  EXPECT_EQ(sink_.last().kind, PreviewFilePath::kFile);
  EXPECT_EQ(sink_.last().GetPath(), video);
  EXPECT_EQ(sink_.last().clip_id, 0u);
  EXPECT_TRUE(panel_.ClipView()->Tiles().isEmpty());

  // An analysis without clips warns and stays.
  const QString empty = "/x/VID_empty.mp4";
  Group(empty, 0);
  // An empty core is saved so that the analysis counts as finished while holding no clips, the
  // case the warning is for.
  ASSERT_TRUE(ObjectTracksSerializer().saveTracksModel(empty, std::make_shared<VortraCore>(), nullptr, nullptr,
                                                       nullptr));
  AnalysisTaskManager::instance().addAnalysisTask(empty);
  wt::ModalResponder answer;
  answer.ClickButton("OK");
  panel_.OnViewVortraClipList(empty);
  EXPECT_EQ(answer.Texts(), QStringList{"The analysis task is already finished, but there aren't any clips available!"});
  EXPECT_EQ(panel_.Pages()->currentWidget(), panel_.Grid());
  // The task manager is shared by the whole program, so the tasks added here are dropped before
  // another test can meet them.
  AnalysisTaskManager::instance().abortAllTasks();
}

}  // namespace
}  // namespace atelier
