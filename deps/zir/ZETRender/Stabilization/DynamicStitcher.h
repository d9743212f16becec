#pragma once

// The front of the dynamic stitch that the two-lens dynamic-stitch objects
// own: it creates one StitcherImpl and forwards every call to it.
//
//   auto stitcher = std::make_shared<DynamicStitcher>(offset, 200, 100, 0.10472, 0);
//   stitcher->ProcessSequence(frame, timeMs);   // the frame now carries its maps

#include <cstdint>
#include <memory>
#include <string>

#include "Stabilization/StitcherImpl.h"

namespace zetrender {

class DynamicStitcher {
 public:
  DynamicStitcher(const std::string& lensOffset, int width, int height, double blendAngle, int flags);
  ~DynamicStitcher();
  DynamicStitcher(const DynamicStitcher&) = delete;
  DynamicStitcher& operator=(const DynamicStitcher&) = delete;

  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) { impl_->SetStabilizer(stabilizer); }
  void SetSteadixEnabled(uint8_t on) { impl_->SetSteadixEnabled(on); }
  uint8_t IsSteadixEnabled() const { return impl_->IsSteadixEnabled(); }
  void SetImageFusionEnabled(uint8_t on) { impl_->SetImageFusionEnabled(on); }
  uint8_t IsImageFusionEnabled() const { return impl_->IsImageFusionEnabled(); }
  void SetTemplateStitchOnly(uint8_t on) { impl_->SetTemplateStitchOnly(on); }
  void SetSeamOption(uint8_t option) { impl_->SetSeamOption(option); }
  void SetDynamicStitchAccuracyLevel(unsigned level) { impl_->SetDynamicStitchAccuracyLevel(level); }
  void SetDebugOptions(const std::string& folder, uint8_t trace, int level) { impl_->SetDebugOptions(folder, trace, level); }
  void SetLensDewarpCreator(LensDewarpCreator creator) { impl_->SetLensDewarpCreator(std::move(creator)); }
  void InitGpuDewarp(Oryol::AppContext* context, int stitchMode) { impl_->InitGpuDewarp(context, stitchMode); }
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height) { return impl_->GetColorAdjustMap(width, height); }
  // Every frame stitched on its own.
  bool ProcessSingleFrame(const std::shared_ptr<FrameTextureData>& frame, double sourceTimeMs) {
    return impl_->Process(frame, sourceTimeMs, 1);
  }
  // Frames of one continuous sequence.
  bool ProcessSequence(const std::shared_ptr<FrameTextureData>& frame, double sourceTimeMs) {
    return impl_->Process(frame, sourceTimeMs, 0);
  }
  // The first frame's set-up ahead of it (StitcherImpl::PrepareAhead): for
  // ProcessSingleFrame with `singleFrameMode` 1, else ProcessSequence.
  void PrepareAhead(int64_t frameWidth, int64_t frameHeight, uint8_t singleFrameMode) {
    impl_->PrepareAhead(frameWidth, frameHeight, singleFrameMode);
  }

  StitcherImpl& GetImpl() { return *impl_; }

 private:
  std::unique_ptr<StitcherImpl> impl_;
};

}  // namespace zetrender
