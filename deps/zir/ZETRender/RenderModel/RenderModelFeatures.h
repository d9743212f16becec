#pragma once

// Small interfaces the sphere and flat panorama models offer beside the
// render model interface, and the implementations the models own and
// forward to: a logo patch and stickers hung under the model's projection
// object (so they turn with the panorama), the stabilizer state handed to
// that object, screen/sphere picking and the lens facing. None of them
// locks; they run on the thread that renders the model.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace Oryol {
class Object3D;
}

namespace zetrender {

class ImageAsset;
class SphericalRenderObject;
class Stabilizer;
class StickerRenderObject;

struct LogoParams {
  bool enabled = false;
  float size = 0.0f;
  glm::vec3 placement{0.0f, -1.0f, 0.0f};  // the nadir
  std::shared_ptr<ImageAsset> image;
};

struct StickerParams {
  float size = 0.0f;  // angular diameter on the sphere, radians
  glm::vec3 position{0.0f, -1.0f, 0.0f};
  std::shared_ptr<ImageAsset> image;
  float rotation = 0.0f;
  bool mirrored = false;
  bool isLogo = false;
  int32_t id = 0;  // given by AddSticker; -1 for the logo
};

struct StickerRegistry {
  int32_t nextId = 1;
  std::vector<StickerParams> stickers;  // in insertion order
};

struct StabilizerState {
  bool enabled = false;
  std::shared_ptr<Stabilizer> stabilizer;
};

class LogoFeature {
 public:
  virtual void SetLogoEnabled(bool enabled) = 0;
  virtual void SetLogoSize(float size) = 0;
  virtual void SetLogoPlacement(float x, float y, float z) = 0;
  virtual void SetLogoImage(const std::shared_ptr<ImageAsset>& image) = 0;
  virtual const LogoParams& GetLogoParams() = 0;
  virtual ~LogoFeature() = default;
};

class StabilizerFeature {
 public:
  virtual void SetStabilizationEnabled(bool enabled) = 0;
  virtual void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) = 0;
  virtual void SetCameraCorrectionActive(bool active) = 0;
  virtual const StabilizerState& GetStabilizerState() = 0;
  virtual ~StabilizerFeature() = default;
};

// Screen points are (u, v) in 0..1 across the model's view; rectangles
// (x, y, width, height) in the same units.
class StickerFeature {
 public:
  virtual int32_t AddSticker(const StickerParams& params) = 0;
  virtual void UpdateSticker(const StickerParams& params) = 0;
  virtual void RemoveSticker(int32_t id) = 0;
  virtual bool PickSticker(const glm::vec2& screen, StickerParams& out) = 0;
  virtual bool GetStickerScreenRect(const StickerParams& params, glm::vec4& out) = 0;
  virtual const StickerRegistry& GetStickerRegistry() = 0;
  virtual ~StickerFeature() = default;
};

class SphereSceneFeature {
 public:
  virtual bool ScreenToSphere(const glm::vec2& screen, glm::vec3& point) = 0;
  virtual bool SphereToScreen(const glm::vec3& point, glm::vec2& screen) = 0;
  virtual ~SphereSceneFeature() = default;
};

class FacingControlFeature {
 public:
  virtual void SetFacing(int32_t facing) = 0;
  virtual int32_t GetFacing() = 0;
  virtual ~FacingControlFeature() = default;
};

// Mesh kinds of the sticker objects.
enum StickerMeshKind : int32_t { kPlaneStickerMesh = 0, kSphereStickerMesh = 1 };

class LogoFeatureImpl {
 public:
  LogoFeatureImpl(int32_t meshKind, int32_t facing) : meshKind_(meshKind), facing_(facing) {}
  ~LogoFeatureImpl();

  void SetLogoEnabled(bool enabled);
  void SetLogoSize(float size);
  void SetLogoPlacement(float x, float y, float z);
  void SetLogoImage(const std::shared_ptr<ImageAsset>& image);
  const LogoParams& GetLogoParams() const { return params_; }
  // The node the logo hangs under (not owned); rebuilds the logo there.
  void AttachParent(Oryol::Object3D* parent);
  void SetTransform(const glm::mat4& transform);
  void SetFacing(int32_t facing) { facing_ = facing; }

  const std::shared_ptr<StickerRenderObject>& GetLogoObject() const { return logo_; }

 private:
  void Rebuild();

  int32_t meshKind_;
  int32_t facing_;
  LogoParams params_;
  Oryol::Object3D* parent_ = nullptr;
  std::shared_ptr<StickerRenderObject> logo_;
  glm::mat4 transform_{1.0f};
};

class StabilizerFeatureImpl {
 public:
  void SetStabilizationEnabled(bool enabled);
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  void SetCameraCorrectionActive(bool active) { cameraCorrection_ = active; }
  bool IsCameraCorrectionActive() const { return cameraCorrection_; }
  const StabilizerState& GetStabilizerState() const { return state_; }
  // The object that takes the stabilizer and its switch (not owned; none
  // to detach).
  void AttachObject(SphericalRenderObject* object);
  // The stabilizer's rotation at a frame time (ms): the filtered one while
  // the camera carries the correction; the identity while off.
  glm::mat4 GetStabilizerMatrix(double frameTime) const;

 private:
  SphericalRenderObject* object_ = nullptr;
  StabilizerState state_;
  bool cameraCorrection_ = false;
};

class StickerFeatureImpl {
 public:
  StickerFeatureImpl(SphereSceneFeature* scene, int32_t meshKind) : scene_(scene), meshKind_(meshKind) {}

  int32_t AddSticker(const StickerParams& params);
  void UpdateSticker(const StickerParams& params);
  void RemoveSticker(int32_t id);
  bool PickSticker(const glm::vec2& screen, StickerParams& out);
  bool GetStickerScreenRect(const StickerParams& params, glm::vec4& out);
  const StickerRegistry& GetStickerRegistry() const { return registry_; }
  // The node later stickers hang under (not owned).
  void SetParent(Oryol::Object3D* parent) { parent_ = parent; }

 private:
  std::shared_ptr<StickerRenderObject> FindObject(int32_t id) const;

  SphereSceneFeature* scene_;
  int32_t meshKind_;
  StickerRegistry registry_;
  Oryol::Object3D* parent_ = nullptr;
};

}  // namespace zetrender
