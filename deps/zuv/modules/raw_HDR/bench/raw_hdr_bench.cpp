// Speed of the raw burst paths at the camera's photo size (6144 x 3072):
// the fast guided filter as night mode calls it (a float map filtered in
// place by itself, radius 8, eps 0.0005, ratio 4) beside OpenCV's guided
// filter at radius 8, and the stacking of a generated three-frame bracket
// (EV 0, -2, +2) beside LibRaw's AHD development (dcraw_process) of one of
// its frames, the two taking turns for three rounds (the medians, with the
// load of every round). Milliseconds, threads and processor; the hash of
// the stack, to compare two builds' results.
//   build/deps/zuv/modules/raw_HDR/raw_hdr_bench [scene height]

#include <libraw/libraw.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "bench_support/bench_support.h"
#include "dng/dng/LibRawOpen.h"
#include "generator/raw_file.h"
#include "generator/raw_shot.h"
#include "isp/guided_filter/fast_guided_filter.h"
#include "raw_HDR/raw_stacking.h"

namespace {

// Median milliseconds of `run`, each run after an untimed `setup`.
double Milliseconds(const std::function<void()>& setup, const std::function<void()>& run, int runs) {
  setup();
  run();  // warm-up: buffers, pool threads
  return zuv_bench::MedianMilliseconds(setup, run, runs);
}

zuv::DngParams ParamsOf(const korv::RawShot& shot) {
  zuv::DngParams p;
  p.rawType = shot.raw_type;
  p.blackLevel = static_cast<float>(shot.black);
  p.whiteLevel = static_cast<float>(shot.white);
  for (int c = 0; c < 3; ++c) p.wbGains[c] = static_cast<float>(shot.camera_model_matrix.neutral[c]);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int height = argc > 1 ? std::atoi(argv[1]) : 3072;
  std::printf("raw burst paths at %d x %d, %u threads, %s\n", 2 * height, height, std::thread::hardware_concurrency(),
              zuv_bench::CpuModel().c_str());

  // The guided filter on a detail-like float map: the scene's grey in [0, 1].
  std::vector<korv::RawShot> shots;
  for (double ev : {0.0, -2.0, 2.0}) {
    korv::RawShotOptions o;
    o.rig = false;
    o.height = height;
    o.ev = ev;
    o.noise_sigma = 4;
    o.noise_seed = 1 + shots.size();
    shots.push_back(korv::MakeRawShot(o));
  }
  cv::Mat grey, map;
  cv::cvtColor(shots[0].developed, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(map, CV_32F, 1 / 255.0);
  cv::Mat work, theirs;
  const double fast = Milliseconds([&] { map.copyTo(work); },
                                   [&] { zuv::isp::GuidedFilter(work, work, work, 8, 0.0005, 4, 65535); }, 5);
  const double opencv = Milliseconds([] {}, [&] { cv::ximgproc::guidedFilter(map, map, theirs, 8, 0.0005); }, 5);
  std::printf("%-44s %10s\n", "step", "ms");
  std::printf("%-44s %10.1f\n", "fast guided filter (r 8, ratio 4, in place)", fast);
  std::printf("%-44s %10.1f   (%.1fx)\n", "cv::ximgproc::guidedFilter (r 8)", opencv, opencv / fast);

  // Stacking three frames (copies made outside the timing: it works in place).
  std::vector<zuv::DngParams> params;
  for (const auto& s : shots) params.push_back(ParamsOf(s));
  std::vector<cv::Mat> frames(3);
  cv::Mat stack;
  auto copyFrames = [&] {
    for (size_t i = 0; i < 3; ++i) shots[i].mosaic.copyTo(frames[i]);
  };
  auto stackFrames = [&] {
    zuv::rawStacking::Raw_hdr stacker;
    stacker.SetDngParams(params);
    bool balanced = false, invert = false;
    stacker.StackRaw(frames, stack, balanced, invert);
  };

  // LibRaw's AHD development of frame 0's DNG.
  korv::RawFileOptions file;
  file.shot = shots[0].options;
  const std::vector<uint8_t> dng = korv::EncodeRawDng(shots[0], file);
  LibRaw raw;
  bool ok = true;
  auto openRaw = [&] {
    raw.recycle();
    raw.imgdata.params.user_qual = 3;
    raw.imgdata.params.output_bps = 16;
    raw.imgdata.params.use_camera_wb = 1;
    ok = ok && zuv::OpenLibRawBuffer(raw, dng.data(), dng.size()) == LIBRAW_SUCCESS && raw.unpack() == LIBRAW_SUCCESS;
  };
  auto develop = [&] { ok = ok && raw.dcraw_process() == LIBRAW_SUCCESS; };
  copyFrames();
  stackFrames();  // warm-up: buffers, pool threads
  openRaw();
  develop();
  const zuv_bench::Turns t = zuv_bench::TurnAbout(copyFrames, stackFrames, openRaw, develop, 3);
  std::string loads;
  for (const std::string& l : t.loads) loads += (loads.empty() ? "" : ", ") + l;
  std::printf("%-44s %10.1f   (hash %016llx)\n", "StackRaw, three frames", t.ours,
              static_cast<unsigned long long>(zuv_bench::Fnv1a(stack)));
  std::printf("%-44s %10.1f%s   (stack / AHD %.2f)\n", "LibRaw AHD dcraw_process, one frame", t.peer,
              ok ? "" : " (failed)", t.ours / t.peer);
  std::printf("turn about, three rounds, load %s\n", loads.c_str());
  return stack.empty() ? 1 : 0;
}
