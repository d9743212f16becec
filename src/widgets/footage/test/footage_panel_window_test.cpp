// The footage browser as the main window runs it: generated camera files
// imported as the program imports them, the thumbnail service started for
// the run, pictures checked in the tiles' grabs against the service's
// answers, the views switched, footage analysed and removed with the mouse,
// the modal and popup responders answering for the user.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QUrl>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "footage_fixture.h"
#include "models/metadata_cache.h"
#include "models/stabilizer_registry.h"
#include "onnx_nets.h"
#include "test_home.h"  // src/vortra/model/test
#include "thumbnail/thumbnail_cache.h"
#include "thumbnail/thumbnail_service.h"
#include "utilities/workspace_settings.h"
#include "vortra/playback/vortra_playback.h"
#include "vortra/tracker/analysis_task_manager.h"
#include "vortra/tracker/vortra_entry_manager.h"
#include "widgets/footage/footage_list_placeholder.h"
#include "widgets/footage/footage_list_widget.h"
#include "widgets/footage/footage_media.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/footage/vortra_clips_container.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/vortra_entry_button.h"
#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using namespace footage_test;

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

// The service runs for the whole program, as under the main window. The
// photo processing's merge of HDR brackets is stood in for by the mean of
// the bracket's pictures.
class ServiceRun : public ::testing::Environment {
 public:
  void SetUp() override {
    SourceGroup::SetMerger([](int, const QStringList& files) {
      cv::Mat sum;
      for (const QString& file : files) {
        cv::Mat picture = cv::imread(file.toStdString());
        if (picture.empty()) return std::shared_ptr<cv::Mat>();
        picture.convertTo(picture, CV_32FC3, 1.0 / files.size());
        sum = sum.empty() ? picture : sum + picture;
      }
      auto merged = std::make_shared<cv::Mat>();
      sum.convertTo(*merged, CV_8UC3);
      return merged;
    });
    // The program's start-up: tracked clips' thumbnails in their tracked view.
    InstallVortraPlayback();
    AsyncThumbnailService::instance().start();
  }
  void TearDown() override {
    AnalysisTaskManager::instance().abortAllTasks();
    AnalysisTaskManager::instance().waitForThreads();
    AsyncThumbnailService::instance().stop();
    AsyncThumbnailService::instance().wait();
  }
};
const auto* const g_service = ::testing::AddGlobalTestEnvironment(new ServiceRun);

struct Footage {
  QString longA, longB, shortVideo, photo, hdrName, intervalName;
  QStringList hdr, interval;
  GroupList groups;  // in that order
  QStringList files() const { return QStringList{longA, longB, shortVideo, photo} + hdr + interval; }
};

std::string g_home;

Footage& Imported() {
  static Footage footage = [] {
    Footage f;
    g_home = vortra_test::UseOwnHome("footage_panel");
    const QString dir = QString::fromStdString(g_home) + "/DCIM";
    f.longA = qEnvironmentVariable("FOOTAGE_LONG_A");
    f.longB = qEnvironmentVariable("FOOTAGE_LONG_B");
    f.shortVideo = qEnvironmentVariable("FOOTAGE_SHORT");
    f.photo = Generate(dir + "/IMG_20260101_090000_00_001.jpg", korv::FileKind::kEquirectPhoto);
    f.hdr = PhotoSeries(dir, "IMG_20260101_100000_00", 3, 4);
    f.interval = PhotoSeries(dir, "IMG_20260101_130000_00", 3, 5);
    return f;
  }();
  return footage;
}

// The footage imported as the program imports it, in the order above.
void ImportAll(Footage& f) {
    const GroupList loaded = Import(f.files());
    EXPECT_EQ(loaded.size(), 6);
    f.groups.clear();
    auto find = [&](auto pick) {
      for (const auto& group : loaded) {
        if (pick(group)) return group;
      }
      return std::shared_ptr<SourceGroup>();
    };
    for (const QString& file : {f.longA, f.longB, f.shortVideo, f.photo}) {
      f.groups << find([&](const auto& g) { return g->GetFiles().value(0) == file; });
    }
    f.groups << find([](const auto& g) { return g->GetType() == SourceGroup::kPhotoHdr; });
    f.groups << find([](const auto& g) { return g->GetType() == SourceGroup::kPhotoInterval; });
    for (const auto& group : f.groups) EXPECT_TRUE(group);
    f.hdrName = f.groups[4] ? f.groups[4]->GetDisplayName() : QString();
    f.intervalName = f.groups[5] ? f.groups[5]->GetDisplayName() : QString();
}

