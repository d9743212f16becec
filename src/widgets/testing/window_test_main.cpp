// main() of the window tests: GoogleTest inside a QApplication set up as
// the program sets itself up (names, style proxy and style sheet, fonts).
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <utility>

#include "Core/test/qt_test_main.h"
#include "widgets/kit/resources.h"
#include "widgets/kit/styles.h"
#include "widgets/testing/private_display.h"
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
    setPalette(atelier::ApplicationPalette());
    setStyleSheet(atelier::DefaultStyleSheet());
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A home of the process's own: test programs run side by side, and a
  // settings file shared between them lets one test's choices leak into
  // another's (a zoom level, a stored export category).
  // A test that starts itself again as a child (to kill it midway) hands
  // the child its own home in KOR_TEST_HOME.
  const QByteArray scratch = qgetenv("TEST_TMPDIR");
  const QString given = qEnvironmentVariable("KOR_TEST_HOME");
  std::unique_ptr<QTemporaryDir> own;
  if (given.isEmpty())
    own = std::make_unique<QTemporaryDir>(
        (scratch.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(scratch)) + "/home-XXXXXX");
  const QString home = own ? (own->isValid() ? own->path() : QString()) : given;
  if (!home.isEmpty()) {
    qputenv("HOME", home.toLocal8Bit());
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}};
    for (const auto& folder : folders) {
      const QString path = home + folder.second;
      QDir().mkpath(path);
      qputenv(folder.first, path.toLocal8Bit());
    }
  }
  // The tests draw on an X server of their own unless their environment
  // says otherwise (offscreen where nothing draws with GL).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || QByteArray(argv[i]) == "--gtest_list_tests";
  std::unique_ptr<atelier::testing::PrivateDisplay> display;
  if (!listing && qgetenv("QT_QPA_PLATFORM") == "xcb") display = std::make_unique<atelier::testing::PrivateDisplay>();
  return Oryol::RunTestsInQtApplication<WindowTestApplication>(argc, argv);
}
