// The export task list: its rows' texts and states through a task's life,
// the overall progress it reports, the rows' buttons, and sliding in and
// out of the main window's anchor.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "llog/testing/log_capture.h"
#include "models/export_task_model.h"
#include "models/persistent_export_param.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/dialogs/export_tasks_list_form.h"
#include "widgets/kit/item_views.h"
#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// The output path tells tasks apart in the list. The other values give the tooltip its numbers:
// 60000000 reads "60.00Mbps", and the range from 1.5 to 12.25 gives a duration of 10.75.
std::shared_ptr<PersistentExportParam> Task(const QString& output) {
  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = "/footage/VID_20260101_120000_00_001.korv";
  task->output_path = output;
  task->SetOutputSize(3840, 1920);
  task->bitrate = 60000000;
  task->SetTimeRange(1.5, 12.25);
  return task;
}

// A file of `mib` MiB (sparse: nothing is written).
QString FileOf(const QTemporaryDir& dir, const QString& name, double mib) {
  // The size comes from resizing alone: 0.5 MiB is 524288 bytes. Large sizes such as 2048 MiB stay
  // cheap on file systems that support sparse files.
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_TRUE(file.resize(static_cast<qint64>(mib * 1024 * 1024)));
  return path;
}

// Stands in for the desktop's file browser.
class UrlOpener : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  // QDesktopServices calls this slot by its name, given as a string, so renaming it breaks the
  // call without a compile error. This is also why the class needs Q_OBJECT and the .moc include
  // at the end.
  void Open(const QUrl& url) { urls << url; }
};

class ExportTasksListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The player is static and captures this fixture, so it records paths instead of playing them.
    // TearDown has to remove it before the fixture is gone.
    ExportTasksList::SetSoundPlayer([this](const QString& path) { sounds << path; });
  }
  void TearDown() override { ExportTasksList::SetSoundPlayer(nullptr); }

  // Reads the source model, where rows stand in the order they were added. Row() below gives
  // indexes of the proxy model, so using the same number for both relies on the proxy neither
  // reordering nor hiding rows.
  QString Text(int row, int column) const { return list.model()->item(row, column)->text(); }
  QString Tip(int row, int column) const { return list.model()->item(row, column)->toolTip(); }
  // The state is kept as user data on the status cell, apart from its text: a row may show
  // "20.00%" and already be stopped.
  int State(int row) const { return list.model()->item(row, 2)->data(Qt::UserRole).toInt(); }
  // The queued recount after the last change.
  void Recount() { QCoreApplication::processEvents(); }
  // An index into the proxy in the Operation column, which is what the click handlers take.
  QModelIndex Row(int row) const { return list.proxyModel()->index(row, 3); }

  QStringList sounds;
  ExportTasksList list;
};

TEST_F(ExportTasksListTest, FormAndTable) {
  EXPECT_EQ(list.objectName(), "exportTask");
  EXPECT_EQ(list.windowTitle(), "Export Tasks");
  EXPECT_EQ(list.size(), QSize(800, 424));
  EXPECT_FALSE(list.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_FALSE(list.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(list.windowFlags() & Qt::CustomizeWindowHint);
  Ui::exportTask* ui = list.ui();
  EXPECT_EQ(ui->clearFinishedTasks->text(), "Clear");
  EXPECT_EQ(ui->taskCounter->text(), "0/0");
  EXPECT_EQ(ui->totalFileSize->text(), "0.0KB");
  EXPECT_EQ(ui->progressPercentage->text(), "0.00%");
  EXPECT_EQ(ui->exportControlsContainer->height(), 65);
  CustomTableView* table = ui->exportTasksTable;
  EXPECT_EQ(table->model(), list.proxyModel());
  EXPECT_EQ(table->itemDelegate(), list.delegate());
  EXPECT_EQ(list.proxyModel()->filterKeyColumn(), 2);
  // The list has not been shown, so isVisible would be false for every child. isVisibleTo tells
  // whether the header would appear with the list.
  EXPECT_FALSE(table->verticalHeader()->isVisibleTo(&list));
  EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 25);
  QStringList headers;
  for (int column = 0; column < 4; ++column)
    headers << list.model()->headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"File Name", "File Size", "Status", "Operation"}));
  EXPECT_EQ(table->columnWidth(0), 305);
  EXPECT_EQ(table->columnWidth(1), 120);
  EXPECT_EQ(table->columnWidth(2), 200);

  // With no rows the recount writes the form's own texts.
  QSignalSpy progress(&list, &ExportTasksList::exportProgressChanged);
  // Called directly, so the result is there at once. After AddTask and the other changes the
  // recount is queued, and the tests must call Recount first.
  list.OnTasksChanged();
  EXPECT_EQ(ui->taskCounter->text(), "0/0");
  EXPECT_EQ(ui->progressPercentage->text(), "0.00%");
  ASSERT_EQ(progress.count(), 1);
  // The arguments are finished tasks, all tasks and the percentage; an empty list gives 0 and does
  // not divide by the row count.
  EXPECT_EQ(progress[0], (QVariantList{0, 0, 0.0}));
}

