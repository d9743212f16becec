#pragma once

// The maker's settings program for a file: where it is installed, its
// command line from the file's attributes and applied settings, and a run
// that waits for it a bounded time and never leaves a process behind.

#include <cstdint>
#include <string>
#include <vector>

#include "source_hub.h"

namespace kormedia {
namespace SettingsProgram {

// The environment variable naming the desktop application's install
// location (the program file itself, as the installer records it).
constexpr const char* kInstallLocationVariable = "KORMEDIA_INSTALL_LOCATION";

// The program beside the install location: its last component replaced by
// "/Optmenu" ("C:\Apps\Suite\Suite.exe" gives "C:\Apps\Suite/Optmenu").
// Empty for an empty location.
std::string PathFromInstallLocation(const std::string& location);
// The same for the location the environment gives; empty without one.
std::string Path();

// The nine arguments: accessory name, stabilizer available, stabilization
// on, file path, camera name, is a video, layout mode, view type, heading
// follow.
std::vector<std::string> Arguments(const std::string& path, const MediaAttributes& attributes,
                                   const MediaSettings& settings);

// Starts `program` with `arguments` (standard streams on /dev/null) and
// waits for it up to the time-out; one still running then is killed. Both
// ways the child is reaped. False when it could not be started.
bool Run(const std::string& program, const std::vector<std::string>& arguments);

// The wait before the program is killed: 30000 ms; tests shorten it.
int64_t TimeoutMs();
void SetTimeoutMs(int64_t ms);

}  // namespace SettingsProgram
}  // namespace kormedia
