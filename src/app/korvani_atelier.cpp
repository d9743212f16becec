#include "app/korvani_atelier.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>
#include <QVersionNumber>

#include "app/atelier_app.h"
#include "app/holder/main_window_holder.h"
#include "llog/llog.h"
#include "models/footage_loader.h"
#include "widgets/kit/custom_message_box.h"
#include "utilities/application_state.h"
#include "utilities/build_info.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"

namespace atelier {
namespace {

using util::PathResolver;

const char kApplicationName[] = "Korvani Atelier";

// The camera files a start-up path stands for.
QStringList FootageFiles(const QString& path) {
  const QFileInfo info(path);
  QStringList files;
  if (info.isDir()) {
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
      const int type = PathResolver::GetFileMediaType(entry.absoluteFilePath());
      if (type == 0 || type == 1) files << entry.absoluteFilePath();
    }
  } else if (info.isFile() && PathResolver::GetFileMediaType(path) == 2) {
    const auto project = ProjectSettings::FromFile(path.toLocal8Bit());
    const auto& group = *project->getSourceFileGroup();
    for (const QString& name : group.files) files << QDir(group.folder).filePath(name);
  } else if (info.isFile()) {
    files << info.absoluteFilePath();
  }
  return files;
}

}  // namespace

KorvaniAtelier::KorvaniAtelier(QWidget* parent)
    : MainWindowBase(parent), list_(new QListWidget(this)), undo_(new QUndoStack(this)) {
  MainWindowHolder::Set(this);
  setObjectName("KorvaniAtelier");
  list_->setObjectName("footageList");
  setCentralWidget(list_);
  UpdateWindowTitle(QString());

  QMenu* edit = menuBar()->addMenu(tr("Edit"));
  for (const char* text : {"Add Keyframe", "Copy Keyframe", "Paste Keyframe", "Delete Keyframe", "Clear All"}) {
    edit_actions_ << edit->addAction(tr(text));
  }
  QMenu* language = menuBar()->addMenu(tr("Language"));
  language->setObjectName("languageMenu");
  const std::pair<const char*, const char*> languages[] = {{"English", "en"}, {"\u4e2d\u6587", "zh"}};
  for (const auto& [label, code] : languages) {
    QAction* action = language->addAction(QString::fromUtf8(label));
    action->setData(QString::fromLatin1(code));
    connect(action, &QAction::triggered, this, [this, code = QString::fromLatin1(code)] { ChangeLanguage(code); });
  }
  UpdateEditActions();

  auto& settings = WorkspaceSettings::Instance();
  restoreGeometry(settings.GetGeometry());
  restoreState(settings.GetWindowState());
  const QVersionNumber stored = QVersionNumber::fromString(settings.GetVersion());
  if (QVersionNumber::compare(stored, QVersionNumber(3, 4, 0)) < 0) {
    settings.SetHardwareDecodingExport(true);
    settings.SetHardwareDecodingPreview(true);
    settings.SetHardwareEncodingExport(true);
  }
}

KorvaniAtelier::~KorvaniAtelier() = default;

QString KorvaniAtelier::PreviewPathString() const {
  auto* app = AtelierApplication::Instance();
  return app ? app->GetPreviewPathString() : QString();
}

void KorvaniAtelier::UpdateWindowTitle(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  setWindowTitle(name.isEmpty() ? QString::fromLatin1(kApplicationName)
                                : name + QStringLiteral("[*] - ") + QString::fromLatin1(kApplicationName));
}

void KorvaniAtelier::PushUndoCommand(QUndoCommand* command) {
  if (command) undo_->push(command);
}

void KorvaniAtelier::UpdateEditActions() {
  auto* app = AtelierApplication::Instance();
  const bool project = app && app->GetCurrentProjectSettings() != nullptr;
  const bool selected = app && !app->GetKeyframeSelection().isEmpty();
  const bool copied = app && !app->GetCopiedKeyframe().isEmpty();
  edit_actions_[0]->setEnabled(project);
  edit_actions_[1]->setEnabled(project && selected);
  edit_actions_[2]->setEnabled(project && copied);
  edit_actions_[3]->setEnabled(project && selected);
  edit_actions_[4]->setEnabled(project);
}

