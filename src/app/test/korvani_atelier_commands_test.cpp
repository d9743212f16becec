// The main window's smaller commands: the language switch and its restart
// code, the web pages, the log folder, full screen and the Batch Export
// guard, driven on the test X server as a user would.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUrl>

#include "app/korvani_atelier.h"
#include "generated_footage.h"
#include "generator/generator.h"
#include "llog/testing/log_capture.h"
#include "models/persistent_export_param.h"
#include "ui_korvani_atelier.h"
#include "utilities/application_state.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/codec_setting_dialog.h"
#include "models/export_task_model.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_list_widget.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_widget.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/timeline_panel.h"

// Drives a live KorvaniAtelier window through its actions and slots, then checks widgets, stored
// settings, the log and the window's exit code. The fixture puts the process-wide ApplicationState
// and WorkspaceSettings into a known state first, because the windows read them. A modal box holds
// up trigger() until it is answered, so a test queues its answer in a ModalResponder beforehand
// and checks Answered() before it trusts the recorded texts. Links are routed through
// QDesktopServices handlers into this class, which keeps them in call order instead of opening a
// browser.
class CommandsUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QStringList urls;
 public slots:
  // QDesktopServices calls this by the name "open" through the meta-object, so it must stay a slot
  // taking one QUrl; renaming it means changing the setUrlHandler calls too.
  void open(const QUrl& url) { urls.append(url.toString()); }
};

