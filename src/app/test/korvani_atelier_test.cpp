// The main window: first start, its menus, shortcuts and enable rules, the
// export rule of the previewed item, the layout and the small services the
// panels call, driven on the test X server as a user would.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QPropertyAnimation>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWindow>

#include "app/holder/main_window_holder.h"
#include "app/korvani_atelier.h"
#include "llog/testing/log_capture.h"
#include "app/undo_commands.h"
#include "llog/llog.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "ui_korvani_atelier.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/overlays.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_list_widget.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/kit/progress_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"
#include "key_frame/keyframe_model.h"
#include "generated_footage.h"
#include "window_state_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// Each test starts with no previewed item and an application-wide source
// group registry, as the program has.
class MainWindowTest : public WindowStateTest {
 protected:
  void SetUp() override {
    qunsetenv("KOR_UPDATE_SERVER");  // no update service: checks make no request
    WindowStateTest::SetUp();
  }
};

TEST_F(MainWindowTest, FirstStartOnAnEmptyStore) {
  kor::testing::LogCapture log;
  ASSERT_TRUE(log.opened());
  wt::ModalResponder boxes;
  auto& settings = WorkspaceSettings::Instance();
  settings.SetHardwareDecodingPreview(false);
  settings.SetHardwareDecodingExport(false);
  settings.SetHardwareEncodingExport(false);
  {
    KorvaniAtelier window;
    EXPECT_EQ(MainWindowHolder::Get(), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(window.width(), 1280);
    EXPECT_GE(window.height(), 800);
    EXPECT_EQ(window.windowTitle(), "Korvani Atelier");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
    wt::SaveGrab(wt::Grab(&window), "first_start", "mainwindow");
    window.close();
  }
  // No version stored counts as 3.0.0: the three codec keys are switched on.
  EXPECT_TRUE(settings.GetHardwareDecodingPreview());
  EXPECT_TRUE(settings.GetHardwareDecodingExport());
  EXPECT_TRUE(settings.GetHardwareEncodingExport());
  EXPECT_EQ(settings.GetVersion(), "3.4.3");
  EXPECT_EQ(boxes.Answered(), 0) << boxes.Texts().join("|").toStdString();

  const auto versions = log.Texts('I', "OpenGL context version ");
  ASSERT_EQ(versions.size(), 1u);
  const QStringList number =
      QString::fromStdString(versions[0]).mid(QString("OpenGL context version ").size()).split('.');
  ASSERT_EQ(number.size(), 2);
  EXPECT_GE(number[0].toInt() * 10 + number[1].toInt(), 33) << versions[0];
  EXPECT_TRUE(log.Texts('W', "OpenGL has").empty());

  // Once 3.4.3 is stored the keys are left as the user set them.
  settings.SetHardwareDecodingPreview(false);
  KorvaniAtelier again;
  EXPECT_FALSE(settings.GetHardwareDecodingPreview());
}

// Every action of the form: name, text, shortcut, checkable and checked,
// and whether it is enabled with no project, then previewing a video, a
// camera photo and an HDR photo group ("0111": off, then on three times).
TEST_F(MainWindowTest, ActionTable) {
  QTemporaryDir dir;
  const QString video = GenerateFootage(dir.path(), "VID_20260101_120000_00_001.korv", korv::FileKind::kVideo);
  const QString photo = GenerateFootage(dir.path(), "IMG_20260101_120000_00_002.korp", korv::FileKind::kPhoto);
  auto group = std::make_shared<SourceGroup>();
  group->SetType(SourceGroup::kPhotoHdr);
  group->SetDisplayName(dir.path() + "/IMG_20260101_120000_00_hdr");
  groups_->Register(group->GetDisplayName(), group);

  struct Row {
    const char* name;
    const char* text;
    QKeySequence shortcut;
    bool checkable, checked;
    const char* enabled;
  };
  const QKeySequence none;
  const Row rows[] = {
      {"action_batch_exporting", "Batch Export...", none, false, false, "0111"},
      {"action_exit", "Quit(&Q)", QKeySequence("Ctrl+Q"), false, false, "1111"},
      {"action_export", "Export(&B)...", QKeySequence("Ctrl+B"), false, false, "0111"},
      {"action_official_website", "Official Website...", none, false, false, "1111"},
      {"action_about", "About Korvani Atelier", none, false, false, "1111"},
      {"action_log_directory", "Log Directory", QKeySequence("Ctrl+Shift+L"), false, false, "1111"},
      {"action_show_status_bar", "Show Status Bar", none, true, true, "1111"},
      {"action_play_pause", "Play/Pause", QKeySequence("Space"), false, false, "0100"},
      {"action_loop_playback", "Loop Playback", none, true, true, "0100"},
      {"action_level_up", "Level Up", QKeySequence("Ctrl+Up"), false, false, "1111"},
      {"action_level_down", "Level Down", QKeySequence("Ctrl+Down"), false, false, "1111"},
      {"action_mute", "Mute", QKeySequence("Ctrl+M"), false, false, "1111"},
      {"action_file_properties", "File Properties...", QKeySequence("Ctrl+I"), false, false, "0111"},
      {"action_full_screen", "Enter Full Screen", QKeySequence(QKeySequence::FullScreen), false, false, "1111"},
      {"action_preference_settings", "Preferences...", QKeySequence("Ctrl+Shift+P"), false, false, "1111"},
      {"action_export_progress", "Export Progress", QKeySequence("Ctrl+P"), false, false, "0111"},
      {"action_stitching_panel", "Stitching Panel", none, true, true, "1111"},
      {"action_timeline_panel", "Timeline Panel", none, true, true, "1111"},
      {"action_footages_panel", "Footages Panel", none, true, true, "1111"},
      {"action_check_updates", "Check for Updates...", none, false, false, "1111"},
      {"action_open_file", "Open Files(&O)...", QKeySequence("Ctrl+O"), false, false, "1111"},
      {"action_save_file", "Save(&S)...", QKeySequence("Ctrl+S"), false, false, "0111"},
      {"action_close_file", "Close", QKeySequence("Ctrl+W"), false, false, "0111"},
      {"action_no_active_project", "No active project", none, true, true, "0000"},
      {"action_copy_keyframe", "Copy Keyframe", QKeySequence("Ctrl+C"), false, false, "1111"},
      {"action_paste_keyframe", "Paste Keyframe", QKeySequence("Ctrl+V"), false, false, "1111"},
      {"action_delete_keyframe", "Delete Keyframe", QKeySequence("Del"), false, false, "1111"},
      {"action_add_keyframe", "Add Keyframe", QKeySequence("Ctrl+K"), false, false, "1111"},
      {"action_jump_to_start", "Jump to Trim Start", QKeySequence("["), false, false, "1100"},
      {"action_jump_to_end", "Jump to Trim End", QKeySequence("]"), false, false, "1100"},
      {"action_mark_as_trim_start", "Mark as Trim Start", QKeySequence("Ctrl+["), false, false, "1100"},
      {"action_mark_as_trim_end", "Mark as Trim End", QKeySequence("Ctrl+]"), false, false, "1100"},
      {"action_zoom_in", "Zoom In", QKeySequence("Ctrl+="), false, false, "1100"},
      {"action_zoom_out", "Zoom Out", QKeySequence("Ctrl+-"), false, false, "1100"},
      {"action_take_snapshot", "Take snapshot", QKeySequence("Ctrl+T"), false, false, "0111"},
      {"action_recording_tutorial", "Recording Tutorial", none, false, false, "1111"},
      {"action_clear_all", "Clear All", none, false, false, "1111"},
      {"action_open_folder", "Open Folder...", QKeySequence("Ctrl+Shift+O"), false, false, "1111"},
  };
  KorvaniAtelier window;
  const auto actions = window.findChildren<QAction*>(QRegularExpression("^action_"), Qt::FindDirectChildrenOnly);
  EXPECT_EQ(actions.size(), 38);

  // The enabled states, one column per previewed item.
  QHash<QString, QString> enabled;
  auto record = [&] {
    for (const Row& row : rows) {
      if (auto* action = window.findChild<QAction*>(row.name)) enabled[row.name] += action->isEnabled() ? '1' : '0';
    }
  };
  record();
  PreviewFilePath hdr;
  hdr.path = group->GetDisplayName().toLocal8Bit();
  hdr.kind = PreviewFilePath::kMergedGroup;
  const std::pair<PreviewFilePath, bool> items[] = {
      {PreviewFilePath({video}, PreviewFilePath::kFile, 0, 0), false},
      {PreviewFilePath({photo}, PreviewFilePath::kFile, 0, 0), true},
      {hdr, true}};
  for (const auto& [item, notVideo] : items) {
    window.UpdateUiForPreview(true, item);
    window.UpdatePlaybackActions(notVideo);
    record();
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* action = window.findChild<QAction*>(row.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->parent(), &window);
    EXPECT_EQ(action->text(), row.text);
    EXPECT_EQ(action->shortcut(), row.shortcut) << action->shortcut().toString().toStdString();
    EXPECT_EQ(action->isCheckable(), row.checkable);
    EXPECT_EQ(action->isChecked(), row.checked);
    EXPECT_EQ(enabled[row.name], row.enabled);
  }
  // Tips the table names.
  Ui_KorvaniAtelierClass* ui = window.ui();
  EXPECT_EQ(ui->action_open_file->statusTip(), "Open media files or project files");
  EXPECT_EQ(ui->action_batch_exporting->whatsThis(), "Batch exporting for all selected footages");
  EXPECT_EQ(ui->action_export->whatsThis(), "start to export clips including in the timeline");
  EXPECT_EQ(ui->fileMenu->statusTip(), "Files and projects");
  EXPECT_EQ(ui->action_exit->menuRole(), QAction::QuitRole);
  EXPECT_EQ(ui->action_about->menuRole(), QAction::AboutRole);
  EXPECT_EQ(ui->action_preference_settings->menuRole(), QAction::PreferencesRole);
  EXPECT_EQ(ui->action_check_updates->menuRole(), QAction::ApplicationSpecificRole);
  // The start-up check is not the user's; the menu's is.
  EXPECT_FALSE(window.userStartedUpdateCheck());
  {
    // No update service is configured here: the menu's check says so.
    wt::ModalResponder box;
    box.ClickButton("OK");
    ui->action_check_updates->trigger();
    EXPECT_TRUE(window.userStartedUpdateCheck());
    EXPECT_EQ(box.Texts(), QStringList{"Can't connect to server, please check network configuration."});
  }
}

// The menus in their order with their entries (separators as "-").
TEST_F(MainWindowTest, MenusAndCornerButtons) {
  KorvaniAtelier window;
  auto entries = [](QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
  };
  QStringList titles;
  for (QAction* action : window.menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"File(&F)", "Edit(&E)", "Play", "Settings", "Window", "Help(&H)"}));
  Ui_KorvaniAtelierClass* ui = window.ui();
  EXPECT_EQ(entries(ui->fileMenu),
            (QStringList{"Open Files(&O)...", "Open Folder...", "Recent Files", "Save(&S)...", "-", "File Properties...",
                         "-", "Export(&B)...", "Batch Export...", "Export Progress", "Close", "-", "Quit(&Q)"}));
  EXPECT_EQ(entries(ui->editMenu),
            (QStringList{"Add Keyframe", "Copy Keyframe", "Paste Keyframe", "Delete Keyframe", "Clear All", "-",
                         "Jump to Trim Start", "Jump to Trim End", "Mark as Trim Start", "Mark as Trim End", "-",
                         "Zoom In", "Zoom Out", "-", "Take snapshot"}));
  EXPECT_EQ(entries(ui->playMenu), (QStringList{"Play/Pause", "Audio", "Loop Playback"}));
  EXPECT_EQ(entries(ui->audioMenu), (QStringList{"Level Up", "Level Down", "Mute"}));
  EXPECT_EQ(entries(ui->settingsMenu),
            (QStringList{"Show Status Bar", "Languages", "Preferences...", "-", "Log Directory"}));
  EXPECT_EQ(entries(ui->languagesMenu), (QStringList{"Chinese", "English"}));
  EXPECT_EQ(entries(ui->windowMenu), (QStringList{"Stitching Panel", "Timeline Panel", "Footages Panel", "-",
                                                  "Enter Full Screen", "-", "No active project"}));
  EXPECT_EQ(entries(ui->helpMenu), (QStringList{"-", "Official Website...", "Recording Tutorial", "-",
                                                "About Korvani Atelier", "Check for Updates..."}));
  // Without a project the Edit and Audio menus are shut.
  EXPECT_FALSE(ui->editMenu->isEnabled());
  EXPECT_FALSE(ui->audioMenu->isEnabled());

  // The corner: progress button, then the export button, disabled with
  // nothing previewed.
  auto* corner = window.menuBar()->cornerWidget(Qt::TopRightCorner);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->objectName(), "cornerContainer");
  EXPECT_EQ(window.progressButton()->parentWidget(), corner);
  EXPECT_EQ(window.progressButton()->objectName(), "progressButton");
  EXPECT_EQ(window.exportButton()->objectName(), "startExport");
  EXPECT_EQ(window.exportButton()->toolTip(), "Export footage");
  EXPECT_TRUE(window.progressButton()->isEnabled());
  EXPECT_FALSE(window.exportButton()->isEnabled());

  // Undo and Redo exist with the standard keys, enabled by the stack, in no
  // menu.
  EXPECT_EQ(window.undoAction()->shortcut(), QKeySequence(QKeySequence::Undo));
  EXPECT_EQ(window.redoAction()->shortcut(), QKeySequence(QKeySequence::Redo));
  EXPECT_FALSE(window.undoAction()->isEnabled());
  window.PushUndoCommand(new AddKeyframeCommand);
  EXPECT_TRUE(window.undoAction()->isEnabled());
  EXPECT_TRUE(window.undoAction()->associatedWidgets().isEmpty());
  window.PushUndoCommand(nullptr);
  EXPECT_EQ(window.undoStack()->count(), 1);
}

