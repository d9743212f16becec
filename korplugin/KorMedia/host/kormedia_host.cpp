// kormedia_host: loads the plug-in the way a video-editing host does (only
// source_hub.h and dlopen) and writes what it answers for each file.
//
//   kormedia_host --plugin libKorMedia.so --report report.json [--no-init] FILE...
//
// The report holds one entry per file, in order: whether `prepare`
// accepted it and every fact the hub gives for it.

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "source_hub.h"

namespace {

void Usage() {
  std::fprintf(stderr, "usage: kormedia_host --plugin <libKorMedia.so> --report <report.json> [--no-init] FILE...\n");
}

nlohmann::json Facts(SourceHub* hub, const std::string& path) {
  nlohmann::json f;
  f["path"] = path;
  f["prepared"] = hub->prepare(path);
  f["width"] = hub->width(path);
  f["height"] = hub->height(path);
  const SourceHub::Rational rate = hub->framerate(path);
  f["framerate"] = {rate.den, rate.num};
  f["framerate_val"] = hub->framerateVal(path);
  f["duration_s"] = hub->durationS(path);
  f["total_video_frames"] = hub->totalVideoFrames(path);
  f["has_video"] = hub->hasVideo(path);
  f["has_audio"] = hub->hasAudio(path);
  f["sample_rate"] = hub->sampleRate(path);
  f["channels"] = hub->channels(path);
  f["num_audio_samples"] = hub->numAudioSamples(path);
  if (auto a = hub->getMediaAttributes(path)) {
    f["attributes"] = {{"has_stabilizer", a->hasStabilizer}, {"is_video", a->isVideo},
                       {"layout_mode", a->layoutMode},       {"sub_media_type", a->subMediaType},
                       {"is_bullet_time", a->isBulletTime},  {"camera_type", a->cameraType},
                       {"aspect_ratio", a->aspectRatio}};
  } else {
    f["attributes"] = nullptr;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin, report;
  std::vector<std::string> files;
  bool init = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) plugin = argv[++i];
    else if (arg == "--report" && i + 1 < argc) report = argv[++i];
    else if (arg == "--no-init") init = false;
    else if (!arg.empty() && arg[0] == '-') {
      Usage();
      return 2;
    } else files.push_back(arg);
  }
  if (plugin.empty() || report.empty()) {
    Usage();
    return 2;
  }
  void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "kormedia_host: cannot load %s: %s\n", plugin.c_str(), dlerror());
    return 1;
  }
  auto allocate = reinterpret_cast<SourceHub* (*)()>(dlsym(library, "mediaSourceAllocator"));
  auto release = reinterpret_cast<void (*)(SourceHub*)>(dlsym(library, "mediaSourceDeleter"));
  if (!allocate || !release) {
    std::fprintf(stderr, "kormedia_host: %s exports no media source\n", plugin.c_str());
    return 1;
  }
  SourceHub* hub = allocate();
  if (init) hub->initialize();
  nlohmann::json out = {{"files", nlohmann::json::array()}};
  for (const auto& path : files) out["files"].push_back(Facts(hub, path));
  hub->finalize();
  release(hub);
  dlclose(library);
  std::ofstream file(report, std::ios::trunc);
  file << out.dump(2) << "\n";
  if (!file) {
    std::fprintf(stderr, "kormedia_host: cannot write %s\n", report.c_str());
    return 1;
  }
  return 0;
}
