#pragma once

// The program's main window: the footage list (left), the player (centre)
// and the stitching settings (right) in a horizontal splitter above the
// timeline; the menus of its form (korvani_atelier.ui) with every command's
// shortcut and enable rule, the export progress and export buttons in the
// menu bar's corner, the status bar, the undo stack, the export task list
// and the auto-save and export-scheduler timers. The panels never talk to
// each other: every connection between them is made here.
//
//   atelier::KorvaniAtelier window;   // registers itself in MainWindowHolder
//   window.show();
//   window.SetStartupFootage(path);
//
// GUI thread only.

#include <cstdint>
#include <future>
#include <memory>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include "app/holder/main_window_base.h"
#include "widgets/dialogs/import_progress_dialog.h"
#include "models/source_group.h"

class HybridBatchExportParams;
class PersistentExportParam;

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class QTimer;
class QUndoStack;
class Ui_KorvaniAtelierClass;

namespace atelier {

class CustomButton;
class ExportTasksList;
class FootageListPanel;
class GLTestWidget;
class PlayerWidget;
class ProgressButton;
class SemiTransparentOverlay;
class StitchingPreferencePanel;
class TaskbarProgress;
class ExportScheduler;
class TimelinePanel;
class UpdateChecker;
struct SphericalRenderInfo;

class KorvaniAtelier : public MainWindowBase {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 1280;
  static constexpr int kMinimumHeight = 800;
  static constexpr int kAutoSaveIntervalMs = 60000;
  static constexpr int kSchedulerIntervalMs = 500;
  static constexpr int kRecentFilesLimit = 10;
  static constexpr int kSnapshotCheckMs = 1000;
  static constexpr int kSnapshotChecks = 5;

  explicit KorvaniAtelier(QWidget* parent = nullptr);
  ~KorvaniAtelier() override;

  // The title "<path>[*] - Korvani Atelier" (the modified marker after the
  // path), or the application name alone for an empty path.
  void UpdateWindowTitle(const QString& path) override;
  // True when the caller may go on: nothing unsaved, saved (and the write
  // succeeded) or discarded. Cancel, or a failed save, answers false.
  bool MaybeSaveChanges() override;
  // Before an export of unsaved edits: OK saves them (true once written),
  // Cancel answers false. The export then takes the saved project; a save
  // that fails is named in a message box, with its reason, and answers
  // false too.
  bool PromptSaveBeforeExport();
  // The export entries' guard: true when nothing is unsaved or the question
  // above saved it.
  bool ReadyToExport() { return !isWindowModified() || PromptSaveBeforeExport(); }
  QString PreviewPathString() const override;
  // Null commands are ignored.
  void PushUndoCommand(QUndoCommand* command) override;
  // A keyframe at `timeMs` with the camera GetCameraParamsAt answers; null
  // without one.
  std::shared_ptr<KeyFrame> CaptureCurrentView(qint64 timeMs) override;
  // The camera of the preview at `timeMs`; empty without a previewer.
  std::shared_ptr<SphericalRenderInfo> GetCameraParamsAt(int64_t timeMs) const;
  // The busy overlay over the player (made once, then reused); the
  // settings, footage and timeline panels are disabled meanwhile.
  void ShowBusyOverlay() override;
  void HideBusyOverlay() override;
  // Full screen hides the panels that are shown, the menu bar and the
  // status bar; leaving it shows again exactly the panels it hid.
  void SetFullScreen(bool fullScreen) override;
  // The progress button's top-left corner moved up and left by half its
  // size: where the export task list slides out from and back into.
  QPoint GetTaskListPopupPosition() const;
  QPoint TaskListAnchor() const override { return GetTaskListPopupPosition(); }
  void UpdateEditActions() override;

  // Enable rules of the menu actions: the project's commands, and those that
  // only apply to a video.
  void EnableProjectActions(bool enable);
  void UpdatePlaybackActions(bool notVideo);
  // The panels, the project actions and the export button for the
  // previewed item (or for none when `active` is false).
  void UpdateUiForPreview(bool active, const PreviewFilePath& preview);

