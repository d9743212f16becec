#pragma once

// HDR enhancement and temporal denoising of a clip's rendered frames,
// either or both. HDR runs on the calling thread; denoising on a thread of
// its own with at most one task at a time, so it overlaps the mapping and
// HDR step of the next frame.
//
//   auto stage = std::make_shared<kor::DenoiseComponent>(true, true, 0.8f, 0, 6.f);
//   stage->SetFrameMapper(mapper);
//   stage->SetUnitCallback([](const std::shared_ptr<kor::MediaUnit>& unit) { ...; return nullptr; });
//   stage->Init();
//   for (auto& unit : units) stage->SendUnit(unit);
//   stage->SendEOF();   // every unit has come back
//
// The callback may run on the denoise thread.

#include <memory>

#include "denoise/image_enhancement.h"

namespace knife {
class DispatchQueue;
}

namespace kor {

class DenoiseComponent : public FacadeEnhancement {
 public:
  // `effectLevel` 0 "normal", 1 "soft"; other values keep the HDR
  // processor's own default.
  DenoiseComponent(bool hdr, bool denoise, float hdrBlendWeight, int32_t effectLevel, float denoiseStrength,
                   EnhancementFacades facades = DefaultEnhancementFacades());
  // Stops and joins the denoise thread (a running task finishes, queued
  // ones are dropped) before anything else goes.
  ~DenoiseComponent() override;

  std::shared_ptr<Error> Init() override;
  std::shared_ptr<Error> SendUnit(const std::shared_ptr<MediaUnit>& unit) override;
  std::shared_ptr<Error> SendEOF() override;

 private:
  // An empty `output` means the HDR processor holds the frame back.
  std::shared_ptr<Error> ProcessHDRMat(const cv::Mat& input, cv::Mat& output);
  std::shared_ptr<Error> RunDenoise(const cv::Mat& image);
  std::shared_ptr<Error> ProcessDenoiseMat(const cv::Mat& image, std::vector<cv::Mat>& output);
  // Denoises `image` and completes a unit with each image that comes out.
  std::shared_ptr<Error> DenoiseAndReceive(const cv::Mat& image);
  std::shared_ptr<Error> ReceiveMat(const cv::Mat& image);
  // The denoise thread's side: does nothing once an error is stored, keeps
  // the first one.
  void RunStored(const std::function<std::shared_ptr<Error>()>& step);
  std::shared_ptr<Error> StoredError();

  const bool hdrOn_;
  const bool denoiseOn_;
  const float hdrBlendWeight_;
  const int32_t effectLevel_;
  const float denoiseStrength_;
  bool hdrDone_;
  bool denoiseDone_;  // touched by the denoise thread only, while it has one

  std::mutex errorMutex_;
  std::shared_ptr<Error> storedError_;
  std::shared_ptr<DenoiseFacade> denoiser_;
  std::shared_ptr<HdrFacade> hdr_;
  std::unique_ptr<knife::DispatchQueue> denoiseQueue_;
};

}  // namespace kor
