// Main of the video export tests: a Qt GUI application (for the offscreen
// GL contexts and the queued signals) whose data and settings folders lie in
// a home of this process in the working folder, and whose log goes to a file the tests
// read back.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QGuiApplication>

#include "Core/test/qt_test_main.h"
#include "llog/llog.h"

int main(int argc, char** argv) {
  const std::filesystem::path home =
      std::filesystem::current_path() / ("video_export_home_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("KOR_VIDEO_EXPORT_LOG", (home / "export.log").c_str(), 1);
  LogSettings::Get().Set(1, (home / "export.log").string());
  QCoreApplication::setApplicationName("KorvaniAtelierTest");
  const int result = Oryol::RunTestsInQtApplication<QGuiApplication>(argc, argv);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::filesystem::remove_all(std::filesystem::current_path() / ("video_export_out_" + std::to_string(::getpid())),
                              ignored);
  return result;
}