// The checked language follows the stored one, compared exactly; Loop
// Playback follows and writes its setting.
TEST_F(MainWindowTest, StoredLanguageAndLoopPlayback) {
  auto& settings = WorkspaceSettings::Instance();
  struct Case {
    QString stored;
    QString checked;
  };
  for (const Case& c : {Case{"en", "en"}, Case{"zh", "zh"}, Case{"EN", ""}}) {
    settings.SetLanguage(c.stored);
    KorvaniAtelier window;
    QAction* checked = window.languageGroup()->checkedAction();
    EXPECT_EQ(checked ? checked->data().toString() : QString(), c.checked) << c.stored.toStdString();
  }
  settings.SetLoopPlayback(false);
  KorvaniAtelier window;
  EXPECT_FALSE(window.ui()->action_loop_playback->isChecked());
  window.ui()->action_loop_playback->trigger();
  EXPECT_TRUE(settings.GetLoopPlayback());
}

// The export button and Ctrl+B follow the previewed item; the File menu's
// own rule keeps Export off for a night shot.
TEST_F(MainWindowTest, ExportRuleOfThePreviewedItem) {
  QTemporaryDir dir;
  const QString video = GenerateFootage(dir.path(), "VID_20260101_120000_00_011.korv", korv::FileKind::kVideo);
  const QString photo = GenerateFootage(dir.path(), "IMG_20260101_120000_00_012.korp", korv::FileKind::kPhoto);
  const QString foreign = dir.filePath("holiday.jpg");
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(foreign));
  auto group = [&](int type, const QString& name) {
    auto g = std::make_shared<SourceGroup>();
    g->SetType(type);
    g->SetDisplayName(dir.filePath(name));
    groups_->Register(g->GetDisplayName(), g);
    PreviewFilePath item;
    item.path = g->GetDisplayName().toLocal8Bit();
    item.kind = PreviewFilePath::kMergedGroup;
    return item;
  };
  struct Case {
    const char* what;
    PreviewFilePath item;
    bool exportable;  // button and action
    bool fromMenu;    // Export after the File menu opened
  };
  const Case cases[] = {
      {"video", PreviewFilePath({video}, PreviewFilePath::kFile, 0, 0), true, true},
      {"camera photo", PreviewFilePath({photo}, PreviewFilePath::kFile, 0, 0), true, true},
      {"foreign photo", PreviewFilePath({foreign}, PreviewFilePath::kFile, 0, 0), false, false},
      {"hdr group", group(SourceGroup::kPhotoHdr, "IMG_20260101_120000_00_hdr"), true, true},
      {"night group", group(SourceGroup::kPhotoSuperNight, "IMG_20260101_120000_00_night"), true, false},
      {"interval group", group(SourceGroup::kPhotoInterval, "IMG_20260101_120000_00_interval"), false, false},
  };
  KorvaniAtelier window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplicationState::Instance().SetPreviewPath(c.item);
    window.UpdateUiForPreview(true, c.item);
    EXPECT_EQ(window.exportButton()->isEnabled(), c.exportable);
    EXPECT_EQ(window.ui()->action_export->isEnabled(), c.exportable);
    emit window.ui()->fileMenu->aboutToShow();
    EXPECT_EQ(window.ui()->action_export->isEnabled(), c.fromMenu);
  }
  // Inactive: nothing may be exported.
  window.UpdateUiForPreview(false, cases[0].item);
  EXPECT_FALSE(window.exportButton()->isEnabled());
  EXPECT_FALSE(window.ui()->action_export->isEnabled());
}

