// The program: brings the process up in a fixed order, runs the event loop
// and starts a fresh copy of itself when the loop ends with 42 (restart).
//
//   KorvaniAtelier [footage file | footage folder | project file]

#include <QApplication>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QProcess>

#include "Core/private/qt/platform.h"
#include "Util/OryolLogger.h"
#include "app/atelier_app.h"
#include "app/korvani_atelier.h"
#include "llog/llog.h"
#include "utilities/build_info.h"
#include "utilities/cuda_context.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "vortra/playback/vortra_playback.h"
#include "widgets/kit/resources.h"
#include "widgets/kit/styles.h"

namespace {
constexpr int kRestartCode = 42;
}

int main(int argc, char** argv) {
  using atelier::util::PathResolver;
  atelier::InitWidgetKitResources();
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
  new atelier::CudaContext;  // lives as long as the process
  zetrender::SetUpOryolLogger();
  Oryol::PlatformSetupStage0();

  atelier::AtelierApplication app(argc, argv);
  atelier::InstallVortraPlayback();  // the export of auto-tracking clips
  Oryol::PlatformSetupStage1(&app);
  QApplication::setStyle(new atelier::CustomStyleProxy);
  QCoreApplication::setOrganizationName("Korvani");
  QCoreApplication::setOrganizationDomain("korvani.example");
  QCoreApplication::setApplicationName("Korvani Atelier");
  QCoreApplication::setApplicationVersion(atelier::build_info::kVersion);

  const QString workspace = PathResolver::GetAppDataFile("app", "startup.ini");
  if (!QFileInfo::exists(workspace)) {
    atelier::WorkspaceSettings::Instance().SetWorkspaceFolder(QFileInfo(workspace).path());
  }
  if (LogFileSink::Get().Open(PathResolver::GetLogFilePath().toLocal8Bit().toStdString())) {
    LOG(WARNING) << "cannot open the log file " << PathResolver::GetLogFilePath().toStdString();
  }
  atelier::util::Helpers::logSystemInfo();
  atelier::util::Helpers::installCrashHandler();
  app.LoadLanguageFile();
  app.setStyleSheet(atelier::DefaultStyleSheet());
  QNetworkProxyFactory::setUseSystemConfiguration(true);

  int result = 0;
  {
    atelier::KorvaniAtelier window;
    app.SetMainWindow(&window);
    window.show();
    if (argc > 1) window.SetStartupFootage(QString::fromLocal8Bit(argv[1]));
    result = app.exec();
    if (result == kRestartCode) {
      LOG(WARNING) << "restarting app...";
      LOG(INFO) << "Application file path:" << QCoreApplication::applicationFilePath().toLocal8Bit().constData();
      const bool started = QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
      LOG(INFO) << "Restart return value:" << (started ? 1 : 0);
      result = 0;
    }
  }
  return result;
}