void KorvaniAtelier::OnCopyKeyframe() {
  auto& state = ApplicationState::Instance();
  const QSet<QString> selection = state.GetKeyframeSelection();
  QString refusal;
  if (selection.isEmpty()) {
    refusal = tr("No keyframe has been selected.");
  } else if (selection.size() > 1) {
    refusal = tr("More than one keyframe have been selected.");
  } else if (selection.begin()->contains('-')) {
    refusal = tr("Transition can't be cloned!");
  }
  if (!refusal.isEmpty()) {
    CustomMessageBox::warning(this, QString::fromLatin1(kApplicationName), refusal, QMessageBox::Ok);
    return;
  }
  state.SetCopiedKeyframe(*selection.begin());
  UpdateEditActions();
}

void KorvaniAtelier::SetFullScreen(bool full_screen) { full_screen ? showFullScreen() : showNormal(); }

QPoint KorvaniAtelier::TaskListAnchor() const { return mapToGlobal(rect().topRight()); }

bool KorvaniAtelier::SetStartupFootage(const QString& path) {
  const QStringList files = FootageFiles(path);
  if (files.isEmpty()) {
    LOG(WARNING) << "no footage at " << path.toStdString();
    return false;
  }
  auto* app = AtelierApplication::Instance();
  auto* loader = new FootageLoader(files, app ? app->GetSourceGroupManager().get() : nullptr);
  QThread thread;
  loader->moveToThread(&thread);
  connect(&thread, &QThread::started, loader, &FootageLoader::LoadFootagesAsync);

  QProgressDialog dialog(tr("Loading file..."), tr("Cancel"), 0, files.size(), this);
  dialog.setObjectName("importProgress");
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  connect(&dialog, &QProgressDialog::canceled, this, [loader] { loader->stop = true; });
  connect(loader, &FootageLoader::progressRangeChanged, &dialog, &QProgressDialog::setMaximum);
  connect(loader, &FootageLoader::progressChanged, &dialog, [&dialog](int value, const QString& text) {
    dialog.setLabelText(text);
    dialog.setValue(value);
  });
  thread.start();
  dialog.exec();
  loader->stop = dialog.wasCanceled() || loader->stop;
  // The thread runs the whole import when it starts, so its end is the
  // import's end.
  thread.quit();
  thread.wait();
  for (const auto& group : loader->loaded_groups) list_->addItem(group->GetDisplayName());
  const bool any = !loader->loaded_groups.isEmpty();
  delete loader;
  return any;
}

void KorvaniAtelier::ChangeLanguage(const QString& language) {
  auto& settings = WorkspaceSettings::Instance();
  const QString old = settings.GetLanguage();
  if (language == old) return;
  if (QMessageBox::question(this, tr("Language"), tr("The program restarts to change the language. Restart now?")) !=
      QMessageBox::Yes) {
    return;
  }
  settings.SetLanguage(language);
  settings.Sync();
  if (settings.GetDefaultLogoPath() == PathResolver::GetDefaultLogoPath(old)) {
    settings.SetDefaultLogoPath(PathResolver::GetDefaultLogoPath(language));
  }
  exit_code_ = 42;
  QApplication::closeAllWindows();
}

void KorvaniAtelier::closeEvent(QCloseEvent* event) {
  if (!MaybeSaveChanges()) {
    event->ignore();
    return;
  }
  auto& settings = WorkspaceSettings::Instance();
  settings.SetGeometry(saveGeometry());
  settings.SetWindowState(saveState());
  settings.SetRecentFiles(settings.GetRecentFiles());
  settings.SetVersion(QString::fromLatin1(build_info::kVersion));
  settings.Sync();
  event->accept();
  // Ends the program's event loop with the stored code; a window closed
  // outside any loop (tests, or before the loop starts) ends nothing.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exit_code_);
}

}  // namespace atelier
