/*
 * Builds the main window and joins its panels: the constructor lays out the widgets, wires their
 * signals, restores settings and starts the timers. Opened paths are filtered, loaded on a
 * separate thread and added to the footage panel; a preview request then settles the project,
 * fills the timeline and hands the path to the player. Edits mark the window modified, and that
 * flag decides whether auto-save writes a temporary copy, whether a save does anything and whether
 * closing asks. The previewed path, the current project and the keyframe selection are shared
 * through ApplicationState.
 */
#include "app/korvani_atelier.h"

#include "app/export_scheduler.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

#include "app/gl_test_widget.h"
#include "app/taskbar_progress.h"
#include "app/update_checker.h"
#include "app/holder/main_window_holder.h"
#include "key_frame/key_frame.h"
#include "key_frame/keyframe_model.h"
#include "key_frame/spherical_render_info.h"
#include "llog/llog.h"
#include "models/footage_loader.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "thumbnail/thumbnail_service.h"
#include "ui_korvani_atelier.h"
#include "utilities/application_state.h"
#include "utilities/build_info.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/kit/overlays.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/dialogs/import_progress_dialog.h"
#include "widgets/kit/toast_widget.h"
#include "vortra/tracker/analysis_task_manager.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_list_widget.h"
#include "widgets/kit/progress_button.h"
#include "project/rendering/project_render_delegate.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/timeline/keyframe_pane.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"

namespace atelier {
namespace {

using util::PathResolver;

QString ApplicationName() { return QCoreApplication::applicationName(); }

// The auto-save interval: 60 s, or KOR_AUTOSAVE_INTERVAL_MS (tests).
int AutoSaveInterval(int fallback) {
  // An unset or non-numeric variable leaves ok false, and zero or a negative number fails the ms
  // test; either way the fallback is used. A value of 500 makes the timer fire twice a second.
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("KOR_AUTOSAVE_INTERVAL_MS", &ok);
  return ok && ms > 0 ? ms : fallback;
}

// How long the import and save messages stay in the status bar.
constexpr int kStatusMessageMs = 3000;

// Qt needs a type registered by name before it can copy it through a queued connection, so the
// constructor calls this before anything is connected.
void RegisterMetaTypes() {
  qRegisterMetaType<PreviewFilePath>("atelier::PreviewFilePath");
  RegisterSphericalRenderInfoType();
  qRegisterMetaType<QSet<QString>>("QSet<QString>");
  qRegisterMetaType<QAction*>("QAction*");
  qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
}

}  // namespace

// The order matters. setupUi makes the actions that the later steps connect, and SetupLayout makes
// the panels that the menu code reaches into, so both come before SetupMenus. UpdateUiForPreview
// needs the export button that SetupMenus creates.
KorvaniAtelier::KorvaniAtelier(QWidget* parent) : MainWindowBase(parent), ui_(new Ui_KorvaniAtelierClass) {
  RegisterMetaTypes();
  setStyleSheet(QStringLiteral("QWidget { font-family: \"Microsoft Yahei\"; }"));
  gl_probe_ = new GLTestWidget(this);
  ui_->setupUi(this);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setWindowIcon(QIcon(QStringLiteral(":/app/logo")));
  setAcceptDrops(true);
  SetupLayout();
  SetupMenus();
  RestoreWindowState();
  // Starts with nothing previewed: the project actions and export stay off until OnPreviewFile
  // calls this again with true.
  UpdateUiForPreview(false, PreviewFilePath());
  StartExportScheduler();
  // What exports killed midway left behind, in the folders videos were
  // exported into (and the one the dialogs propose), off the GUI thread.
  auto& settings = WorkspaceSettings::Instance();
  const QStringList export_folders = settings.GetExportFolders() << settings.GetLastVisitDir();
  // The folder list is copied into the task, so the worker reads no settings object that the GUI
  // thread may be changing. The last future of a std::async task waits for it when destroyed, so a
  // sweep still running can hold up the window's end.
  stale_sweep_ = std::async(std::launch::async, [export_folders] {
                   return ExportScheduler::RemoveStaleTemporaries(export_folders);
                 }).share();
  update_checker_ = new UpdateChecker(this);
  if (WorkspaceSettings::Instance().GetCheckUpdatesOnStartup()) OnCheckUpdates();
  // From here on, callers of MainWindowHolder reach this window, so it is stored only once the
  // panels, menus and undo stack exist. The base destructor takes it out again.
  MainWindowHolder::Set(this);
  taskbar_progress_ = new TaskbarProgress(this);
  taskbar_progress_->SetWindow(this);
  AsyncThumbnailService::instance().begin();
}

// Deletes by hand what has no Qt parent, such as the form object and the task list; the panels go
// later with the widget tree. The timer is deleted before the scheduler is reset, so no tick can
// arrive in between.
KorvaniAtelier::~KorvaniAtelier() {
  delete ui_;
  LOG(INFO) << "Korvani Atelier is shutting down...";
  delete scheduler_timer_;
  scheduler_timer_ = nullptr;
  export_scheduler_.reset();
  delete export_tasks_list_;
  // The thumbnail thread this window started ends with it, its task in hand
  // finished, whether or not the window was closed first (the close waits a
  // moment only). The service outlives the application object, but its
  // thread draws with the application's display connection: one still
  // running when the application goes crashes the program at exit.
  auto& thumbnails = AsyncThumbnailService::instance();
  if (thumbnails.isRunning()) {
    thumbnails.stop();
    thumbnails.wait();
  }
}

// ---- layout -----------------------------------------------------------------

void KorvaniAtelier::SetupLayout() {
  // All four panels must exist before the three Connect functions at the end run, because those
  // fetch the canvas, the tool bar and the timeline models from them.
  player_panel_ = new PlayerWidget(this);
  footage_panel_ = new FootageListPanel(this);
  settings_panel_ = new StitchingPreferencePanel(this);
  timeline_panel_ = new TimelinePanel(this);
  settings_panel_->SetPlayerCanvas(player_panel_->GetCanvas());

  horizontal_splitter_ = new QSplitter(Qt::Horizontal, this);
  horizontal_splitter_->setHandleWidth(0);
  horizontal_splitter_->setOpaqueResize(true);
  horizontal_splitter_->addWidget(footage_panel_);
  horizontal_splitter_->addWidget(player_panel_);
  horizontal_splitter_->addWidget(settings_panel_);
  // With stretch 1 for the player and 0 for its neighbours, extra width goes to the player when
  // the window grows.
  horizontal_splitter_->setStretchFactor(horizontal_splitter_->indexOf(player_panel_), 1);
  horizontal_splitter_->setStretchFactor(horizontal_splitter_->indexOf(footage_panel_), 0);
  horizontal_splitter_->setStretchFactor(horizontal_splitter_->indexOf(settings_panel_), 0);

  vertical_splitter_ = new QSplitter(Qt::Vertical, this);
  vertical_splitter_->setHandleWidth(0);
  vertical_splitter_->addWidget(horizontal_splitter_);
  vertical_splitter_->addWidget(timeline_panel_);
  vertical_splitter_->setStretchFactor(vertical_splitter_->indexOf(timeline_panel_), 0);
  setCentralWidget(vertical_splitter_);

  // Runs for the window's whole life, also with nothing open; OnAutoSave itself returns when there
  // is no unsaved edit to a previewed item.
  auto_save_timer_ = new QTimer(this);
  auto_save_timer_->setInterval(AutoSaveInterval(kAutoSaveIntervalMs));
  connect(auto_save_timer_, &QTimer::timeout, this, &KorvaniAtelier::OnAutoSave);
  auto_save_timer_->start();

  export_tasks_list_ = new ExportTasksList;
  ConnectPanels();
  ConnectImportAndPreview();
  ConnectEditCommands();
}

// Joins the panels' signals: the timeline's position seeks the canvas, the player's time code
// moves the timeline, and trim, keyframe and camera changes pass between the two. It must run only
// once. A second run would double each connection, and a doubled call of a toggle such as
// onFakePlayClicked would undo itself.
void KorvaniAtelier::ConnectPanels() {
  PlayerCanvas* canvas = player_panel_->GetCanvas();
  PlayerToolBar* tools = player_panel_->GetToolBar();
  TimelineQuickWidget* quick = timeline_panel_->timeline();
  TimelineTracksModel* tracks = quick->tracksModel();
  FootageTreeWidget* tree = footage_panel_->Tree();
  connect(tree, &FootageTreeWidget::prepareClearFootage, player_panel_, &PlayerWidget::OnFootageCleared);
  connect(footage_panel_, &FootageListPanel::viewProperties, this, &KorvaniAtelier::OnFileProperties);
  // A tile's or row's own export entry asks the save question of the Export
  // command.
  connect(footage_panel_, &FootageListPanel::startExportClicked, this, [this](const QString& file) {
    if (ReadyToExport()) ExportSingleFile(file);
  });
  connect(tree, &FootageTreeWidget::focusIn, this, [this] { ui_->action_delete_keyframe->setEnabled(true); });
  connect(tree, &FootageTreeWidget::focusOut, this, [this] { ui_->action_delete_keyframe->setEnabled(false); });
  connect(timeline_panel_, &TimelinePanel::panoModeChanged, canvas, &PlayerCanvas::OnPanoModeChanged);
  connect(timeline_panel_, &TimelinePanel::keyframeModelChanged, canvas, &PlayerCanvas::NotifyKeyframesChanged);
  connect(player_panel_, &PlayerWidget::playerStatusChanged, timeline_panel_,
          &TimelinePanel::ClearKeyframeSelection);
  connect(quick, &TimelineQuickWidget::positionChanged, this, [this, canvas](qint64 time) {
    canvas->OnSeekPlayer(time);
    timeline_panel_->ClearKeyframeSelection();
  });
  // On this signal the player seeks to start, and with loop playback on the tool bar's click
  // handler sets it going again. The same signal also reaches OnPlayLoopBack, connected further
  // down; Qt calls slots in the order they were connected, so this one runs first.
  connect(quick, &TimelineQuickWidget::loopPlayback, this, [canvas, tools](qint64 start) {
    canvas->OnSeekPlayer(start);
    if (WorkspaceSettings::Instance().GetLoopPlayback()) tools->onFakePlayClicked();
  });
  // A trim handle moved while playing pauses the player first.
  connect(tracks, &TimelineTracksModel::trimInChanged, this, [this, canvas, tools] {
    if (canvas->IsPlaying()) tools->onFakePlayClicked();
    timeline_panel_->OnTrimStartChanged();
  });
  connect(tracks, &TimelineTracksModel::trimOutChanged, this, [this, canvas, tools] {
    if (canvas->IsPlaying()) tools->onFakePlayClicked();
    timeline_panel_->OnTrimEndChanged();
  });
  connect(timeline_panel_, &TimelinePanel::playerShouldSeek, canvas, &PlayerCanvas::OnSeekPlayer);
  connect(player_panel_, &PlayerWidget::timeCodeChanged, quick, &TimelineQuickWidget::OnTimeCodeChanged);
  connect(quick, &TimelineQuickWidget::loopPlayback, canvas, &PlayerCanvas::OnPlayLoopBack);
  connect(player_panel_, &PlayerWidget::fullScreenMode, this, [this] { SetFullScreen(!isFullScreen()); });
  connect(canvas, &PlayerCanvas::cameraTransformChanged, timeline_panel_->settingsDock(),
          &KeyFrameSettingsDock::OnCameraTransformChanged);
  connect(quick, &TimelineQuickWidget::focusIn, this, [this] { ui_->action_delete_keyframe->setEnabled(true); });
  connect(quick, &TimelineQuickWidget::focusOut, this, [this] { ui_->action_delete_keyframe->setEnabled(false); });
  // While a preview is prepared the window takes no input.
  connect(canvas, &PlayerCanvas::playerPrepareStarted, this, [this] {
    ShowBusyOverlay();
    // Undone by OnPreviewPrepared, the prepare-error handler and the removeCurrent handler.
    // Another way for the preparation to end would have to call setEnabled(true) as well, or the
    // window would stay without input.
    setEnabled(false);
  });
  connect(canvas, &PlayerCanvas::playerErrorOccured, this, [this] { HideBusyOverlay(); });
  connect(canvas, &PlayerCanvas::previewPrepared, this, &KorvaniAtelier::OnPreviewPrepared);
  connect(canvas, &PlayerCanvas::playerPrepareErrorOccured, this, [this] {
    setEnabled(true);
    HideBusyOverlay();
  });
  connect(canvas, &PlayerCanvas::removeCurrent, this, [this] {
    setEnabled(true);
    footage_panel_->RefreshFootageList();
    footage_panel_->RemoveCurrentFootage();
  });
  // A True Audio choice is heard at once: the previewer is made again with
  // the project's new audio settings.
  connect(settings_panel_, &StitchingPreferencePanel::audioDenoiseTypeChanged, this, [this, canvas] {
    const QString path = PreviewPathString();
    if (path.isEmpty()) return;
    const auto meta = MetadataCache::Instance().TryGet(path);
    const auto group = meta ? meta->GetSourceGroup() : nullptr;
    // A footage of several files is passed as the whole group; without metadata or a group, the
    // previewed path is a list of one.
    PreviewFilePath record(group ? group->GetFiles() : QStringList{path}, PreviewFilePath::kFile, 0, 0);
    // The record keeps the previewed path itself, whichever file comes first in the group.
    record.path = path.toLocal8Bit();
    canvas->SetPreviewPath(record, true);
    timeline_panel_->timeline()->keyframeModel()->clearSelected();
  });
  // A new aspect ratio gives the player's frame its shape at once.
  connect(settings_panel_, &StitchingPreferencePanel::aspectRatioChanged, this, [this] {
    if (const auto project = ApplicationState::Instance().GetCurrentProjectSettings())
      player_panel_->OnAspectRatioChanged(static_cast<AspectRatioType>(project->getTimelineModel()->aspect_type));
  });
  connect(settings_panel_, &StitchingPreferencePanel::offsetNeedUpdate, canvas, &PlayerCanvas::OnOffsetCalibration);
  connect(settings_panel_, &StitchingPreferencePanel::offsetReset, canvas, &PlayerCanvas::OnOffsetReset);
  // The panel speaks in seconds and the canvas in whole milliseconds: 2.5 becomes 2500, and any
  // part below a millisecond is cut off.
  connect(timeline_panel_, &TimelinePanel::trimStartChanged, canvas,
          [canvas](double seconds) { canvas->OnTrimStartChanged(static_cast<int64_t>(seconds * 1000.0)); });
}

// An empty array means nothing was stored, and the window then keeps its default size and state.
// The 0 given to restoreState has to match the one closeEvent gives to saveState, because Qt
// refuses a state saved under another number.
void KorvaniAtelier::RestoreWindowState() {
  auto& settings = WorkspaceSettings::Instance();
  const QByteArray geometry = settings.GetGeometry();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const QByteArray state = settings.GetWindowState();
  if (!state.isEmpty()) restoreState(state, 0);
  // When this holds, the three hardware switches are turned on whatever they held before, so a
  // choice the user made earlier is overwritten.
  if (util::Helpers::IsOlderThanVersion()) {
    settings.SetHardwareDecodingExport(true);
    settings.SetHardwareDecodingPreview(true);
    settings.SetHardwareEncodingExport(true);
  }
}

// Can be called again: deleting the old timer also drops its connections, so two timers never tick
// side by side. The new timer is connected before it starts, so its first tick already has a
// receiver.
void KorvaniAtelier::StartExportScheduler() {
  delete scheduler_timer_;
  scheduler_timer_ = new QTimer(this);
  scheduler_timer_->setInterval(kSchedulerIntervalMs);
  ConnectExportScheduler();
  scheduler_timer_->start();
}

// ---- menus ------------------------------------------------------------------

void KorvaniAtelier::SetupMenus() {
  // The window and undo/redo steps set shortcuts, so they have to come before the loop at the end,
  // which widens the context only of actions that already have one.
  statusBar()->showMessage(tr("Ready"));
  SetupFileMenu();
  SetupEditMenu();
  SetupPlayMenu();
  SetupLanguageMenu();
  SetupWindowMenu();
  SetupHelpMenu();
  SetupCommandActions();
  InitDefaultLogoPaths();
  SetupUndoRedoActions();
  SetupExportCornerButton();
  // Every key of the window answers from its tool windows too (the export
  // task list is a window of its own); a modal dialog still blocks them all.
  for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Only direct children of the window are visited. Undo and redo are among them, while the
    // recent files and the languages belong to a menu and a group and keep their own context.
    if (!action->shortcuts().isEmpty()) action->setShortcutContext(Qt::ApplicationShortcut);
  }
}

