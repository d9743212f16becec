#pragma once

// The state the application's panels share, reachable from any layer of
// the application's core: the previewed item and its project, the keyframe
// selection and clipboard, the footage-list page and the previewer mode.
// The application object forwards its own accessors here, so window tests
// that run in a plain QApplication see the same state. GUI thread only.
//
//   auto& state = atelier::ApplicationState::Instance();
//   if (auto project = state.GetCurrentProjectSettings()) use(project->getTimelineModel());
//   if (state.PreviewerMode() == atelier::ApplicationState::kCapture) ...;

#include <memory>

#include <QSet>
#include <QString>

#include "models/source_group.h"

namespace atelier {

class ProjectSettings;

class ApplicationState {
 public:
  // The footage-list pages and the previewer modes.
  enum Page { kTrackedClipsPage = 0, kGroupPage = 1, kFootagePage = 2 };
  enum Mode { kPanorama = 0, kCapture = 1 };

  static ApplicationState& Instance();

  // Makes `path` the previewed item (nothing when it equals the current
  // one): the old project's change listeners go, the clipboard and the
  // selection empty.
  void SetPreviewPath(const PreviewFilePath& path);
  PreviewFilePath GetPreviewPath() const { return preview_; }
  QString GetPreviewPathString() const { return preview_.GetPath(); }
  // The project of the previewed item's group in the application's source
  // group registry, or null.
  std::shared_ptr<ProjectSettings> GetCurrentProjectSettings() const;

  // The names of the selected keyframes and transitions ("a-b"); setting
  // them refreshes the main window's keyframe edit actions.
  QSet<QString> GetKeyframeSelection() const { return selection_; }
  void SetKeyframeSelection(const QSet<QString>& names);
  QString GetCopiedKeyframe() const { return copied_keyframe_; }
  void SetCopiedKeyframe(const QString& id) { copied_keyframe_ = id; }

  int FootageListPage() const { return footage_list_page_; }
  void SetFootageListPage(int page) { footage_list_page_ = page; }
  int PreviewerMode() const { return previewer_mode_; }
  void SetPreviewerMode(int mode) { previewer_mode_ = mode; }

  // Back to the start-up state (tests).
  void Reset();

 private:
  ApplicationState() = default;

  PreviewFilePath preview_;
  QSet<QString> selection_;
  QString copied_keyframe_;
  int footage_list_page_ = kFootagePage;
  int previewer_mode_ = kPanorama;
};

}  // namespace atelier
