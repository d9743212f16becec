#pragma once

// The front of the optical-flow stitcher that the optical-flow stitch
// objects own: it creates one StitcherImpl and forwards every call to it.
//
//   auto stitcher = std::make_shared<DynamicStitcher>(offset, 200, 100, 0.10472, 7);
//   stitcher->ProcessVideoFrame(frame, timeMs);   // the frame now carries its maps

#include <cstdint>
#include <memory>
#include <string>

#include "RenderObject/Fisheye/StitcherImpl.h"

namespace zetrender {

class DynamicStitcher {
 public:
  // Bit 0 of `accelerationFlags` asks for CUDA.
  DynamicStitcher(const std::string& offset, int mapWidth, int mapHeight, double blendAngle, int32_t accelerationFlags);
  DynamicStitcher(const DynamicStitcher&) = delete;
  DynamicStitcher& operator=(const DynamicStitcher&) = delete;

  void InitGpuDewarp(Oryol::AppContext* context, bool twoTextures) { impl_->InitGpuDewarp(context, twoTextures); }
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) { impl_->SetStabilizer(stabilizer); }
  void SetStabilizationEnable(bool on) { impl_->SetStabilizationEnable(on); }
  bool IsStabilizationEnabled() const { return impl_->IsStabilizationEnabled(); }
  void SetImageFusionEnable(bool on) { impl_->SetImageFusionEnable(on); }
  bool IsImageFusionEnabled() const { return impl_->IsImageFusionEnabled(); }
  void SetTemplateStitch(bool on) { impl_->SetTemplateStitch(on); }
  void SetDynamicStitchAccuracyLevel(int level) { impl_->SetDynamicStitchAccuracyLevel(level); }
  void SetBlenderFlag(bool on) { impl_->SetBlenderFlag(on); }
  // Every frame stitched as a separate image.
  bool ProcessImage(const std::shared_ptr<FrameTextureData>& frame, double time) { return impl_->Process(frame, time, 1); }
  // Frames stitched as one continuous video.
  bool ProcessVideoFrame(const std::shared_ptr<FrameTextureData>& frame, double time) {
    return impl_->Process(frame, time, 0);
  }
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height) { return impl_->GetColorAdjustMap(width, height); }
  void SetDebugOption(const std::string& directory, bool trace, int level) { impl_->SetDebugOption(directory, trace, level); }

  StitcherImpl& GetImpl() { return *impl_; }

 private:
  std::unique_ptr<StitcherImpl> impl_;
};

}  // namespace zetrender
