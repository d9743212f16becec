// The program: brings the process up in a fixed order, runs the event loop
// and starts a fresh copy of itself when the loop ends with 42 (restart).
//
//   KorvaniAtelier [footage file | footage folder | project file]

#include <QApplication>
#include <QProcess>

#include "app/atelier_app.h"
#include "app/korvani_atelier.h"
#include "app/startup.h"
#include "llog/llog.h"

namespace {
constexpr int kRestartCode = 42;
}

int main(int argc, char** argv) {
  atelier::PrepareProcess();
  atelier::AtelierApplication app(argc, argv);
  atelier::SetUpApplication(app);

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