// A task from pending through its progress to done; the overall progress
// after every change.
TEST_F(ExportTasksListTest, TextsThroughATasksLife) {
  QTemporaryDir dir;
  const QString first = FileOf(dir, "first.mp4", 0.5);
  // This file is never created. The task only reaches 50%, and a size is shown once a task is
  // done.
  const QString second = dir.filePath("second.mp4");
  QSignalSpy progress(&list, &ExportTasksList::exportProgressChanged);

  ASSERT_TRUE(list.AddTask(Task(first)));
  EXPECT_FALSE(list.AddTask(Task(first)));  // listed already
  ASSERT_EQ(list.model()->rowCount(), 1);
  EXPECT_EQ(Text(0, 0), first);
  // The file exists already, but its size stays unknown to the list until the task is finished.
  EXPECT_EQ(Text(0, 1), "--");
  EXPECT_EQ(Text(0, 2), "Pending");
  EXPECT_EQ(State(0), ExportTasksList::kPending);
  const QString tip = Tip(0, 0);
  // Only the beginning is compared, since the start time at the end changes with every run.
  EXPECT_TRUE(tip.startsWith("<b>Source:</b> /footage/VID_20260101_120000_00_001.korv<br/>"
                             "<b>Resolution:</b> 3840x1920<br/><b>Bitrate:</b> 60.00Mbps<br/>"
                             "<b>Duration:</b> 10.75<br/><b>Start Time:</b> "))
      << tip.toStdString();
  EXPECT_FALSE(list.HasActiveTasks());
  Recount();
  // One report for one accepted task: the refused duplicate adds none.
  EXPECT_EQ(progress.count(), 1);

  list.OnSingleTaskProgressChanged(first, 0.425);
  EXPECT_EQ(Text(0, 2), "42.50%");
  EXPECT_EQ(Tip(0, 2), "Exporting");
  EXPECT_EQ(State(0), ExportTasksList::kExporting);
  EXPECT_TRUE(list.HasActiveTasks());
  Recount();
  EXPECT_EQ(list.ui()->progressPercentage->text(), "42.50%");
  // The signal carries the percentage as 42.5, while the label formats the same value with two
  // decimals.
  EXPECT_EQ(progress.last(), (QVariantList{0, 1, 42.5}));

  ASSERT_TRUE(list.AddTask(Task(second)));
  list.SetTaskFinished(first, ExportTasksList::kComplete, 0, QString());
  list.OnSingleTaskProgressChanged(second, 0.5);
  Recount();
  EXPECT_EQ(Text(0, 2), "Done");
  EXPECT_EQ(Tip(0, 2), "Succeed");
  EXPECT_EQ(Text(0, 1), "512.00KB");
  EXPECT_EQ(list.ui()->taskCounter->text(), "1/2");
  // The mean over the tasks: the finished one counts 100 and the other 50, so (100 + 50) / 2 = 75.
  EXPECT_EQ(list.ui()->progressPercentage->text(), "75.00%");
  EXPECT_EQ(list.ui()->totalProgress->value(), 75);
  // The total has one decimal and the row's own size two, hence "512.0KB" beside "512.00KB".
  EXPECT_EQ(list.ui()->totalFileSize->text(), "512.0KB");
  EXPECT_EQ(progress.last(), (QVariantList{1, 2, 75.0}));
  // A completed task plays one sound, while adding tasks and progress reports play none.
  EXPECT_EQ(sounds, QStringList{ExportTasksList::CompletionSoundPath()});
  EXPECT_TRUE(ExportTasksList::CompletionSoundPath().endsWith("/complete.wav"));

  // Reports for paths not listed change nothing.
  const int reports = progress.count();
  list.OnSingleTaskProgressChanged(dir.filePath("other.mp4"), 0.9);
  list.SetTaskFinished(dir.filePath("other.mp4"), ExportTasksList::kComplete, 0, QString());
  Recount();
  EXPECT_EQ(progress.count(), reports);
  EXPECT_EQ(sounds.size(), 1);
}

