// kormedia_host: loads the plug-in the way a video-editing host does (only
// source_hub.h and dlopen) and writes what it answers for each file.
//
//   kormedia_host --plugin libKorMedia.so --report report.json [--no-init]
//                 [--frames MS,MS,...] [--yuv] [--rgba] [--audio START,COUNT]
//                 [--out DIR] [--threads N] [--settings]
//                 [--stabilization on|off] [--z-directional on|off]
//                 [--accessory N] [--view-type N] FILE...
//
// The report holds one entry per file, in order: whether `prepare`
// accepted it, every fact the hub gives for it, the result of each frame
// request (frame<n>_<ms>.png in DIR, the Y plane, when drawn; with --yuv
// also frame<n>_<ms>.yuv, the three planes packed as I420), of the audio
// request (audio<n>.wav in DIR, 32-bit float) and of the settings calls.
// --rgba asks twice for the RGBA picture after each frame request (after
// `prepare` when no frames are asked for) and writes each buffer as the
// host got it, bytes and rows untouched, as a 4-channel PNG:
// frame<n>_<ms>_rgba<k>.png (rgba<n>_<k>.png without frames).
// The settings options hand every file one settings record (the hub keeps
// it) before any request.
// With --threads N the frame requests of every file run on N threads at once.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "source_hub.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: kormedia_host --plugin <libKorMedia.so> --report <report.json> [--no-init]\n"
               "  [--frames MS,MS,...] [--yuv] [--rgba] [--audio START,COUNT] [--out DIR] [--threads N] [--settings]\n"
               "  [--stabilization on|off] [--z-directional on|off] [--accessory N] [--view-type N] FILE...\n");
}

std::vector<int64_t> Numbers(const std::string& text) {
  std::vector<int64_t> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::strtoll(part.c_str(), nullptr, 10));
  return out;
}

// 32-bit float WAV, channels interleaved.
bool WriteFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const uint32_t count = channels.empty() ? 0 : static_cast<uint32_t>(channels[0].size());
  const uint16_t n = static_cast<uint16_t>(channels.size());
  const uint32_t bytes = count * n * 4;
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(n);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * n * 4);
  u16(static_cast<uint16_t>(n * 4));
  u16(32);
  out.write("data", 4);
  u32(bytes);
  for (uint32_t i = 0; i < count; ++i) {
    for (const auto& c : channels) out.write(reinterpret_cast<const char*>(&c[i]), 4);
  }
  return static_cast<bool>(out);
}

// The files that could not be written, named in the report.
std::mutex g_failedLock;
std::vector<std::string> g_failed;

// Records in `entry` under `key` the file written, or the failure.
void Written(nlohmann::json& entry, const char* key, const std::string& path, bool ok) {
  if (ok) {
    entry[key] = path;
    return;
  }
  entry[std::string(key) + "_error"] = "cannot write " + path;
  std::lock_guard<std::mutex> guard(g_failedLock);
  g_failed.push_back(path);
}

struct Options {
  std::vector<int64_t> frames;
  std::vector<int64_t> audio;
  std::string out = ".";
  int threads = 1;
  bool settings = false;
  bool yuv = false;
  bool rgba = false;
  // A settings record for every file, when any of its fields was given.
  bool changeSettings = false;
  MediaSettings record;
};

bool OnOff(const std::string& text, bool* out) {
  if (text != "on" && text != "off") return false;
  *out = text == "on";
  return true;
}

// The I420 picture of the host's planes, rows packed.
bool WriteI420(const std::string& path, const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
               const std::vector<uint8_t>& v, int width, int height, const int32_t* strides) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int r = 0; r < height; ++r) out.write(reinterpret_cast<const char*>(&y[size_t(r) * strides[0]]), width);
  for (const auto* plane : {&u, &v}) {
    const int32_t stride = plane == &u ? strides[1] : strides[2];
    for (int r = 0; r < height / 2; ++r) out.write(reinterpret_cast<const char*>(&(*plane)[size_t(r) * stride]), width / 2);
  }
  return static_cast<bool>(out);
}

// Two RGBA requests, each buffer written as received; `stem` names the files.
nlohmann::json Rgba(SourceHub* hub, const std::string& path, const Options& o, const std::string& stem) {
  const int width = hub->width(path), height = hub->height(path);
  nlohmann::json results = nlohmann::json::array();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(0, width)) * std::max(0, height) * 4);
  for (int k = 0; k < 2; ++k) {
    std::fill(buffer.begin(), buffer.end(), uint8_t(0x5a));
    const int result = hub->getVideoFrameRGBA(0, buffer.empty() ? nullptr : buffer.data(), path);
    nlohmann::json entry = {{"result", result}};
    if (result == 0 && !buffer.empty()) {
      const std::string png = o.out + "/" + stem + "_rgba" + std::to_string(k) + ".png";
      Written(entry, "png", png, stbi_write_png(png.c_str(), width, height, 4, buffer.data(), width * 4) != 0);
    }
    results.push_back(entry);
  }
  return results;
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

