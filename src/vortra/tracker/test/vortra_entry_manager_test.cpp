// The auto-tracking entry buttons as the footage browser uses them: texts
// and icons of each state, the queue of analyses one footage at a time
// (driven by clicks, answered through the modal responder), the save
// question before a finished entry opens, and the aborts.
#include "vortra/tracker/vortra_entry_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "onnx_nets.h"
#include "test_home.h"  // src/vortra/model/test
#include "utilities/path_resolver.h"
#include "vortra/model/object_tracks_serializer.h"
#include "vortra/tracker/analysis_task_manager.h"
#include "widgets/kit/vortra_entry_button.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using Entries = VortraEntryManager;

// A footage path whose earlier analysis left one sidecar file of `kind`
// (0 multi, 1 hero, 2 lead, 3 saliency).
QString Analysed(const QString& name, int kind = 0) {
  const QString path = "/nowhere/" + name;
  const QString sidecar = util::PathResolver::GetTrackSidecarFiles(path).value(kind);
  // QFile does not create missing directories, so the folder must exist before the sidecar is
  // opened.
  QDir().mkpath(QFileInfo(sidecar).absolutePath());
  auto core = std::make_shared<VortraCore>();
  auto track = std::make_shared<TracksObject>();
  track->ti = 1;
  track->et = 2000;
  core->sequences = {track};
  // Kind 0 is a real record that loads again, for the tests that open or restart the entry. The
  // other kinds only need the file to exist, so a pair of braces will do.
  if (kind == 0) {
    EXPECT_TRUE(ObjectTracksSerializer().saveTracksModel(path, core, nullptr, nullptr, nullptr));
  } else {
    QFile file(sidecar);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
  }
  return path;
}

struct Pair {
  VortraEntryButton* list;
  VortraEntryButton* thumbnail;
};
Pair Buttons(const QString& path) {
  return {Entries::instance().entryButton(path, Entries::kListView),
          Entries::instance().entryButton(path, Entries::kThumbnailView)};
}

class VortraEntryManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string home = vortra_test::UseOwnHome("vortra_entries");
    // The panorama net as the detector, so that an analysis runs for a while.
    bva_test::PanoramaNetOptions options;
    options.tw = options.th = 1.0f;
    ASSERT_TRUE(bva_test::WritePanoramaNet(home + "/net.onnx", options));
    ASSERT_TRUE(bva_test::WritePanoramaNames(home + "/net.names"));
    ::setenv("KOR_DETECTOR_MODEL", (home + "/net.onnx").c_str(), 1);
    ::setenv("KOR_DETECTOR_CLASSES", (home + "/net.names").c_str(), 1);
    auto& analyses = AnalysisTaskManager::instance();
    auto& entries = Entries::instance();
    // The test makes these connections itself, between two singletons that outlive the single
    // test. Once per suite is essential: repeated in SetUp, each test would add another set and
    // every signal would arrive several times.
    QObject::connect(&analyses, &AnalysisTaskManager::analysisStarted, &entries, &Entries::onVortraAnalysisStarted);
    QObject::connect(&analyses, &AnalysisTaskManager::analysisFinished, &entries, &Entries::onVortraAnalysisFinished);
    QObject::connect(&analyses, &AnalysisTaskManager::analysisProgress, &entries, &Entries::onVortraAnalysisProgress);
  }
  void TearDown() override {
    // The entries go first, because removing one also clears it from the queue; otherwise the end
    // of the aborted analysis would start the next footage waiting. After the threads have
    // stopped, processEvents delivers the signals they left queued, so that they do not reach the
    // following test.
    for (const QString& path : made_) Entries::instance().removeEntry(path);
    AnalysisTaskManager::instance().abortAllTasks();
    AnalysisTaskManager::instance().waitForThreads();
    QCoreApplication::processEvents();
  }
  Pair Add(const QString& path) {
    Entries::instance().addEntry(path);
    made_ << path;
    Pair pair = Buttons(path);
    // The fixture now owns both buttons and deletes them after TearDown. Add must therefore be
    // called once per path: a second call would get the same pointers and delete them twice. Use
    // Buttons to look them up again.
    owned_.emplace_back(pair.list);
    owned_.emplace_back(pair.thumbnail);
    return pair;
  }
  // Starts a real analysis of 11 s of two-lens footage; it counts as
  // running until the GUI thread takes its end.
  QString StartRunning() {
    const QString video = qEnvironmentVariable("VORTRA_LONG");
    Pair pair = Add(video);
    // The entry is unfinished, so a click starts the analysis at once if no other is running. The
    // footage comes from the environment, and the check below fails the test if nothing was
    // started.
    pair.list->click();
    EXPECT_TRUE(AnalysisTaskManager::instance().hasUnfinishedTask());
    return video;
  }

  QStringList made_;
  std::vector<std::unique_ptr<VortraEntryButton>> owned_;  // the views own them in the program
};

