// Main of the auto-tracking playback tests: a Qt widget application (the
// player's GL widget and the offscreen contexts of exports) whose data,
// settings and cache folders lie in a home of this process in the working
// folder, with the log in a file there that the tests read back.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "Core/test/qt_test_main.h"
#include "llog/llog.h"

int main(int argc, char** argv) {
  const std::filesystem::path home =
      std::filesystem::current_path() / ("vortra_playback_home_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("KOR_PLAYBACK_LOG", (home / "playback.log").c_str(), 1);
  LogSettings::Get().Set(1, (home / "playback.log").string());
  QCoreApplication::setApplicationName("KorvaniAtelierTest");
  const int result = Oryol::RunTestsInQtApplication<QApplication>(argc, argv);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