void KorvaniAtelier::SetupFileMenu() {
  connect(ui_->fileMenu, &QMenu::aboutToShow, this, &KorvaniAtelier::OnFileAboutToShow);
  connect(ui_->action_export_progress, &QAction::triggered, this, &KorvaniAtelier::OnViewTaskLists);
  connect(ui_->action_exit, &QAction::triggered, this, &KorvaniAtelier::OnExitProgram);
  // The recent files follow "Open Folder...".
  recent_files_menu_ = new QMenu(tr("Recent Files"), menuBar());
  recent_files_menu_->setObjectName(QStringLiteral("recentFilesMenu"));
  ui_->fileMenu->insertMenu(ui_->action_save_file, recent_files_menu_);
  for (const QString& path : WorkspaceSettings::Instance().GetRecentFiles()) {
    // Stored paths keep their order, newest first, as AddRecentFile puts them. Blanks, repeats and
    // whatever goes past the limit are left out here, so the menu keeps its rules even if the
    // stored list does not.
    if (!path.isEmpty() && !recent_files_.contains(path) && recent_files_.size() < kRecentFilesLimit)
      recent_files_ << path;
  }
  RebuildRecentFilesMenu();
  // On macOS Qt moves an action with this role into the application menu; elsewhere it stays where
  // the form put it.
  ui_->action_exit->setMenuRole(QAction::QuitRole);
}

void KorvaniAtelier::SetupEditMenu() {
  connect(ui_->editMenu, &QMenu::aboutToShow, this, &KorvaniAtelier::OnEditAboutToShow);
  connect(ui_->action_copy_keyframe, &QAction::triggered, this, &KorvaniAtelier::OnCopyKeyframe);
  auto* zoomer = timeline_panel_->zoomer();
  connect(ui_->action_zoom_in, &QAction::triggered, zoomer, &TimelineZoomer::onZoomInClicked);
  connect(ui_->action_zoom_out, &QAction::triggered, zoomer, &TimelineZoomer::onZoomOutClicked);
}

void KorvaniAtelier::SetupPlayMenu() {
  connect(ui_->action_play_pause, &QAction::triggered, player_panel_->GetToolBar(), &PlayerToolBar::onFakePlayClicked);
  connect(ui_->action_level_up, &QAction::triggered, player_panel_, &PlayerWidget::OnVolumeUp);
  connect(ui_->action_level_down, &QAction::triggered, player_panel_, &PlayerWidget::OnVolumeDown);
  connect(ui_->action_mute, &QAction::triggered, player_panel_, &PlayerWidget::OnVolumeMute);
  connect(ui_->action_loop_playback, &QAction::triggered, this, &KorvaniAtelier::OnLoopPlayback);
  connect(ui_->audioMenu, &QMenu::aboutToShow, this, &KorvaniAtelier::OnPlayAboutToShow);
  // Shows the stored choice as a check mark. setChecked does not emit triggered, so OnLoopPlayback
  // is not run here and writes the setting only on a user's click.
  ui_->action_loop_playback->setChecked(WorkspaceSettings::Instance().GetLoopPlayback());
}

