// Speed of the night-mode photo paths at 4000 x 3000, each beside a peer:
//  - the nine-shot night merge (zuv::superNight) beside OpenCV's route:
//    cv::createMergeMertens of shots 0, 1 and 8, then
//    cv::fastNlMeansDenoisingColored;
//  - six raw frames through zuv::HDR_Plus::AddImage and GetPreviewImage
//    beside LibRaw's dcraw_emu developing the same six DNG files;
//  - zuv::HDR_Plus::ProcessRawBracket of one stacked frame beside dcraw_emu
//    plus cv::createMergeMertens of the five scaled exposures.
// Milliseconds (median of a few runs), threads, processor and load; the raw
// burst also gives the CPU seconds of a run of each (mean) and the hashes of
// its preview and of its stacked raw frame (GetStackedRaw of a further run),
// which a change of speed must leave as they are.
//   build/deps/zuv/modules/super_night/night_bench [runs] [--burst]
// --burst runs the raw burst alone. With NIGHT_BENCH_STEPS set, the raw
// burst also logs the time of its six AddImage calls and of each finishing
// step.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "bench_support/bench_support.h"
#include "generator/raw_file.h"
#include "generator/raw_shot.h"
#include "generator/scene.h"
#include "super_night/super_night.h"
#include "super_night/super_night_dng/hdr_plus/hdr_plus.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A dark, noisy 4000 x 3000 shot of the generator's scene moved by (dx, dy).
cv::Mat NightShot(const cv::Mat& scene, double dx, double dy, uint64_t seed) {
  cv::Mat moved, dark, noise(scene.size(), CV_16SC3), out;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(scene, moved, shift, scene.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
  const cv::Scalar m = cv::mean(moved);
  moved.convertTo(dark, CV_8UC3, 30.0 * 3 / (m[0] + m[1] + m[2]));
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 6);
  cv::add(dark, noise, out, cv::noArray(), CV_8UC3);
  return out;
}

// A 4000 x 3000 raw frame: the scene shot at 6000 x 3000, cropped.
korv::RawShot RawFrame(int index) {
  korv::RawShotOptions o;
  o.rig = false;
  o.height = kHeight;
  o.ev = -1;
  o.noise_sigma = 8;
  o.noise_seed = 10 + index;
  o.shift_x = 0.3 * index;
  o.shift_y = -0.2 * index;
  korv::RawShot s = korv::MakeRawShot(o);
  s.stored = s.stored.colRange(0, kWidth).clone();
  s.mosaic = s.mosaic.colRange(0, kWidth).clone();
  s.active_right = kWidth;
  return s;
}

zuv::DngParams ParamsOf(const korv::RawShot& shot) {
  zuv::DngParams p;
  p.rawType = shot.raw_type;
  p.blackLevel = float(shot.black);
  p.whiteLevel = float(shot.white);
  for (int c = 0; c < 3; ++c) p.wbGains[c] = float(shot.camera_model_matrix.neutral[c]);
  for (int i = 0; i < 9; ++i) p.colorMatrix[i] = float(shot.camera_model_matrix.color_matrix1.val[i]);
  return p;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// dcraw_emu on every file (AHD, camera white balance, 16-bit TIFF beside
// it); false if one failed or wrote nothing.
bool DcrawEmu(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    std::filesystem::remove(f + ".tiff");
    const std::string command = "dcraw_emu -q 3 -w -6 -T '" + f + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(f + ".tiff")) return false;
  }
  return true;
}

void Row(const char* what, double ms) { std::printf("%-62s %10.1f\n", what, ms); }