namespace atelier {
namespace {

namespace wt = atelier::testing;
using util::PathResolver;

// A window whose save question is answered with Cancel.
class RefusingWindow : public KorvaniAtelier {
 public:
  // False makes the window refuse to close. No box is shown for it, so the restart question stays
  // the only one the responder counts.
  bool MaybeSaveChanges() override { return false; }
};

class CommandsTest : public ::testing::Test {
 protected:
  // The singletons outlive a single test, so language, logo and host are set before any window is
  // built. The logo starts as the English built-in one, which lets a test see it swapped when the
  // language changes.
  void SetUp() override {
    ApplicationState::Instance().Reset();
    auto& settings = WorkspaceSettings::Instance();
    settings.SetLanguage("en");
    settings.SetDefaultLogoPath(PathResolver::GetDefaultLogoPath("en"));
    settings.SetWebsiteHost(QString());
    settings.Sync();
  }
  // Several tests leave the language at "zh"; windows built later in the same process would start
  // with that entry checked.
  void TearDown() override {
    WorkspaceSettings::Instance().SetLanguage("en");
    ApplicationState::Instance().Reset();
  }
  // Opens the settings file by name rather than asking WorkspaceSettings for its value. A missing
  // key gives an empty string, which matches neither "en" nor "zh".
  static QString StoredLanguage() {
    return QSettings(WorkspaceSettings::Instance().FileName(), QSettings::IniFormat)
        .value("preference/lang")
        .toString();
  }
  // Looks the entry up by the language code in its data, not by its text, which changes with the
  // translation. Callers that chain trigger() onto the result rely on both "en" and "zh" being in
  // the group.
  static QAction* LanguageAction(KorvaniAtelier& window, const QString& language) {
    for (QAction* action : window.languageGroup()->actions())
      if (action->data().toString() == language) return action;
    return nullptr;
  }
};

// en -> zh answered No, then Yes: No stores nothing and checks English
// again; Yes writes "zh" to disk at once, swaps the built-in logo and
// closes with the restart code.
TEST_F(CommandsTest, LanguageSwitchAsksThenRestarts) {
  KorvaniAtelier window;
  // The window has to be visible first, or the later check that it is hidden would say nothing
  // about the restart closing it.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QAction* chinese = LanguageAction(window, "zh");
  ASSERT_NE(chinese, nullptr);

  {
    // The language in use asks nothing (an unexpected box would take the
    // queued answer).
    wt::ModalResponder boxes(3000);
    boxes.ClickButton("No");
    LanguageAction(window, "en")->trigger();
    EXPECT_EQ(boxes.Answered(), 0);
  }

  // One responder serves both questions, so its count runs on: 1 after No, 2 after Yes. Index 0 in
  // Texts() and Titles() is the first question.
  wt::ModalResponder boxes;
  boxes.ClickButton("No");
  chinese->trigger();
  ASSERT_EQ(boxes.Answered(), 1) << boxes.Errors().join("|").toStdString();
  EXPECT_EQ(boxes.Texts().value(0),
            "You must restart Korvani Atelier to switch to the new language.\nDo you want to restart now?");
  EXPECT_EQ(boxes.Titles().value(0), "Korvani Atelier");
  // trigger() checks a checkable action before it emits triggered, so the mark has already moved
  // to Chinese when the question appears; a No has to move it back.
  EXPECT_TRUE(LanguageAction(window, "en")->isChecked());
  EXPECT_EQ(StoredLanguage(), "en");
  EXPECT_EQ(window.exitCode(), 0);
  EXPECT_TRUE(window.isVisible());

  boxes.ClickButton("Yes");
  chinese->trigger();
  ASSERT_EQ(boxes.Answered(), 2) << boxes.Errors().join("|").toStdString();
  EXPECT_EQ(StoredLanguage(), "zh");
  EXPECT_EQ(WorkspaceSettings::Instance().GetDefaultLogoPath(), PathResolver::GetDefaultLogoPath("zh"));
  // 42 is the restart code, against 0 after the No above. The window lives on the stack, so it can
  // still be asked after it has closed.
  EXPECT_EQ(window.exitCode(), 42);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.exportTasksList()->isVisible());
}

// The restart question in Chinese, from the program's own translation file.
TEST_F(CommandsTest, RestartQuestionIsTranslated) {
  QTranslator chinese;
  ASSERT_TRUE(chinese.load(QCoreApplication::applicationDirPath() + "/translations/zh_atelier.qm"));
  // Installed before the window is built, so that texts made during construction are already
  // Chinese. The stored language is a separate matter: it decides which entry starts checked, and
  // with "zh" there, choosing "en" counts as a change.
  QCoreApplication::installTranslator(&chinese);
  WorkspaceSettings::Instance().SetLanguage("zh");
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  wt::ModalResponder boxes;
  boxes.ClickButton(QString::fromUtf8("\u5426"));  // No
  LanguageAction(window, "en")->trigger();
  // Removed ahead of the ASSERT, which leaves the test at once when it fails. The responder has
  // recorded the question by now, so the comparison below still sees the Chinese text.
  QCoreApplication::removeTranslator(&chinese);
  ASSERT_EQ(boxes.Answered(), 1) << boxes.Errors().join("|").toStdString();
  EXPECT_EQ(boxes.Texts().value(0), QString::fromUtf8("\u60a8\u5fc5\u987b\u91cd\u65b0\u542f\u52a8 Korvani Atelier "
                                                      "\u624d\u80fd\u5207\u6362\u5230\u65b0\u8bed\u8a00\u3002\n"
                                                      "\u662f\u5426\u7acb\u5373\u91cd\u65b0\u542f\u52a8\uff1f"));
  EXPECT_EQ(window.exitCode(), 0);
  EXPECT_TRUE(LanguageAction(window, "zh")->isChecked());
}

// Only a built-in logo follows the language. Here the path points to the user's own image, so
// after Yes the language is "zh" while the logo path is unchanged.
TEST_F(CommandsTest, LanguageSwitchKeepsTheUsersLogo) {
  auto& settings = WorkspaceSettings::Instance();
  QTemporaryDir dir;
  const QString own = dir.filePath("own_logo.png");
  QImage(8, 8, QImage::Format_RGB32).save(own);
  settings.SetDefaultLogoPath(own);
  KorvaniAtelier window;
  wt::ModalResponder boxes;
  boxes.ClickButton("Yes");
  LanguageAction(window, "zh")->trigger();
  ASSERT_EQ(boxes.Answered(), 1);
  EXPECT_EQ(StoredLanguage(), "zh");
  EXPECT_EQ(settings.GetDefaultLogoPath(), own);
}

// Export Progress (Ctrl+P) while the preview plays: it pauses the preview
// only while an export runs; with the list shown it only brings it to the
// front.
TEST_F(CommandsTest, TaskListPausesThePreviewOnlyWhileExporting) {
  QTemporaryDir dir;
  korv::GeneratorOptions o = SmallFootageOptions(dir.filePath("VID_playing.korv").toStdString());
  o.height = 128;
  o.frames = 150;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  // With looping on, reaching the end of the 150 frames does not stop the preview, so a false
  // IsPlaying() further down comes from the pause.
  WorkspaceSettings::Instance().SetLoopPlayback(true);
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.SetStartupFootage(QString::fromStdString(o.out)));
  PlayerCanvas* canvas = window.playerPanel()->GetCanvas();
  ASSERT_TRUE(wt::WaitFor([&] { return canvas->IsPlaying(); }, 120000));
  ExportTasksList* list = window.exportTasksList();
  QAction* progress = window.ui()->action_export_progress;
  // A disabled QAction ignores trigger(), so the entry is enabled by hand.
  progress->setEnabled(true);
  // The list is already visible while it slides in; only a null animation() means it has reached
  // its place. The geometry taken later depends on that.
  auto shown = [&] { return wt::WaitFor([&] { return list->animation() == nullptr && list->isVisible(); }); };

