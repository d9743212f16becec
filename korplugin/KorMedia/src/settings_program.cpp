/*
 * Locates a helper program from an environment variable, turns a file's attributes and settings
 * into positional text arguments, and runs the program as a child process with a bounded wait.
 * Path and Arguments only build strings, which a caller hands to Run. Run polls the child until it
 * exits or the time-out passes, then kills and reaps it. The time-out is the one piece of shared
 * state, held in an atomic so that it can be set while another thread is in Run.
 */
#include "settings_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

extern char** environ;

namespace kormedia {
namespace SettingsProgram {

namespace {

std::atomic<int64_t> g_timeoutMs{30000};

// An unknown mode gives an empty string, not a missing argument, so the arguments after it keep
// their positions.
const char* AccessoryName(int32_t mode) {
  switch (mode) {
    case 0: return "normal";
    case 1: return "water_proof";
    case 2: return "dive_air";
    case 3: return "dive_water";
    default: return "";
  }
}

// The range check guards the table index; types below 0 or above 7 take the same name as type 0.
const char* CameraName(int32_t type) {
  static const char* const kNames[] = {"kestraq", "tumi", "vell", "kestra", "tumie", "kestraq", "kelo", "zippa"};
  return type >= 0 && type < 8 ? kNames[type] : "kestraq";
}

}  // namespace

std::string PathFromInstallLocation(const std::string& location) {
  if (location.empty()) return "";
  std::string folder = location;
  try {
    static const std::regex last("[\\\\/]+[^\\\\/]+$");
    // Removes the last component together with the separators before it: "/opt/suite/app" becomes
    // "/opt/suite". A location without a separator does not match and stays whole, so "app" gives
    // "app/Optmenu".
    folder = std::regex_replace(location, last, "", std::regex_constants::format_first_only);
  } catch (const std::regex_error&) {
  }
  return folder + "/Optmenu";
}

std::string Path() {
  const char* location = std::getenv(kInstallLocationVariable);
  return location ? PathFromInstallLocation(location) : "";
}

std::vector<std::string> Arguments(const std::string& path, const MediaAttributes& attributes,
                                   const MediaSettings& settings) {
  auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  return {AccessoryName(settings.accessoryMode),
          flag(attributes.hasStabilizer),
          flag(settings.stabilization),
          path,
          CameraName(attributes.cameraType),
          flag(attributes.isVideo),
          std::to_string(attributes.layoutMode),
          std::to_string(settings.viewType),
          flag(settings.zDirectional)};
}

bool Run(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return false;
  std::vector<char*> argv;
  // The array borrows the strings' own buffers, so `program` and `arguments` must stay unchanged
  // until the spawn returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  // posix_spawn takes the path as given, without a PATH search or a shell, so spaces and quotes in
  // arguments need no escaping. It returns the error number directly.
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  // The steady clock keeps the wait the same length when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs());
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    // A result of 0 means the child is still running. An error other than an interruption also
    // ends the wait, because there is then no child left to wait for.
    if (done == child || (done < 0 && errno != EINTR)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  int status = 0;
  // After SIGKILL this blocking wait collects the child so that no zombie stays; an interrupted
  // wait is repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

int64_t TimeoutMs() { return g_timeoutMs.load(); }

void SetTimeoutMs(int64_t ms) { g_timeoutMs.store(ms); }

}  // namespace SettingsProgram
}  // namespace kormedia
