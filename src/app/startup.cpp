/*
 * Brings the process up in two halves around the construction of the application object. The first
 * sets what Qt reads while that object is built; the second needs the object and goes from names
 * to settings, log, translations and style. The order matters because later steps use paths and
 * settings that earlier ones establish.
 */
#include "app/startup.h"

#include <QFileInfo>
#include <QNetworkProxyFactory>

#include "Core/private/qt/platform.h"
#include "Util/OryolLogger.h"
#include "app/atelier_app.h"
#include "llog/llog.h"
#include "utilities/build_info.h"
#include "utilities/cuda_context.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "vortra/playback/vortra_playback.h"
#include "widgets/kit/resources.h"
#include "widgets/kit/styles.h"

namespace atelier {

void PrepareProcess() {
  InitWidgetKitResources();
  // Qt requires the high-DPI scaling and desktop OpenGL attributes to be set before the
  // application object exists; set later, they would not take effect.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
  new CudaContext;  // lives as long as the process
  zetrender::SetUpOryolLogger();
  Oryol::PlatformSetupStage0();
}

void SetUpApplication(AtelierApplication& app, const StartupOptions& options) {
  using util::PathResolver;
  InstallVortraPlayback();  // the export of auto-tracking clips
  Oryol::PlatformSetupStage1(&app);
  QApplication::setStyle(new CustomStyleProxy);
  QApplication::setPalette(ApplicationPalette());
  QCoreApplication::setOrganizationName("Korvani");
  QCoreApplication::setOrganizationDomain("korvani.example");
  QCoreApplication::setApplicationName("Korvani Atelier");
  QCoreApplication::setApplicationVersion(build_info::kVersion);

  // The names set above must be in place before any path is resolved. If the file is missing, its
  // folder is recorded as the workspace: <config>/app/startup.ini gives <config>/app.
  const QString workspace = PathResolver::GetAppDataFile("app", "startup.ini");
  if (!QFileInfo::exists(workspace)) {
    WorkspaceSettings::Instance().SetWorkspaceFolder(QFileInfo(workspace).path());
  }
  // A true result is the failure case; start-up then goes on with a warning.
  if (LogFileSink::Get().Open(PathResolver::GetLogFilePath().toLocal8Bit().toStdString())) {
    LOG(WARNING) << "cannot open the log file " << PathResolver::GetLogFilePath().toStdString();
  }
  // Runs after the log file is opened, so that these lines stand at its head.
  util::Helpers::logSystemInfo();
  if (options.crashHandler) util::Helpers::installCrashHandler();
  app.LoadLanguageFile();
  app.setStyleSheet(DefaultStyleSheet());
  if (options.systemProxy) QNetworkProxyFactory::setUseSystemConfiguration(true);
}

}  // namespace atelier
