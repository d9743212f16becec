// The main window's smaller commands: the language switch (a restart), the
// maker's web pages, the about dialog, the log folder, the panels and the
// status bar, full screen and the guard of the Batch Export entry.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>

#include "app/korvani_atelier.h"
#include "llog/llog.h"
#include "models/source_group.h"
#include "ui_korvani_atelier.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/about_atelier.h"
#include "widgets/dialogs/codec_setting_dialog.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/dialogs/properties_dialog.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/kit/overlays.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/timeline/timeline_panel.h"

namespace atelier {
namespace {

// The website's address for `path` and `query` on the configured host
// ("host" or "host:port", always over https); invalid when no usable host
// is configured.
QUrl WebsiteUrl(const QString& path, const QString& query) {
  const QString host = WorkspaceSettings::Instance().GetWebsiteHost().trimmed();
  if (host.isEmpty()) return QUrl();
  QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
  // Anything beyond a host and a port (a path, a query, a user) is refused.
  if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment() ||
      !url.userInfo().isEmpty())
    return QUrl();
  url.setPath(path);
  if (!query.isEmpty()) url.setQuery(query);
  return url;
}

void OpenWebsitePage(const QString& path, const QString& query = QString()) {
  const QUrl url = WebsiteUrl(path, query);
  if (!url.isValid()) {
    LOG(WARNING) << "no usable website host in help/website_host (\""
                 << WorkspaceSettings::Instance().GetWebsiteHost().toStdString() << "\"): nothing opened";
    return;
  }
  QDesktopServices::openUrl(url);
}

}  // namespace

void KorvaniAtelier::SetupCommandActions() {
  connect(ui_->action_recording_tutorial, &QAction::triggered, this, &KorvaniAtelier::OnOmniFrameTutorial);
  connect(ui_->action_official_website, &QAction::triggered, this, &KorvaniAtelier::OnKorvaniWebsite);
  connect(ui_->action_about, &QAction::triggered, this, &KorvaniAtelier::OnAboutAtelier);
  connect(ui_->action_preference_settings, &QAction::triggered, this, &KorvaniAtelier::OnPreferenceSetting);
  connect(ui_->action_file_properties, &QAction::triggered, this, &KorvaniAtelier::OnFilePropertiesMenu);
  connect(ui_->action_log_directory, &QAction::triggered, this, &KorvaniAtelier::OnOpenLogDirectory);
  connect(ui_->action_show_status_bar, &QAction::triggered, this, &KorvaniAtelier::OnShowStatusBar);
  connect(ui_->action_batch_exporting, &QAction::triggered, this, &KorvaniAtelier::OnBatchExportMenu);
}

// ---- language -------------------------------------------------------------------

