#pragma once

// The program's QApplication: the state many panels share (the main window,
// the previewed item, the keyframe selection and clipboard, two interface
// modes, the source group registry), the interface translations, and the
// system's file-open events as a signal.
//
//   auto* app = atelier::AtelierApplication::Instance();
//   if (auto settings = app->GetCurrentProjectSettings()) use(settings->getTimelineModel());

#include <memory>

#include <QApplication>
#include <QPointer>
#include <QString>

#include "key_frame/keyframe_selection.h"
#include "models/source_group.h"

namespace atelier {

class KorvaniAtelier;

class AtelierApplication : public QApplication {
  Q_OBJECT

 public:
  AtelierApplication(int& argc, char** argv);
  ~AtelierApplication() override;

  static AtelierApplication* Instance();

  // Makes `path` the previewed item (nothing when it equals the current
  // one): the old project's listeners go, the clipboard and selection empty.
  void SetPreviewPath(const PreviewFilePath& path);
  PreviewFilePath GetPreviewPath() const { return preview_; }
  QString GetPreviewPathString() const { return preview_.GetPath(); }
  // The project of the previewed item's group, or null.
  std::shared_ptr<ProjectSettings> GetCurrentProjectSettings() const;
  std::shared_ptr<SourceGroupManager> GetSourceGroupManager() const { return groups_; }

  KeyframeSelection GetKeyframeSelection() const { return selection_; }
  void SetKeyframeSelection(const KeyframeSelection& selection);
  QString GetCopiedKeyframe() const { return copied_keyframe_; }
  void SetCopiedKeyframe(const QString& id) { copied_keyframe_ = id; }

  void SetMainWindow(KorvaniAtelier* window);
  KorvaniAtelier* GetMainWindow() const;

  // The translations of the stored language ("en", "zh"; others: none).
  void LoadLanguageFile();

  int footage_list_mode = 2;  // 0 tracked clips, 1 one group, 2 all footage
  int player_mode = 0;        // 0 panorama, 1 capture

 signals:
  void prepareOpenFile(QString path);

 protected:
  bool event(QEvent* event) override;

 private:
  // Cleared when the window goes, so no one reaches a dead window.
  QPointer<KorvaniAtelier> main_window_;
  PreviewFilePath preview_;
  KeyframeSelection selection_;
  QString copied_keyframe_;
  std::shared_ptr<SourceGroupManager> groups_;
};

}  // namespace atelier