void KorvaniAtelier::SetupLanguageMenu() {
  ui_->action_preference_settings->setMenuRole(QAction::PreferencesRole);
  // An action group is exclusive by default, so checking one language unchecks the other.
  language_group_ = new QActionGroup(this);
  connect(language_group_, &QActionGroup::triggered, this, &KorvaniAtelier::OnLanguageTriggered);
  QAction* chinese = language_group_->addAction(tr("Chinese"));
  chinese->setCheckable(true);
  chinese->setData(QStringLiteral("zh"));
  QAction* english = language_group_->addAction(tr("English"));
  english->setCheckable(true);
  english->setData(QStringLiteral("en"));
  ui_->languagesMenu->addActions(language_group_->actions());
  // The code kept in each action's data is compared with the stored one. A stored language other
  // than zh or en leaves both entries unchecked, and setChecked does not set off
  // OnLanguageTriggered.
  const QString language = WorkspaceSettings::Instance().GetLanguage();
  for (QAction* action : language_group_->actions()) {
    if (action->data().toString() == language) action->setChecked(true);
  }
}

void KorvaniAtelier::SetupWindowMenu() {
  // These three entries hand their checked state to setVisible, so they work as switches only as
  // long as the form keeps them checkable.
  connect(ui_->action_stitching_panel, &QAction::triggered, settings_panel_, &QWidget::setVisible);
  connect(ui_->action_timeline_panel, &QAction::triggered, timeline_panel_, &QWidget::setVisible);
  connect(ui_->action_footages_panel, &QAction::triggered, footage_panel_, &QWidget::setVisible);
  connect(ui_->action_full_screen, &QAction::triggered, this, [this] {
    // This entry only enters full screen; Escape and the player's button lead back out.
    if (!isFullScreen()) SetFullScreen(true);
  });
  ui_->action_full_screen->setShortcut(QKeySequence::FullScreen);
}

void KorvaniAtelier::SetupHelpMenu() {
  connect(ui_->action_check_updates, &QAction::triggered, this, [this] {
    // Set before the call, because OnCheckUpdates passes the flag on to the checker; the start-up
    // check does not set it.
    user_update_check_ = true;
    OnCheckUpdates();
  });
  ui_->action_check_updates->setMenuRole(QAction::ApplicationSpecificRole);
  ui_->action_about->setMenuRole(QAction::AboutRole);
}

void KorvaniAtelier::InitDefaultLogoPaths() { WorkspaceSettings::Instance().GetDefaultLogoPath(); }

void KorvaniAtelier::SetupUndoRedoActions() {
  undo_stack_ = new QUndoStack(this);
  // Actions made by the stack follow it: Qt enables them only while there is a step to undo or
  // redo.
  undo_action_ = undo_stack_->createUndoAction(this, tr("Undo"));
  undo_action_->setShortcut(QKeySequence::Undo);
  redo_action_ = undo_stack_->createRedoAction(this, tr("Redo"));
  redo_action_->setShortcut(QKeySequence::Redo);
  // The keyframe and trim commands carry no steps yet, so neither action is
  // offered in a menu.
}

void KorvaniAtelier::SetupExportCornerButton() {
  progress_button_ = new ProgressButton(0, 0);
  progress_button_->setObjectName(QStringLiteral("progressButton"));
  progress_button_->setMinimumHeight(22);
  export_button_ = new CustomButton(tr("Export footage"), QStringLiteral(":/base/export"));
  export_button_->setMinimumSize(40, 22);
  export_button_->setObjectName(QStringLiteral("startExport"));
  // The container and the buttons start without a parent. The layout gives the buttons to the
  // container, and setCornerWidget gives the container to the menu bar, so nothing here is deleted
  // by hand.
  auto* container = new QWidget;
  container->setObjectName(QStringLiteral("cornerContainer"));
  container->setMinimumHeight(menuBar()->height());
  auto* layout = new QHBoxLayout(container);
  layout->addWidget(progress_button_, 0, Qt::AlignVCenter);
  layout->addWidget(export_button_, 0, Qt::AlignVCenter);
  menuBar()->setCornerWidget(container, Qt::TopRightCorner);
  connect(progress_button_, &QPushButton::clicked, this, &KorvaniAtelier::OnViewTaskLists);
  connect(export_tasks_list_, &ExportTasksList::dlgClosed, progress_button_, &ProgressButton::Flash);
}

// The broad switch, which follows whether something is previewed. In OnPreviewFile it has to run
// before UpdatePlaybackActions: both set the play and audio entries, and in the other order a
// photo would end up with play enabled.
void KorvaniAtelier::EnableProjectActions(bool enable) {
  for (QAction* action : {ui_->action_export_progress, ui_->action_batch_exporting, ui_->action_play_pause,
                          ui_->action_loop_playback, ui_->action_file_properties, ui_->action_save_file,
                          ui_->action_close_file})
    action->setEnabled(enable);
  ui_->editMenu->setEnabled(enable);
  ui_->audioMenu->setEnabled(enable);
  ui_->action_take_snapshot->setEnabled(enable);
}

// The argument is the negative: true stands for a photo. Both directions are set, so the entries
// come back on when a video follows a photo.
void KorvaniAtelier::UpdatePlaybackActions(bool notVideo) {
  ui_->audioMenu->setEnabled(!notVideo);
  for (QAction* action : {ui_->action_play_pause, ui_->action_loop_playback, ui_->action_zoom_in,
                          ui_->action_zoom_out, ui_->action_jump_to_start, ui_->action_jump_to_end,
                          ui_->action_mark_as_trim_end, ui_->action_mark_as_trim_start})
    action->setEnabled(!notVideo);
}

// An existing file is judged by its metadata alone, and groupTypes plays no part. Any other path
// is looked up as a registered group, which must be of a listed type. So a super-night group
// passes with {kPhotoHdr, kPhotoSuperNight} and fails with {kPhotoHdr}, and an unknown path is
// refused.
bool KorvaniAtelier::IsExportAllowed(const PreviewFilePath& preview, std::initializer_list<int> groupTypes) {
  const QString path = preview.GetPath();
  if (QFileInfo(path).isFile()) {
    const auto metadata = MetadataCache::Instance().TryGet(path);
    return metadata && metadata->IsSupportedFootage();
  }
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(path) : nullptr;
  if (!group) return false;
  for (int type : groupTypes) {
    if (group->GetType() == type) return true;
  }
  return false;
}

// Gives each panel the new state and settles export last. With active false IsExportAllowed is not
// asked at all, so an empty preview may be passed.
void KorvaniAtelier::UpdateUiForPreview(bool active, const PreviewFilePath& preview) {
  EnableProjectActions(active);
  player_panel_->SetProjectActive(active, preview);
  settings_panel_->SetProjectActive(active, preview);
  footage_panel_->SetDeleteEnabled(active);
  timeline_panel_->SetTimelineEnabled(active, preview);
  const bool exportable = active && IsExportAllowed(preview, {SourceGroup::kPhotoHdr, SourceGroup::kPhotoSuperNight});
  export_button_->setDisabled(!exportable);
  ui_->action_export->setEnabled(exportable);
}

void KorvaniAtelier::OnFileAboutToShow() {
  auto& state = ApplicationState::Instance();
  const PreviewFilePath preview = state.GetPreviewPath();
  const QString path = preview.GetPath();
  // With nothing previewed the entries keep the state that UpdateUiForPreview(false) gave them.
  if (path.isEmpty()) return;
  // EnableProjectActions turned this entry on for any preview; here it is narrowed to a selection
  // of two or more.
  ui_->action_batch_exporting->setEnabled(footage_panel_->GetSelectedFiles().size() >= 2);
  if (state.PreviewerMode() == ApplicationState::kCapture) {
    const auto metadata = MetadataCache::Instance().TryGet(path);
    ui_->action_export->setEnabled(metadata && metadata->SupportsScreenCapture());
  } else {
    // A night shot can be exported from the button but not from this menu.
    ui_->action_export->setEnabled(IsExportAllowed(preview, {SourceGroup::kPhotoHdr}));
  }
  ui_->action_save_file->setEnabled(isWindowModified());
}

void KorvaniAtelier::OnEditAboutToShow() { UpdateEditActions(); }

void KorvaniAtelier::OnPlayAboutToShow() {
  const auto metadata = MetadataCache::Instance().TryGet(ApplicationState::Instance().GetPreviewPathString());
  // Volume entries need a video that is not bullet time; missing metadata counts as no sound.
  const bool audio = metadata && !metadata->IsBulletTime() && metadata->IsVideo();
  for (QAction* action : {ui_->action_level_up, ui_->action_level_down, ui_->action_mute})
    action->setEnabled(audio);
}

void KorvaniAtelier::OnLoopPlayback(bool checked) { WorkspaceSettings::Instance().SetLoopPlayback(checked); }

void KorvaniAtelier::OnExitProgram() {
  // closeEvent ends the event loop with this code, so it has to be set before the close. If the
  // user refuses the close, the program just runs on.
  exit_code_ = 0;
  // Closes this window rather than every top-level one: the export task
  // list ignores its close while it shrinks away, which would stop a
  // close of all windows there.
  close();
}

void KorvaniAtelier::UpdateEditActions() {
  auto& state = ApplicationState::Instance();
  const QList<QAction*> keyframe_actions{ui_->action_clear_all, ui_->action_add_keyframe, ui_->action_copy_keyframe,
                                         ui_->action_paste_keyframe, ui_->action_delete_keyframe};
  // Keyframes are edited in capture mode only.
  if (state.PreviewerMode() == ApplicationState::kPanorama) {
    for (QAction* action : keyframe_actions) action->setEnabled(false);
    return;
  }
  // Paste needs a copied name. OnCopyKeyframe calls this function after storing one, so the entry
  // turns on at once.
  ui_->action_paste_keyframe->setEnabled(!state.GetCopiedKeyframe().isEmpty());
  ui_->action_clear_all->setEnabled(true);
  ui_->action_add_keyframe->setEnabled(true);
  if (!state.GetKeyframeSelection().isEmpty()) {
    ui_->action_delete_keyframe->setEnabled(true);
    ui_->action_copy_keyframe->setEnabled(true);
  }
}

