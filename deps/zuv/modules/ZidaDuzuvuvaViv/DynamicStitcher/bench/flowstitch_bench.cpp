// flowstitch_bench: the dynamic stitcher and the belt flow on belts of a
// generated 3840 x 1920 dual-fisheye frame, for belts of 60 x 1080,
// 90 x 1620 and 180 x 3240. Reports milliseconds per full-search frame, per
// tracking frame, the mean over a 60-frame video, and per belt-flow frame
// of each method. Built, not run by ctest.
//
//   flowstitch_bench --sequence [--height 1920|960]... [--frames N] [--rounds R]
//
// runs instead the seamless blender as the export's dynamic stitch driver
// sets it up, on every frame of a generated 10 s, 30 fps dual-fisheye file
// (made once under the temporary folder, its luma decoded there once), and
// prints the wall and processor time of one frame's stitch (median of the
// rounds) with the load average, the belt resampling beside cv::remap, and
// hashes of the look-up maps, the alpha and the alpha index of every frame,
// of the fusion maps made from them and of a belt resampled from each frame
// (two builds that print the same hashes made the same maps), then the belt
// resampling of a frame with the AVX2 rows and with the plain ones.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "bench_support/bench_support.h"
#include "fusion/ImageFusion.h"
#include "footage_belts.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "platform/cpu_paths.h"

namespace {

constexpr int kFrameHeight = 1920;  // frame 3840 x 1920
constexpr int kVideoFrames = 60;

struct BeltFrames {
  std::vector<cv::Mat> a, b;
};

cv::Matx33d turnAboutZ(double degrees) {
  const double r = degrees * CV_PI / 180, c = std::cos(r), s = std::sin(r);
  return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
}

// Belts of `frames` frames of a camera turning slowly, seen through a lens
// offset whose second lens is a little off, so there is a seam to fix.
const BeltFrames& beltFrames(int width) {
  static std::vector<std::pair<int, BeltFrames>> cache;
  for (const auto& c : cache)
    if (c.first == width) return c.second;
  const korv::LensRig rig = korv::MakeRig(kFrameHeight, 13, 3, 7);
  korv::LensRig stale = rig;
  stale.lenses[1].rot_z += 0.7f;
  stale.lenses[1].cx += 3.f;
  const cv::Mat scene = korv::MakeScene(2 * kFrameHeight, kFrameHeight, 7);
  const korv::FisheyeRenderer renderer(rig);
  const kortest::FootageBelts geometry = kortest::makeFootageBelts(stale, width, width * 18);
  BeltFrames out;
  for (int f = 0; f < kVideoFrames; ++f) {
    cv::Mat grey;
    cv::cvtColor(renderer.Render(scene, turnAboutZ(0.2 * f)), grey, cv::COLOR_BGR2GRAY);
    out.a.push_back(kortest::sampleBelt(grey, geometry.mapA));
    out.b.push_back(kortest::sampleBelt(grey, geometry.mapB));
  }
  cache.emplace_back(width, std::move(out));
  return cache.back().second;
}

struct Stitcher {
  kor::DynamicSticher s;
  cv::Mat flowA, flowB, a, b;
  Stitcher(int W, int H) {
    s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, W, H, 60, 7);
    flowA.create(H, W, CV_32FC2);
    flowB.create(H, W, CV_32FC2);
  }
  void process(const BeltFrames& frames, int index, int continuity) {
    frames.a[index].copyTo(a);  // the belts are blurred in place
    frames.b[index].copyTo(b);
    s.process(a, b, flowA, flowB, continuity);
  }
};

// The stitcher prints a timing line on every full search.
struct QuietStdout {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  ~QuietStdout() { std::cout.rdbuf(old); }
};