// Whether the tile's body shows `want` in its grab, away from the check
// box and the entry buttons drawn over it; `grey` counts the pixels still
// of the placeholder grey.
bool ShowsPicture(QWidget* body, const QImage& want, double* grey = nullptr) {
  const QImage shown = wt::Grab(body);
  if (want.isNull() || shown.width() < want.width() || shown.height() < want.height()) return false;
  QList<QRect> covered;
  for (QWidget* child : body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) covered << child->geometry();
  }
  int compared = 0, greys = 0;
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      bool under = false;
      for (const QRect& rect : covered) under = under || rect.contains(x, y);
      if (under) continue;
      ++compared;
      if (!wt::Near(shown.pixelColor(x, y), want.pixelColor(x, y), 1)) return false;
      greys += wt::Near(shown.pixelColor(x, y), QColor(Qt::gray), 2);
    }
  }
  if (grey) *grey = compared ? double(greys) / compared : 1.0;
  return compared > want.width() * want.height() / 2;
}

// The service's answer for (path, clip id), as an image.
QImage ServiceImage(const QString& path, int clip_id) {
  return ImageFromFrame(AsyncThumbnailService::instance().findRequest(path, clip_id));
}

// Asks the service for a picture as another owner and waits for its answer.
bool RenderedByOthers(const QString& path) {
  QObject other;
  bool answered = false;
  QObject::connect(&AsyncThumbnailService::instance(), &AsyncThumbnailService::thumbnailReady, &other,
                   [&](const QString& file, int, QObject* owner) { answered = answered || (owner == &other && file == path); });
  ThumbnailTask task;
  task.file_path = path;
  task.width = 120;
  task.height = 60;
  task.owner = &other;
  AsyncThumbnailService::instance().requestThumbnail(task);
  return wt::WaitFor([&] { return answered; }, 180000);
}

bool Cached(const QString& path, int clip_id = 0) {
  ThumbnailCache::Entry entry;
  entry.clip_id = clip_id;
  return ThumbnailCache::instance().getThumbnail(path, entry);
}

class FootagePanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    footage_ = &Imported();
    ImportAll(*footage_);
    ApplicationState::Instance().Reset();
    WorkspaceSettings::Instance().SetFootageViewMode(1);
    panel_ = std::make_unique<FootageListPanel>();
    sink_ = std::make_unique<PreviewSink>(*panel_);
    panel_->resize(270, 720);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
  }
  void TearDown() override {
    // Everything out again (the tree asks nothing once no analysis runs).
    AnalysisTaskManager::instance().abortAllTasks();
    panel_->Tree()->OnClearFootage();
    panel_.reset();
  }
  FootageThumbnailWidget* Tile(int i) { return panel_->Grid()->Tiles().value(i); }

  Footage* footage_ = nullptr;
  wt::RecordingMainWindow window_;
  std::unique_ptr<FootageListPanel> panel_;
  std::unique_ptr<PreviewSink> sink_;
};