// The tests go from empty to several to transition, so the last one looks at the single name that
// is left. Only the keyframe's name is stored, not its values; AddKeyframeAt later passes that
// name to the model as the source.
void KorvaniAtelier::OnCopyKeyframe() {
  auto& state = ApplicationState::Instance();
  const QSet<QString> selection = state.GetKeyframeSelection();
  QString refusal;
  if (selection.isEmpty()) {
    refusal = tr("No keyframe has been selected.");
  } else if (selection.size() > 1) {
    refusal = tr("More than one keyframe have been selected.");
  } else if (selection.begin()->contains('-')) {
    refusal = tr("Transition can't be cloned!");
  }
  if (!refusal.isEmpty()) {
    CustomMessageBox::warning(this, ApplicationName(), refusal, QMessageBox::Ok);
    return;
  }
  state.SetCopiedKeyframe(*selection.begin());
  UpdateEditActions();
}

// ---- keyframe, trim and edit commands ---------------------------------------------

namespace {

// Milliseconds of a tracks-model time in seconds, truncated toward zero.
int64_t Millis(double seconds) { return static_cast<int64_t>(seconds * 1000.0); }

// A dash marks a transition, so a keyframe's own name must not contain one, or the keyframe could
// be neither copied nor deleted.
bool IsTransition(const QString& name) { return name.contains('-'); }

}  // namespace

// Menu, tool bar, player and dock lead to the same handlers, so a rule put into a handler holds
// for each way in. Delete is the exception: the menu entry goes through OnDelete, which looks at
// the focus, while the dock's button calls OnDeleteKeyframe directly.
void KorvaniAtelier::ConnectEditCommands() {
  connect(ui_->action_add_keyframe, &QAction::triggered, this, &KorvaniAtelier::OnAddKeyFrame);
  connect(ui_->action_paste_keyframe, &QAction::triggered, this, &KorvaniAtelier::OnPasteKeyframe);
  connect(ui_->action_delete_keyframe, &QAction::triggered, this, &KorvaniAtelier::OnDelete);
  connect(ui_->action_clear_all, &QAction::triggered, this, &KorvaniAtelier::OnClearAllKeyframes);
  connect(ui_->action_jump_to_start, &QAction::triggered, this, &KorvaniAtelier::OnJumpToTrimStart);
  connect(ui_->action_jump_to_end, &QAction::triggered, this, &KorvaniAtelier::OnJumpToTrimEnd);
  connect(ui_->action_mark_as_trim_start, &QAction::triggered, this, &KorvaniAtelier::OnMarkAsTrimStart);
  connect(ui_->action_mark_as_trim_end, &QAction::triggered, this, &KorvaniAtelier::OnMarkAsTrimEnd);
  connect(ui_->action_take_snapshot, &QAction::triggered, this, &KorvaniAtelier::OnTakeSnapshot);
  connect(player_panel_, &PlayerWidget::seekToTrimBegin, this, &KorvaniAtelier::OnJumpToTrimStart);
  connect(player_panel_, &PlayerWidget::seekToTrimEnd, this, &KorvaniAtelier::OnJumpToTrimEnd);
  PlayerToolBar* tools = player_panel_->GetToolBar();
  connect(tools, &PlayerToolBar::trimLeftClicked, this, &KorvaniAtelier::OnMarkAsTrimStart);
  connect(tools, &PlayerToolBar::trimRightClicked, this, &KorvaniAtelier::OnMarkAsTrimEnd);
  connect(tools, &PlayerToolBar::takeSnapshotClicked, this, &KorvaniAtelier::OnTakeSnapshot);
  connect(tools, &PlayerToolBar::AddKeyframeBtnClicked, this, &KorvaniAtelier::OnAddKeyFrame);
  connect(timeline_panel_->settingsDock(), &KeyFrameSettingsDock::deleteKeyframeClicked, this,
          &KorvaniAtelier::OnDeleteKeyframe);
  connect(player_panel_, &PlayerWidget::previewerModeChanged, this, &KorvaniAtelier::OnPreviewerModeChanged);
  KeyframeModel* keyframes = timeline_panel_->timeline()->keyframeModel();
  PlayerCanvas* canvas = player_panel_->GetCanvas();
  connect(keyframes, &KeyframeModel::keyframeSelected, this, [this, canvas](const QSet<QString>& names, qint64) {
    UpdateEditActions();
    if (const auto delegate = canvas->GetRenderDelegate()) delegate->SetKeyframeSelected(!names.isEmpty());
  });
  connect(timeline_panel_->settingsDock(), &KeyFrameSettingsDock::keyframeParamsChanged, this,
          [canvas](const KeyFrame& keyframe) {
            // The project is changed before the canvas is told, so that whatever the canvas reads
            // on the notice already has the new values. The transition handler below keeps the
            // same order.
            if (auto project = ApplicationState::Instance().GetCurrentProjectSettings())
              project->getTimelineModel()->recording.UpdateKeyframe(keyframe);
            canvas->NotifyKeyframesChanged();
          });
  connect(timeline_panel_->settingsDock(), &KeyFrameSettingsDock::transitionParamsChanged, this,
          [canvas](const Transition& transition) {
            if (auto project = ApplicationState::Instance().GetCurrentProjectSettings())
              project->getTimelineModel()->recording.UpdateTransition(transition);
            canvas->NotifyKeyframesChanged();
          });
}

// Export is judged again because its rule depends on the mode. Only the button is set here;
// OnFileAboutToShow judges the menu entry each time the File menu opens.
void KorvaniAtelier::OnPreviewerModeChanged() {
  settings_panel_->OnPreviewerModeChanged();
  timeline_panel_->ApplyPreviewerMode();
  // Capture mode exports what the player shows: only panoramic videos.
  auto& state = ApplicationState::Instance();
  const PreviewFilePath preview = state.GetPreviewPath();
  const QString path = preview.GetPath();
  const auto meta = path.isEmpty() ? nullptr : MetadataCache::Instance().TryGet(path);
  const bool exportable = state.PreviewerMode() == ApplicationState::kCapture
                              ? meta && meta->SupportsScreenCapture()
                              : IsExportAllowed(preview, {SourceGroup::kPhotoHdr, SourceGroup::kPhotoSuperNight});
  export_button_->setDisabled(!exportable);
  UpdateEditActions();
}

// Milliseconds of timeline time, the scale on which AddKeyframeAt and MarkTrimAt compare keyframes
// and trims.
int64_t KorvaniAtelier::PlayPosition() const { return player_panel_->GetCanvas()->GetCurrentTime(); }

void KorvaniAtelier::Refuse(const QString& message) {
  CustomMessageBox::warning(this, ApplicationName(), message, QMessageBox::Ok);
}

// The title goes first, because its [*] placeholder is where Qt puts the modified mark. The flag
// is what save, auto-save and close look at, so an edit that skips this call would not be saved.
void KorvaniAtelier::MarkEdited() {
  UpdateWindowTitle(PreviewPathString());
  setWindowModified(true);
}

void KorvaniAtelier::OnAddKeyFrame() {
  PlayerCanvas* canvas = player_panel_->GetCanvas();
  // Playback is paused before the position is read, so that the player does not run on past the
  // moment the user chose.
  if (canvas->IsPlaying()) player_panel_->GetToolBar()->onFakePlayClicked();
  AddKeyframeAt(PlayPosition(), QString());
}

// An empty source would make AddKeyframeAt treat this as a plain add, which is why
// UpdateEditActions turns the paste entry on only with a copied name.
void KorvaniAtelier::OnPasteKeyframe() { AddKeyframeAt(PlayPosition(), ApplicationState::Instance().GetCopiedKeyframe()); }

// A negative time is refused without a message; the other refusals show one. Both trim ends belong
// to the range: with a trim from 2.0 to 5.0 seconds, 2000 and 5000 pass and 5001 is refused. The
// model is changed only after the last check, so a false answer means nothing was added or marked.
bool KorvaniAtelier::AddKeyframeAt(int64_t timeMs, const QString& source) {
  if (timeMs < 0) return false;
  const bool paste = !source.isEmpty();
  TimelineQuickWidget* quick = timeline_panel_->timeline();
  TimelineTracksModel* tracks = quick->tracksModel();
  if (timeMs < Millis(tracks->trimIn()) || timeMs > Millis(tracks->trimOut())) {
    Refuse(paste ? tr("Key frames should be pasted in the range of trimmers!")
                 : tr("Key frames should be located in the trim range!"));
    return false;
  }
  KeyframeModel* keyframes = quick->keyframeModel();
  if (!keyframes->canAddKeyframeAt(timeMs)) {
    Refuse(tr("Key frames should not locate at the same time point!"));
    return false;
  }
  // The cast to unsigned leans on the negative test at the top; -1 would turn into a huge time.
  keyframes->AddKeyframe(static_cast<uint64_t>(timeMs), source);
  MarkEdited();
  // After an add the timeline takes the focus, which OnDelete asks for, so the Delete entry works
  // right away.
  if (!paste) quick->setFocus(Qt::OtherFocusReason);
  return true;
}

void KorvaniAtelier::OnDelete() {
  // The menu entry acts only while the timeline has the focus, so the key pressed in another panel
  // removes no keyframe.
  if (!timeline_panel_->timeline()->hasFocus()) return;
  OnDeleteKeyframe();
}