// Frame requests of one file; each thread takes every N-th time.
nlohmann::json Frames(SourceHub* hub, const std::string& path, size_t index, const Options& o) {
  const int width = hub->width(path), height = hub->height(path);
  nlohmann::json results = nlohmann::json::array();
  std::mutex lock;
  std::vector<nlohmann::json> slots(o.frames.size());
  auto work = [&](int thread) {
    std::vector<uint8_t> y(static_cast<size_t>(width) * height), u(y.size() / 4 + width), v(u.size());
    // An RGBA request draws the source's current picture: only one thread
    // may then be between its two requests.
    static std::mutex rgbaOrder;
    for (size_t k = static_cast<size_t>(thread); k < o.frames.size(); k += static_cast<size_t>(o.threads)) {
      uint8_t* planes[3] = {y.data(), u.data(), v.data()};
      int32_t strides[3] = {width, width / 2, width / 2};
      std::unique_lock<std::mutex> order(rgbaOrder, std::defer_lock);
      if (o.rgba) order.lock();
      const int result = hub->getVideoFrameYUV(o.frames[k], planes, strides, path);
      nlohmann::json entry = {{"ms", o.frames[k]}, {"result", result}};
      const std::string stem = "frame" + std::to_string(index) + "_" + std::to_string(o.frames[k]);
      if (result == 0 && width > 0 && height > 0) {
        const std::string png = o.out + "/" + stem + ".png";
        Written(entry, "png", png, stbi_write_png(png.c_str(), width, height, 1, y.data(), width) != 0);
        const std::string yuv = o.out + "/" + stem + ".yuv";
        if (o.yuv) Written(entry, "yuv", yuv, WriteI420(yuv, y, u, v, width, height, strides));
      }
      if (o.rgba) entry["rgba"] = Rgba(hub, path, o, stem);
      std::lock_guard<std::mutex> guard(lock);
      slots[k] = entry;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  for (auto& s : slots) results.push_back(s);
  return results;
}

nlohmann::json Audio(SourceHub* hub, const std::string& path, size_t index, const Options& o) {
  const int64_t start = o.audio[0], count = o.audio.size() > 1 ? o.audio[1] : 0;
  const int channels = std::max(0, hub->channels(path));
  std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(count > 0 ? count : 0));
  std::vector<float*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  float spare = 0;
  if (pointers.empty()) pointers.push_back(&spare);
  const int result = hub->getAudioFrame(start, count, pointers.data(), path);
  nlohmann::json entry = {{"start", start}, {"count", count}, {"result", result}};
  if (result == 0 && channels > 0) {
    const std::string wav = o.out + "/audio" + std::to_string(index) + ".wav";
    Written(entry, "wav", wav, WriteFloatWav(wav, buffers, static_cast<int>(hub->sampleRate(path))));
  }
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin, report;
  std::vector<std::string> files;
  Options o;
  bool init = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool more = i + 1 < argc;
    // A settings option: takes its value's argument, answers its index.
    auto settingsArg = [&] {
      o.changeSettings = true;
      return ++i;
    };
    if (arg == "--plugin" && more) plugin = argv[++i];
    else if (arg == "--report" && more) report = argv[++i];
    else if (arg == "--frames" && more) o.frames = Numbers(argv[++i]);
    else if (arg == "--audio" && more) o.audio = Numbers(argv[++i]);
    else if (arg == "--out" && more) o.out = argv[++i];
    else if (arg == "--threads" && more) o.threads = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--settings") o.settings = true;
    else if (arg == "--yuv") o.yuv = true;
    else if (arg == "--rgba") o.rgba = true;
    else if (arg == "--stabilization" && more && OnOff(argv[i + 1], &o.record.stabilization)) settingsArg();
    else if (arg == "--z-directional" && more && OnOff(argv[i + 1], &o.record.zDirectional)) settingsArg();
    else if (arg == "--accessory" && more) o.record.accessoryMode = std::atoi(argv[settingsArg()]);
    else if (arg == "--view-type" && more) o.record.viewType = std::atoi(argv[settingsArg()]);
    else if (arg == "--no-init") init = false;
    else if (!arg.empty() && arg[0] == '-') {
      Usage();
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (plugin.empty() || report.empty()) {
    Usage();
    return 2;
  }
  // The output folder is made when missing.
  std::error_code made;
  std::filesystem::create_directories(o.out, made);
  if (made || !std::filesystem::is_directory(o.out)) {
    std::fprintf(stderr, "kormedia_host: cannot make the output folder %s: %s\n", o.out.c_str(),
                 made ? made.message().c_str() : "not a folder");
    return 1;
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
  std::vector<std::shared_ptr<MediaSettings>> records;  // the hub reads them until finalize
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    nlohmann::json f = Facts(hub, path);
    if (o.changeSettings) {
      records.push_back(std::make_shared<MediaSettings>(o.record));
      hub->updateSettings(records.back(), path);
    }
    if (!o.frames.empty()) f["frames"] = Frames(hub, path, i, o);
    else if (o.rgba) f["rgba"] = Rgba(hub, path, o, "rgba" + std::to_string(i));
    if (!o.audio.empty()) f["audio"] = Audio(hub, path, i, o);
    if (o.settings) {
      f["should_show_settings"] = hub->shouldShowSettingsDialog(path);
      hub->showSettingsDialog(path);
    }
    out["files"].push_back(f);
  }
  hub->finalize();
  release(hub);
  dlclose(library);
  out["write_errors"] = g_failed;
  std::ofstream file(report, std::ios::trunc);
  file << out.dump(2) << "\n";
  if (!file) {
    std::fprintf(stderr, "kormedia_host: cannot write %s\n", report.c_str());
    return 1;
  }
  if (!g_failed.empty()) {
    std::fprintf(stderr, "kormedia_host: %zu output file(s) could not be written, the first %s\n", g_failed.size(),
                 g_failed.front().c_str());
    return 3;
  }
  return 0;
}