TEST_F(FootagePanelWindowTest, TheGridShowsEveryImportWithTheServicesPictures) {
  panel_->AddFootages(footage_->groups);
  ASSERT_EQ(sink_->records.size(), 1u);
  EXPECT_EQ(sink_->last().GetPath(), footage_->longA);
  EXPECT_EQ(sink_->last().kind, PreviewFilePath::kFile);
  EXPECT_TRUE(panel_->ListModeButton()->isEnabled());
  const QList<FootageThumbnailWidget*> tiles = panel_->Grid()->Tiles();
  ASSERT_EQ(tiles.size(), 6);

  const QStringList durations = {"00:11", "00:11", "00:03", "00:00", "00:00", "00:00"};
  const bool entries[] = {true, true, false, false, false, false};
  const bool groupButtons[] = {false, false, false, false, true, true};
  for (int i = 0; i < 6; ++i) {
    FootageThumbnailWidget* tile = tiles[i];
    const QString name = QFileInfo(tile->Path()).fileName();
    const QString shown = tile->NameLabel()->text();
    EXPECT_TRUE(!shown.isEmpty() && name.startsWith(shown.left(4)) && name.endsWith(shown.right(4)))
        << shown.toStdString();
    EXPECT_EQ(tile->DurationLabel()->text(), durations[i]) << i;
    EXPECT_EQ(tile->Body()->EntryWidget() != nullptr, entries[i]) << i;
    EXPECT_EQ(tile->Body()->GroupEntry() != nullptr, groupButtons[i]) << i;
  }
  // Every picture becomes the service's answer for its file, in the grab.
  for (int i = 0; i < 6; ++i) {
    FootageThumbnailWidget* tile = tiles[i];
    ASSERT_TRUE(wt::WaitFor([&] { return !ServiceImage(tile->Path(), 0).isNull(); }, 180000)) << i;
    const QImage want = ServiceImage(tile->Path(), 0);
    double grey = 1.0;
    EXPECT_TRUE(wt::WaitFor([&] { return ShowsPicture(tile->Body(), want, &grey); })) << i;
    EXPECT_LT(grey, 0.5) << i;
    EXPECT_TRUE(Cached(tile->Path())) << i;
  }
  // The first outlined in the accent colour, the others not.
  const QImage first = wt::Grab(tiles[0]);
  EXPECT_TRUE(wt::Near(wt::ColourAt(first, QPoint(1, first.height() / 2)), QColor("#FFD200")));
  const QImage second = wt::Grab(tiles[1]);
  EXPECT_FALSE(wt::Near(wt::ColourAt(second, QPoint(1, second.height() / 2)), QColor("#FFD200")));
  wt::SaveGrab(wt::Grab(panel_.get()), "footage_grid");
}

TEST_F(FootagePanelWindowTest, DoubleClicksClicksModesAndGroupViews) {
  panel_->AddFootages(footage_->groups);
  DoubleClick(Tile(2));
  EXPECT_EQ(sink_->last().GetPath(), footage_->shortVideo);
  EXPECT_EQ(sink_->last().kind, PreviewFilePath::kFile);
  EXPECT_EQ(panel_->Grid()->GetPreviewedFiles(), QStringList{footage_->shortVideo});
  EXPECT_EQ(panel_->Grid()->GetSelectedFiles(), QStringList{footage_->shortVideo});
  const QImage outlined = wt::Grab(Tile(2));
  EXPECT_TRUE(wt::Near(wt::ColourAt(outlined, QPoint(1, outlined.height() / 2)), QColor("#FFD200")));

  Click(Tile(3));
  EXPECT_EQ(panel_->GetSelectedFiles(), (QStringList{footage_->shortVideo, footage_->photo}));
  Click(panel_->ListModeButton());
  EXPECT_EQ(QSet<QString>::fromList(panel_->Tree()->GetSelectedFiles()),
            (QSet<QString>{footage_->shortVideo, footage_->photo}));
  EXPECT_EQ(panel_->Tree()->itemWidget(panel_->Tree()->ItemOf(footage_->longA), 1),
            VortraEntryManager::instance().entryButton(footage_->longA, VortraEntryManager::kListView));
  panel_->Tree()->SelectFiles({footage_->longB});
  Click(panel_->ThumbnailModeButton());
  EXPECT_EQ(panel_->GetSelectedFiles(), QStringList{footage_->longB});

  // The HDR group: its files, the first previewed; back, the group as one item.
  Click(Tile(4)->Body()->GroupEntry());
  EXPECT_EQ(panel_->Pages()->currentWidget(), panel_->GroupView());
  EXPECT_EQ(panel_->GroupView()->Tiles().size(), 3);
  EXPECT_EQ(sink_->last().GetPath(), footage_->hdr[0]);
  EXPECT_FALSE(panel_->ListModeButton()->isVisible());
  panel_->OnListModeClicked();  // ignored in a sub-list
  EXPECT_EQ(panel_->Pages()->currentWidget(), panel_->GroupView());
  Click(panel_->BackButton());
  EXPECT_EQ(sink_->last().GetPath(), footage_->hdrName);
  EXPECT_EQ(sink_->last().kind, PreviewFilePath::kMergedGroup);
  EXPECT_EQ(panel_->Grid()->GetPreviewedFiles(), QStringList{footage_->hdrName});
  // The interval group's back previews its first file.
  Click(Tile(5)->Body()->GroupEntry());
  DoubleClick(panel_->GroupView()->Tiles().value(2));
  EXPECT_EQ(sink_->last().GetPath(), footage_->interval[2]);
  Click(panel_->BackButton());
  EXPECT_EQ(sink_->last().GetPath(), footage_->interval[0]);
  EXPECT_EQ(sink_->last().kind, PreviewFilePath::kFile);
  EXPECT_EQ(panel_->Pages()->currentWidget(), panel_->Grid());

  // "Revel in Shell" opens the file's folder, through the desktop's handler.
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  Tile(3)->reveal->trigger();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toLocalFile(), QFileInfo(footage_->photo).absolutePath());
}

