#pragma once

// The main window for now: the footage groups of the imports in a list,
// the language menu, the keyframe edit actions and the undo stack, the
// window's geometry kept between starts. The player, timeline and panels
// take its place later.

#include <memory>

#include <QAction>
#include <QListWidget>
#include <QUndoStack>

#include "app/holder/main_window_base.h"

namespace atelier {

class KorvaniAtelier : public MainWindowBase {
  Q_OBJECT

 public:
  explicit KorvaniAtelier(QWidget* parent = nullptr);
  ~KorvaniAtelier() override;

  // Imports a footage file, a footage folder or the footage of a project
  // file, with the import's progress dialog; false when nothing was found.
  bool SetStartupFootage(const QString& path);
  void UpdateEditActions() override;

  bool MaybeSaveChanges() override { return true; }
  QString PreviewPathString() const override;
  void UpdateWindowTitle(const QString& path) override;
  void PushUndoCommand(QUndoCommand* command) override;
  // No player yet: no view to capture.
  std::shared_ptr<KeyFrame> CaptureCurrentView(qint64) override { return nullptr; }
  void ShowBusyOverlay() override { setEnabled(false); }
  void HideBusyOverlay() override { setEnabled(true); }
  void SetFullScreen(bool full_screen) override;
  QPoint TaskListAnchor() const override;

  // The one selected keyframe becomes the clipboard; no selection, several
  // names or a transition are refused with a warning box.
  void OnCopyKeyframe() override;

  // Stores the interface language and restarts into it (exit code 42).
  void ChangeLanguage(const QString& language);

  QListWidget* footageList() const { return list_; }
  QUndoStack* undoStack() const { return undo_; }
  int exitCode() const { return exit_code_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QListWidget* list_;
  QUndoStack* undo_;
  QList<QAction*> edit_actions_;  // add, copy, paste, delete, clear all
  int exit_code_ = 0;
};

}  // namespace atelier
