/*
 * Gives the settings docks short access to the application's shared state. Project, preferences
 * and path are looked up on each call and not kept here, and callers must expect null without a
 * project.
 */
#include "widgets/settings/private/dock_support.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "app/holder/main_window_holder.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"

namespace atelier {
namespace settings_panel {

std::shared_ptr<ProjectSettings> CurrentProject() {
  return ApplicationState::Instance().GetCurrentProjectSettings();
}

std::shared_ptr<StitchingPrefs> CurrentPrefs() {
  const auto project = CurrentProject();
  return project ? project->getStitchingPrefs() : nullptr;
}

QString PreviewedPath() { return ApplicationState::Instance().GetPreviewPathString(); }

std::shared_ptr<KorvaMetadata> MetadataOf(const QString& path) {
  if (path.isEmpty()) return nullptr;
  return MetadataCache::Instance().TryGet(path, true);
}

void MarkModified() { MainWindowHolder::SetProjectModified(true); }

// Call it from the widget's own paintEvent, since a QPainter may draw on a widget only there.
void PaintStyledBackground(QWidget* widget) {
  QStyleOption option;
  option.initFrom(widget);
  QPainter painter(widget);
  widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

}  // namespace settings_panel
}  // namespace atelier