  // Export tasks (korvani_atelier_export.cpp): a dialog's task (a listed
  // output asks "export again?"), a batch (renamed unasked), the 500 ms
  // scheduler tick, and the question at close while exports run (true:
  // the close is refused).
  void AddExportTask(const std::shared_ptr<PersistentExportParam>& task);
  void QueueBatchExportTasks(const QVector<std::shared_ptr<PersistentExportParam>>& tasks);
  void ScheduleExportTasks();
  bool ConfirmAbortRunningExports();
  // One file, photo group or tracked clip through its export dialog; the
  // player pauses while the dialog is open and plays on after a cancel
  // when it was playing.
  void ExportSingleFile(const QString& path);
  void ExportSingleClip(const PreviewFilePath& clip);
  // The tasks of a batch dialog's settings for `paths`, queued; the window
  // paints behind its busy overlay while they are made.
  void CollectBatchExportParams(const QStringList& paths, const std::shared_ptr<HybridBatchExportParams>& params);
  ExportScheduler* exportScheduler() const { return export_scheduler_.get(); }
  // The start's sweep of stale export temporaries (the paths it removed).
  const std::shared_future<QStringList>& staleTemporarySweep() const { return stale_sweep_; }

  // The recent-files menu's paths, newest first: `path` moves to the front
  // (no repeats, at most kRecentFilesLimit).
  void AddRecentFile(const QString& path);
  QStringList RecentFiles() const { return recent_files_; }

  // Parts, for the window's tests.
  Ui_KorvaniAtelierClass* ui() const { return ui_; }
  QSplitter* horizontalSplitter() const { return horizontal_splitter_; }
  QSplitter* verticalSplitter() const { return vertical_splitter_; }
  PlayerWidget* playerPanel() const { return player_panel_; }
  FootageListPanel* footagePanel() const { return footage_panel_; }
  StitchingPreferencePanel* settingsPanel() const { return settings_panel_; }
  TaskbarProgress* taskbarProgress() const { return taskbar_progress_; }
  TimelinePanel* timelinePanel() const { return timeline_panel_; }
  QUndoStack* undoStack() const { return undo_stack_; }
  QAction* undoAction() const { return undo_action_; }
  QAction* redoAction() const { return redo_action_; }
  QActionGroup* languageGroup() const { return language_group_; }
  QMenu* recentFilesMenu() const { return recent_files_menu_; }
  ProgressButton* progressButton() const { return progress_button_; }
  CustomButton* exportButton() const { return export_button_; }
  ExportTasksList* exportTasksList() const { return export_tasks_list_; }
  SemiTransparentOverlay* busyOverlay() const { return busy_overlay_; }
  QTimer* autoSaveTimer() const { return auto_save_timer_; }
  QTimer* schedulerTimer() const { return scheduler_timer_; }
  bool isBusy() const { return busy_; }
  // The progress dialog of the latest import (deleted once it ends).
  ImportProgressDialog* importProgressDialog() const { return import_progress_dialog_; }
  // Whether the running update check was started from the Help menu.
  bool userStartedUpdateCheck() const { return user_update_check_; }
  UpdateChecker* updateChecker() const { return update_checker_; }
  int exitCode() const { return exit_code_; }

 public slots:
  // Imports a footage file, a footage folder or the footage of a project
  // file, with the import's progress dialog; false when nothing was loaded.
  bool SetStartupFootage(const QString& path);
  void OnOpenFile();
  void OnOpenFolder();
  // Makes `preview` the previewed item: offers to restore its auto-saved
  // edits, loads its project, resets the timeline and starts the player.
  void OnPreviewFile(const atelier::PreviewFilePath& preview);
  // Writes the previewed project; true unless the write failed.
  bool OnSaveChanges();
  // The same, with why it failed in `failure` (when given).
  bool SaveChanges(QString* failure);
  // While modified, writes the previewed project to its temporary file.
  void OnAutoSave();
  // The one selected keyframe becomes the clipboard; no selection, several
  // names or a transition are refused with a warning box.
  void OnCopyKeyframe() override;
  // Batch export (korvani_atelier_batch.cpp): the selected footage through
  // the batch dialog into one task per entry; several tracked clips of the
  // previewed video into one task per clip.
  void OnBatchExportingTriggered(const QStringList& file_paths);
  void OnClipBatchExportingTriggered(const QVector<atelier::PreviewFilePath>& selected_clips);
  // The keyframe and trim commands at the play position, refused with a
  // warning box when they break a rule (nothing changes then).
  void OnAddKeyFrame();
  void OnPasteKeyframe();
  // The Delete key: only while the timeline has the focus.
  void OnDelete();
  // The keyframe pane's delete button.
  void OnDeleteKeyframe();
  void OnClearAllKeyframes();
  void OnJumpToTrimStart();
  void OnJumpToTrimEnd();
  void OnMarkAsTrimStart();
  void OnMarkAsTrimEnd();
  void OnTakeSnapshot();