void KorvaniAtelier::OnDeleteKeyframe() {
  auto& state = ApplicationState::Instance();
  // The dock's button gets here without going through the menu entry that UpdateEditActions
  // disables, so the mode is tested again.
  if (state.PreviewerMode() != ApplicationState::kCapture) return;
  const QSet<QString> selection = state.GetKeyframeSelection();
  if (selection.isEmpty()) {
    Refuse(tr("Please select the key frame you want to delete!"));
    return;
  }
  // Any transition among the names refuses the whole selection (a set has
  // no first name to judge by).
  if (std::any_of(selection.begin(), selection.end(), IsTransition)) {
    Refuse(tr("Transition can't be deleted manually!"));
    return;
  }
  timeline_panel_->timeline()->keyframeModel()->deleteSelected();
  MarkEdited();
}

void KorvaniAtelier::OnClearAllKeyframes() {
  const auto project = ApplicationState::Instance().GetCurrentProjectSettings();
  if (!project) return;
  // Asked before the question below, so the user is not made to confirm clearing nothing.
  if (project->getTimelineModel()->recording.GetKeyframes().empty()) {
    Refuse(tr("No keyframes need to be cleared!"));
    return;
  }
  if (CustomMessageBox::question(this, ApplicationName(), tr("Are you sure to clear all keyframes?"),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Cancel)
    return;
  KeyframeModel* keyframes = timeline_panel_->timeline()->keyframeModel();
  // The model is emptied first and then applied to the project; applied in the other order, the
  // project would keep the old keyframes.
  keyframes->RemoveAllKeyframeNodes();
  keyframes->ApplyToProject();
  MarkEdited();
}

// Gives the time in milliseconds a jump goes to. On the footage page it comes from the tracks
// model; on the other page it is the trim of the clip whose id the preview path carries. Without a
// project or such a clip the answer is 0, so both jumps then go to the beginning.
int64_t KorvaniAtelier::TrimTarget(bool start) const {
  auto& state = ApplicationState::Instance();
  const auto project = state.GetCurrentProjectSettings();
  if (!project) return 0;
  if (state.FootageListPage() == ApplicationState::kFootagePage) {
    // The stored trim is source time; the play position is timeline time.
    TimelineTracksModel* tracks = timeline_panel_->timeline()->tracksModel();
    return Millis(start ? tracks->trimIn() : tracks->trimOut());
  }
  const auto clip = project->getVortraSettings()->getClipConfig(static_cast<int64_t>(state.GetPreviewPath().clip_id));
  if (!clip) return 0;
  return start ? clip->trim_start : clip->trim_end;
}

void KorvaniAtelier::OnJumpToTrimStart() {
  // A jump drops the keyframe selection, as a seek from the timeline does in ConnectPanels.
  timeline_panel_->timeline()->keyframeModel()->clearSelected();
  player_panel_->GetCanvas()->OnSeekPlayer(TrimTarget(true));
}

void KorvaniAtelier::OnJumpToTrimEnd() {
  timeline_panel_->timeline()->keyframeModel()->clearSelected();
  player_panel_->GetCanvas()->OnSeekPlayer(TrimTarget(false));
}

void KorvaniAtelier::OnMarkAsTrimStart() { MarkTrimAt(PlayPosition(), true); }

void KorvaniAtelier::OnMarkAsTrimEnd() { MarkTrimAt(PlayPosition(), false); }

// Refuses a trim end that would leave a keyframe outside the range or cross the other end, and
// changes the track only when neither happens. The ends may meet, as the crossing tests are
// strict: with the end at 5000 a start at 5000 is taken and one at 5001 is not.
bool KorvaniAtelier::MarkTrimAt(int64_t position, bool start) {
  TimelineQuickWidget* quick = timeline_panel_->timeline();
  TimelineTracksModel* tracks = quick->tracksModel();
  KeyframeModel* keyframes = quick->keyframeModel();
  if (!tracks || !keyframes) return false;
  if (start) {
    const double first = keyframes->beginKeyframeTime();
    // The start may sit on the first keyframe: with that at 3000, a position of 3000 passes and
    // 3001 is refused. A negative first time is not compared.
    if (first >= 0 && first < position) {
      Refuse(tr("Trimmer range should contain all keyframes!"));
      return false;
    }
    const int64_t end = Millis(tracks->trimOut());
    if (position > end) {
      LOG(WARNING) << "Trim end: " << end << " current: " << position;
      Refuse(tr("Start trimmer should be larger than end trimmer!"));
      return false;
    }
  } else {
    // Needs no test for a negative time as above, since that cannot exceed a position of zero or
    // more.
    if (keyframes->endKeyframeTime() > position) {
      Refuse(tr("Trimmer range should contain all keyframes!"));
      return false;
    }
    const int64_t begin = Millis(tracks->trimIn());
    if (position < begin) {
      LOG(WARNING) << "Trim start: " << begin << " current: " << position;
      Refuse(tr("Start trimmer should be larger than end trimmer!"));
      return false;
    }
  }
  const auto project = ApplicationState::Instance().GetCurrentProjectSettings();
  // Without a project the rate is 1, and timeline time and source time are the same.
  const double rate = project ? project->getStitchingPrefs()->play_rate : 1.0;
  // The checks above use timeline time, but the setters take source time, so the position is
  // multiplied by the play rate: 4000 ms at rate 2 becomes 8000 ms, set as 8.0 seconds. The cast
  // drops any part of a millisecond before the division.
  const double seconds = static_cast<int64_t>(position * rate) / 1000.0;
  start ? tracks->setTrimIn(seconds) : tracks->setTrimOut(seconds);
  return true;
}

void KorvaniAtelier::OnTakeSnapshot() {
  const QString path = PreviewPathString();
  if (path.isEmpty()) return;
  const QString name = QFileDialog::getSaveFileName(this, tr("Save Screenshots"),
                                                    PathResolver::GetScreenshotPath(path, ".jpg"), tr("Images (*.jpg)"));
  if (name.isEmpty()) return;
  player_panel_->GetCanvas()->TakeSnapshot(name);
  // TakeSnapshot gives no result here, so success is told by the file appearing on disk.
  WatchSnapshot(name);
}

// Looks for the file on each tick and ends with a single toast: success once it exists, failure
// after kSnapshotChecks ticks without it. The longest wait is therefore kSnapshotChecks times
// kSnapshotCheckMs.
void KorvaniAtelier::WatchSnapshot(const QString& name) {
  // Each snapshot keeps its own check timer, and stops only that one.
  auto* timer = new QTimer(this);
  timer->setObjectName("snapshotCheck");
  timer->setInterval(kSnapshotCheckMs);
  snapshot_timer_ = timer;
  // Held by a shared pointer because the lambda's captures are constant; the count lives as long
  // as the connection and belongs to this timer alone.
  auto failed = std::make_shared<int>(0);
  connect(timer, &QTimer::timeout, this, [this, timer, failed, name] {
    const auto finish = [this, timer](const QString& text) {
      timer->stop();
      // The code runs inside this timer's own timeout signal, so the timer is deleted later, from
      // the event loop; stopping it first keeps a second toast from coming.
      timer->deleteLater();
      // A newer snapshot may have put its own timer here meanwhile, and that pointer must stay.
      if (snapshot_timer_ == timer) snapshot_timer_ = nullptr;
      auto* toast = new ToastWidget(this);
      toast->setObjectName("snapshotToast");
      toast->ShowToast(text, 2000);
    };
    if (QFileInfo::exists(name)) {
      finish(tr("Screen shot saved successfully"));
    } else if (++*failed >= kSnapshotChecks) {
      finish(tr("Failed to save screen shot!"));
    }
  });
  timer->start();
}

// ---- recent files -------------------------------------------------------------

void KorvaniAtelier::AddRecentFile(const QString& path) {
  if (path.isEmpty()) return;
  // Removing before prepending moves a known path to the top instead of listing it twice: A, B, C
  // with C opened again becomes C, A, B. The oldest entries fall off past the limit.
  recent_files_.removeAll(path);
  recent_files_.prepend(path);
  while (recent_files_.size() > kRecentFilesLimit) recent_files_.removeLast();
  RebuildRecentFilesMenu();
}

void KorvaniAtelier::RebuildRecentFilesMenu() {
  // Deleting an action also takes it out of the menu. The list is cleared at once so that no
  // pointer to a deleted action stays in it.
  qDeleteAll(recent_file_actions_);
  recent_file_actions_.clear();
  for (const QString& path : recent_files_) {
    auto* action = new QAction(path, recent_files_menu_);
    action->setStatusTip(path);
    action->setData(path);
    connect(action, &QAction::triggered, this, &KorvaniAtelier::OnRecentFileClicked);
    recent_file_actions_ << action;
  }
  recent_files_menu_->addActions(recent_file_actions_);
  recent_files_menu_->setEnabled(!recent_files_.isEmpty());
}

void KorvaniAtelier::OnRecentFileClicked() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  // The path is copied out of the action at the start, because a successful import rebuilds this
  // menu and deletes the action.
  const QString path = action->data().toString();
  if (!QFileInfo::exists(path)) {
    CustomMessageBox::warning(this, ApplicationName(), tr("The file is deleted or moved!"), QMessageBox::Ok);
    return;
  }
  // Asked only after the path was found to exist, so nobody has to decide about unsaved edits for
  // a file that cannot be opened.
  if (!MaybeSaveChanges()) return;
  SetStartupFootage(path);
}

// ---- window services ------------------------------------------------------------

QString KorvaniAtelier::PreviewPathString() const { return ApplicationState::Instance().GetPreviewPathString(); }

void KorvaniAtelier::UpdateWindowTitle(const QString& path) {
  if (path.isEmpty()) {
    setWindowTitle(QStringLiteral("%1").arg(ApplicationName()));
  } else {
    // Both values go into one arg call, so a %2 inside the path is not taken for a place marker.
    // Qt hides the [*] and shows the modified mark there while the flag is set.
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(path, ApplicationName()));
  }
}

void KorvaniAtelier::PushUndoCommand(QUndoCommand* command) {
  // The stack takes ownership and calls the command's redo at once, so the caller must neither
  // delete the command nor make the change itself beforehand.
  if (command) undo_stack_->push(command);
}

