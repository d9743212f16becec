#pragma once

// Two-lens footage on a sphere seen from inside, with the seam found anew
// for every frame by the optical-flow stitcher: the stitcher attaches per-
// frame look-up maps to the frame (where each direction lies in either
// lens, the left lens's weight, per-lens colour gains), the object uploads
// them into float textures and its programs resample and mix the lenses
// through them, per vertex (the weight per fragment). The stitcher runs at
// most once per drawn frame. One frame with both lenses, or one texture per
// lens (RESPECTIVE_2_IMAGES).
//
//   auto sphere = std::make_shared<DynamicStatichDoubleFisheyeRenderObject>(params);
//   sphere->SetDynamicStitchType(2);              // video frames
//   scene->Add(sphere);                           // Init: sphere, pipelines, map textures
//   sphere->UpdateMediaTextures(frame, timeMs);   // stitches, uploads; then the scene draws

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "Stabilization/DynamicStitcher.h"
#include "RenderObject/Fisheye/private/FlowStitchMaps.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class DynamicStatichDoubleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  // The record must carry a fisheye model (a failed check otherwise).
  explicit DynamicStatichDoubleFisheyeRenderObject(FisheyeRenderParams sphereSetup,
                                                   const std::string& name = "DynamicStatichDoubleFisheyeRenderObject");
  ~DynamicStatichDoubleFisheyeRenderObject() override;

  int InitResources() override;
  int RequiredTextureCount() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  // Stitches the frame (when permitted), uploads its maps and binds them;
  // its CPU images are released. False when the frame's textures, the
  // stitch type, the stitcher or the frame's maps fail.
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, double time) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // Stitches `frame` without drawing it, for a picture made elsewhere (the
  // processor's stitcher): the frame then carries its maps (usages 2, 3, 8,
  // 9), and an UpdateMediaTextures of the same frame uploads those instead
  // of stitching it again. False where the type is not 1 or 2 or the
  // stitcher fails.
  bool StitchWithoutDrawing(const std::shared_ptr<FrameTextureData>& frame, double time);
  // Ahead of the first frame StitchWithoutDrawing or a draw will stitch
  // (while it is decoded): the stitcher's set-up for host frames of
  // frameWidth x frameHeight in one picture (StitchAhead).
  void PrepareStitchAhead(int64_t frameWidth, int64_t frameHeight);

  // 1 images, 2 video, 3 template stitch (which this object cannot draw).
  void SetDynamicStitchType(int type);
  void SetImageFusionEnable(bool on);
  void SetColorAdjustEnable(bool on);
  void SetDynamicStitchAccuracyLevel(int level);
  void SetBlenderFlag(bool on);

  // Blocks of the program family in use: VSParam (9 vectors: model-view-
  // projection; row 8 map width, map height, colour adjust flag) and
  // FSParam (map width, map height).
  const std::array<glm::vec4, 9>& GetVsParam() const { return vsParam_[Copy()]; }
  const glm::vec4& GetFsParam() const { return fsParam_[Copy()]; }
  const std::shared_ptr<DynamicStitcher>& GetStitcher() const { return stitcher_; }
  bool IsColorAdjustEnabled() const { return colorAdjust_; }
  const FlowStitchMaps& GetMaps() const { return maps_; }
  bool GetProcessPermit() const { return processPermit_; }

 private:
  // 0: one frame (copy A), 1: one texture per lens (copy B).
  int Copy() const;

  std::array<glm::vec4, 9> vsParam_[2];
  glm::vec4 fsParam_[2] = {glm::vec4(0.0f), glm::vec4(0.0f)};
  FlowStitchMaps maps_;
  bool colorAdjust_ = false;
  std::shared_ptr<DynamicStitcher> stitcher_;
  int dynamicStitchType_ = 0;
  glm::mat4 stabilizerMatrix_{1.0f};
  bool processPermit_ = true;
  std::weak_ptr<FrameTextureData> stitchedAhead_;  // by StitchWithoutDrawing
};

}  // namespace zetrender