  // Nothing exporting: the list comes, the preview plays on.
  progress->trigger();
  ASSERT_TRUE(shown());
  EXPECT_TRUE(canvas->IsPlaying());
  // Hidden again so that the next trigger opens the list anew instead of raising the shown one.
  list->hide();

  // An export running: the preview pauses.
  auto task = std::make_shared<PersistentExportParam>();
  task->output_path = dir.filePath("running.mp4");
  ASSERT_TRUE(list->AddTask(task));
  // No exporter runs here. This progress report, matched to the task by its output path, stands in
  // for one, and HasActiveTasks() confirms that the list counts it as running.
  list->OnSingleTaskProgressChanged(task->output_path, 0.25);
  ASSERT_TRUE(list->HasActiveTasks());
  progress->trigger();
  // Checked before waiting for the slide: the pause happens inside trigger(), not when the list
  // arrives.
  EXPECT_FALSE(canvas->IsPlaying());
  ASSERT_TRUE(shown());
  const QRect at = list->geometry();

  // Shown already: it comes to the front, where it is, no slide.
  progress->trigger();
  EXPECT_EQ(list->animation(), nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->geometry(), at);
  EXPECT_FALSE(canvas->IsPlaying());
  list->hide();
}

// Yes, then Cancel at the save question: the program runs on with the
// restart code kept, and the export task list still opens (it used to be
// gone before the close was decided).
TEST_F(CommandsTest, RefusedCloseKeepsTheWindowAndTaskList) {
  RefusingWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  wt::ModalResponder boxes;
  boxes.ClickButton("Yes");
  LanguageAction(window, "zh")->trigger();
  ASSERT_EQ(boxes.Answered(), 1);
  EXPECT_TRUE(window.isVisible());
  // The restart code does not depend on the close going through: it is 42 although the window
  // stays open.
  EXPECT_EQ(window.exitCode(), 42);
  ExportTasksList* list = window.exportTasksList();
  ASSERT_NE(list, nullptr);
  window.ui()->action_export_progress->setEnabled(true);
  window.ui()->action_export_progress->trigger();
  // A slide sets animation() within trigger(), so a null pointer straight after the second trigger
  // below means that no new slide began.
  ASSERT_NE(list->animation(), nullptr);
  ASSERT_TRUE(wt::WaitFor([&] { return list->animation() == nullptr; }));
  EXPECT_TRUE(list->isVisible());
  window.ui()->action_export_progress->trigger();
  EXPECT_EQ(list->animation(), nullptr);
  EXPECT_TRUE(list->isVisible());
  list->hide();
}

// The web pages: https on the configured host, the tutorial by language;
// no host (or one that is more than a host) opens nothing and says so.
TEST_F(CommandsTest, HelpLinks) {
  auto& settings = WorkspaceSettings::Instance();
  KorvaniAtelier window;
  CommandsUrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  // http is caught as well, so a link with the wrong scheme would show up in the comparison rather
  // than leave the test.
  QDesktopServices::setUrlHandler("http", &catcher, "open");
  struct Case {
    QString host;
    QString language;
    const char* slot;
    QString url;  // empty: nothing opened
  };
  const Case cases[] = {
      {"help.example.test", "en", "OnOmniFrameTutorial",
       "https://help.example.test/support/supportcourse?post_id=11139&activity=korva"},
      {"help.example.test", "zh", "OnOmniFrameTutorial",
       "https://help.example.test/support/supportcourse?post_id=11137&activity=korva"},
      {"help.example.test:8443", "en", "OnKorvaniWebsite", "https://help.example.test:8443/"},
      {"help.example.test", "en", "OnFeedback", "https://help.example.test/"},
      {"", "en", "OnKorvaniWebsite", ""},
      {"evil.test/x?y=1", "en", "OnOmniFrameTutorial", ""},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps the warning count to that row alone.
    kor::testing::LogCapture log;
    settings.SetWebsiteHost(c.host);
    settings.SetLanguage(c.language);
    catcher.urls.clear();
    // invokeMethod returns false when no slot has that name, so a renamed slot fails here rather
    // than looking like a link that did not open.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, c.slot));
    // value(0) on an empty list is an empty string, so this one comparison also covers the rows
    // where nothing opens.
    EXPECT_EQ(catcher.urls.value(0), c.url) << c.slot << " " << c.host.toStdString();
    EXPECT_LE(catcher.urls.size(), 1);
    EXPECT_EQ(log.Texts('W', "no usable website host").size(), c.url.isEmpty() ? 1u : 0u) << c.host.toStdString();
  }
  // The menu entries lead to the same pages.
  settings.SetWebsiteHost("help.example.test");
  catcher.urls.clear();
  window.ui()->action_official_website->trigger();
  // The last row left the language at "en", hence tutorial post 11139.
  window.ui()->action_recording_tutorial->trigger();
  EXPECT_EQ(catcher.urls, QStringList({"https://help.example.test/",
                                       "https://help.example.test/support/supportcourse?post_id=11139&activity=korva"}));
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("http");
}

