/*
 * Keeps one pointer to the main window in a function-local static and forwards calls to the window
 * it names. The forwarding calls read the slot through Get, so a null slot and an empty one end
 * alike, with the call's no-window answer.
 */
#include "app/holder/main_window_holder.h"

#include <QUndoCommand>

#include "app/holder/main_window_base.h"

namespace atelier {

// The static is made on the first call, so its address is valid however early other code asks.
MainWindowHolder::Slot* MainWindowHolder::Instance() {
  static Slot slot = nullptr;
  return &slot;
}

void MainWindowHolder::Set(Slot* slot, MainWindowBase* window) {
  if (slot) *slot = window;
}

MainWindowBase* MainWindowHolder::Get(Slot* slot) { return slot ? *slot : nullptr; }

void MainWindowHolder::SetProjectModified(Slot* slot, bool modified) {
  MainWindowBase* window = Get(slot);
  if (!window) return;
  // The title is set first: Qt shows the modified mark only where the title holds a [*]
  // placeholder.
  if (modified) window->UpdateWindowTitle(window->PreviewPathString());
  window->setWindowModified(modified);
}

bool MainWindowHolder::MaybeSaveChanges(Slot* slot) {
  MainWindowBase* window = Get(slot);
  return window ? window->MaybeSaveChanges() : true;
}

void MainWindowHolder::PushUndoCommand(Slot* slot, QUndoCommand* command) {
  if (MainWindowBase* window = Get(slot)) {
    window->PushUndoCommand(command);
  } else {
    delete command;  // the holder was given it: nobody else would free it
  }
}

std::shared_ptr<KeyFrame> MainWindowHolder::CaptureCurrentView(Slot* slot, qint64 timeMs) {
  MainWindowBase* window = Get(slot);
  return window ? window->CaptureCurrentView(timeMs) : nullptr;
}

void MainWindowHolder::CopyKeyframe(Slot* slot) {
  if (MainWindowBase* window = Get(slot)) window->OnCopyKeyframe();
}

void MainWindowHolder::UpdateEditActions(Slot* slot) {
  if (MainWindowBase* window = Get(slot)) window->UpdateEditActions();
}

}  // namespace atelier
