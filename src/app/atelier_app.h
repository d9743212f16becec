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
#include <QSet>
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

  // The shared state lives in ApplicationState (reachable from the
  // panels' libraries); these forward to it.
  //
  // Makes `path` the previewed item (nothing when it equals the current
  // one): the old project's listeners go, the clipboard and selection empty.
  void SetPreviewPath(const PreviewFilePath& path);
  PreviewFilePath GetPreviewPath() const;
  QString GetPreviewPathString() const;
  // The project of the previewed item's group, or null.
  std::shared_ptr<ProjectSettings> GetCurrentProjectSettings() const;
  std::shared_ptr<SourceGroupManager> GetSourceGroupManager() const { return groups_; }

  // The names of the selected keyframes and transitions.
  QSet<QString> GetKeyframeSelection() const;
  // Keeps a copy of the selected names and refreshes the main window's
  // keyframe edit actions.
  void SetKeyframeSelection(const KeyframeSelection& selection);
  QString GetCopiedKeyframe() const;
  void SetCopiedKeyframe(const QString& id);

  // 0 tracked clips, 1 one group, 2 all footage.
  int FootageListPage() const;
  void SetFootageListPage(int page);
  // 0 panorama, 1 capture.
  int PreviewerMode() const;
  void SetPreviewerMode(int mode);

  void SetMainWindow(KorvaniAtelier* window);
  KorvaniAtelier* GetMainWindow() const;

  // The translations of the stored language ("en", "zh"; others: none).
  void LoadLanguageFile();

 signals:
  void prepareOpenFile(QString path);

 protected:
  bool event(QEvent* event) override;

 private:
  // Cleared when the window goes, so no one reaches a dead window.
  QPointer<KorvaniAtelier> main_window_;
  std::shared_ptr<SourceGroupManager> groups_;
};

}  // namespace atelier