// The nine-shot night merge beside OpenCV's route; `photo` is the merge.
void NightMerge(int runs, cv::Mat& photo) {
  // Nine dark shots of a slow pan.
  const cv::Mat scene = korv::MakeScene(kWidth, kHeight, 3);
  std::vector<cv::Mat> shots;
  for (int i = 0; i < 9; ++i) shots.push_back(NightShot(scene, 0.7 * i, 0.3 * i, 50 + i));
  std::vector<cv::Mat> burst;
  const double night = zuv_bench::MedianMilliseconds([&] { burst = shots; },
                                    [&] {
                                      zuv::superNight merger;
                                      merger.run(burst, photo);
                                    },
                                    runs);
  cv::Mat fused, fused8, denoised;
  const double peerNight = zuv_bench::MedianMilliseconds([] {},
                                        [&] {
                                          auto mertens = cv::createMergeMertens();
                                          mertens->process(std::vector<cv::Mat>{shots[0], shots[1], shots[8]}, fused);
                                          fused.convertTo(fused8, CV_8UC3, 255.0);
                                          cv::fastNlMeansDenoisingColored(fused8, denoised);
                                        },
                                        1);
  Row("superNight::run, nine shots", night);
  Row("OpenCV: MergeMertens of shots 0, 1, 8 + fastNlMeansDenoisingColored", peerNight);
  std::printf("%-62s %10.2f\n", "  night merge / OpenCV", night / peerNight);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool burstOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--burst"))
      burstOnly = true;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  std::printf("night-mode photo paths at %d x %d, %u threads, %s, load %s\n", kWidth, kHeight,
              std::thread::hardware_concurrency(), zuv_bench::CpuModel().c_str(), zuv_bench::LoadAverage().c_str());
  std::printf("%-62s %10s\n", "step", "ms");
  cv::Mat photo;
  if (!burstOnly) NightMerge(runs, photo);

  // Six raw frames, in memory and as DNG files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("night_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<korv::RawShot> raws;
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    raws.push_back(RawFrame(i));
    korv::RawFileOptions file;
    file.shot = raws.back().options;
    files.push_back((dir / ("frame_" + std::to_string(i) + ".dng")).string());
    if (!WriteFile(files.back(), korv::EncodeRawDng(raws.back(), file))) {
      std::fprintf(stderr, "cannot write %s\n", files.back().c_str());
      return 1;
    }
  }
  std::vector<cv::Mat> frames(6);
  auto addBurst = [&](zuv::HDR_Plus& merger) {
    for (int i = 0; i < 6; ++i) merger.AddImage(frames[i], ParamsOf(raws[i]));
  };
  cv::Mat preview;
  bool developed = true;
  double oursCpu = 0, peerCpu = 0;
  // The six frames' stacking and dcraw_emu on their files take turns.
  const zuv_bench::Turns turns = zuv_bench::TurnAbout(
      [&] {
        for (int i = 0; i < 6; ++i) raws[i].mosaic.copyTo(frames[i]);
      },
      [&] {
        const double cpu0 = zuv_bench::CpuSeconds();
        zuv::HDR_Plus merger;
        merger.logTimings = std::getenv("NIGHT_BENCH_STEPS") != nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        addBurst(merger);
        if (merger.logTimings)
          std::printf("  six AddImage %.1f ms\n",
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        merger.GetPreviewImage(preview);
        oursCpu += zuv_bench::CpuSeconds() - cpu0;
      },
      [] {},
      [&] {
        const double cpu0 = zuv_bench::CpuSeconds(true);
        developed = DcrawEmu(files) && developed;
        peerCpu += zuv_bench::CpuSeconds(true) - cpu0;
      },
      runs);
  std::string loads;
  for (const std::string& l : turns.loads) loads += (loads.empty() ? "" : ", ") + l;
  Row("HDR_Plus: six AddImage + GetPreviewImage", turns.ours);
  Row(developed ? "dcraw_emu -q 3 -w, the six DNG files" : "dcraw_emu -q 3 -w, the six DNG files (FAILED)",
      turns.peer);
  std::printf("%-62s %10.2f\n", "  stacking / dcraw_emu", turns.ours / turns.peer);
  std::printf("  CPU seconds a run: HDR_Plus %.1f, dcraw_emu %.1f (%.2f)\n", oursCpu / runs, peerCpu / runs,
              oursCpu / peerCpu);
  cv::Mat stackedRaw;
  {
    for (int i = 0; i < 6; ++i) raws[i].mosaic.copyTo(frames[i]);
    zuv::HDR_Plus merger;
    addBurst(merger);
    merger.GetStackedRaw(stackedRaw);
  }
  std::printf("  (turn about, load %s; preview hash %016llx, stacked raw hash %016llx)\n", loads.c_str(),
              static_cast<unsigned long long>(zuv_bench::Fnv1a(preview)),
              static_cast<unsigned long long>(zuv_bench::Fnv1a(stackedRaw)));
  if (burstOnly) {
    std::printf("load at the end %s\n", zuv_bench::LoadAverage().c_str());
    std::filesystem::remove_all(dir);
    return preview.empty() || stackedRaw.empty() ? 1 : 0;
  }

  // One stacked frame as a raw bracket: balanced, black subtracted.
  zuv::HDR_Plus bracket;
  bracket.params = ParamsOf(raws[0]);
  bracket.SetExposureScales({0.25f, 0.5f, 1.f, 2.f, 4.f});
  cv::Mat balanced;
  raws[0].mosaic.convertTo(balanced, CV_16U, 1.0, -raws[0].black);
  zuv::DngParams shifted = bracket.params;
  shifted.whiteLevel -= shifted.blackLevel;
  shifted.blackLevel = 0;
  bracket.params = shifted;
  cv::Mat photoBracket;
  const double processBracket =
      zuv_bench::MedianMilliseconds([] {}, [&] { bracket.ProcessRawBracket(balanced, photoBracket); }, runs);
  const std::string tiff = files[0] + ".tiff";
  cv::Mat mertensOut;
  const double peerBracket = zuv_bench::MedianMilliseconds([] {},
                                          [&] {
                                            developed = DcrawEmu({files[0]}) && developed;
                                            cv::Mat linear = cv::imread(tiff, cv::IMREAD_UNCHANGED);
                                            if (linear.empty()) return;
                                            std::vector<cv::Mat> exposures;
                                            for (double s : {0.25, 0.5, 1.0, 2.0, 4.0}) {
                                              cv::Mat e;
                                              linear.convertTo(e, CV_8UC3, s / 256.0);
                                              exposures.push_back(e);
                                            }
                                            cv::createMergeMertens()->process(exposures, mertensOut);
                                          },
                                          runs);
  Row("HDR_Plus::ProcessRawBracket, one frame", processBracket);
  Row(developed ? "dcraw_emu + MergeMertens of five scaled exposures"
                : "dcraw_emu + MergeMertens of five scaled exposures (FAILED)",
      peerBracket);
  std::printf("%-62s %10.2f\n", "  raw bracket / peer", processBracket / peerBracket);
  std::printf("load at the end %s\n", zuv_bench::LoadAverage().c_str());
  std::filesystem::remove_all(dir);
  return photo.empty() || preview.empty() || stackedRaw.empty() || photoBracket.empty() ? 1 : 0;
}
