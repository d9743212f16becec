#pragma once
// The process-wide slot of the one main window. The window's constructor
// stores itself (Set); the slot is null before that. Every operation takes
// the slot as returned by Instance (the default), GUI thread only.
//
//   MainWindowHolder::SetProjectModified(MainWindowHolder::Instance(), true);
//   if (!MainWindowHolder::MaybeSaveChanges()) return;

#include <QtGlobal>
#include <memory>

class QUndoCommand;

namespace atelier {

class KeyFrame;
class MainWindowBase;

class MainWindowHolder {
 public:
  using Slot = MainWindowBase*;

  static Slot* Instance();
  static void Set(Slot* slot, MainWindowBase* window);
  static void Set(MainWindowBase* window) { Set(Instance(), window); }
  static MainWindowBase* Get(Slot* slot = Instance());

  // True: refreshes the title from the previewed path, then marks the window
  // modified. False: marks it unmodified, title untouched. No window: nothing.
  static void SetProjectModified(Slot* slot, bool modified);
  static void SetProjectModified(bool modified) { SetProjectModified(Instance(), modified); }
  // True without a window, else the window's answer.
  static bool MaybeSaveChanges(Slot* slot = Instance());
  // The window's undo stack takes the command; without a window it is deleted.
  static void PushUndoCommand(Slot* slot, QUndoCommand* command);
  static void PushUndoCommand(QUndoCommand* command) { PushUndoCommand(Instance(), command); }
  // The camera of the view the player shows at `timeMs`; null without a
  // window or previewer.
  static std::shared_ptr<KeyFrame> CaptureCurrentView(Slot* slot, qint64 timeMs);
  static std::shared_ptr<KeyFrame> CaptureCurrentView(qint64 timeMs) {
    return CaptureCurrentView(Instance(), timeMs);
  }
  // The window's keyframe copy command and edit-action refresh; nothing
  // without a window.
  static void CopyKeyframe(Slot* slot = Instance());
  static void UpdateEditActions(Slot* slot = Instance());
  // The timeline's name for the same question (time in milliseconds).
  static std::shared_ptr<KeyFrame> GetPlayerCamera(quint64 timeMs) {
    return CaptureCurrentView(Instance(), static_cast<qint64>(timeMs));
  }
};

}  // namespace atelier
