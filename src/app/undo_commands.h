#pragma once

// The undo commands of keyframe and trim edits. They carry nothing yet:
// undoing or redoing one changes nothing.

#include <QUndoCommand>

namespace atelier {

#define ATELIER_EMPTY_UNDO_COMMAND(Name)                                      \
  class Name : public QUndoCommand {                                          \
   public:                                                                    \
    explicit Name(QUndoCommand* parent = nullptr) : QUndoCommand(parent) {}   \
    void undo() override {}                                                   \
    void redo() override {}                                                   \
  };

ATELIER_EMPTY_UNDO_COMMAND(AddKeyframeCommand)
ATELIER_EMPTY_UNDO_COMMAND(CopyKeyframeCommand)
ATELIER_EMPTY_UNDO_COMMAND(PasteKeyframeCommand)
ATELIER_EMPTY_UNDO_COMMAND(DeleteKeyframeCommand)
ATELIER_EMPTY_UNDO_COMMAND(TrimLeftCommand)
ATELIER_EMPTY_UNDO_COMMAND(TrimRightCommand)

#undef ATELIER_EMPTY_UNDO_COMMAND

}  // namespace atelier