TEST_F(ExportTasksListTest, EndStatesAndSizes) {
  QTemporaryDir dir;
  // Opened before the tasks fail, so that the error line written by SetTaskFinished is caught.
  kor::testing::LogCapture log;
  ASSERT_TRUE(log.opened());
  const QString big = FileOf(dir, "big.mp4", 2048);
  const QString missing = dir.filePath("missing.mp4");
  const QString canceled = dir.filePath("canceled.mp4");
  const QString failed = dir.filePath("failed.mp4");
  // The order of this list fixes the rows used below: big 0, missing 1, canceled 2, failed 3.
  for (const QString& path : {big, missing, canceled, failed}) ASSERT_TRUE(list.AddTask(Task(path)));
  list.SetTaskFinished(big, ExportTasksList::kComplete, 0, QString());
  list.SetTaskFinished(missing, ExportTasksList::kComplete, 0, QString());
  list.SetTaskFinished(canceled, ExportTasksList::kCanceled, 7, "Stopped by the user");
  list.SetTaskFinished(failed, ExportTasksList::kFailed, 12, "Disk full");
  Recount();
  EXPECT_EQ(Text(0, 1), "2.00GB");
  // A done task whose file is missing shows a zero size, not the "--" of a task still under way.
  EXPECT_EQ(Text(1, 1), "0.00KB");
  EXPECT_EQ(Text(2, 2), "Canceled");
  EXPECT_EQ(Tip(2, 2), "Stopped by the user");
  // Canceled and failed tasks share one state. What tells them apart is the text, the tooltip and
  // the colour.
  EXPECT_EQ(State(2), ExportTasksList::kStopped);
  EXPECT_EQ(Text(3, 2), "Error: Disk full");  // the message, never the code
  EXPECT_EQ(Tip(3, 2), "Disk full");
  EXPECT_EQ(State(3), ExportTasksList::kStopped);
  // The colour comes from the model by state and column: the status of the failed row is red,
  // while an ordinary cell stays white.
  EXPECT_EQ(list.model()->data(list.model()->index(3, 2), Qt::ForegroundRole).value<QColor>(), QColor(230, 69, 69));
  EXPECT_EQ(list.model()->data(list.model()->index(2, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255));
  // Exactly one line: the failure is logged with its message, and the canceled task adds none
  // under this prefix.
  EXPECT_EQ(log.Texts('E', "Exporting error description: "),
            std::vector<std::string>{"Exporting error description: Disk full"});
  // Stopped tasks count as complete; two sounds for the two done tasks.
  EXPECT_EQ(list.ui()->progressPercentage->text(), "100.00%");
  // The counter and the percentage measure different things. Two of four tasks are done, yet none
  // is left to run, so 2/4 stands beside 100%.
  EXPECT_EQ(list.ui()->taskCounter->text(), "2/4");
  EXPECT_EQ(list.ui()->totalFileSize->text(), "2.0GB");
  EXPECT_EQ(sounds.size(), 2);

  struct Size {
    double mib;
    const char* text;
  };
  // The input is in MiB. From 1 up to and including 1024 it reads as MB, above that as GB, so 1536
  // / 1024 gives "1.5GB". Below 1 it reads as KB, where 0.1 gives 102.4, but a value as small as
  // 0.05 reads as zero.
  for (const Size& s : {Size{0.05, "0.0KB"}, Size{0.1, "102.4KB"}, Size{0.5, "512.0KB"}, Size{1, "1.0MB"},
                        Size{1024, "1024.0MB"}, Size{1536, "1.5GB"}})
    EXPECT_EQ(ExportTasksList::FormatSize(s.mib), s.text) << s.mib;
}

// The rows' buttons: delete by state, Clear, and a removed path counting
// again for a later task.
TEST_F(ExportTasksListTest, DeletingAndClearingRows) {
  QTemporaryDir dir;
  const QString pending = dir.filePath("pending.mp4");
  const QString exporting = dir.filePath("exporting.mp4");
  const QString done = dir.filePath("done.mp4");
  const QString stopped = dir.filePath("stopped.mp4");
  // One row for each way a delete can go, numbered 0 to 3 in this order.
  for (const QString& path : {pending, exporting, done, stopped}) ASSERT_TRUE(list.AddTask(Task(path)));
  list.OnSingleTaskProgressChanged(exporting, 0.2);
  list.SetTaskFinished(done, ExportTasksList::kComplete, 0, QString());
  list.SetTaskFinished(stopped, ExportTasksList::kFailed, 1, "broken");
  QSignalSpy deleted(&list, &ExportTasksList::taskDeleted);

  // Clear removes done and stopped rows, keeps pending and exporting ones.
  list.ui()->clearFinishedTasks->click();
  ASSERT_EQ(list.model()->rowCount(), 2);
  EXPECT_EQ(Text(0, 0), pending);
  EXPECT_EQ(Text(1, 0), exporting);
  EXPECT_EQ(list.ui()->totalFileSize->text(), "0.0KB");
  // Clearing finished rows is not reported as deletion, since no pending or running export is
  // affected.
  EXPECT_EQ(deleted.count(), 0);

  // An exporting row asks first: Cancel changes nothing, OK stops it. (A
  // responder per box: the next box may reuse the last one's address.)
  {
    wt::ModalResponder box;
    box.ClickButton("Cancel");
    list.OnDeleteTaskClicked(Row(1));
    EXPECT_EQ(box.Texts(), QStringList{"The task is not finished yet, are you sure you want to cancel?"});
    EXPECT_EQ(State(1), ExportTasksList::kExporting);
    EXPECT_EQ(deleted.count(), 0);
  }
  {
    wt::ModalResponder box;
    box.ClickButton("OK");
    list.OnDeleteTaskClicked(Row(1));
    // Confirming marks the row as stopped and sends the signal at once, but the row stays until
    // the export itself reports its end.
    EXPECT_EQ(State(1), ExportTasksList::kStopped);
    EXPECT_EQ(Text(1, 2), "20.00%");  // until the export's end arrives
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].toStringList(), QStringList{exporting});
  }
  // The late report finds the row still listed and replaces the old percentage.
  list.SetTaskFinished(exporting, ExportTasksList::kCanceled, 0, "canceled");
  EXPECT_EQ(Text(1, 2), "Canceled");

  // A pending row goes at once with the signal; a stopped one too.
  list.OnDeleteTaskClicked(Row(0));
  ASSERT_EQ(list.model()->rowCount(), 1);
  EXPECT_EQ(deleted.last()[0].toStringList(), QStringList{pending});
  // With the pending row gone, the canceled one has moved up to row 0.
  list.OnDeleteTaskClicked(Row(0));
  EXPECT_EQ(list.model()->rowCount(), 0);
  // Three signals for two tasks: the exporting one was reported when it was stopped and again when
  // its row was removed.
  EXPECT_EQ(deleted.count(), 3);

  // A done row goes without the signal, clicked as a user would.
  ASSERT_TRUE(list.AddTask(Task(done)));
  list.SetTaskFinished(done, ExportTasksList::kComplete, 0, QString());
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  // Its rows read, the unselected ones as well (white on the dark table).
  {
    wt::ReadableTextOptions options;
    options.itemWidths = false;  // output paths may be longer than their column
    const QStringList unreadable = wt::UnreadableTexts(&list, options);
    wt::SaveGrab(wt::Grab(&list), "export_tasks", "dialogs");
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
  }
  CustomTableView* table = list.ui()->exportTasksTable;
  // Button 1 is the one that removes the row. visualRect is in viewport coordinates, so the mouse
  // events go to the viewport and not to the table.
  const QPoint close = list.delegate()->buttonRect(table->visualRect(Row(0)), 1).center();
  QTest::mouseMove(table->viewport(), close);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, close);
  EXPECT_EQ(list.model()->rowCount(), 0);
  EXPECT_EQ(deleted.count(), 3);

  // A path once removed counts again for a new task.
  QSignalSpy progress(&list, &ExportTasksList::exportProgressChanged);
  ASSERT_TRUE(list.AddTask(Task(pending)));
  // The only row left, so the overall progress equals its own 30%. Had the earlier removal of this
  // path still counted, the new progress would be missing here.
  list.OnSingleTaskProgressChanged(pending, 0.3);
  Recount();
  EXPECT_EQ(list.ui()->progressPercentage->text(), "30.00%");
  EXPECT_DOUBLE_EQ(progress.last()[2].toDouble(), 30.0);
  list.hide();
}

