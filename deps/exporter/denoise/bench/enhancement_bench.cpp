// HDR and denoising of 100 units with stand-in processors of 10 ms each:
// the stage overlaps the denoising of one frame with the HDR step of the
// next, beside the same work run one step after the other.
//
//   build/deps/exporter/denoise/enhancement_bench

#include <chrono>
#include <cstdio>
#include <vector>

#include "denoise/denoise_component.h"
#include "denoise/test/scripted_facades.h"

using namespace kor_enhance_test;

int main() {
  constexpr int kUnits = 100;
  constexpr int kStepMs = 10;
  ScriptedFacades facades;
  facades.hdr->sleepMs = kStepMs;
  facades.denoise->sleepMs = kStepMs;
  auto stage = std::make_shared<kor::DenoiseComponent>(true, true, 0.5f, 0, 6.f, facades.Makers());
  stage->SetFrameMapper(std::make_shared<ValueMapper>());
  int back = 0;
  stage->SetUnitCallback([&back](const std::shared_ptr<kor::MediaUnit>&) -> std::shared_ptr<kor::Error> {
    ++back;
    return nullptr;
  });
  if (stage->Init()) return 1;
  std::vector<std::shared_ptr<kor::MediaUnit>> units;
  for (int i = 0; i < kUnits; ++i) units.push_back(ValueUnit(i % 200));

  const auto start = std::chrono::steady_clock::now();
  for (const auto& unit : units) {
    if (stage->SendUnit(unit)) return 1;
  }
  if (stage->SendEOF()) return 1;
  const double staged = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The same steps one after the other on one thread.
  ScriptedFacades serial;
  serial.hdr->sleepMs = kStepMs;
  serial.denoise->sleepMs = kStepMs;
  ScriptedHdr hdr(serial.hdr);
  ScriptedDenoise denoise(serial.denoise);
  ValueMapper mapper;
  const auto serialStart = std::chrono::steady_clock::now();
  for (int i = 0; i < kUnits; ++i) {
    auto image = mapper.FrameToCVMat(ValueMapper::Sample(i % 200)->GetFrame());
    cv::Mat enhanced;
    std::vector<cv::Mat> out;
    hdr.hdrVideoFrame(*image, enhanced);
    denoise.denoiseVideoFrame(enhanced, out);
    for (const auto& o : out) mapper.CVMatToMediaSample(o);
  }
  const double serialSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - serialStart).count();

  std::printf("enhancement stage, %d units, HDR %d ms + denoise %d ms each (stand-ins)\n", kUnits, kStepMs, kStepMs);
  std::printf("  DenoiseComponent SendUnit/SendEOF: %.3f s (%d units back)\n", staged, back);
  std::printf("  one after the other:               %.3f s\n", serialSeconds);
  std::printf("  overlap gain:                      %.2fx\n", serialSeconds / staged);
  return back == kUnits ? 0 : 1;
}