TEST_F(FootagePanelWindowTest, AnswersReachOnlyTheirOwnerAndCachedPicturesAskNothing) {
  const QString dir = QString::fromStdString(g_home) + "/OTHER";
  const QString own = Generate(dir + "/own.jpg", korv::FileKind::kEquirectPhoto);
  const QString gone = Generate(dir + "/gone.jpg", korv::FileKind::kEquirectPhoto);
  const QString member = Generate(dir + "/member.jpg", korv::FileKind::kEquirectPhoto);
  const QString sentinel = Generate(dir + "/sentinel.jpg", korv::FileKind::kEquirectPhoto);
  for (const QString& path : {own, gone, member}) ASSERT_TRUE(RenderedByOthers(path));
  const GroupList loaded = Import({own, gone, member});
  ASSERT_EQ(loaded.size(), 3);
  GroupList groups;  // in the order own, gone, member
  for (const QString& path : {own, gone, member}) {
    for (const auto& group : loaded) {
      if (group->GetDisplayName() == path) groups << group;
    }
  }
  ASSERT_EQ(groups.size(), 3);

  // The service holds the pictures, but answers to another owner change
  // nothing and cache nothing; only the grid's own answer does.
  FootageThumbnailContainer grid;
  grid.AddFootages({groups[0]});
  FootageThumbnailWidget* tile = grid.Tiles().value(0);
  QObject stranger;
  QMetaObject::invokeMethod(&grid, "onThumbnailImageReady", Q_ARG(QString, own), Q_ARG(int, 0),
                            Q_ARG(QObject*, &stranger));
  EXPECT_EQ(tile->Body()->Image().pixelColor(60, 30), QColor(Qt::gray));
  EXPECT_FALSE(Cached(own));
  QMetaObject::invokeMethod(&grid, "onThumbnailImageReady", Q_ARG(QString, own), Q_ARG(int, 0),
                            Q_ARG(QObject*, &grid));
  EXPECT_EQ(tile->Body()->Image(), ServiceImage(own, 0));
  EXPECT_TRUE(Cached(own));

  // A removed tile's answer.
  grid.AddFootages({groups[1]});
  grid.RemoveFootages({gone});
  QMetaObject::invokeMethod(&grid, "onThumbnailImageReady", Q_ARG(QString, gone), Q_ARG(int, 0),
                            Q_ARG(QObject*, &grid));
  EXPECT_FALSE(Cached(gone));

  // A cleared group view hears nothing more.
  GroupThumbnailContainer group;
  group.SetGroup("/x/group");
  group.ShowFiles({member});
  group.Clear();
  emit AsyncThumbnailService::instance().thumbnailReady(member, 0, &group);
  EXPECT_FALSE(Cached(member));

  // A cached picture is shown at once and asks the service nothing: no
  // answer for this grid comes before one asked for after it.
  int answers = 0;
  FootageThumbnailContainer again;
  QObject::connect(&AsyncThumbnailService::instance(), &AsyncThumbnailService::thumbnailReady, &again,
                   [&](const QString&, int, QObject* owner) { answers += owner == &again; });
  again.AddFootages({groups[0]});
  EXPECT_EQ(again.Tiles().value(0)->Body()->Image(), ServiceImage(own, 0));
  ASSERT_TRUE(RenderedByOthers(sentinel));
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(Cached(gone));  // its own late answer found no tile either
}

