#pragma once

// Two-lens footage as a flat equirectangular panorama through per-frame
// look-up maps (where each direction lies in either lens, the left lens's
// weight, per-lens colour gains), read per fragment. With its own
// optical-flow stitcher the maps are found anew for every frame, at most
// once per drawn frame; in external-maps mode (no stitcher) the caller puts
// the maps into each frame, as a GPU dewarp pass does. One frame with both
// lenses, or one texture per lens (RESPECTIVE_2_IMAGES).
//
//   auto pano = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(params, "dewarp", true);
//   pano->SetRenderTargetFormat(Oryol::PixelFormat::None, 1);   // before Init
//   scene->Add(pano);
//   frame->AddImageData(uv); ...                  // usages 2, 3, 8, 9
//   pano->UpdateMediaTextures(frame, timeMs);     // uploads the maps; then the scene draws

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <glm/glm.hpp>

#include "Stabilization/DynamicStitcher.h"
#include "RenderObject/Fisheye/private/FlowStitchMaps.h"
#include "RenderObject/SphericalRenderObject.h"

namespace zetrender {

class DynamicStitchDoubleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  // The record must carry a fisheye model (a failed check otherwise).
  // `externalMaps`: no stitcher; every frame brings its own maps.
  explicit DynamicStitchDoubleFisheyeStitchObject(FisheyeRenderParams sphereSetup,
                                                  const std::string& name = "DynamicStitchDoubleFisheyeStitchObject",
                                                  bool externalMaps = false);
  ~DynamicStitchDoubleFisheyeStitchObject() override;

  int InitResources() override;
  int RequiredTextureCount() override;
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  // Stitches the frame (with a stitcher, when permitted) or takes the maps
  // it carries, uploads and binds them; its CPU images are released. False
  // when the frame's textures, the stitcher or the frame's maps fail.
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, double time) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;

  // Stitches `frame` without drawing it, for a picture made elsewhere (the
  // processor's stitcher): the frame then carries its maps (usages 2, 3, 8,
  // 9), and an UpdateMediaTextures of the same frame uploads those instead
  // of stitching it again. Without a stitcher, or with a type other than 1
  // or 2, nothing is stitched: true when the frame carries its maps. False
  // where the stitcher fails.
  bool StitchWithoutDrawing(const std::shared_ptr<FrameTextureData>& frame, double time);
  // Ahead of the first frame StitchWithoutDrawing or a draw will stitch
  // (while it is decoded): the stitcher's set-up for host frames of
  // frameWidth x frameHeight in one picture (StitchAhead).
  void PrepareStitchAhead(int64_t frameWidth, int64_t frameHeight);

  // 1 images, 2 video; any other type stitches nothing and draws the
  // frame's own maps (3 also turns the stitcher to template stitching).
  void SetDynamicStitchType(int type);
  void SetImageFusionEnable(bool on);
  void SetColorAdjustEnable(bool on);
  void SetDynamicStitchAccuracyLevel(int level);
  void SetBlenderFlag(bool on);
  // Depth format (engine code; None for no depth) and sample count of the
  // pipelines, in place of the graphics module's; before Init.
  void SetRenderTargetFormat(int depthFormat, int sampleCount);

  // Blocks of the program family in use: VSParam (8 vectors; rows 4-7
  // model-view-projection) and FSParam (rows 0-3 sampling rotation, row 4
  // map width, map height, colour adjust flag).
  const std::array<glm::vec4, 8>& GetVsParam() const { return vsParam_[Copy()]; }
  const std::array<glm::vec4, 5>& GetFsParam() const { return fsParam_[Copy()]; }
  const std::shared_ptr<DynamicStitcher>& GetStitcher() const { return stitcher_; }
  const FlowStitchMaps& GetMaps() const { return maps_; }
  bool IsExternalMaps() const { return externalMaps_; }
  bool IsImageFusionEnabled() const { return imageFusion_; }
  bool IsColorAdjustEnabled() const { return colorAdjust_; }
  int GetDynamicStitchAccuracyLevel() const { return accuracyLevel_; }
  int GetDynamicStitchType() const { return dynamicStitchType_; }
  bool GetProcessPermit() const { return processPermit_; }

 private:
  int Copy() const;

  std::array<glm::vec4, 8> vsParam_[2];
  std::array<glm::vec4, 5> fsParam_[2];
  bool externalMaps_;
  bool imageFusion_ = false;
  int accuracyLevel_ = 0;
  int dynamicStitchType_ = 0;
  FlowStitchMaps maps_;
  bool colorAdjust_ = false;
  std::shared_ptr<DynamicStitcher> stitcher_;
  glm::mat4 stabilizerMatrix_{1.0f};
  bool processPermit_ = true;
  std::weak_ptr<FrameTextureData> stitchedAhead_;  // by StitchWithoutDrawing
  bool hasRenderTargetFormat_ = false;
  std::pair<int, int> renderTargetFormat_{0, 0};
};

}  // namespace zetrender
