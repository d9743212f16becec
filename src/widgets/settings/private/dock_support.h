#pragma once
// What every dock of the settings panel does around a change: the current
// project fetched at the moment of the change, the main window marked
// modified after a write, widgets drawn with their style-sheet background.

#include <memory>

#include <QString>

class QWidget;

namespace atelier {

class KorvaMetadata;
class ProjectSettings;
class StitchingPrefs;

namespace settings_panel {

// The project of the previewed file's group, or null.
std::shared_ptr<ProjectSettings> CurrentProject();
std::shared_ptr<StitchingPrefs> CurrentPrefs();
// The previewed path and its metadata (null for an empty path or a file
// that cannot be parsed).
QString PreviewedPath();
std::shared_ptr<KorvaMetadata> MetadataOf(const QString& path);
// After every project write.
void MarkModified();
// Paints the current style's widget primitive over `widget` so that
// style-sheet backgrounds apply to a plain QWidget subclass.
void PaintStyledBackground(QWidget* widget);

}  // namespace settings_panel
}  // namespace atelier