std::shared_ptr<SphericalRenderInfo> KorvaniAtelier::GetCameraParamsAt(int64_t timeMs) const {
  const auto view = player_panel_->GetCanvas()->CaptureKeyframe(timeMs);
  return view ? std::make_shared<SphericalRenderInfo>(view->GetCamera()) : nullptr;
}

std::shared_ptr<KeyFrame> KorvaniAtelier::CaptureCurrentView(qint64 timeMs) {
  const auto camera = GetCameraParamsAt(timeMs);
  if (!camera) return nullptr;
  // A negative time is raised to 0 before the cast to unsigned, so -5 gives a keyframe at 0.
  return std::make_shared<KeyFrame>(QString(), static_cast<uint64_t>(std::max<qint64>(timeMs, 0)), *camera);
}

// The point lies half a button up and to the left of the button's top left corner, in screen
// coordinates: a corner at (800, 30) and a button of 40 by 22 give (780, 19).
QPoint KorvaniAtelier::GetTaskListPopupPosition() const {
  const QPoint corner = progress_button_->mapToGlobal(QPoint(0, 0));
  return corner - QPoint(progress_button_->width() / 2, progress_button_->height() / 2);
}

// Calls do not nest: one HideBusyOverlay undoes any number of these. That matters for a preview,
// where OnPreviewFile and the playerPrepareStarted handler both call this. The overlay is made on
// first use and then kept, and dropEvent imports nothing while busy_ is set.
void KorvaniAtelier::ShowBusyOverlay() {
  busy_ = true;
  if (!busy_overlay_) {
    busy_overlay_ = new SemiTransparentOverlay(player_panel_);
    busy_overlay_->resize(player_panel_->size());
  }
  busy_overlay_->ShowOverlay();
  for (QWidget* panel : {static_cast<QWidget*>(settings_panel_), static_cast<QWidget*>(footage_panel_),
                         static_cast<QWidget*>(timeline_panel_)})
    panel->setEnabled(false);
}

void KorvaniAtelier::HideBusyOverlay() {
  busy_ = false;
  // Never shown so far: no panel was disabled by it, so there is nothing to turn back on.
  if (!busy_overlay_) return;
  busy_overlay_->HideOverlay();
  for (QWidget* panel : {static_cast<QWidget*>(settings_panel_), static_cast<QWidget*>(footage_panel_),
                         static_cast<QWidget*>(timeline_panel_)})
    panel->setEnabled(true);
  footage_panel_->RefreshFootageList();
}

void KorvaniAtelier::OnViewTaskLists() {
  // A running export and a playing preview share the machine: the preview
  // pauses.
  if (player_panel_->GetCanvas()->IsPlaying() && export_tasks_list_->HasActiveTasks())
    player_panel_->GetToolBar()->onFakePlayClicked();
  if (export_tasks_list_->isVisible()) {
    export_tasks_list_->raise();
    export_tasks_list_->activateWindow();
    return;
  }
  // Centred on the window: a list half as wide as a 1400 pixel window starts 350 pixels from its
  // left edge.
  export_tasks_list_->SlideIn(
      mapToGlobal(QPoint((width() - ExportTasksList::kWidth) / 2, (height() - ExportTasksList::kHeight) / 2)));
}

void KorvaniAtelier::OnCheckUpdates() {
  update_checker_->Check(user_update_check_);
}

// ---- import ------------------------------------------------------------------------

bool KorvaniAtelier::SetStartupFootage(const QString& path) {
  // An existing folder is imported as one; anything else as a plain path.
  if (QFileInfo(path).isDir()) return OpenFootages({}, {QDir::cleanPath(path)});
  // Whether the path exists is not tested here; the filter and the import record a missing one and
  // the report names it.
  return OpenFootages({path}, {});
}

void KorvaniAtelier::OnOpenFile() {
  if (!MaybeSaveChanges()) return;
  auto& settings = WorkspaceSettings::Instance();
  const QStringList files = QFileDialog::getOpenFileNames(
      this, tr("Open Files"), settings.GetLastVisitDir(),
      tr("Media Files (*.korv *.mp4 *.mov *.korp *.jpg *.dng *.korprj)"), nullptr,
      QFileDialog::DontResolveSymlinks | QFileDialog::DontUseCustomDirectoryIcons);
  if (files.isEmpty()) return;
  settings.SetLastVisitDir(QFileInfo(files.first()).absolutePath());
  OpenFootages(files, {});
}

void KorvaniAtelier::OnOpenFolder() {
  if (!MaybeSaveChanges()) return;
  auto& settings = WorkspaceSettings::Instance();
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("Open HDR or Interval folder"), settings.GetLastVisitDir(),
                                        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (folder.isEmpty()) return;
  settings.SetLastVisitDir(folder);
  OpenFootages({}, {folder});
}

// The shared way in for dialogs, drops, recent files and start-up. Folders are turned into files,
// then filtered and loaded. Files left out gather in ignored_imports_, which is emptied here so
// that a report covers one import only. True means at least one footage was added.
bool KorvaniAtelier::OpenFootages(const QStringList& files, const QStringList& folders) {
  if (files.isEmpty() && folders.isEmpty()) return false;
  QCoreApplication::processEvents();
  ignored_imports_.clear();
  const QStringList paths = FilterFootagePaths(ExpandFolders(folders) + files);
  if (paths.isEmpty()) {
    ReportImport(0);
    return false;
  }
  // Made only when there is something to load, and deleted inside ImportFootages on each of its
  // ways out, so it must not be used after that call.
  import_progress_dialog_ =
      new ImportProgressDialog(QObject::tr("Loading files..."), tr("Cancel"), 0, paths.size(), this);
  import_progress_dialog_->setObjectName("importProgress");
  const bool loaded = ImportFootages(paths);
  if (loaded) {
    // One entry is remembered for an import: the first folder, or else the first file, as it was
    // given and not as the filter changed it. SetStartupFootage can open either kind again.
    const QString first = folders.isEmpty() ? files.first() : folders.first();
    AddRecentFile(QFileInfo(first).absoluteFilePath());
  }
  return loaded;
}

QStringList KorvaniAtelier::ExpandFolders(const QStringList& folders) {
  // A folder yields only names that match these patterns; a .mov or a project file has to be
  // opened by itself.
  static const QStringList kPatterns{"*.korp", "*.korv", "*.jpg", "*.mp4", "*.dng"};
  QStringList paths;
  for (const QString& folder : folders) {
    for (const QString& name : PathResolver::ListMatchingFileNames(folder, kPatterns)) paths << folder + "/" + name;
  }
  return paths;
}

// Turns the paths into one key for each footage and notes why others are left out. The fault flag
// decides what the user hears: with it set ReportImport shows a box, while a proxy or a footage
// already listed only counts in the status bar.
QStringList KorvaniAtelier::FilterFootagePaths(const QStringList& paths) {
  if (paths.isEmpty()) return paths;
  QStringList result;
  for (const QString& path : paths) {
    // As the code here and in OnPreviewFile uses them, 1 is a video, 2 a project file and 3 an
    // unknown type.
    const int type = PathResolver::GetFileMediaType(path);
    if (type == 3) {
      LOG(WARNING) << "Unknown file type: " << path.toStdString();
      ignored_imports_.append(
          {path, QFileInfo::exists(path) ? tr("not a photo, video or project file") : tr("no such file"), true});
      continue;
    }
    // Project files pass unchecked, since their footage is known only once ImportFootages has read
    // them.
    if (type == 2) {
      result << path;
      continue;
    }
    if (type == 1 && PathResolver::IsSecondaryLrvFile(path)) {
      ignored_imports_.append({path, tr("a low-resolution proxy of a recording"), false});
      continue;
    }
    const QStringList sources = PathResolver::GetVideoSourceFiles(path);
    // The first source file names the footage, or the path itself when the list is empty.
    // Backslashes become forward slashes, so that C:\clips\a.mp4 and C:/clips/a.mp4 give the same
    // key in the comparisons below.
    const QString key = sources.value(0, path).replace('\\', '/');
    // The other file of a recording already taken, or a path given twice:
    // part of a footage of this import, not left out.
    if (result.contains(key)) continue;
    if (footage_panel_->ContainsFootage(key)) {
      LOG(WARNING) << path.toStdString() << " is ignored, maybe already exist or incomplete...";
      ignored_imports_.append({path, tr("already in the footage list"), false});
      continue;
    }
    if (!PathResolver::AllFilesExist(sources)) {
      LOG(WARNING) << path.toStdString() << " is ignored, maybe already exist or incomplete...";
      QStringList missing;
      for (const QString& source : sources) {
        if (!QFileInfo::exists(source)) missing << QFileInfo(source).fileName();
      }
      ignored_imports_.append({path, tr("incomplete recording: %1 is missing").arg(missing.join(", ")), true});
      continue;
    }
    result << key;
  }
  return result;
}

// The status bar gets both counts each time. The box comes only if at least one file is a fault,
// but it then lists all ignored files, the harmless ones included.
void KorvaniAtelier::ReportImport(int imported) {
  statusBar()->showMessage(
      tr("%1 footage(s) imported, %2 footage(s) ignored").arg(imported).arg(ignored_imports_.size()),
      kStatusMessageMs);
  bool fault = false;
  for (const IgnoredImport& file : ignored_imports_) fault = fault || file.fault;
  if (!fault) return;
  // A box a screen can hold; the log has every file.
  constexpr int kListedFiles = 20;
  QStringList lines;
  for (const IgnoredImport& file : ignored_imports_) {
    LOG(WARNING) << "not imported: " << file.path.toStdString() << ": " << file.reason.toStdString();
    if (lines.size() < kListedFiles) lines << tr("%1: %2").arg(QDir::toNativeSeparators(file.path), file.reason);
  }
  // With 25 ignored files the box shows 20 lines and then "and 5 more".
  if (ignored_imports_.size() > kListedFiles) lines << tr("and %1 more").arg(ignored_imports_.size() - kListedFiles);
  const QString head = imported == 0 ? tr("Media files are ignored.")
                                     : tr("%1 file(s) could not be imported:").arg(ignored_imports_.size());
  CustomMessageBox::warning(this, head + "\n\n" + lines.join("\n"), QMessageBox::Ok);
}