TEST_F(FootagePanelWindowTest, AutoTrackingRunsOneVideoAtATimeAndOpensItsClips) {
  panel_->AddFootages(footage_->groups);
  auto& entries = VortraEntryManager::instance();
  VortraEntryButton* aList = entries.entryButton(footage_->longA, VortraEntryManager::kListView);
  VortraEntryButton* aTile = Tile(0)->Body()->EntryWidget();
  VortraEntryButton* bList = entries.entryButton(footage_->longB, VortraEntryManager::kListView);
  VortraEntryButton* bTile = Tile(1)->Body()->EntryWidget();
  ASSERT_TRUE(aList && aTile && bList && bTile);
  auto& analyses = AnalysisTaskManager::instance();

  // A stock install has no detector: a box names the ONNX files the program
  // reads and how to provide them, and no analysis starts.
  ::unsetenv("KOR_DETECTOR_MODEL");
  ::unsetenv("KOR_DETECTOR_CLASSES");
  const QString data = QCoreApplication::applicationDirPath() + "/data/vortra_model/";
  const QString missingModel = QString::fromStdString(g_home + "/missing.onnx");
  for (const QString& model : {QString(), missingModel}) {
    SCOPED_TRACE(model.toStdString());
    if (!model.isEmpty()) ::setenv("KOR_DETECTOR_MODEL", model.toLocal8Bit().constData(), 1);
    wt::ModalResponder box;
    box.ClickButton("OK");
    Click(aTile);
    ASSERT_EQ(box.Texts().size(), 1) << box.Errors().join("|").toStdString();
    const QString text = box.Texts().first();
    EXPECT_TRUE(text.contains(model.isEmpty() ? data + "yolov3_mnasnet05_pcd_32bit.onnx" : model)) << text.toStdString();
    EXPECT_TRUE(text.contains(data + "vortra.names")) << text.toStdString();
    EXPECT_TRUE(text.contains("KOR_DETECTOR_MODEL")) << text.toStdString();
    EXPECT_FALSE(analyses.containsTask(footage_->longA));
    EXPECT_EQ(aTile->entryState(), VortraEntryButton::Unfinished);
    EXPECT_EQ(aList->entryState(), VortraEntryButton::Unfinished);
  }

  // A model file that is there but no network: the analysis ends at once,
  // and a box names the footage, the model and the detector's code
  // (kModelNotLoaded).
  bva_test::PanoramaNetOptions options;
  options.tw = options.th = 1.0f;
  ASSERT_TRUE(bva_test::WritePanoramaNet(g_home + "/net.onnx", options));
  ASSERT_TRUE(bva_test::WritePanoramaNames(g_home + "/net.names"));
  const QString broken = QString::fromStdString(g_home + "/broken.onnx");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a network");
  }
  ::setenv("KOR_DETECTOR_MODEL", broken.toLocal8Bit().constData(), 1);
  ::setenv("KOR_DETECTOR_CLASSES", (g_home + "/net.names").c_str(), 1);
  {
    // The notice comes as the analysis's end is told, beside the window
    // (it blocks nothing: the end may come while a question waits).
    bool ended = false;
    QObject watcher;
    QObject::connect(&analyses, &AnalysisTaskManager::analysisFinished, &watcher,
                     [&](const QString& path, bool) { ended = ended || path == footage_->longA; });
    Click(aTile);
    ASSERT_TRUE(wt::WaitFor([&] { return ended; }, 120000));
    QPointer<QMessageBox> notice = window_.findChild<QMessageBox*>("vortraFailureNotice");
    ASSERT_TRUE(notice);
    ASSERT_TRUE(wt::WaitFor([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), "The auto-tracking analysis of " + footage_->longA +
                                  " could not start: the person detector " + broken +
                                  " could not be loaded (error code 20).");
    EXPECT_EQ(notice->windowTitle(), QCoreApplication::applicationName());
    wt::SaveGrab(wt::Grab(notice), "vortra_detector_failed");
    EXPECT_FALSE(analyses.hasUnfinishedTask());
    EXPECT_EQ(aTile->entryState(), VortraEntryButton::Unfinished);
    EXPECT_EQ(aList->entryState(), VortraEntryButton::Unfinished);
    Click(notice->button(QMessageBox::Ok));
    EXPECT_TRUE(wt::WaitFor([&] { return notice.isNull(); }));
  }

  // With the panorama net it runs; the second video waits meanwhile.
  ::setenv("KOR_DETECTOR_MODEL", (g_home + "/net.onnx").c_str(), 1);
  QStringList aTexts, bTexts;
  QObject watcher;
  QObject::connect(&analyses, &AnalysisTaskManager::analysisProgress, &watcher, [&](const QString& path, float) {
    const QString texts = aList->text() + "|" + aTile->text();
    if (path == footage_->longA && aTexts.value(aTexts.size() - 1) != texts) aTexts << texts;
    if (path == footage_->longB) bTexts << bList->text();
  });
  QObject::connect(&analyses, &AnalysisTaskManager::analysisStarted, &watcher, [&](const QString& path) {
    if (path == footage_->longA) aTexts << aList->text() + "|" + aTile->text();
  });
  Click(aTile);
  bList->click();  // in the tree, hidden behind the grid
  EXPECT_EQ(bList->entryState(), VortraEntryButton::Pending);
  EXPECT_EQ(bTile->entryState(), VortraEntryButton::Unfinished);
  EXPECT_EQ(entries.pendingQueue(), QStringList{footage_->longB});
  EXPECT_TRUE(wt::WaitFor([&] { return aList->entryState() == VortraEntryButton::Running; }, 60000));

  // Removing it while it runs asks once; Cancel keeps everything.
  wt::ModalResponder answer;
  answer.ClickButton("Cancel");
  EXPECT_TRUE(panel_->Tree()->ItemOf(footage_->longA));
  panel_->RemoveFootages({footage_->longA});
  EXPECT_EQ(answer.Texts(), QStringList{"The footage to be deleted has related analysis task, do you want to continue?"});
  EXPECT_TRUE(panel_->Tree()->ItemOf(footage_->longA));
  EXPECT_EQ(panel_->Grid()->Tiles().size(), 6);
  EXPECT_TRUE(analyses.containsTask(footage_->longA));
  EXPECT_TRUE(entries.hasEntry(footage_->longA));

  ASSERT_TRUE(wt::WaitFor([&] { return aList->entryState() == VortraEntryButton::Finished; }, 600000));
  EXPECT_EQ(aTile->entryState(), VortraEntryButton::Finished);
  ASSERT_FALSE(aTexts.isEmpty());
  EXPECT_EQ(aTexts.first(), "0%|0%");
  EXPECT_EQ(aTexts.last(), "100%|100%");
  EXPECT_TRUE(aList->text().isEmpty());
  // The queued video started at once.
  EXPECT_TRUE(entries.pendingQueue().isEmpty());
  EXPECT_TRUE(analyses.containsTask(footage_->longB));
  ASSERT_TRUE(wt::WaitFor([&] { return bTile->entryState() == VortraEntryButton::Finished; }, 600000));
  EXPECT_FALSE(bTexts.isEmpty());
  wt::SaveGrab(wt::Grab(panel_.get()), "footage_entries_finished");

  // A finished entry opens the clip view on the first clip.
  const auto task = analyses.getAnalysisTask(footage_->longA);
  ASSERT_TRUE(task);
  ASSERT_GE(task->tracks.size(), 3u);
  window_.calls.clear();
  Click(aTile);
  ASSERT_EQ(panel_->Pages()->currentWidget(), panel_->ClipView());
  EXPECT_EQ(window_.calls, QStringList{"MaybeSaveChanges"});
  const PreviewFilePath clip = sink_->last();
  EXPECT_EQ(clip.kind, PreviewFilePath::kTrackedClip);
  EXPECT_EQ(clip.GetPath(), footage_->longA);
  EXPECT_EQ(clip.clip_id, uint64_t(task->tracks[0]->ti));
  EXPECT_EQ(clip.start_ms, uint64_t(task->tracks[0]->st));
  EXPECT_EQ(clip.end_ms, uint64_t(task->tracks[0]->et));
  const QList<VorTraClipWidget*> tiles = panel_->ClipView()->Tiles();
  ASSERT_EQ(tiles.size(), int(task->tracks.size()));
  for (VorTraClipWidget* tile : tiles) {
    EXPECT_TRUE(wt::WaitFor([&] { return tile->size() == QSize(80, 80); }));
    const int id = tile->clip()->ti;
    ASSERT_TRUE(wt::WaitFor([&] { return tile->thumbnail() == ServiceImage(footage_->longA, id) &&
                                         !tile->thumbnail().isNull(); }, 180000)) << id;
    EXPECT_EQ(tile->durationLabel()->text(), ClipDurationText(tile->clip()->et - tile->clip()->st));
  }
  // Tracked views: the clips follow different subjects, so their pictures differ.
  EXPECT_NE(tiles[0]->thumbnail(), tiles[1]->thumbnail());
  wt::SaveGrab(wt::Grab(panel_.get()), "footage_clips");

  window_.calls.clear();
  DoubleClick(tiles[2]);
  EXPECT_EQ(window_.calls, QStringList{"MaybeSaveChanges"});
  EXPECT_EQ(sink_->last().clip_id, uint64_t(tiles[2]->clip()->ti));
  EXPECT_TRUE(tiles[2]->isPreviewing());
  EXPECT_FALSE(tiles[0]->isPreviewing());
  Click(tiles[0]);  // the double click checked the third
  const QVector<PreviewFilePath> selected = panel_->GetSelectedClips();
  ASSERT_EQ(selected.size(), 2);
  EXPECT_EQ(selected[0].clip_id, uint64_t(tiles[0]->clip()->ti));
  EXPECT_EQ(selected[1].clip_id, uint64_t(tiles[2]->clip()->ti));
  EXPECT_TRUE(panel_->GetSelectedFiles().isEmpty());
  Click(panel_->BackButton());
  EXPECT_EQ(sink_->last().GetPath(), footage_->longA);
  EXPECT_EQ(sink_->last().kind, PreviewFilePath::kFile);
  EXPECT_EQ(panel_->Pages()->currentWidget(), panel_->Grid());
}