TEST_F(CommandsTest, LogFolderIsTheApplicationDataFolder) {
  KorvaniAtelier window;
  CommandsUrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  window.ui()->action_log_directory->trigger();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 1);
  const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).value(0);
  // An empty path would make QDir mean the current directory, and the comparison below could then
  // match by accident.
  ASSERT_FALSE(folder.isEmpty());
  // absolutePath() on both sides evens out differences such as a trailing slash.
  EXPECT_EQ(QDir(QUrl(catcher.urls[0]).toLocalFile()).absolutePath(), QDir(folder).absolutePath());
}

// Full screen with the timeline hidden hides the other two panels, the menu
// bar and the status bar; leaving it restores those two only. Entering
// twice records the hidden panels, so the leave restores none.
TEST_F(CommandsTest, FullScreenRestoresTheRecordedPanels) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* ui = window.ui();
  QWidget* footage = window.footagePanel();
  QWidget* timeline = window.timelinePanel();
  QWidget* settings = window.settingsPanel();
  ASSERT_TRUE(ui->action_timeline_panel->isChecked());
  ui->action_timeline_panel->trigger();
  ASSERT_FALSE(timeline->isVisible());

  ui->action_full_screen->trigger();
  EXPECT_FALSE(footage->isVisible());
  EXPECT_FALSE(settings->isVisible());
  EXPECT_FALSE(timeline->isVisible());
  EXPECT_FALSE(ui->action_footages_panel->isChecked());
  EXPECT_FALSE(ui->action_stitching_panel->isChecked());
  EXPECT_FALSE(window.menuBar()->isVisible());
  EXPECT_FALSE(window.statusBar()->isVisible());
  wt::SaveGrab(wt::Grab(&window), "full_screen", "mainwindow");

  // Escape leaves full screen, pressed wherever the focus is.
  QTest::keyClick(window.playerPanel(), Qt::Key_Escape);
  EXPECT_FALSE(window.isFullScreen());
  EXPECT_TRUE(footage->isVisible());
  EXPECT_TRUE(settings->isVisible());
  // The timeline was hidden before full screen was entered, so it was recorded as hidden and stays
  // so.
  EXPECT_FALSE(timeline->isVisible());
  EXPECT_TRUE(ui->action_footages_panel->isChecked());
  EXPECT_TRUE(ui->action_stitching_panel->isChecked());
  EXPECT_FALSE(ui->action_timeline_panel->isChecked());
  EXPECT_TRUE(window.menuBar()->isVisible());
  EXPECT_TRUE(window.statusBar()->isVisible());

  window.SetFullScreen(true);
  window.SetFullScreen(true);
  window.SetFullScreen(false);
  EXPECT_FALSE(footage->isVisible());
  EXPECT_FALSE(settings->isVisible());
  // The menu bar comes back even though the panels do not: its return does not hang on the
  // recorded panel states.
  EXPECT_TRUE(window.menuBar()->isVisible());
}

TEST_F(CommandsTest, StatusBarEntryAndPanelSlots) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.ui()->action_show_status_bar->isChecked());
  window.ui()->action_show_status_bar->trigger();
  EXPECT_FALSE(window.statusBar()->isVisible());
  window.ui()->action_show_status_bar->trigger();
  EXPECT_TRUE(window.statusBar()->isVisible());
  // The slots are called by name with false, as an unchecked menu entry would pass it. Q_ARG must
  // match the slot's bool parameter or the call fails.
  for (const char* slot : {"OnFootageListToggle", "OnTimelineToggle", "OnStitchingSettingsToggle"})
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, slot, Q_ARG(bool, false)));
  EXPECT_FALSE(window.footagePanel()->isVisible());
  EXPECT_FALSE(window.timelinePanel()->isVisible());
  EXPECT_FALSE(window.settingsPanel()->isVisible());
}