void KorvaniAtelier::OnLanguageTriggered(QAction* action) {
  auto& settings = WorkspaceSettings::Instance();
  const QString language = action->data().toString();
  const QString old = settings.GetLanguage();
  if (language == old) return;

  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                  tr("You must restart Korvani Atelier to switch to the new language.\nDo you want to restart now?"),
                  QMessageBox::Yes | QMessageBox::No, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box.setButtonText(QMessageBox::Yes, tr("Yes"));
  box.setButtonText(QMessageBox::No, tr("No"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  if (box.exec() != QMessageBox::Yes) {
    // The checked entry stays the language in use.
    for (QAction* entry : language_group_->actions()) {
      if (entry->data().toString() == old) entry->setChecked(true);
    }
    return;
  }
  settings.SetLanguage(language);
  settings.Sync();
  // Only the built-in logo follows the language; a logo of the user's own stays.
  if (settings.GetDefaultLogoPath() == util::PathResolver::GetDefaultLogoPath(old))
    settings.SetDefaultLogoPath(util::PathResolver::GetDefaultLogoPath(language));
  exit_code_ = 42;
  // The main window decides first: a close refused at the save question
  // leaves the program running with everything in place (the task list
  // included), and the restart code waits for the next close.
  if (!close()) return;
  QApplication::closeAllWindows();
}

// ---- help -----------------------------------------------------------------------

void KorvaniAtelier::OnOmniFrameTutorial() {
  const bool chinese = WorkspaceSettings::Instance().GetLanguage() == QLatin1String("zh");
  OpenWebsitePage(QStringLiteral("/support/supportcourse"),
                  chinese ? QStringLiteral("post_id=11137&activity=korva") : QStringLiteral("post_id=11139&activity=korva"));
}

void KorvaniAtelier::OnKorvaniWebsite() { OpenWebsitePage(QStringLiteral("/")); }

void KorvaniAtelier::OnFeedback() { OpenWebsitePage(QStringLiteral("/")); }

void KorvaniAtelier::OnAboutAtelier() {
  AboutAtelier about(this);
  about.exec();
}

void KorvaniAtelier::OnPreferenceSetting() {
  CodecSettingDialog preferences(0, this);
  preferences.exec();
}

void KorvaniAtelier::OnFileProperties(const QString& file_to_parse) {
  PropertiesDialog properties(file_to_parse, this);
  properties.exec();
}

void KorvaniAtelier::OnFilePropertiesMenu() {
  // The first ticked footage; with none ticked, the one on screen (a photo
  // group by its first file).
  const QStringList selected = footage_panel_->GetSelectedFiles();
  if (!selected.isEmpty()) {
    OnFileProperties(selected.first());
    return;
  }
  QString path = PreviewPathString();
  if (path.isEmpty()) return;
  if (!QFileInfo(path).isFile()) {
    const auto groups = SourceGroupManager::ApplicationManager();
    const auto group = groups ? groups->Find(path) : nullptr;
    if (!group || group->GetFileCount() == 0) return;
    path = group->GetFiles().first();
  }
  OnFileProperties(path);
}

void KorvaniAtelier::OnOpenLogDirectory() {
  const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).value(0);
  if (folder.isEmpty()) return;
  // Made here when nothing has been logged yet, so that the browser shows
  // this folder rather than its parent.
  QDir().mkpath(folder);
  util::Helpers::RevealInExplorer(folder, this);
}

// ---- panels and full screen ---------------------------------------------------------

void KorvaniAtelier::OnFootageListToggle(bool show) { footage_panel_->setVisible(show); }

void KorvaniAtelier::OnTimelineToggle(bool show) { timeline_panel_->setVisible(show); }

void KorvaniAtelier::OnStitchingSettingsToggle(bool show) { settings_panel_->setVisible(show); }

void KorvaniAtelier::OnShowStatusBar(bool checked) { statusBar()->setVisible(checked); }

void KorvaniAtelier::SetFullScreen(bool fullScreen) {
  QWidget* panels[] = {footage_panel_, timeline_panel_, settings_panel_};
  QAction* actions[] = {ui_->action_footages_panel, ui_->action_timeline_panel, ui_->action_stitching_panel};
  if (fullScreen) {
    // A border kept in full screen, where the platform offers it (not on xcb).
    using SetHasBorder = void (*)(QWindow*, bool);
    auto has_border = reinterpret_cast<SetHasBorder>(
        QGuiApplication::platformFunction(QByteArrayLiteral("WindowsSetHasBorderInFullScreen")));
    if (has_border && windowHandle()) has_border(windowHandle(), true);
    if (!isFullScreen()) maximized_before_full_screen_ = isMaximized();
    showFullScreen();
    for (int i = 0; i < 3; ++i) panel_shown_before_full_screen_[i] = panels[i]->isVisible();
    for (int i = 0; i < 3; ++i) {
      if (!panel_shown_before_full_screen_[i]) continue;
      actions[i]->trigger();
      actions[i]->setChecked(false);
    }
    menuBar()->hide();
    statusBar()->hide();
  } else {
    maximized_before_full_screen_ ? showMaximized() : showNormal();
    for (int i = 0; i < 3; ++i) {
      if (!panel_shown_before_full_screen_[i]) continue;
      actions[i]->trigger();
      actions[i]->setChecked(true);
    }
    menuBar()->show();
    statusBar()->show();
  }
  player_panel_->GetToolBar()->SetFullScreenIcon(fullScreen);
  if (busy_overlay_) busy_overlay_->resize(size());
}

// ---- file menu guards -----------------------------------------------------------------

void KorvaniAtelier::OnBatchExportMenu() {
  const QStringList selected = footage_panel_->GetSelectedFiles();
  if (selected.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), tr("No active footage chosen"), QMessageBox::Ok, this,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return;
  }
  emit batchExportRequested(selected);
}

}  // namespace atelier