// The empty panel's hint, the grid and the list read off the screen: every
// row of the list, not only the previewed one, and the hint whole.
TEST_F(FootagePanelWindowTest, TextsReadInThePlaceholderTheGridAndTheList) {
  auto expectReadable = [&](const char* grab) {
    const QStringList problems = wt::UnreadableTexts(panel_.get());
    wt::SaveGrab(wt::Grab(panel_.get()), grab);
    EXPECT_TRUE(problems.isEmpty()) << grab << ":\n" << problems.join('\n').toStdString();
  };
  ASSERT_EQ(panel_->Pages()->currentWidget(), panel_->PlaceHolder());
  expectReadable("footage_placeholder");
  panel_->AddFootages(footage_->groups);
  DoubleClick(Tile(2));
  expectReadable("footage_grid_texts");
  Click(panel_->ListModeButton());
  ASSERT_EQ(panel_->Pages()->currentWidget(), panel_->Tree());
  panel_->Tree()->SelectFiles({footage_->longB});
  expectReadable("footage_list");
  Click(panel_->ThumbnailModeButton());
}

TEST_F(FootagePanelWindowTest, TheLastRemovalEmptiesEverythingAndShowsThePlaceholder) {
  panel_->AddFootages(footage_->groups);
  const auto metadata = MetadataCache::Instance().Get(footage_->longA, false);
  QSignalSpy cleared(panel_.get(), &FootageListPanel::footageListCleared);
  panel_->SelectAll();
  window_.calls.clear();
  Click(panel_->DeleteButton());
  EXPECT_EQ(window_.calls, QStringList{"MaybeSaveChanges"});
  EXPECT_EQ(cleared.count(), 1);
  EXPECT_EQ(panel_->Pages()->currentWidget(), panel_->PlaceHolder());
  EXPECT_FALSE(panel_->ListModeButton()->isEnabled());
  EXPECT_TRUE(panel_->Grid()->Tiles().isEmpty());
  EXPECT_EQ(panel_->Tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(Registry()->Names().isEmpty());
  EXPECT_EQ(StabilizerRegistry::Instance().Size(), 0u);
  EXPECT_NE(MetadataCache::Instance().Get(footage_->longA, false), metadata);  // no longer cached
  EXPECT_TRUE(ApplicationState::Instance().GetPreviewPathString().isEmpty());
  EXPECT_FALSE(VortraEntryManager::instance().hasEntry(footage_->longA));
}

}  // namespace
}  // namespace atelier

#include "footage_panel_window_test.moc"
