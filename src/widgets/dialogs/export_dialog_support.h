#pragma once
// What the single video and image export dialogs share: the codec list,
// output name suffixes, the destination chooser, and the overwrite and
// folder checks of OK with their messages.

#include <QMessageBox>
#include <QString>

class QBoxLayout;
class QComboBox;
class QLabel;
class QWidget;

namespace atelier {

// "H.264" (0), "H.265" (1), "ProRes 422" (2), the codec as item data;
// signals blocked.
void FillCodecCombo(QComboBox* box);

// `name` without its last "."-part, then `suffix` (".mp4"); a name without
// a dot keeps all of it.
QString ReplaceSuffix(const QString& name, const QString& suffix);
// `name`, with `suffix` appended unless it already ends in it
// (case-sensitive).
QString EnsureNameSuffix(const QString& name, const QString& suffix);

// folder + name (folder + native separator + name unless the folder ends
// with "/"), every backslash turned into "/".
QString JoinNative(const QString& folder, const QString& name);

// The folder chooser of the Browse buttons, starting in the last-visited
// folder; a chosen folder becomes the last-visited one. Empty on cancel.
QString ChooseSaveDestination(QWidget* parent);

// The row "Source: <file name>" at the top of `column` (the dialog's own
// layout), so the user sees which file, photo group or clip's video is
// exported before OK; the full path is the tooltip. The name's label
// ("sourceFile") is answered.
QLabel* AddSourceFileRow(QBoxLayout* column, const QString& source);

// True when nothing exists at folder/name, or the user agreed to
// overwrite it in a box of `icon` showing `text`.
bool ConfirmOverwrite(QWidget* parent, const QString& folder, const QString& name, QMessageBox::Icon icon,
                      const QString& text);
// True when a new file can be written in `folder` (or in the parent it
// would be made in); otherwise the user has been told why, with the
// folder and the system's reason.
bool CheckDestinationWritable(QWidget* parent, const QString& folder);
// True when the folder exists or could be made with all its parents, and
// can be written; otherwise the user has been told.
bool MakeDestinationFolder(QWidget* parent, const QString& folder);

}  // namespace atelier