// Opening the File menu: Batch Export wants two selected footage entries,
// Save a modified window; with nothing previewed nothing changes.
TEST_F(MainWindowTest, FileMenuRefresh) {
  QTemporaryDir dir;
  const QString video = GenerateFootage(dir.path(), "VID_20260101_120000_00_021.korv", korv::FileKind::kVideo);
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Ui_KorvaniAtelierClass* ui = window.ui();
  ui->action_batch_exporting->setEnabled(true);
  emit ui->fileMenu->aboutToShow();
  EXPECT_TRUE(ui->action_batch_exporting->isEnabled());  // nothing previewed: untouched

  const PreviewFilePath item({video}, PreviewFilePath::kFile, 0, 0);
  ApplicationState::Instance().SetPreviewPath(item);
  window.UpdateUiForPreview(true, item);
  auto group = [&](const QString& path) {
    auto g = std::make_shared<SourceGroup>();
    g->AddFile(path);
    g->SetDisplayName(path);
    groups_->Register(path, g);
    return g;
  };
  FootageListPanel* footage = window.footagePanel();
  footage->AddFootages({group(video)});
  footage->SelectAll();
  ASSERT_EQ(footage->GetSelectedFiles().size(), 1);
  // Opened as a user would: the File title clicked in the menu bar.
  auto openFileMenu = [&] {
    QTest::mouseClick(window.menuBar(), Qt::LeftButton, {},
                      window.menuBar()->actionGeometry(ui->fileMenu->menuAction()).center());
    EXPECT_TRUE(wt::WaitFor([&] { return ui->fileMenu->isVisible(); }));
    ui->fileMenu->close();
  };
  openFileMenu();
  EXPECT_FALSE(ui->action_batch_exporting->isEnabled());
  EXPECT_FALSE(ui->action_save_file->isEnabled());
  footage->AddFootages({group(GenerateFootage(dir.path(), "VID_20260101_120000_00_022.korv", korv::FileKind::kVideo))});
  footage->SelectAll();
  ASSERT_EQ(footage->GetSelectedFiles().size(), 2);
  window.setWindowModified(true);
  openFileMenu();
  EXPECT_TRUE(ui->action_batch_exporting->isEnabled());
  EXPECT_TRUE(ui->action_save_file->isEnabled());
}

