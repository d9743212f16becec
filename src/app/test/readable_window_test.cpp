// The main window as a person sees it with footage loaded: every text of
// the window, of the footage list in both modes, of the export task list
// and of the dialogs its commands open reads off the screen (a contrast of
// 4.5:1 against its background, the room its text needs), at the window's
// own size and at 1280 x 720 (as far as its minimum allows). The grabs are
// kept under screenshots/mainwindow.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/korvani_atelier.h"
#include "generated_footage.h"
#include "models/persistent_export_param.h"
#include "ui_korvani_atelier.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/dialogs/video_export_settings.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_widget.h"
#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"
#include "window_state_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

class ReadableWindowTest : public ExportQueueTest {
 protected:
  // The texts and the drop-down lists of `widget`, kept as `name`.
  static void ExpectReadable(QWidget* widget, const QString& name, const wt::ReadableTextOptions& options = {}) {
    SCOPED_TRACE(name.toStdString());
    const QStringList texts = wt::UnreadableTexts(widget, options);  // lays it out first
    wt::SaveGrab(wt::Grab(widget), name, "mainwindow");
    EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
    const QStringList lists = wt::UnreadableDropDowns(widget, options);
    EXPECT_TRUE(lists.isEmpty()) << lists.join('\n').toStdString();
  }

  // A click on the button of that object name, where it is on screen.
  static void ClickNamed(QWidget* window, const char* name) {
    auto* button = window->findChild<CustomButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
};

TEST_F(ReadableWindowTest, WindowListsTaskListAndDialogsReadAtBothSizes) {
  const QString folder = dir_.path() + "/cam";
  QDir().mkpath(folder);
  const QString first = GenerateFootage(folder, "VID_20260101_120000_00_001.korv");
  GenerateFootage(folder, "VID_20260101_120500_00_002.korv");

  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy prepared(window.playerPanel()->GetCanvas(), &PlayerCanvas::previewPrepared);
  ASSERT_TRUE(window.SetStartupFootage(folder));
  ASSERT_TRUE(wt::WaitFor([&] { return !window.isBusy() && window.isEnabled(); }, 60000));
  // The first file previewed (by a double click on its tile, as a person
  // does, unless the import previewed it).
  FootageThumbnailWidget* tile = nullptr;
  for (FootageThumbnailWidget* t : window.footagePanel()->Grid()->Tiles())
    if (t->Path() == first) tile = t;
  ASSERT_NE(tile, nullptr);
  if (window.PreviewPathString() != first) {
    const QPoint at = tile->rect().center();
    QTest::mousePress(tile, Qt::LeftButton, {}, at);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, at);
    QTest::mouseDClick(tile, Qt::LeftButton, {}, at);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, at);
  }
  ASSERT_TRUE(wt::WaitFor([&] { return prepared.count() > 0; }, 100000));
  ASSERT_TRUE(wt::WaitFor([&] { return window.isEnabled(); }, 60000));

  const QSize initial = window.size();
  for (const QSize size : {initial, QSize(1280, 720)}) {
    const QString at = QString("%1x%2").arg(size.width()).arg(size.height());
    // 1280 x 720 is below the window's minimum height: it stops there.
    const QSize shown = size.expandedTo(window.minimumSize());
    window.resize(size);
    EXPECT_TRUE(wt::WaitFor([&] { return window.size() == shown; }, 10000))
        << at.toStdString() << ": the window keeps " << window.width() << "x" << window.height();
    ExpectReadable(&window, "readable_window_grid_" + at);
    ClickNamed(&window, "listModeButton");
    ExpectReadable(window.footagePanel(), "readable_footage_list_" + at);
    ClickNamed(&window, "thumbnailModeButton");
  }

  // The task list with a pending and a finished row.
  ExportTasksList* list = window.exportTasksList();
  for (const char* name : {"/VID_a.mp4", "/VID_b.mp4"}) {
    auto task = std::make_shared<PersistentExportParam>();
    task->source_path = first;
    task->output_path = out_ + name;
    task->SetOutputSize(640, 320);
    ASSERT_TRUE(list->AddTask(task));
  }
  list->SetTaskFinished(out_ + "/VID_b.mp4", ExportTasksList::kComplete, 0, QString());
  list->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  wt::ReadableTextOptions paths;
  paths.itemWidths = false;  // output paths may be longer than their column
  ExpectReadable(list, "readable_export_tasks", paths);
  list->hide();

  // The video export dialog of the previewed file, its lists opened.
  PreviewFilePath item({first}, PreviewFilePath::kFile, 0, 0);
  item.path = first.toLocal8Bit();
  {
    VideoExportSettings dialog(item, &window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ExpectReadable(&dialog, "readable_export_video");
    dialog.close();
  }

  // File Properties and the batch dialog of the selection.
  window.footagePanel()->SelectAll();
  wt::ModalResponder boxes(60000);
  boxes.Do([&](QWidget* dialog) {
    ExpectReadable(dialog, "readable_properties");
    dialog->close();
  });
  window.ui()->action_file_properties->setEnabled(true);
  window.ui()->action_file_properties->trigger();
  boxes.Do([&](QWidget* dialog) {
    ExpectReadable(dialog, "readable_batch_export");
    dialog->close();
  });
  window.ui()->action_batch_exporting->setEnabled(true);
  window.ui()->action_batch_exporting->trigger();
  EXPECT_TRUE(wt::WaitFor([&] { return boxes.Pending() == 0; }, 60000));
  EXPECT_EQ(boxes.Answered(), 2) << boxes.Errors().join("|").toStdString();
  window.close();
}

}  // namespace
}  // namespace atelier