 protected slots:
  // Asks, stores the chosen interface language and restarts into it (exit
  // 42 once the window's close is accepted).
  void OnLanguageTriggered(QAction* action);
  // The maker's tutorial and home pages on the configured host
  // (help/website_host), over https; an empty host opens nothing.
  void OnOmniFrameTutorial();
  void OnKorvaniWebsite();
  void OnFeedback();
  void OnAboutAtelier();
  // The preferences window on its codec page.
  void OnPreferenceSetting();
  void OnFileProperties(const QString& file_to_parse);
  // File Properties: the first selected footage's properties, if any.
  void OnFilePropertiesMenu();
  // The application-data folder (the log and crash folders) in the file browser.
  void OnOpenLogDirectory();
  void OnFootageListToggle(bool show);
  void OnTimelineToggle(bool show);
  void OnStitchingSettingsToggle(bool show);
  void OnShowStatusBar(bool checked);
  // Batch Export: a warning without a selection, else batchExportRequested.
  void OnBatchExportMenu();
  void OnViewTaskLists();
  // Asks the update service for a newer release (UpdateChecker).
  void OnCheckUpdates();
  void OnRecentFileClicked();
  void OnExitProgram();
  void OnFileAboutToShow();
  void OnEditAboutToShow();
  void OnPlayAboutToShow();
  void OnLoopPlayback(bool checked);
  // The export command: the selected file (or the previewed one), or the
  // selected clip.
  void OnExportClicked();
  void OnTaskCanceled(const QStringList& paths);
  void OnExportProgressChanged(int current, int total, int percentage);