// "Del" reaches Delete Keyframe only while it is enabled; the timeline's
// focus switches it.
TEST_F(MainWindowTest, DeleteKeyFollowsTheTimelineFocus) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Made active inside the process: other test programs' windows on the same
  // display may hold the X focus.
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::activeWindow(), &window);
  QAction* del = window.ui()->action_delete_keyframe;
  QSignalSpy triggered(del, &QAction::triggered);
  TimelineQuickWidget* timeline = window.timelinePanel()->timeline();
  emit timeline->focusOut();
  EXPECT_FALSE(del->isEnabled());
  QTest::keyClick(&window, Qt::Key_Delete);
  EXPECT_EQ(triggered.count(), 0);
  emit timeline->focusIn();
  EXPECT_TRUE(del->isEnabled());
  QTest::keyClick(&window, Qt::Key_Delete);
  EXPECT_EQ(triggered.count(), 1);
}

// The Window menu's entries hide and show their panels; the zoom entries
// move the timeline's zoom slider.
TEST_F(MainWindowTest, WindowEntriesAndZoom) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Ui_KorvaniAtelierClass* ui = window.ui();
  const std::pair<QAction*, QWidget*> entries[] = {{ui->action_stitching_panel, window.settingsPanel()},
                                                   {ui->action_timeline_panel, window.timelinePanel()},
                                                   {ui->action_footages_panel, window.footagePanel()}};
  for (const auto& [action, panel] : entries) {
    action->trigger();
    EXPECT_FALSE(panel->isVisible()) << action->objectName().toStdString();
    action->trigger();
    EXPECT_TRUE(panel->isVisible()) << action->objectName().toStdString();
  }
  QSlider* slider = window.timelinePanel()->zoomer()->slider();
  slider->setValue(4);
  ui->action_zoom_in->trigger();
  const int in = slider->value();
  ui->action_zoom_out->trigger();
  EXPECT_NE(in, 4);
  EXPECT_EQ(slider->value(), 4);
}