TEST_F(CommandsTest, BatchExportWithNothingSelectedWarns) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy requested(&window, &KorvaniAtelier::batchExportRequested);
  wt::ModalResponder boxes;
  boxes.ClickButton("OK");
  window.ui()->action_batch_exporting->setEnabled(true);
  window.ui()->action_batch_exporting->trigger();
  // Waits for the answer rather than reading the count at once, so a box that opens after
  // trigger() returns is still counted.
  ASSERT_TRUE(wt::WaitFor([&] { return boxes.Answered() == 1; })) << boxes.Errors().join("|").toStdString();
  EXPECT_EQ(boxes.Texts().value(0), "No active footage chosen");
  EXPECT_EQ(boxes.Titles().value(0), "Korvani Atelier");
  // The warning takes the place of the request: no batchExportRequested goes out for an empty
  // selection.
  EXPECT_EQ(requested.count(), 0);
}


// File Properties shows the first of two selected files; Batch Export with
// them selected hands both on.
TEST_F(CommandsTest, FilePropertiesAndBatchExportTakeTheSelection) {
  QTemporaryDir dir;
  QStringList made;
  for (const char* name : {"VID_a_00_001.korv", "VID_b_00_002.korv"}) {
    const korv::GeneratorOptions o = SmallFootageOptions((dir.path() + "/").toStdString() + name);
    korv::GenerateResult result;
    ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
    made << QString::fromStdString(o.out);
  }
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Given a folder instead of a file, the window lists both clips made in it.
  ASSERT_TRUE(window.SetStartupFootage(dir.path()));
  window.footagePanel()->SelectAll();
  const QStringList selected = window.footagePanel()->GetSelectedFiles();
  ASSERT_EQ(selected.size(), 2);
  // With equal names, the check for the first file's properties could not tell the two apart.
  ASSERT_NE(QFileInfo(selected[0]).fileName(), QFileInfo(selected[1]).fileName());

  wt::ModalResponder boxes;
  QString shown;
  // The callback must close the dialog, or trigger() would not return. If the field is not found,
  // shown stays empty and the comparison fails instead of crashing.
  boxes.Do([&](QWidget* dialog) {
    if (auto* name = dialog->findChild<QLineEdit*>("fileName")) shown = name->text();
    dialog->close();
  });
  window.ui()->action_file_properties->setEnabled(true);
  window.ui()->action_file_properties->trigger();
  ASSERT_EQ(boxes.Answered(), 1) << boxes.Errors().join("|").toStdString();
  EXPECT_EQ(shown, QFileInfo(selected[0]).fileName());

  // The batch dialog opens for them; closing it exports nothing.
  QString title;
  boxes.Do([&](QWidget* dialog) {
    title = dialog->windowTitle();
    dialog->close();
  });
  QSignalSpy requested(&window, &KorvaniAtelier::batchExportRequested);
  window.ui()->action_batch_exporting->setEnabled(true);
  window.ui()->action_batch_exporting->trigger();
  ASSERT_EQ(requested.count(), 1);
  // The list is compared with its order, so the request must carry the files as the footage panel
  // returned them.
  EXPECT_EQ(requested[0][0].toStringList(), selected);
  ASSERT_EQ(boxes.Answered(), 2) << boxes.Errors().join("|").toStdString();
  EXPECT_EQ(title, "Batch Exporting Settings");
  // Closing the dialog leaves the task list without a row.
  EXPECT_EQ(window.exportTasksList()->model()->rowCount(), 0);
}

TEST_F(CommandsTest, PreferencesOpenOnTheCodecPage) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  wt::ModalResponder boxes;
  bool codecPage = false;
  boxes.Do([&](QWidget* dialog) {
    auto* pages = dialog->findChild<QStackedWidget*>("settingsStackedWidget");
    // Holds only for a CodecSettingDialog whose page stack exists and stands at index 0. The flag
    // starts false, so it also fails if no dialog ever opens.
    codecPage = qobject_cast<CodecSettingDialog*>(dialog) && pages && pages->currentIndex() == 0;
    dialog->close();
  });
  window.ui()->action_preference_settings->trigger();
  ASSERT_EQ(boxes.Answered(), 1) << boxes.Errors().join("|").toStdString();
  EXPECT_TRUE(codecPage);
}

}  // namespace
}  // namespace atelier

#include "korvani_atelier_commands_test.moc"
