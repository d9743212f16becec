#pragma once

// One lens of a two-lens frame as a small equirectangular RGBA picture,
// made on the GPU: the frame is drawn through the dynamic-stitch object with
// that lens's mask (all ones for the left lens, all zeros for the right)
// into a panorama target, shrunk with a 5 x 5 box filter into the output
// size and read back. The frame itself is left as it was: the maps the draw
// needs travel on a private copy of its texture data.
//
//   FisheyeGpuDewarp dewarp(200, 100, 1000, 500, 200, 100);
//   dewarp.Init(context, 1);
//   auto left = dewarp.Process(frame, uvMap, true);   // 200 x 100 x 4 bytes
//   dewarp.Deinit();                                  // before destruction

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderObject.h"
#include "Gfx/Gfx.h"
#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"
#include "Stabilization/LensDewarp.h"

namespace Oryol {
class Gfx;
}

namespace zetrender {

class DynamicStitchDoubleFisheyeStitchObject;

class FisheyeGpuDewarp : public LensDewarp {
 public:
  FisheyeGpuDewarp(int outputWidth, int outputHeight, int panoWidth, int panoHeight, int mapWidth, int mapHeight);
  // Deinit first (a failed check otherwise).
  ~FisheyeGpuDewarp() override;
  FisheyeGpuDewarp(const FisheyeGpuDewarp&) = delete;
  FisheyeGpuDewarp& operator=(const FisheyeGpuDewarp&) = delete;

  // On the render thread; `stitchMode` set: the object's dynamic stitch
  // type 2, else 0.
  bool Init(Oryol::AppContext* context, int stitchMode) override;
  std::shared_ptr<ImageCPUData> Process(const std::shared_ptr<FrameTextureData>& frame,
                                        const std::shared_ptr<ImageCPUData>& uvMap, bool leftLens) override;
  bool Deinit() override;
  bool IsInited() const { return inited_; }
  // The panorama target of the last Process, RGBA, GL's bottom row first.
  std::vector<uint8_t> ReadPanorama() const;

  // The lens's frame data as Process draws it: the frame's image textures,
  // then the UV map, the lens's mask (usage 3) and neutral gains (8, 9).
  std::shared_ptr<FrameTextureData> LensFrameData(const FrameTextureData& frame,
                                                  const std::shared_ptr<ImageCPUData>& uvMap, bool leftLens) const;

 private:
  Oryol::Gfx* gfx_ = nullptr;
  bool inited_ = false;
  int32_t outputWidth_, outputHeight_;
  int32_t panoWidth_, panoHeight_;
  int32_t mapWidth_, mapHeight_;
  Oryol::Scene scene_;
  Oryol::OrthographicCamera camera_;
  Oryol::ResourceLabel label_ = Oryol::ResourceLabel::Invalid;
  Oryol::Id panoTexture_, panoPass_, scaleDownPass_;
  std::shared_ptr<DynamicStitchDoubleFisheyeStitchObject> stitchObject_;
  std::shared_ptr<ImageCPUData> zeroMask_, oneMask_, gainImageA_, gainImageB_;
  Oryol::DrawState scaleDownDrawState_;
  float scaleDownParams_[4] = {0, 0, 0, 0};
};

}  // namespace zetrender
