#include "app/atelier_app.h"

#include <QFileOpenEvent>
#include <QTranslator>
#include <QUrl>

#include "app/korvani_atelier.h"
#include "llog/llog.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace {

// The installed translators, kept for the life of the process.
std::unique_ptr<QTranslator>& AppTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}
std::unique_ptr<QTranslator>& QtTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// Loads `file` and puts it in place of `installed`; false when it cannot
// be loaded.
bool Install(QApplication* app, const QString& file, std::unique_ptr<QTranslator>& installed) {
  auto translator = std::make_unique<QTranslator>();
  if (file.isEmpty() || !translator->load(file)) return false;
  if (installed) app->removeTranslator(installed.get());
  app->installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace

AtelierApplication::AtelierApplication(int& argc, char** argv)
    : QApplication(argc, argv), groups_(std::make_shared<SourceGroupManager>()) {
  SourceGroupManager::SetApplicationManager(groups_);
}

AtelierApplication::~AtelierApplication() = default;

AtelierApplication* AtelierApplication::Instance() { return static_cast<AtelierApplication*>(QCoreApplication::instance()); }

void AtelierApplication::SetMainWindow(KorvaniAtelier* window) { main_window_ = window; }

KorvaniAtelier* AtelierApplication::GetMainWindow() const { return main_window_.data(); }

std::shared_ptr<ProjectSettings> AtelierApplication::GetCurrentProjectSettings() const {
  return ApplicationState::Instance().GetCurrentProjectSettings();
}

void AtelierApplication::SetPreviewPath(const PreviewFilePath& path) { ApplicationState::Instance().SetPreviewPath(path); }
PreviewFilePath AtelierApplication::GetPreviewPath() const { return ApplicationState::Instance().GetPreviewPath(); }
QString AtelierApplication::GetPreviewPathString() const { return ApplicationState::Instance().GetPreviewPathString(); }

QSet<QString> AtelierApplication::GetKeyframeSelection() const {
  return ApplicationState::Instance().GetKeyframeSelection();
}
void AtelierApplication::SetKeyframeSelection(const KeyframeSelection& selection) {
  ApplicationState::Instance().SetKeyframeSelection(selection.selected);
}
QString AtelierApplication::GetCopiedKeyframe() const { return ApplicationState::Instance().GetCopiedKeyframe(); }
void AtelierApplication::SetCopiedKeyframe(const QString& id) { ApplicationState::Instance().SetCopiedKeyframe(id); }

int AtelierApplication::FootageListPage() const { return ApplicationState::Instance().FootageListPage(); }
void AtelierApplication::SetFootageListPage(int page) { ApplicationState::Instance().SetFootageListPage(page); }
int AtelierApplication::PreviewerMode() const { return ApplicationState::Instance().PreviewerMode(); }
void AtelierApplication::SetPreviewerMode(int mode) { ApplicationState::Instance().SetPreviewerMode(mode); }

void AtelierApplication::LoadLanguageFile() {
  const QString folder = QCoreApplication::applicationDirPath();
  const QString language = WorkspaceSettings::Instance().GetLanguage();
  LOG(INFO) << "lang: " << language.toStdString();
  QString app_file, qt_file;
  if (language == QLatin1String("en") || language == QLatin1String("zh")) {
    app_file = folder + "/translations/" + language + "_atelier.qm";
    qt_file = folder + "/translations/qt_" + language + ".qm";
  }
  if (!Install(this, app_file, AppTranslator())) {
    LOG(WARNING) << "Application translation file can't be installed: " << app_file.toStdString();
  }
  if (!Install(this, qt_file, QtTranslator())) {
    LOG(WARNING) << "Qt translation file can't be installed: " << qt_file.toStdString();
  }
}

bool AtelierApplication::event(QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    emit prepareOpenFile(static_cast<QFileOpenEvent*>(event)->url().toLocalFile());
  }
  return QApplication::event(event);
}

}  // namespace atelier