// The player takes all extra width; the footage and settings columns keep
// theirs; the timeline keeps its height.
TEST_F(MainWindowTest, WideningGivesThePlayerTheExtraWidth) {
  KorvaniAtelier window;
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.centralWidget(), window.verticalSplitter());
  EXPECT_EQ(window.horizontalSplitter()->widget(0), window.footagePanel());
  EXPECT_EQ(window.horizontalSplitter()->widget(1), window.playerPanel());
  EXPECT_EQ(window.horizontalSplitter()->widget(2), window.settingsPanel());
  EXPECT_EQ(window.verticalSplitter()->widget(1), window.timelinePanel());
  // The first layout is measured once the window has its size and no panel
  // has a layout still pending.
  ASSERT_TRUE(wt::WaitFor([&] { return window.size() == QSize(1280, 800); }, 30000)) << window.width();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QRect footage = window.footagePanel()->geometry();
  const QRect player = window.playerPanel()->geometry();
  const QRect settings = window.settingsPanel()->geometry();
  const int timeline = window.timelinePanel()->height();
  window.resize(1280 + 240, 800);
  ASSERT_TRUE(wt::WaitFor([&] { return window.playerPanel()->width() == player.width() + 240; }, 30000))
      << window.playerPanel()->width();
  EXPECT_EQ(window.footagePanel()->geometry(), footage);
  EXPECT_EQ(window.settingsPanel()->width(), settings.width());
  EXPECT_EQ(window.settingsPanel()->x(), settings.x() + 240);
  EXPECT_EQ(window.timelinePanel()->height(), timeline);
}