TEST_F(VortraEntryManagerTest, AnalysisSignalsSetBothButtonsAndCutTheFraction) {
  const Pair pair = Add("/nowhere/VID_progress.mp4");
  ASSERT_TRUE(pair.list && pair.thumbnail);
  EXPECT_NE(pair.list, pair.thumbnail);
  EXPECT_EQ(pair.list->entryState(), VortraEntryButton::Unfinished);
  EXPECT_FALSE(pair.list->icon().isNull());

  auto& entries = Entries::instance();
  // The slots are called directly and no analysis runs, so each state can be checked without
  // waiting.
  entries.onVortraAnalysisStarted("/nowhere/VID_progress.mp4");
  for (VortraEntryButton* button : {pair.list, pair.thumbnail}) {
    EXPECT_EQ(button->text(), "0%");
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_EQ(button->entryState(), VortraEntryButton::Running);
  }
  // The fraction is cut, not rounded: 0.999 makes 99.9 and shows 99%, so 100% appears only at the
  // very end. A step back to 0 is shown as it is.
  const struct {
    float progress;
    const char* text;
  } cases[] = {{0.5f, "50%"}, {0.999f, "99%"}, {1.0f, "100%"}, {0.0f, "0%"}};
  for (const auto& c : cases) {
    entries.onVortraAnalysisProgress("/nowhere/VID_progress.mp4", c.progress);
    EXPECT_EQ(pair.list->text(), c.text) << c.progress;
    EXPECT_EQ(pair.thumbnail->text(), c.text) << c.progress;
  }
  entries.onVortraAnalysisFinished("/nowhere/VID_progress.mp4", true);
  EXPECT_EQ(pair.thumbnail->entryState(), VortraEntryButton::Finished);
  EXPECT_TRUE(pair.thumbnail->text().isEmpty());
  entries.onVortraAnalysisFinished("/nowhere/VID_progress.mp4", false);
  EXPECT_EQ(pair.list->entryState(), VortraEntryButton::Unfinished);
  EXPECT_FALSE(pair.list->icon().isNull());

  // Another path's signals and empty paths touch nothing.
  entries.onVortraAnalysisProgress("/nowhere/other.mp4", 0.5f);
  entries.onVortraAnalysisStarted(QString());
  EXPECT_EQ(pair.list->entryState(), VortraEntryButton::Unfinished);
  EXPECT_FALSE(entries.entryButton(QString(), 1));
  // Still null after the progress signal above, so a signal does not create an entry.
  EXPECT_FALSE(entries.entryButton("/nowhere/other.mp4", 0));
}

TEST_F(VortraEntryManagerTest, AnySidecarFileStartsFinishedAndASecondAddKeepsTheButtons) {
  const char* names[] = {"VID_multi.mp4", "VID_hero.mp4", "VID_lead.mp4", "VID_saliency.mp4"};
  for (int kind = 0; kind < 4; ++kind) {
    const Pair pair = Add(Analysed(names[kind], kind));
    EXPECT_EQ(pair.list->entryState(), VortraEntryButton::Finished) << names[kind];
    EXPECT_EQ(pair.thumbnail->entryState(), VortraEntryButton::Finished) << names[kind];
  }
  const Pair first = Add("/nowhere/VID_twice.mp4");
  Entries::instance().onVortraAnalysisStarted("/nowhere/VID_twice.mp4");
  Entries::instance().addEntry("/nowhere/VID_twice.mp4");
  const Pair again = Buttons("/nowhere/VID_twice.mp4");
  EXPECT_EQ(again.list, first.list);
  EXPECT_EQ(again.thumbnail, first.thumbnail);
  // Adding again neither replaces the buttons nor looks at the disk afresh, else the state would
  // have gone from Running back to Unfinished.
  EXPECT_EQ(again.list->entryState(), VortraEntryButton::Running);
}

