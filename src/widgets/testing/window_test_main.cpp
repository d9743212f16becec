// main() of the window tests: GoogleTest inside a QApplication set up as
// the program sets itself up (names, style proxy and style sheet, fonts).
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStandardPaths>
#include <cstdio>

#include "Core/test/qt_test_main.h"
#include "widgets/kit/resources.h"
#include "widgets/kit/styles.h"
#include "widgets/testing/window_test.h"

namespace {

class WindowTestApplication : public QApplication {
 public:
  WindowTestApplication(int& argc, char** argv) : QApplication(argc, argv) {
    QStandardPaths::setTestModeEnabled(true);
    setOrganizationName("Korvani");
    setApplicationName("Korvani Atelier");
    setApplicationVersion("3.4.3");
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
      const QString path = QString("/usr/share/fonts/truetype/dejavu/") + file;
      if (QFontDatabase::addApplicationFont(path) < 0)
        std::fprintf(stderr, "window tests: cannot load %s (fonts-dejavu-core)\n", qPrintable(path));
    }
    setFont(QFont(atelier::testing::TestFontFamily(), atelier::testing::kTestFontPointSize));
    setStyle(new atelier::CustomStyleProxy);  // the application takes it
    setStyleSheet(atelier::DefaultStyleSheet());
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The tests draw on the test X server unless their environment says
  // otherwise (offscreen where nothing draws with GL).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  return Oryol::RunTestsInQtApplication<WindowTestApplication>(argc, argv);
}