TEST_F(MainWindowTest, TitleOverlayAndTaskListAnchor) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.UpdateWindowTitle("/footage/VID_1.korv");
  EXPECT_EQ(window.windowTitle(), "/footage/VID_1.korv[*] - Korvani Atelier");
  window.setWindowModified(true);
  // The marker shows after the path.
  EXPECT_EQ(window.windowHandle()->title(), "/footage/VID_1.korv* - Korvani Atelier");
  window.UpdateWindowTitle(QString());
  EXPECT_EQ(window.windowTitle(), "Korvani Atelier");

  // Hiding before any showing only clears the flag.
  window.HideBusyOverlay();
  EXPECT_EQ(window.busyOverlay(), nullptr);
  EXPECT_FALSE(window.isBusy());
  window.ShowBusyOverlay();
  SemiTransparentOverlay* overlay = window.busyOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(window.isBusy());
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->size(), window.playerPanel()->size());
  EXPECT_FALSE(window.footagePanel()->isEnabled());
  EXPECT_FALSE(window.timelinePanel()->isEnabled());
  EXPECT_FALSE(window.settingsPanel()->isEnabled());
  window.HideBusyOverlay();
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(window.footagePanel()->isEnabled());
  overlay->resize(10, 10);
  window.ShowBusyOverlay();
  EXPECT_EQ(window.busyOverlay(), overlay);  // reused, not resized
  EXPECT_EQ(overlay->size(), QSize(10, 10));
  window.HideBusyOverlay();

  // The anchor: the progress button's corner less half its size.
  ProgressButton* button = window.progressButton();
  const QPoint corner = button->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(window.GetTaskListPopupPosition(), corner - QPoint(button->width() / 2, button->height() / 2));
  EXPECT_EQ(MainWindowHolder::Get()->TaskListAnchor(), window.GetTaskListPopupPosition());
  // No player yet: no camera to capture.
  EXPECT_EQ(MainWindowHolder::CaptureCurrentView(10), nullptr);
}