TEST_F(VortraEntryManagerTest, OneAnalysisRunsTheOthersQueueAndTheOldestStartsAtItsEnd) {
  auto& entries = Entries::instance();
  const QString running = StartRunning();
  const QString next = Analysed("VID_next.mp4");
  const QString gone = "/nowhere/VID_gone.mp4";
  // Its sidecar makes the entry start as Finished, and clicking it would ask to open instead of
  // queueing, so both buttons are set back by hand.
  const Pair waiting = Add(next);
  // Not yet analysed here: the manager restores it only when asked.
  waiting.list->setEntryState(VortraEntryButton::Unfinished);
  waiting.thumbnail->setEntryState(VortraEntryButton::Unfinished);
  const Pair removed = Add(gone);

  // Another analysis is running, so a click only queues. The queue holds one item per click, not
  // per footage: the twin is still Unfinished, so its own click queues the same path again.
  waiting.list->click();
  EXPECT_EQ(waiting.list->entryState(), VortraEntryButton::Pending);
  EXPECT_EQ(waiting.thumbnail->entryState(), VortraEntryButton::Unfinished);  // the twin is not changed
  waiting.thumbnail->click();                                                 // queued a second time
  removed.list->click();
  removed.thumbnail->click();
  EXPECT_EQ(entries.pendingQueue(), (QStringList{next, next, gone, gone}));

  // Dequeuing asks: Cancel keeps everything, OK drops one occurrence.
  wt::ModalResponder answer;
  // The answer has to be set before the click, since click() does not return until its question is
  // answered.
  answer.ClickButton("Cancel");
  waiting.list->click();
  EXPECT_EQ(waiting.list->entryState(), VortraEntryButton::Pending);
  EXPECT_EQ(entries.pendingQueue().size(), 4);
  answer.ClickButton("OK");
  waiting.list->click();
  // Index 1 is the second question, the one answered with OK; value() gives an empty string if it
  // never came.
  EXPECT_EQ(answer.Texts().value(1), "The analysis task is pending! Are you sure to remove from task queue?");
  EXPECT_EQ(waiting.list->entryState(), VortraEntryButton::Unfinished);
  EXPECT_EQ(entries.pendingQueue(), (QStringList{next, gone, gone}));

  // A removed footage leaves the queue altogether.
  entries.removeEntry(gone);
  // Both of its places are gone at once, unlike the single one that OK dropped.
  EXPECT_EQ(entries.pendingQueue(), QStringList{next});
  EXPECT_TRUE(answer.Errors().isEmpty()) << answer.Errors().join("; ").toStdString();

  // The running analysis ends (here aborted): the queued one starts, here
  // restored from its sidecar file at once.
  ASSERT_TRUE(AnalysisTaskManager::instance().hasUnfinishedTask());
  // All of this happens inside the call: the end is signalled, the manager takes the next footage
  // and its saved tracks are restored, so the checks need no event loop.
  AnalysisTaskManager::instance().removeAnalysisTask(running);
  EXPECT_TRUE(entries.pendingQueue().isEmpty());
  EXPECT_TRUE(AnalysisTaskManager::instance().isAnalysisFinished(next));
  EXPECT_EQ(waiting.list->entryState(), VortraEntryButton::Finished);
  EXPECT_EQ(waiting.thumbnail->entryState(), VortraEntryButton::Finished);
  EXPECT_EQ(Buttons(running).list->entryState(), VortraEntryButton::Unfinished);
}

TEST_F(VortraEntryManagerTest, ARunningEntryAbortsOnlyAfterOk) {
  const QString running = StartRunning();
  const Pair pair = Buttons(running);
  // Sets both buttons to Running now, whether or not the analysis's own signal has been delivered
  // yet.
  Entries::instance().onVortraAnalysisStarted(running);
  wt::ModalResponder answer;
  answer.ClickButton("Cancel");
  pair.thumbnail->click();
  EXPECT_EQ(pair.thumbnail->entryState(), VortraEntryButton::Running);
  EXPECT_TRUE(AnalysisTaskManager::instance().containsTask(running));

  answer.ClickButton("OK");
  pair.thumbnail->click();
  EXPECT_EQ(answer.Texts().value(1), "The analysis task isn't finished yet! Are you sure to abort immediately?");
  EXPECT_FALSE(AnalysisTaskManager::instance().containsTask(running));
  // The abort's end sets both buttons back.
  for (VortraEntryButton* button : {pair.list, pair.thumbnail}) {
    EXPECT_EQ(button->entryState(), VortraEntryButton::Unfinished);
    EXPECT_TRUE(button->text().isEmpty());
  }
}

TEST_F(VortraEntryManagerTest, AFinishedEntryOpensOnlyWhenTheWindowMayLeaveItsChanges) {
  const QString path = Analysed("VID_open.mp4");
  const Pair pair = Add(path);
  QSignalSpy triggered(&Entries::instance(), &Entries::vortraEntryTriggered);
  wt::RecordingMainWindow window;
  // A click on a finished entry asks the window first. With a refusal nothing is loaded and no
  // signal goes out.
  window.saveAnswer = false;
  pair.list->click();
  EXPECT_EQ(triggered.count(), 0);
  EXPECT_FALSE(AnalysisTaskManager::instance().containsTask(path));

  window.saveAnswer = true;
  pair.list->click();
  ASSERT_EQ(triggered.count(), 1);
  // The signal carries the clicked button, not its twin from the other view.
  EXPECT_EQ(triggered.at(0).at(0).value<QObject*>(), pair.list);
  EXPECT_TRUE(AnalysisTaskManager::instance().isAnalysisFinished(path));
  // Two clicks, two questions: an earlier refusal is not remembered.
  EXPECT_EQ(window.calls, (QStringList{"MaybeSaveChanges", "MaybeSaveChanges"}));
}

}  // namespace
}  // namespace atelier
