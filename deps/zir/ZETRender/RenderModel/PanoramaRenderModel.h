#pragma once

// What the sphere and the flat panorama models share: one projection
// object made by the factories for the model's type, turned by the lens
// facing (and the subclass's own rotation), with the stabilizer, the logo
// and the stickers attached to it; and the rebuild of that object when the
// type or the stabilization switch changes.

#include <cstdint>
#include <memory>

#include "RenderModel/RenderModel.h"
#include "RenderModel/RenderModelFeatures.h"

namespace zetrender {

class SphericalRenderObject;

class PanoramaRenderModel : public RenderModel,
                            public LogoFeature,
                            public StabilizerFeature,
                            public StickerFeature,
                            public SphereSceneFeature,
                            public FacingControlFeature {
 public:
  PanoramaRenderModel(const RenderModelType& type, int32_t stickerMeshKind);
  ~PanoramaRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  int32_t RequiredTextureCount() override;

  // The projection object of a type: equirectangular input through the
  // equirectangular factory, the rest through the fisheye one; per-frame
  // meshes only when `dynamicVertexAllowed`. None when the factory has no
  // class for it.
  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool dynamicVertexAllowed);
  const std::shared_ptr<SphericalRenderObject>& GetProjectionObject() const { return object_; }

  // LogoFeature
  void SetLogoEnabled(bool enabled) override { logo_.SetLogoEnabled(enabled); }
  void SetLogoSize(float size) override { logo_.SetLogoSize(size); }
  void SetLogoPlacement(float x, float y, float z) override { logo_.SetLogoPlacement(x, y, z); }
  void SetLogoImage(const std::shared_ptr<ImageAsset>& image) override { logo_.SetLogoImage(image); }
  const LogoParams& GetLogoParams() override { return logo_.GetLogoParams(); }
  const LogoFeatureImpl& GetLogoFeature() const { return logo_; }

  // StabilizerFeature
  void SetStabilizationEnabled(bool enabled) override;
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) override { stabilizer_.SetStabilizer(stabilizer); }
  void SetCameraCorrectionActive(bool active) override { stabilizer_.SetCameraCorrectionActive(active); }
  const StabilizerState& GetStabilizerState() override { return stabilizer_.GetStabilizerState(); }
  const StabilizerFeatureImpl& GetStabilizerFeature() const { return stabilizer_; }

  // StickerFeature
  int32_t AddSticker(const StickerParams& params) override { return stickers_.AddSticker(params); }
  void UpdateSticker(const StickerParams& params) override { stickers_.UpdateSticker(params); }
  void RemoveSticker(int32_t id) override { stickers_.RemoveSticker(id); }
  bool PickSticker(const glm::vec2& screen, StickerParams& out) override { return stickers_.PickSticker(screen, out); }
  bool GetStickerScreenRect(const StickerParams& params, glm::vec4& out) override {
    return stickers_.GetStickerScreenRect(params, out);
  }
  const StickerRegistry& GetStickerRegistry() override { return stickers_.GetStickerRegistry(); }

  // FacingControlFeature
  void SetFacing(int32_t facing) override;
  int32_t GetFacing() override { return lensFacing_; }

  // The logo's transform: the object's orientation times the stabilizer's
  // rotation at the stored frame time.
  glm::mat4 ComputeLogoTransform();

 protected:
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) override;
  void OnUpdateFrameTime(double timestamp) override;
  void OnInit() override;

  // The projection object's orientation.
  virtual glm::mat4 ObjectOrientation();
  // Name of the scope timer around the first object's creation.
  virtual const char* InitTimerName() const = 0;

  void RebuildObject(const RenderModelType& type, bool dynamicVertexAllowed);
  void RefreshObjectBindings();
  void RefreshLogoTransform() { logo_.SetTransform(ComputeLogoTransform()); }
  // Polls the stabilizer's data version; true when it changed.
  bool CheckStabilizerUpdated();

  int32_t lensFacing_;
  std::shared_ptr<SphericalRenderObject> object_;
  StabilizerFeatureImpl stabilizer_;
  LogoFeatureImpl logo_;
  StickerFeatureImpl stickers_;
  int32_t stabilizerVersion_ = -1;
};

}  // namespace zetrender