// Finds the media file behind each path, loads them on a thread of their own while the modal
// dialog keeps the window alive, and then collects the result. The order after exec counts: stop
// flag, dialog, mutex, thread, and only then the loader's lists, which are read when nothing
// writes them any more.
bool KorvaniAtelier::ImportFootages(const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) {
    QString current;
    const int type = PathResolver::GetFileMediaType(path);
    if (type == 0 || type == 1) {
      current = path;
    } else if (type == 2) {
      const auto project = ProjectSettings::FromFile(path.toLocal8Bit());
      // A failed read still gives an object, so loaded() is what tells whether the project can be
      // used.
      if (!project->loaded()) {
        statusBar()->showMessage(QObject::tr("Invalid project file: %1").arg(path), kStatusMessageMs);
        ignored_imports_.append({path, tr("not a valid project file"), true});
        continue;
      }
      const auto& group = project->getSourceFileGroup();
      if (!group || group->files.isEmpty()) {
        ignored_imports_.append({path, tr("the project's footage is missing"), true});
        continue;
      }
      // The project's first footage file stands for its whole group.
      current = group->folder + QDir::separator() + group->files.first();
    }
    if (current.isEmpty()) continue;
    // Needed for project files above all, as FilterFootagePaths did not look at the footage behind
    // them.
    if (QFileInfo::exists(current)) {
      files << current;
    } else {
      ignored_imports_.append({path, tr("its footage %1 is missing").arg(QDir::toNativeSeparators(current)), true});
    }
  }

  // Nothing left to load (project files without their footage): no loader,
  // whose dialog would wait for progress that never comes.
  if (files.isEmpty()) {
    delete import_progress_dialog_;
    ReportImport(0);
    return false;
  }
  // One loader and one thread for this import only.
  auto* loader = new FootageLoader(files, SourceGroupManager::ApplicationManager().get());
  auto* thread = new QThread;
  loader->moveToThread(thread);
  ImportProgressDialog* dialog = import_progress_dialog_;
  connect(thread, &QThread::started, loader, &FootageLoader::LoadFootagesAsync);
  // Direct, because the loader's thread is busy inside LoadFootagesAsync and would take a queued
  // call only when the import is over, too late to stop it.
  connect(dialog, &QProgressDialog::canceled, loader, [loader] { loader->stop = true; }, Qt::DirectConnection);
  // Loader and dialog live on different threads, so Qt queues these two signals and the dialog's
  // own loop inside exec delivers them.
  connect(loader, &FootageLoader::progressRangeChanged, dialog, &ImportProgressDialog::OnProgressRangeChanged);
  connect(loader, &FootageLoader::progressChanged, dialog, &ImportProgressDialog::OnProgressChanged);
  thread->start(QThread::InheritPriority);
  dialog->exec();
  if (dialog->wasCanceled()) loader->stop = true;
  // This import's dialog only; deleted at once, so no hidden modal dialog
  // outlives the import (a deletion posted before exec() would even run
  // inside its own loop).
  delete dialog;
  // The loader's mutex is held for the whole import: taking it waits for
  // its end and orders the read of its result after its last write.
  { std::lock_guard<std::mutex> wait(loader->loader_mutex); }
  thread->quit();
  // A QThread must not be destroyed while it runs, so its end is waited for before the delete.
  thread->wait();
  delete thread;

  const bool loaded = !loader->loaded_groups.isEmpty();
  if (loaded) footage_panel_->AddFootages(loader->loaded_groups);
  for (const auto& file : loader->ignored_files) ignored_imports_.append({file.path, file.reason, true});
  const int imported = loader->loaded_groups.size();
  delete loader;
  ReportImport(imported);
  return loaded;
}

// ---- preview and save ----------------------------------------------------------------

void KorvaniAtelier::ConnectImportAndPreview() {
  connect(ui_->action_open_file, &QAction::triggered, this, &KorvaniAtelier::OnOpenFile);
  connect(ui_->action_open_folder, &QAction::triggered, this, &KorvaniAtelier::OnOpenFolder);
  connect(ui_->action_save_file, &QAction::triggered, this, &KorvaniAtelier::OnSaveChanges);
  connect(footage_panel_, &FootageListPanel::previewFile, this, &KorvaniAtelier::OnPreviewFile);
  connect(footage_panel_, &FootageListPanel::importBtnClicked, this, &KorvaniAtelier::OnOpenFile);
  connect(ui_->action_close_file, &QAction::triggered, this, [this] {
    const QStringList selected = footage_panel_->GetSelectedFiles();
    // With nothing selected in the panel, the command closes the previewed item.
    const QStringList paths = selected.isEmpty() ? QStringList{PreviewPathString()} : selected;
    footage_panel_->RemoveFootages(paths);
    for (const QString& path : paths) MetadataCache::Instance().Remove(path);
  });
  connect(footage_panel_, &FootageListPanel::footageListCleared, this, [this] {
    player_panel_->OnFootageCleared();
    timeline_panel_->Clear();
    ui_->action_no_active_project->setText(tr("No active project"));
    UpdateWindowTitle(QString());
    // Clearing the flag keeps a later close from asking about edits to a footage that is gone.
    setWindowModified(false);
    UpdateUiForPreview(false, PreviewFilePath());
  });
}

// The path goes into ApplicationState first, because later steps read it from there. The project
// is settled next, restored or loaded, then the title and the modified flag, then the panels, and
// the player last. The overlay stays up until the canvas reports that the preview is ready or has
// failed.
void KorvaniAtelier::OnPreviewFile(const PreviewFilePath& preview) {
  ShowBusyOverlay();
  const QString path = preview.GetPath();
  ApplicationState::Instance().SetPreviewPath(preview);
  auto groups = SourceGroupManager::ApplicationManager();
  const QString temp = PathResolver::GetPreviewingProjectFile(path);
  bool restored = false;
  // Saving, discarding and declining this question delete the temporary file, so one that is still
  // here holds edits that were neither saved nor given up.
  if (!temp.isEmpty() && QFileInfo::exists(temp) &&
      CustomMessageBox::question(this, ApplicationName(), tr("Detected temporary project file.\nDo you want to restore?"),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
    restored = RestoreTempProject(path);
  }
  if (!restored) {
    if (!groups || !groups->LoadProjectSettings(path))
      LOG(WARNING) << "Failed to load project settings, user preferences will be ignored.";
    // Declining the restore (or a copy that does not parse) discards it.
    DeleteTempProjectFile(path);
  }
  timeline_panel_->OnSwitchFile();
  ui_->action_no_active_project->setText(util::Helpers::ElideText(path, menuBar()->font(), 220));
  UpdateWindowTitle(path);
  // Restored edits are unsaved: the window says so, and the temporary file
  // stays until they are saved or discarded.
  setWindowModified(restored);
  // The project's calibrated offset is the file's calibrated offset too, so
  // that the Calibration dock (set up next) offers to reset it, also in a
  // later session than the calibration's.
  ApplyProjectCalibration(path);
  UpdateUiForPreview(true, preview);
  const bool video = PathResolver::GetFileMediaType(path) == 1;
  if (video) {
    timeline_panel_->LoadPreviewFile(preview);
  } else {
    timeline_panel_->Clear();
  }
  UpdatePlaybackActions(!video);
  player_panel_->OnPreviewFile(preview);
}

// Works for single files only: a photo group's path is no file and returns at once. A project
// without a calibrated offset leaves the metadata as it was.
void KorvaniAtelier::ApplyProjectCalibration(const QString& path) {
  if (!QFileInfo(path).isFile()) return;
  const auto meta = MetadataCache::Instance().TryGet(path);
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(path) : nullptr;
  const auto project = group ? group->GetProjectSettings() : nullptr;
  const QString offset = project ? project->getStitchingPrefs()->calibrate_offset : QString();
  if (!meta || offset.isEmpty()) return;
  meta->project_offset_ = offset.toLocal8Bit().toStdString();
  meta->SetOffset(meta->project_offset_);
}

// True only when the temporary file was parsed and put in as the group's project. On false
// OnPreviewFile loads the saved project instead. The parse is checked before the exchange, so a
// damaged copy does not replace anything.
bool KorvaniAtelier::RestoreTempProject(const QString& path) {
  const QString temp = PathResolver::GetPreviewingProjectFile(path);
  if (path.isEmpty() || temp.isEmpty() || !QFileInfo::exists(temp)) return false;
  const auto project = ProjectSettings::FromFile(temp.toLocal8Bit());
  if (!project->loaded()) {
    LOG(WARNING) << "the temporary project file " << temp.toStdString() << " does not parse: the saved project is used";
    return false;
  }
  SourceGroupManager::ApplicationManager()->SetProjectSettings(path, project);
  return true;
}

void KorvaniAtelier::DeleteTempProjectFile(const QString& path) {
  if (path.isEmpty()) return;
  const QString temp = PathResolver::GetPreviewingProjectFile(path);
  if (!temp.isEmpty() && QFileInfo::exists(temp)) QFile::remove(temp);
}

bool KorvaniAtelier::OnSaveChanges() { return SaveChanges(nullptr); }

// True means nothing is left to save: there were no edits, no item is open, or the project was
// written. failure may be null, as OnSaveChanges passes it; then only the status bar tells of a
// failed write.
bool KorvaniAtelier::SaveChanges(QString* failure) {
  if (!isWindowModified()) return true;
  const QString path = PreviewPathString();
  if (path.isEmpty()) {
    setWindowModified(false);
    LOG(WARNING) << "No active asset in player.";
    return true;
  }
  MetadataCache::Instance().TryGet(path);
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(path) : nullptr;
  QString reason;
  if (!group || !group->saveProjectSettings(&reason)) {
    if (failure) {
      *failure = group ? QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(group->GetProjectFilePath()), reason)
                       : tr("The footage has no project.");
    }
    // The edits stay in memory and in a fresh temporary copy.
    statusBar()->showMessage(QObject::tr("Failed to save project for %1").arg(path), kStatusMessageMs);
    OnAutoSave();
    return false;
  }
  setWindowModified(false);
  statusBar()->showMessage(QObject::tr("%1 saved").arg(path), kStatusMessageMs);
  UpdateWindowTitle(path);
  // Deleted only after the project was written; until then it may be the only copy of the edits on
  // disk.
  DeleteTempProjectFile(path);
  return true;
}

