/*
 * Answers whether NVIDIA or Quick Sync codecs are worth trying, by loading driver libraries or
 * scanning a device directory. The public functions keep their answer in a function-local static,
 * so the first call does the probing and logging and later calls just read it.
 */
#include "av_toolbox/hardware_presence.h"

#include <dirent.h>

#include "av_toolbox/codec_utils.h"
#include "llog/llog.h"
#include "platform/library.h"

namespace kor {
namespace hardware_presence_internal {

std::string FirstMissingLibrary(const std::vector<std::string>& libraries) {
  for (const std::string& name : libraries) {
    std::string error;
    // The library is opened only as a test and the error text is dropped. The order of the list
    // decides which name gets reported.
    if (!platform::SharedLibrary::Open(name, &error)) return name;
  }
  return "";
}

bool HasRenderNode(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    // rfind with position 0 matches at the start alone: "renderD128" counts, "card0" does not.
    if (std::string(entry->d_name).rfind("renderD", 0) == 0) {
      found = true;
      // Leaves the loop instead of returning, so that closedir still runs.
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace hardware_presence_internal

namespace {

using hardware_presence_internal::FirstMissingLibrary;

// Probes the NVIDIA libraries of one codec kind and says once when it is absent.
bool NvidiaPresent(const char* codecs, const std::vector<std::string>& libraries) {
  const std::string missing = FirstMissingLibrary(libraries);
  if (missing.empty()) return true;
  LOG(INFO) << "no NVIDIA driver here (" << missing << " does not load): " << codecs
            << " cannot exist, the software codec serves";
  return false;
}

}  // namespace

bool NvidiaDecoderPresent() {
  // Initialised once even when threads race here; a driver installed later goes unnoticed until
  // the process restarts.
  static const bool present = NvidiaPresent("h264_cuvid/hevc_cuvid", {"libcuda.so.1", "libnvcuvid.so.1"});
  return present;
}

bool NvidiaEncoderPresent() {
  static const bool present = NvidiaPresent("h264_nvenc/hevc_nvenc", {"libcuda.so.1", "libnvidia-encode.so.1"});
  return present;
}

bool QuickSyncPresent() {
  // The lambda runs as part of the initialisation, which keeps its log line to one per process.
  static const bool present = [] {
    if (hardware_presence_internal::HasRenderNode("/dev/dri")) return true;
    LOG(INFO) << "no GPU render node under /dev/dri: h264_qsv/hevc_qsv cannot exist, the software codec serves";
    return false;
  }();
  return present;
}

bool HwaccelDecoderPresent(int hwaccel_type) {
  if (hwaccel_type == kHwaccelCuvid) return NvidiaDecoderPresent();
  if (hwaccel_type == kHwaccelQsv) return QuickSyncPresent();
  return false;
}

}  // namespace kor
