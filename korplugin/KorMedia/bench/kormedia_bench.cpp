// kormedia_bench: frames per second of the plug-in's frame requests on
// generated KESTRA footage of 1920 x 960 and 3840 x 1920 (the output is the
// file's own size: the interface sets no other), in file order and in a
// shuffled order, as YUV 4:2:0 and as RGBA; with the shares of decoding,
// upload (texture load and conversion), drawing and read-back in the time
// of a frame. Built, not run by ctest: run it under xvfb-run.
//
//   xvfb-run -a build/korplugin/KorMedia/kormedia_bench
//
// An RGBA request draws the file's current picture and takes no time, so an
// RGBA frame here is a YUV request at the frame's time (which decodes and
// draws it) followed by the RGBA request.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "generator/generator.h"
#include "media_source_impl.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 60;
constexpr double kFps = 30.0;

// One generated file per height, made once per machine under the temp
// folder, and a running hub that has it prepared (one window each).
struct Session {
  std::string path;
  int width = 0, height = 0;
  std::unique_ptr<kormedia::MediaSourceHubImpl> hub;
  std::vector<uint8_t> y, u, v, rgba;
  bool ok = false;
};

Session& SessionFor(int height) {
  static std::map<int, Session> sessions;
  Session& s = sessions[height];
  if (s.hub) return s;
  const fs::path dir = fs::temp_directory_path() / "kormedia_bench";
  fs::create_directories(dir);
  s.path = (dir / ("kestra_" + std::to_string(height) + ".korv")).string();
  if (!fs::exists(s.path) || !fs::exists(s.path + ".truth.json")) {
    korv::GeneratorOptions o;
    o.out = s.path;
    o.height = height;
    o.frames = kFrames;
    o.seed = 21;
    o.rotation.kind = korv::RotationKind::kConstant;
    o.audio = false;
    o.thumbnail = false;
    korv::GenerateResult result;
    if (!korv::Generate(o, &result)) {
      std::fprintf(stderr, "kormedia_bench: cannot generate %s: %s\n", s.path.c_str(), result.error.c_str());
      fs::remove(s.path);
    }
  }
  s.hub = std::make_unique<kormedia::MediaSourceHubImpl>();
  s.hub->initialize();
  if (!s.hub->prepare(s.path)) return s;
  const auto info = s.hub->getMediaInfo(s.path);
  s.width = info->width;
  s.height = info->height;
  s.y.resize(size_t(s.width) * s.height);
  s.u.resize(s.y.size() / 4);
  s.v.resize(s.y.size() / 4);
  s.rgba.resize(s.y.size() * 4);
  s.ok = true;
  return s;
}

int RequestYuv(Session& s, int64_t ms) {
  uint8_t* planes[3] = {s.y.data(), s.u.data(), s.v.data()};
  int32_t strides[3] = {s.width, s.width / 2, s.width / 2};
  return s.hub->getVideoFrameYUV420P(ms, planes, strides, s.path);
}

// range(0): the file's height (960, 1920); range(1): 0 in file order, 1
// shuffled; range(2): 0 YUV, 1 RGBA.
void BM_Frames(benchmark::State& state) {
  Session& s = SessionFor(int(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("no footage or no hub");
    return;
  }
  const bool shuffled = state.range(1) != 0, rgba = state.range(2) != 0;
  std::vector<int64_t> times;
  for (int n = 0; n < kFrames; n++) times.push_back(static_cast<int64_t>(n * 1000.0 / kFps));
  if (shuffled) std::shuffle(times.begin(), times.end(), std::mt19937(7));
  // The first request builds the rendering context.
  if (RequestYuv(s, times.back()) != 0) {
    state.SkipWithError("frame requests answer -1 (no display or no renderer)");
    return;
  }
  s.hub->resetRenderTimings();
  size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (RequestYuv(s, times[next++ % times.size()]) != 0) {
      state.SkipWithError("a frame request failed");
      break;
    }
    if (rgba && s.hub->getVideoFrameRGBA(s.rgba.data(), s.path) != 0) {
      state.SkipWithError("an RGBA request failed");
      break;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const kormedia::RenderTimings t = s.hub->renderTimings();
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (wall > 0) {
    state.counters["decode"] = t.decodeS / wall;
    state.counters["upload"] = t.uploadS / wall;
    state.counters["draw"] = t.drawS / wall;
    state.counters["readback"] = t.readBackS / wall;
  }
  state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) + (shuffled ? " shuffled" : " in order") +
                 (rgba ? " RGBA" : " YUV"));
}

BENCHMARK(BM_Frames)
    ->ArgsProduct({{960, 1920}, {0, 1}, {0, 1}})
    ->ArgNames({"height", "shuffled", "rgba"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