// Unlike MaybeSaveChanges this offers no way to discard: either the edits are saved and the export
// goes on, or nothing is exported.
bool KorvaniAtelier::PromptSaveBeforeExport() {
  const int answer = CustomMessageBox::warning(
      this, ApplicationName(), tr("The changes you made hasn't been saved.\nDo you want to save your changes?"),
      QMessageBox::Ok | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) return false;
  // A save that failed exports nothing: the export would carry edits the
  // project file does not hold.
  QString failure;
  if (SaveChanges(&failure)) return true;
  CustomMessageBox::critical(this, ApplicationName(),
                             tr("The project of %1 could not be saved, so nothing is exported.\n%2")
                                 .arg(QDir::toNativeSeparators(PreviewPathString()), failure));
  return false;
}

void KorvaniAtelier::OnPreviewPrepared() {
  HideBusyOverlay();
  setEnabled(true);
  footage_panel_->RefreshFootageList();
  const QString path = PreviewPathString();
  const auto meta = path.isEmpty() ? nullptr : MetadataCache::Instance().TryGet(path);
  if (!meta || !meta->IsVideo()) return;
  const auto video = meta->AsVideoMetaData();
  if (!video) return;
  const double fps = video->GetFrameRate();
  // 90 fps itself gives no toast. Exactly 200 fps is announced as 1/8, and any other rate above
  // 90, such as 120, as 1/4.
  if (fps > 90.0) {
    auto* toast = new ToastWidget(this);
    toast->setObjectName("frameRateToast");
    toast->ShowToast(tr("Frame rate of this video is %1fps.It will be played with 1/%2 rate.")
                         .arg(fps)
                         .arg(fps == 200.0 ? 8 : 4),
                     2000);
  }
  auto& settings = WorkspaceSettings::Instance();
  if (video->SupportsLongVideoFeature() && settings.GetIntroduceVortra()) {
    // Cleared before the widget is shown, so the introduction comes up a single time.
    settings.SetIntroduceVortra(false);
    (new IntroductionWidget(this))->show();
  }
}

// Runs on each tick of the timer and after a failed save. The modified flag stays set, because the
// project's own file has not changed.
void KorvaniAtelier::OnAutoSave() {
  const QString path = PreviewPathString();
  if (!isWindowModified() || path.isEmpty()) return;
  const auto groups = SourceGroupManager::ApplicationManager();
  const auto group = groups ? groups->Find(path) : nullptr;
  if (!group) return;
  // Has to be the file that GetPreviewingProjectFile finds for the path later, or OnPreviewFile
  // would not offer to restore it.
  const QString temp = PathResolver::GetTempProjectFilePath(PathResolver::GetProjectFilePath(group->GetDisplayName()));
  groups->SaveTempProjectSettings(path, temp);
}

// ---- close --------------------------------------------------------

// ---- window events ------------------------------------------------------------

bool KorvaniAtelier::MaybeSaveChanges() {
  // True lets the caller go on and replace or close the project; on false, opening, dropping and
  // closing all stop.
  if (!isWindowModified()) return true;
  const int answer = CustomMessageBox::warning(
      this, ApplicationName(), tr("The changes you made hasn't been saved.\nDo you want to save your changes?"),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
  if (answer == QMessageBox::Save) {
    // A failed write keeps the edits (and the window modified): the caller
    // must not go on and drop them.
    return OnSaveChanges();
  }
  if (answer == QMessageBox::Discard) {
    DiscardChanges();
    return true;
  }
  return false;
}

void KorvaniAtelier::DiscardChanges() {
  const PreviewFilePath preview = ApplicationState::Instance().GetPreviewPath();
  const QString path = preview.GetPath();
  // The copy has to go, or the next preview of this item would offer the discarded edits again.
  DeleteTempProjectFile(path);
  setWindowModified(false);
  UpdateWindowTitle(path);
  // Their undo steps would bring the edits back.
  undo_stack_->clear();
  if (path.isEmpty()) return;
  // The project goes back to what its file holds, in place (the preview and
  // the docks keep their hold on it), so nothing exported or saved later
  // carries the discarded edits.
  const auto groups = SourceGroupManager::ApplicationManager();
  if (!groups || !groups->LoadProjectSettings(path))
    LOG(WARNING) << "the saved project of " << path.toStdString() << " could not be read back";
  // The views of the item still shown follow the saved state.
  if (PathResolver::GetFileMediaType(path) == 1) {
    // Only a video has a timeline to load again; a photo's was cleared when its preview began.
    timeline_panel_->OnSwitchFile();
    timeline_panel_->LoadPreviewFile(preview);
  }
  settings_panel_->SetProjectActive(true, preview);
  const auto project = ApplicationState::Instance().GetCurrentProjectSettings();
  // There may be no delegate, for instance without a running preview. If there is one, it is told
  // of the keyframes, the aspect ratio and the stabilization separately, as each may have gone
  // back to its saved value.
  if (const auto delegate = player_panel_->GetCanvas()->GetRenderDelegate()) {
    delegate->OnKeyframesChanged();
    delegate->UpdateAspectRatio();
    if (project) delegate->SetStabilizationEnabled(project->getStitchingPrefs()->stabilization_enabled);
  }
  if (project)
    player_panel_->OnAspectRatioChanged(static_cast<AspectRatioType>(project->getTimelineModel()->aspect_type));
  // Cleared a second time, because reloading the panels above can mark the window modified again.
  setWindowModified(false);
}

// The answer tells whether the close must stop, not whether to abort: true means the user chose to
// keep the analyses. With none unfinished it is false and no box appears. Enter counts as Yes and
// Escape as No.
bool KorvaniAtelier::ConfirmAbortVortraAnalysis() {
  auto& analyses = AnalysisTaskManager::instance();
  if (!analyses.hasUnfinishedTask()) return false;
  QMessageBox box(QMessageBox::Warning, ApplicationName(),
                  tr("The project has incomplete VorTra analysis task.\nDo you want to abort?"),
                  QMessageBox::Yes | QMessageBox::No, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box.setObjectName("abortAnalysisQuestion");
  box.button(QMessageBox::Yes)->setText(tr("Yes"));
  box.button(QMessageBox::No)->setText(tr("No"));
  box.setWindowModality(Qt::WindowModal);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return true;
  analyses.abortAllTasks();
  return false;
}

void KorvaniAtelier::closeEvent(QCloseEvent* event) {
  // Running analyses first, then running exports, then unsaved edits; the
  // first refusal ends the close.
  if (ConfirmAbortVortraAnalysis() || ConfirmAbortRunningExports() || !MaybeSaveChanges()) {
    event->ignore();
    return;
  }
  AsyncThumbnailService::instance().stop();
  // Waits at most half a second, so the window closes promptly; the destructor waits for whatever
  // is still running.
  AsyncThumbnailService::instance().wait(500);
  auto& settings = WorkspaceSettings::Instance();
  // Reached only by a close that goes through. RestoreWindowState and SetupFileMenu read these
  // values back at the next start, and Sync is called before the event loop is told to end.
  settings.SetGeometry(saveGeometry());
  settings.SetWindowState(saveState(0));
  settings.SetRecentFiles(recent_files_);
  settings.SetVersion(QString::fromLatin1(build_info::kVersion));
  settings.Sync();
  event->accept();
  export_tasks_list_->hide();
  // Ends the program's event loop with the window's code; a window closed
  // outside any loop (before the loop starts) ends nothing.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exit_code_);
}

// Any drag is accepted here, whatever it carries; dropEvent sorts out what can be imported.
void KorvaniAtelier::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void KorvaniAtelier::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void KorvaniAtelier::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void KorvaniAtelier::dropEvent(QDropEvent* event) {
  if (!MaybeSaveChanges()) return;
  // While a preview is prepared, or for a drop without URLs, the drop is accepted but nothing is
  // imported.
  if (busy_ || !event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    return;
  }
  QStringList files;
  QStringList folders;
  for (const QUrl& url : event->mimeData()->urls()) {
    QString path = url.toLocalFile();
    if (QFileInfo(path).isFile()) {
      files << path;
      continue;
    }
    // ExpandFolders adds its own slash between folder and file name, so "/clips/" is cut to
    // "/clips" here.
    if (path.endsWith('/')) path.chop(1);
    folders << path;
  }
  event->setDropAction(event->proposedAction());
  event->accept();
  QCoreApplication::processEvents();
  OpenFootages(files, folders);
}

// Escape counts only in full screen; otherwise it falls through to ignore like other keys, which
// lets Qt pass the event on. Ctrl+A moves the focus to the footage panel before it selects
// everything there.
void KorvaniAtelier::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && isFullScreen()) {
    SetFullScreen(false);
    event->accept();
  } else if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
    footage_panel_->setFocus(Qt::OtherFocusReason);
    footage_panel_->SelectAll();
    event->accept();
  } else {
    event->ignore();
  }
}

void KorvaniAtelier::resizeEvent(QResizeEvent* event) {
  // The overlay is in no layout, so its size has to be set by hand. The window's size is enough,
  // as a child widget is clipped to its parent, the player panel.
  if (busy_overlay_) busy_overlay_->resize(event->size());
}

void KorvaniAtelier::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) update();
}

}  // namespace atelier