// The copy command refuses anything but one keyframe with a warning box.
TEST_F(MainWindowTest, CopyKeyframeTakesOneSelectedKeyframe) {
  auto& state = ApplicationState::Instance();
  KorvaniAtelier window;
  const std::pair<QSet<QString>, QString> refusals[] = {
      {{}, "No keyframe has been selected."},
      {{"point0", "point1"}, "More than one keyframe have been selected."},
      {{"point0-point1"}, "Transition can't be cloned!"}};
  for (const auto& [selected, message] : refusals) {
    state.SetKeyframeSelection(selected);
    wt::ModalResponder box;
    box.ClickButton("OK");
    window.ui()->action_copy_keyframe->trigger();
    EXPECT_EQ(box.Texts(), QStringList{message});
    EXPECT_EQ(box.Titles(), QStringList{"Korvani Atelier"});
    EXPECT_TRUE(state.GetCopiedKeyframe().isEmpty());
  }
  state.SetKeyframeSelection({"point4"});
  window.OnCopyKeyframe();
  EXPECT_EQ(state.GetCopiedKeyframe(), "point4");
}

// Recent files: newest first, no repeats, at most ten; read at start and
// written at close.
TEST_F(MainWindowTest, RecentFiles) {
  auto& settings = WorkspaceSettings::Instance();
  settings.SetRecentFiles({"/a.korv", "/b.korv", "/a.korv"});
  {
    KorvaniAtelier window;
    EXPECT_EQ(window.RecentFiles(), (QStringList{"/a.korv", "/b.korv"}));
    for (int i = 0; i < 12; ++i) window.AddRecentFile(QString("/f%1.korv").arg(i));
    window.AddRecentFile("/f5.korv");
    const QStringList files = window.RecentFiles();
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files.first(), "/f5.korv");
    EXPECT_EQ(files[1], "/f11.korv");
    EXPECT_EQ(files.count("/f5.korv"), 1);
    QStringList entries;
    for (QAction* action : window.recentFilesMenu()->actions()) entries << action->data().toString();
    EXPECT_EQ(entries, files);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.close();
    EXPECT_EQ(settings.GetRecentFiles(), files);
  }
}

// The connections whose receivers show what they did.
TEST_F(MainWindowTest, PanelConnections) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  PlayerWidget* player = window.playerPanel();
  PlayerCanvas* canvas = player->GetCanvas();

  // Preparing a preview: overlay and a disabled window until it is ready or
  // fails.
  emit canvas->playerPrepareStarted();
  EXPECT_TRUE(window.isBusy());
  EXPECT_FALSE(window.isEnabled());
  emit canvas->playerErrorOccured(3);
  EXPECT_FALSE(window.isBusy());
  emit canvas->playerPrepareStarted();
  emit canvas->playerPrepareErrorOccured(4);
  EXPECT_FALSE(window.isBusy());
  EXPECT_TRUE(window.isEnabled());
  emit canvas->playerPrepareStarted();
  emit canvas->previewPrepared();
  EXPECT_FALSE(window.isBusy());
  EXPECT_TRUE(window.isEnabled());

  // The settings panel's offset commands reach the canvas; the footage
  // tree's focus switches Delete Keyframe; the canvas's removal enables the
  // window again.
  emit window.footagePanel()->Tree()->focusOut();
  EXPECT_FALSE(window.ui()->action_delete_keyframe->isEnabled());
  emit window.footagePanel()->Tree()->focusIn();
  EXPECT_TRUE(window.ui()->action_delete_keyframe->isEnabled());
  window.setEnabled(false);
  emit canvas->removeCurrent();
  EXPECT_TRUE(window.isEnabled());

  // The player's time moves the timeline's.
  emit player->timeCodeChanged(1500, false);
  EXPECT_EQ(window.timelinePanel()->timeline()->CurrentTimeMs(), 1500);

  // The list's close makes the progress button flash.
  emit window.exportTasksList()->dlgClosed();
  EXPECT_EQ(window.progressButton()->styleSheet(), ProgressButton::highlightStyleSheet());
  EXPECT_TRUE(wt::WaitFor([&] { return window.progressButton()->styleSheet() != ProgressButton::highlightStyleSheet(); }));

  // A footage's properties open modally over the window.
  {
    wt::ModalResponder properties;
    QString name;
    properties.Do([&](QWidget* dialog) {
      name = dialog->findChild<QLineEdit*>("fileName")->text();
      EXPECT_EQ(dialog->parentWidget(), &window);
      dialog->close();
    });
    emit window.footagePanel()->viewProperties(QCoreApplication::applicationFilePath());
    EXPECT_EQ(properties.Titles(), QStringList{"File Properties"});
    EXPECT_EQ(name, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  }

  // The player's full-screen button switches full screen on and off.
  emit player->fullScreenMode();
  EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
  emit player->fullScreenMode();
  EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
}