void BM_FullSearchFrame(benchmark::State& state) {
  const int W = int(state.range(0)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  Stitcher st(W, H);
  QuietStdout quiet;
  for (auto _ : state) st.process(frames, 0, 0);
}

void BM_TrackingFrame(benchmark::State& state) {
  const int W = int(state.range(0)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  Stitcher st(W, H);
  QuietStdout quiet;
  int f = 0;
  for (auto _ : state) {
    if (f % 19 == 0) {  // a full search, then tracking frames before the periodic re-search
      state.PauseTiming();
      st.s.reset();
      st.process(frames, 0, 1);
      state.ResumeTiming();
    }
    st.process(frames, 1 + f % 19, 1);
    ++f;
  }
}

// One iteration is a whole video; frame_ms is the mean per frame.
void BM_VideoMean(benchmark::State& state) {
  const int W = int(state.range(0)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  QuietStdout quiet;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Stitcher st(W, H);
    state.ResumeTiming();
    const int64 start = cv::getTickCount();
    for (int f = 0; f < kVideoFrames; ++f) st.process(frames, f, 1);
    seconds += double(cv::getTickCount() - start) / cv::getTickFrequency();
  }
  state.counters["frame_ms"] = 1000.0 * seconds / (double(state.iterations()) * kVideoFrames);
}

// One frame of the belt flow with the given method (both directions).
void BM_BeltFlow(benchmark::State& state) {
  const int method = int(state.range(0)), W = int(state.range(1)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  kor::BeltFlowHistory history;
  cv::Mat forward(H, W, CV_32FC2, cv::Scalar::all(0)), backward(H, W, CV_32FC2, cv::Scalar::all(0));
  QuietStdout quiet;
  for (auto _ : state) {
    state.PauseTiming();
    cv::Mat a = frames.a[0].clone(), b = frames.b[0].clone();
    forward.setTo(cv::Scalar::all(0));
    backward.setTo(cv::Scalar::all(0));
    state.ResumeTiming();
    kor::computeBeltFlow(history, a, b, forward, backward, 0, method);
  }
}

}  // namespace

BENCHMARK(BM_BeltFlow)
    ->ArgsProduct({{0, 1, 2, 3}, {60, 90, 180}})
    ->ArgNames({"method", "width"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSearchFrame)->Arg(60)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingFrame)->Arg(60)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoMean)->Arg(60)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);

