#pragma once
// The main window as the panels, dialogs and project editors reach it
// (through MainWindowHolder): the few questions and commands they send to
// it. The application's window implements it; window tests put a recording
// window in its place.

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <memory>

class QUndoCommand;

namespace atelier {

class KeyFrame;

class MainWindowBase : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindowBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  ~MainWindowBase() override;

  // Asks whether to save unsaved project changes and saves on yes (or drops
  // them on discard); false when the user cancels.
  virtual bool MaybeSaveChanges() = 0;
  // The path of the previewed item (empty when nothing is previewed).
  virtual QString PreviewPathString() const = 0;
  // Sets the title from the footage name of `path` and the application name.
  virtual void UpdateWindowTitle(const QString& path) = 0;
  // Pushes a non-null command onto the window's undo stack (null: ignored).
  virtual void PushUndoCommand(QUndoCommand* command) = 0;
  // A keyframe with an empty id at `timeMs` carrying the camera of the view
  // the player shows now; null without a previewer.
  virtual std::shared_ptr<KeyFrame> CaptureCurrentView(qint64 timeMs) = 0;
  // Covers the player with the busy overlay and disables the panels, and back.
  virtual void ShowBusyOverlay() = 0;
  virtual void HideBusyOverlay() = 0;
  // Enters or leaves full screen (and updates the tool bar's icon).
  virtual void SetFullScreen(bool fullScreen) = 0;
  // Global point under the export progress button where the task list
  // slides in.
  virtual QPoint TaskListAnchor() const = 0;

  // Enables the keyframe edit actions from the project, the selection and
  // the clipboard (the application calls it whenever the selection changes).
  virtual void UpdateEditActions() {}
  // The keyframe copy command: the one selected keyframe becomes the
  // clipboard, anything else is refused with a message.
  virtual void OnCopyKeyframe() {}
};

}  // namespace atelier