// The timeline's and the player's signals that reach the other panel.
TEST_F(MainWindowTest, TimelineAndPlayerConnections) {
  QTemporaryDir dir;
  const QString video = GenerateFootage(dir.path(), "VID_20260101_120000_00_031.korv", korv::FileKind::kVideo);
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const PreviewFilePath item({video}, PreviewFilePath::kFile, 0, 0);
  ApplicationState::Instance().SetPreviewPath(item);
  window.UpdateUiForPreview(true, item);
  PlayerWidget* player = window.playerPanel();
  TimelinePanel* timeline = window.timelinePanel();
  TimelineQuickWidget* quick = timeline->timeline();
  QSignalSpy cleared(quick->keyframeModel(), &KeyframeModel::keyframeSelected);
  QSignalSpy played(player->GetToolBar(), &PlayerToolBar::playClicked);
  QSignalSpy trimStart(timeline, &TimelinePanel::trimStartChanged);

  // A seek on the timeline and a change of the player's status clear the
  // keyframe selection.
  emit quick->positionChanged(400);
  emit player->playerStatusChanged(false);
  ASSERT_EQ(cleared.count(), 2);
  EXPECT_EQ(cleared[0][1].toLongLong(), -1);

  // Looping back plays again only with Loop Playback on.
  auto& settings = WorkspaceSettings::Instance();
  settings.SetLoopPlayback(true);
  emit quick->loopPlayback(0);
  EXPECT_EQ(played.count(), 1);
  settings.SetLoopPlayback(false);
  emit quick->loopPlayback(0);
  EXPECT_EQ(played.count(), 1);
  // Play/Pause clicks the tool bar's play button.
  window.ui()->action_play_pause->trigger();
  EXPECT_EQ(played.count(), 2);

  // A moved trim start reaches the timeline panel, which tells the player.
  emit quick->tracksModel()->trimInChanged();
  EXPECT_EQ(trimStart.count(), 1);
}

// The progress button slides the task list in, centred on the window; a
// second click raises the shown list.
TEST_F(MainWindowTest, TaskListFromTheProgressButton) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ExportTasksList* list = window.exportTasksList();
  EXPECT_EQ(list->parent(), nullptr);
  QTest::mouseClick(window.progressButton(), Qt::LeftButton);
  ASSERT_NE(list->animation(), nullptr);
  const QPoint centred =
      window.mapToGlobal(QPoint((window.width() - 800) / 2, (window.height() - 424) / 2));
  EXPECT_EQ(list->animation()->endValue().toRect(), QRect(centred, QSize(800, 424)));
  EXPECT_EQ(list->animation()->startValue().toRect().topLeft(), window.GetTaskListPopupPosition() + QPoint(-80, 30));
  ASSERT_TRUE(wt::WaitFor([&] { return list->animation() == nullptr; }));
  window.ui()->action_export_progress->setEnabled(true);
  window.ui()->action_export_progress->trigger();
  EXPECT_EQ(list->animation(), nullptr);  // shown already: raised, not slid in again
  EXPECT_TRUE(list->isVisible());
}

// Quit closes the main window, even with the export task list shown, and
// the program's event loop ends with 0; the list hides with the window.
TEST_F(MainWindowTest, QuitEndsTheLoopWithZero) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.exportTasksList()->SlideIn(window.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(wt::WaitFor([&] { return window.exportTasksList()->animation() == nullptr; }));
  QTimer::singleShot(0, &window, [&] { window.ui()->action_exit->trigger(); });
  QTimer guard;  // a quit that does nothing fails instead of hanging
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(20000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.exportTasksList()->isVisible());
}

}  // namespace
}  // namespace atelier