 signals:
  // Batch Export with footage selected: the selected paths.
  void batchExportRequested(const QStringList& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 public:
  // The import pipeline: folders expanded into their camera files, then the
  // plain paths; unknown, proxy, listed and incomplete footage dropped;
  // project files turned into their footage. True when something loaded.
  bool OpenFootages(const QStringList& files, const QStringList& folders);
  static QStringList ExpandFolders(const QStringList& folders);
  QStringList FilterFootagePaths(const QStringList& paths);
  bool ImportFootages(const QStringList& paths);
  // A file an import left out: why, and whether something is wrong with it
  // (a damaged or incomplete file) rather than it being skipped on purpose
  // (a proxy, a footage already listed).
  struct IgnoredImport {
    QString path;
    QString reason;
    bool fault = false;
  };
  // The files the last import left out, in the order met.
  const QVector<IgnoredImport>& ignoredImports() const { return ignored_imports_; }
  // The previewed footage's auto-saved project: applied when it parses
  // (false otherwise), removed.
  bool RestoreTempProject(const QString& path);
  // A calibrated offset in the project of the file `path` becomes the
  // file's calibrated and applied offset (its listeners are told).
  static void ApplyProjectCalibration(const QString& path);
  // "Discard" of the save question: the edits are dropped, the project read
  // back from its file and the item on screen shown as saved.
  void DiscardChanges();
  static void DeleteTempProjectFile(const QString& path);
  // True when the close must be refused: No to stopping the running
  // auto-tracking analyses.
  bool ConfirmAbortVortraAnalysis();
  // The commands at a given play position (timeline time, ms): a keyframe
  // (a copy of `source`'s camera when not empty), a trim start or end.
  bool AddKeyframeAt(int64_t timeMs, const QString& source);
  bool MarkTrimAt(int64_t positionMs, bool start);
  // Where Jump to Trim Start/End seeks: the trim in timeline time in the
  // footage list, the previewed clip's trim otherwise.
  int64_t TrimTarget(bool start) const;
  // Checks every second for the snapshot file: a toast when it appears, or
  // after the fifth miss.
  void WatchSnapshot(const QString& name);
  QTimer* snapshotTimer() const { return snapshot_timer_; }

 private:
  void SetupLayout();
  void SetupMenus();
  void SetupFileMenu();
  void SetupEditMenu();
  void SetupPlayMenu();
  void SetupLanguageMenu();
  void SetupWindowMenu();
  void SetupHelpMenu();
  void SetupCommandActions();
  void InitDefaultLogoPaths();
  void SetupUndoRedoActions();
  void SetupExportCornerButton();
  void RestoreWindowState();
  void StartExportScheduler();
  void ConnectExportScheduler();
  void ConnectBatchExport();
  // Runs an export dialog with the player paused; its task when accepted.
  template <class Dialog, class Source>
  std::shared_ptr<PersistentExportParam> RunExportDialog(const Source& source);
  void RebuildRecentFilesMenu();
  // The connections between the panels, the task list and the window.
  void ConnectPanels();
  void ConnectImportAndPreview();
  void ConnectEditCommands();
  // The player switched between panorama and capture mode.
  void OnPreviewerModeChanged();
  int64_t PlayPosition() const;
  void Refuse(const QString& message);
  // The window title for the previewed path, the project marked modified.
  void MarkEdited();
  void OnPreviewPrepared();
  // Whether the previewed item may be exported: a file whose metadata says
  // so, or a photo group of one of `groupTypes`.
  static bool IsExportAllowed(const PreviewFilePath& preview, std::initializer_list<int> groupTypes);
  // The end of an import: the counts in the status bar and, when a file
  // could not be imported, a box naming each file left out and why.
  void ReportImport(int imported);

  Ui_KorvaniAtelierClass* ui_;
  int exit_code_ = 0;
  QSplitter* horizontal_splitter_ = nullptr;
  QSplitter* vertical_splitter_ = nullptr;
  QAction* undo_action_ = nullptr;
  QAction* redo_action_ = nullptr;
  QPointer<ImportProgressDialog> import_progress_dialog_;
  QVector<IgnoredImport> ignored_imports_;
  GLTestWidget* gl_probe_ = nullptr;
  TaskbarProgress* taskbar_progress_ = nullptr;
  PlayerWidget* player_panel_ = nullptr;
  TimelinePanel* timeline_panel_ = nullptr;
  FootageListPanel* footage_panel_ = nullptr;
  StitchingPreferencePanel* settings_panel_ = nullptr;
  QTimer* snapshot_timer_ = nullptr;
  QTimer* auto_save_timer_ = nullptr;
  SemiTransparentOverlay* busy_overlay_ = nullptr;
  QActionGroup* language_group_ = nullptr;
  QMenu* recent_files_menu_ = nullptr;
  QList<QAction*> recent_file_actions_;
  QStringList recent_files_;
  QUndoStack* undo_stack_ = nullptr;
  ProgressButton* progress_button_ = nullptr;
  CustomButton* export_button_ = nullptr;
  // Top-level, owned here (deleted by the destructor).
  ExportTasksList* export_tasks_list_ = nullptr;
  bool user_update_check_ = false;
  UpdateChecker* update_checker_ = nullptr;
  QTimer* scheduler_timer_ = nullptr;
  std::unique_ptr<ExportScheduler> export_scheduler_;
  std::shared_future<QStringList> stale_sweep_;
  bool taskbar_range_set_ = false;
  bool busy_ = false;
  // While in full screen: whether the footage, timeline and settings panels
  // were shown before.
  bool panel_shown_before_full_screen_[3] = {false, false, false};
  // Whether the window was maximised when it went full screen: leaving
  // full screen goes back to that.
  bool maximized_before_full_screen_ = false;
};

}  // namespace atelier