TEST_F(ExportTasksListTest, OpenInFolder) {
  QTemporaryDir dir;
  const QString written = FileOf(dir, "written.mp4", 0.01);
  // The file is never written but its folder exists, so the folder can be opened even when the
  // export left nothing behind.
  const QString gone = dir.filePath("sub/gone.mp4");
  QDir().mkpath(dir.filePath("sub"));
  ASSERT_TRUE(list.AddTask(Task(written)));
  ASSERT_TRUE(list.AddTask(Task(gone)));
  UrlOpener opener;
  // Sends "file" URLs to the recorder, so no file browser opens. The handler is removed again
  // before the recorder goes out of scope.
  QDesktopServices::setUrlHandler("file", &opener, "Open");
  // An invalid index is ignored: three calls leave two URLs, each the folder that holds the output
  // and not the file itself.
  list.OnOpenInFolderClicked(QModelIndex());
  list.OnOpenInFolderClicked(Row(0));
  list.OnOpenInFolderClicked(Row(1));
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(opener.urls, (QList<QUrl>{QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.filePath("sub"))}));
}

// Sliding out of the anchor and shrinking back into it; Escape hides at
// once; without a main window nothing animates.
TEST_F(ExportTasksListTest, SlideInAndClose) {
  const QPoint target(300, 200);
  list.SlideIn(target);  // no main window yet
  EXPECT_EQ(list.animation(), nullptr);
  EXPECT_FALSE(list.isVisible());

  wt::RecordingMainWindow window;
  window.taskListAnchor = QPoint(1001, 40);
  // The small rectangle is 80 wide, so it starts 80 to the left of the anchor and 30 below it, at
  // (921, 70).
  const QPoint start(1001 - 80, 40 + 30);
  QSignalSpy closed(&list, &ExportTasksList::dlgClosed);
  list.SlideIn(target);
  // A QPointer turns null when the animation is deleted, which lets the test see that the second
  // slide removed the first.
  QPointer<QPropertyAnimation> first = list.animation();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(list.isVisible());
  EXPECT_EQ(first->duration(), 300);
  EXPECT_EQ(first->startValue().toRect().topLeft(), start);
  // Midpoint (300 - (300 - 921) / 2, 200 - (200 - 70) / 2), halves truncated.
  EXPECT_EQ(first->keyValueAt(0.5).toRect(), QRect(QPoint(610, 135), QSize(400, 212)));
  EXPECT_EQ(first->endValue().toRect(), QRect(target, QSize(800, 424)));
  // A new slide deletes the running one.
  list.SlideIn(target);
  EXPECT_TRUE(first.isNull());
  // The list drops its animation when it has run out, so a null pointer marks the end of the slide
  // and the geometry can be compared.
  ASSERT_TRUE(wt::WaitFor([&] { return list.animation() == nullptr; }));
  EXPECT_EQ(list.geometry(), QRect(target, QSize(800, 424)));
  EXPECT_TRUE(list.ui()->exportTasksTable->isVisible());

  // Closing shrinks into the anchor with the contents hidden, then hides.
  list.close();
  QPointer<QPropertyAnimation> shrink = list.animation();
  ASSERT_NE(shrink, nullptr);
  // close() only starts the shrinking. The list stays visible until the animation ends, and
  // dlgClosed comes then.
  EXPECT_TRUE(list.isVisible());
  EXPECT_DOUBLE_EQ(list.windowOpacity(), 0.4);
  EXPECT_FALSE(list.ui()->exportTasksTable->isVisibleTo(&list));
  EXPECT_FALSE(list.ui()->exportControlsContainer->isVisibleTo(&list));
  EXPECT_EQ(shrink->startValue().toRect(), QRect(target, QSize(800, 424)));
  // Measured from where the window really is, as the window system may not put it exactly at the
  // target. The expected midpoint follows from this position.
  const QPoint g = list.mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(shrink->keyValueAt(0.5).toRect(),
            QRect(QPoint(g.x() - (g.x() - start.x()) / 2, g.y() - (g.y() - start.y()) / 2), QSize(400, 212)));
  EXPECT_EQ(shrink->endValue().toRect(), QRect(start, QSize(80, 20)));
  ASSERT_TRUE(wt::WaitFor([&] { return closed.count() == 1; }));
  EXPECT_FALSE(list.isVisible());
  // The animation may outlive the signal by a moment, so the test waits only if it is not gone
  // yet.
  EXPECT_TRUE(shrink.isNull() || wt::WaitFor([&] { return shrink.isNull(); }));

  // Escape: hidden at once, no animation, no signal.
  list.SlideIn(target);
  // Waits for the slide to finish, so that the null animation after Escape shows that Escape
  // started none.
  ASSERT_TRUE(wt::WaitFor([&] { return list.animation() == nullptr; }));
  QTest::keyClick(&list, Qt::Key_Escape);
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(list.animation(), nullptr);
  // Gives a queued dlgClosed the chance to arrive. The count must stay at the 1 from the earlier
  // close.
  QCoreApplication::processEvents();
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace atelier

#include "export_tasks_list_test.moc"