namespace {

namespace fs = std::filesystem;

// The dynamic stitch driver's set-up of its blender for luma frames of
// `width` x `height` (its 200 x 100 maps, a 6 degree blend, belts at
// accuracy level 1 as the export asks for).
struct DriverBlender {
  kor::SeamlessBlender blender{4, 0};
  cv::Mat stack;  // the Steadix-style map of both lenses, each normalised to its own half
  DriverBlender(const std::string& offset, int width, int height) {
    blender.setStitchMode(4);
    blender.setScaleLevel(0);
    blender.setBlendRatio(float(6.00001 * CV_PI / 180 * 57.29577951308232 * 0.0625));
    blender.setOutputSize(200, 100);
    blender.setInputImageSize(width, height);
    blender.setSmallestBlendAngle(1.0f);
    blender.setBeltImgAccuracyLevel(1);
    blender.setKeepAllSegments(false);
    blender.init(offset);
    blender.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
    // The template maps back in per-lens coordinates, as Steadix gives them.
    cv::Mat left, right;
    blender.getLeftMap(left, 0);
    blender.getRightMap(right, 0);
    cv::vconcat(left, right, stack);
    for (int i = 0; i < stack.rows; ++i)
      for (cv::Vec2f* p = stack.ptr<cv::Vec2f>(i), *e = p + stack.cols; p < e; ++p)
        if ((*p)[0] > 0) (*p)[0] = i < left.rows ? (*p)[0] * 2 : ((*p)[0] - 0.5f) * 2;
  }
  // The stabilizer's map of frame `f`: the template map nudged by up to a
  // quarter of a source pixel, so that every frame brings a new map.
  void setSteadixMap(int f, int height, cv::Mat& scratch) {
    stack.copyTo(scratch);
    const float dv = float(0.25 * std::sin(2 * CV_PI * f / 30.0) / height);
    for (int i = 0; i < scratch.rows; ++i)
      for (cv::Vec2f* p = scratch.ptr<cv::Vec2f>(i), *e = p + scratch.cols; p < e; ++p)
        if ((*p)[0] > 0) (*p)[1] += dv;
    blender.setFisheye2SphereMapForSteadix(scratch);
  }
};

uint64_t hashBytes(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t hashMat(uint64_t h, const cv::Mat& m) {
  for (int y = 0; y < m.rows; ++y) h = hashBytes(h, m.ptr(y), m.cols * m.elemSize());
  return h;
}

struct Footage {
  korv::Truth truth;
  std::string luma;  // raw Y planes, frame after frame
};

// The generated file of `height` rows and its luma, made once.
bool makeFootage(int height, int frames, Footage& out) {
  const fs::path work = fs::temp_directory_path() / "flowstitch_bench";
  fs::create_directories(work);
  const std::string base = "VID_flowstitch_" + std::to_string(height) + "_" + std::to_string(frames);
  const std::string video = (work / (base + ".mp4")).string();
  out.luma = (work / (base + ".y")).string();
  std::string error;
  if (!korv::LoadTruth(video + ".truth.json", &out.truth, &error)) {
    std::printf("generating %s (once) ...\n", video.c_str());
    std::fflush(stdout);
    const std::string cmd = std::string(KOR_GENERATE_PROGRAM) + " --out '" + video + "' --height " +
                            std::to_string(height) + " --frames " + std::to_string(frames) +
                            " --seed 5 --no-thumbnail > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !korv::LoadTruth(video + ".truth.json", &out.truth, &error)) {
      std::printf("the generator failed: %s\n", error.c_str());
      return false;
    }
    fs::remove(out.luma);
  }
  const uintmax_t want = uintmax_t(out.truth.width) * out.truth.height * frames;
  std::error_code ec;
  if (fs::file_size(out.luma, ec) != want) {
    // The Y plane of each decoded frame (4:2:0, chroma dropped).
    const std::string tmp = out.luma + ".part";
    const std::string cmd = "ffmpeg -v error -y -i '" + video + "' -frames:v " + std::to_string(frames) +
                            " -vf extractplanes=y -f rawvideo -pix_fmt gray '" + tmp + "'";
    if (std::system(cmd.c_str()) != 0 || fs::file_size(tmp, ec) != want) {
      std::printf("ffmpeg could not decode %s\n", video.c_str());
      return false;
    }
    fs::rename(tmp, out.luma);
  }
  return true;
}

// A lens's panorama at the maps' size: the frame sampled at each map
// point (normalised to the frame), as grey BGR.
cv::Mat lensPanorama(const cv::Mat& luma, const cv::Mat& map) {
  cv::Mat pixels(map.size(), CV_32FC2), grey, bgr;
  for (int i = 0; i < map.rows; ++i)
    for (int j = 0; j < map.cols; ++j) {
      const cv::Vec2f p = map.at<cv::Vec2f>(i, j);
      pixels.at<cv::Vec2f>(i, j) = cv::Vec2f(p[0] * luma.cols, p[1] * luma.rows);
    }
  cv::remap(luma, grey, pixels, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The belt resampling of a frame as the seam refinement runs it: both
// lenses' 180 x 3240 belts from their 60 x 1080 maps, side by side on a pool
// of the blender's 20 workers and the calling thread; with the AVX2 rows
// and with the plain ones, each in the bands the blender had (8 a lens,
// every worker) and in those it has (30 a lens, 12 tasks), the four in turn
// on each of `frames` frames.
template <class ReadFrame>
void beltResampling(const cv::Mat& luma, const kortest::FootageBelts& belts, int frames, const ReadFrame& readFrame) {
  if (!kor::platform::CpuAvx2Path()) {
    std::printf("  the belt resampling: no AVX2 rows on this processor (or KOR_CPU_PLAIN set)\n");
    return;
  }
  struct Form {
    const char* name;
    bool avx2;
    kor::RowBands bands;
    std::vector<double> walls, cpus;
  };
  std::vector<Form> forms = {{"plain rows, 8 bands, 21 tasks", false, {8}, {}, {}},
                             {"plain rows, 30 bands, 12 tasks", false, {30, 12}, {}, {}},
                             {"AVX2 rows, 8 bands, 21 tasks", true, {8}, {}, {}},
                             {"AVX2 rows, 30 bands, 12 tasks", true, {30, 12}, {}, {}}};
  ThreadPool pool(20);
  cv::Mat belt0(3240, 180, CV_8UC1, cv::Scalar(0)), belt1 = belt0.clone();
  const std::string load = zuv_bench::LoadAverage();
  for (int f = 0; f < frames; ++f) {
    if (!readFrame(f)) break;
    for (size_t k = 0; k < forms.size(); ++k) {
      Form& form = forms[(k + size_t(f)) % forms.size()];  // each form first in its turn
      kor::detail::allowRemapRowsAvx2(form.avx2);
      const double c0 = zuv_bench::CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      kor::remapEachWithWrap<kor::PixU8>({{luma, belt0, belts.mapA}, {luma, belt1, belts.mapB}}, 0, 1, form.bands,
                                         pool);
      form.walls.push_back(1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      form.cpus.push_back(1000 * (zuv_bench::CpuSeconds() - c0));
    }
  }
  kor::detail::allowRemapRowsAvx2(true);
  if (forms[0].walls.empty()) return;
  const auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); };
  std::printf("  the belt resampling of a frame, both lenses (%zu frames, the forms in turn; load %s, then %s):\n",
              forms[0].walls.size(), load.c_str(), zuv_bench::LoadAverage().c_str());
  for (const Form& form : forms)
    std::printf("    %-31s wall %.3f ms (median; mean %.3f), cpu %.3f ms (median; mean %.3f)\n", form.name,
                median(form.walls), mean(form.walls), median(form.cpus), mean(form.cpus));
}

int runSequence(int height, int frames, int rounds) {
  Footage footage;
  if (!makeFootage(height, frames, footage)) return 1;
  const int w = footage.truth.width, h = footage.truth.height;
  const int fd = open(footage.luma.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  cv::Mat luma(h, w, CV_8UC1), scratch;
  auto readFrame = [&](int f) {
    const size_t n = size_t(w) * h;
    return pread(fd, luma.data, n, off_t(n) * f) == ssize_t(n);
  };

  std::printf("\n%d x %d source, %d frames: the seamless blender as the dynamic stitch driver sets it up (luma, "
              "200 x 100 maps, belts 60 x 1080 from 180 x 3240, a new Steadix map every frame)\n",
              w, h, frames);
  std::vector<double> walls, cpus;
  uint64_t hash = 1469598103934665603ull, fusionHash = hash, beltHash = hash;
  zuv::ImageFusion fusion(0, cv::Size(200, 100), 0);
  const kortest::FootageBelts belts = kortest::makeFootageBelts(kortest::rigFromOffset(footage.truth.offset), 60, 1080);
  cv::Mat fullBelt(3240, 180, CV_8UC1, cv::Scalar(0));
  for (int round = 0; round < rounds; ++round) {
    DriverBlender d(footage.truth.offset, w, h);
    double wall = 0, cpu = 0;
    uint64_t roundHash = 1469598103934665603ull;
    const std::string load = zuv_bench::LoadAverage();
    for (int f = 0; f < frames; ++f) {
      if (!readFrame(f)) {
        std::printf("cannot read frame %d of %s\n", f, footage.luma.c_str());
        return 1;
      }
      // What the driver does per frame: the Steadix map, the frame, the maps back.
      const double c0 = zuv_bench::CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      d.setSteadixMap(f, h, scratch);
      d.blender.setFrame(luma);
      cv::Mat left, right, alpha;
      std::vector<cv::Mat> alphas;
      d.blender.getLeftMap(left, 0);
      d.blender.getRightMap(right, 0);
      d.blender.getLeftTemplateAlpha(alphas, 0);
      const int index = d.blender.getAlphaIndex();
      if (index >= 0 && size_t(index) < alphas.size()) alpha = alphas[size_t(index)].clone();
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      cpu += zuv_bench::CpuSeconds() - c0;
      roundHash = hashMat(hashMat(hashMat(roundHash, left), right), alpha);
      roundHash = hashBytes(roundHash, &index, sizeof index);
      if (round == 0) {
        // Untimed: the fusion maps the driver's image fusion makes of the
        // two lens panoramas through these maps (here of the luma alone).
        cv::Mat leftPano = lensPanorama(luma, left), rightPano = lensPanorama(luma, right), gains[2];
        fusion.fuse(leftPano, rightPano, gains[0], gains[1]);
        fusionHash = hashMat(hashMat(fusionHash, gains[0]), gains[1]);
        // And the belt resampling's own output, whose single grey levels
        // the matching may not pass on to the maps.
        kor::remapWithWrap<kor::PixU8>(luma, fullBelt, belts.mapA, 0, 1, 8);
        beltHash = hashMat(beltHash, fullBelt);
      }
    }
    if (round > 0 && roundHash != hash) std::printf("  round %d made other maps (%016llx)\n", round,
                                                   (unsigned long long)roundHash);
    hash = roundHash;
    walls.push_back(1000 * wall / frames);
    cpus.push_back(1000 * cpu / frames);
    std::printf("  round %d: wall %.2f ms, cpu %.2f ms a frame (load %s)\n", round, walls.back(), cpus.back(),
                load.c_str());
    std::fflush(stdout);
  }
  std::printf("  one frame's stitch, median of %d rounds: wall %.2f ms, cpu %.2f ms; load average %s\n", rounds,
              median(walls), median(cpus), zuv_bench::LoadAverage().c_str());

  std::printf("  hash of the look-up maps, alpha and alpha index of all %d frames: %016llx; of the fusion maps: "
              "%016llx; of a 180 x 3240 belt of each frame: %016llx\n",
              frames, (unsigned long long)hash, (unsigned long long)fusionHash, (unsigned long long)beltHash);

  // The belt resampling alone, one lens: a 60 x 1080 belt map of the seam
  // enlarged to 180 x 3240 on the way, as the blender resamples at accuracy
  // level 1, beside cv::remap of the same points (its map enlarged and in
  // source pixels beforehand, untimed).
  readFrame(frames / 2);
  cv::Mat ours(3240, 180, CV_8UC1, cv::Scalar(0)), peer, pixels;
  cv::resize(belts.mapA, pixels, ours.size(), 0, 0, cv::INTER_LINEAR);
  pixels.forEach<cv::Vec2f>([&](cv::Vec2f& p, const int*) { p = cv::Vec2f(p[0] * w, p[1] * h); });
  const double oursMs = zuv_bench::MedianMilliseconds([] {}, [&] {
    for (int k = 0; k < 10; ++k) kor::remapWithWrap<kor::PixU8>(luma, ours, belts.mapA, 0, 1, 8);
  }, 5) / 10;
  const double peerMs = zuv_bench::MedianMilliseconds([] {}, [&] {
    for (int k = 0; k < 10; ++k) cv::remap(luma, peer, pixels, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }, 5) / 10;
  std::printf("  one 180 x 3240 belt: kor::remapWithWrap %.3f ms (8 bands), cv::remap %.3f ms (map ready); load %s\n",
              oursMs, peerMs, zuv_bench::LoadAverage().c_str());
  beltResampling(luma, belts, std::min(frames, 120), readFrame);
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--sequence") {
    std::vector<int> heights;
    int frames = 300, rounds = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
      if (!std::strcmp(argv[i], "--height")) heights.push_back(std::atoi(argv[i + 1]));
      if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(argv[i + 1]));
      if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (heights.empty()) heights = {1920, 960};
    std::printf("processor %s, %u threads\n", zuv_bench::CpuModel().c_str(), std::thread::hardware_concurrency());
    QuietStdout quiet;
    int status = 0;
    for (int height : heights) status |= runSequence(height, frames, rounds);
    return status;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
