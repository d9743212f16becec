#pragma once

// A panorama seen from inside a sphere: the projection object maps the
// frame onto the sphere mesh, a perspective camera steered by the camera
// controller looks at it. With camera correction (full directional
// stabilization of two-lens footage) the mesh turns only by the filtered
// gyro rotation and the camera carries the smoothing correction.

#include <memory>

#include "Engine/Base/Camera.h"
#include "RenderModel/PanoramaRenderModel.h"

namespace zetrender {

class BaseCameraController;

class SphereRenderModel : public PanoramaRenderModel {
 public:
  // With its own interactive controller in the default view mode.
  explicit SphereRenderModel(const RenderModelType& type);
  SphereRenderModel(const RenderModelType& type, std::shared_ptr<BaseCameraController> controller,
                    bool interactionEnabled);
  ~SphereRenderModel() override;

  // SPHERE_STITCHING, SPHERE_EQUIRECTANGULAR and SPHERE_FISHEYE_DEWARP.
  bool SupportModel(const RenderModelType& type) override;
  Oryol::Camera* GetCamera() override { return &camera_; }
  void AttachInteraction(Oryol::InteractionDispatcher* dispatcher) override;
  void DetachInteraction(Oryol::InteractionDispatcher* dispatcher) override;
  void AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                             int32_t priority) override;
  int32_t DefaultViewportMode() override { return 10; }
  float PreferredContentAspectRatio() override;

  const std::shared_ptr<BaseCameraController>& GetCameraController() const { return cameraController_; }

  // What a draw into `rect` first does to the camera (the aspect of a
  // fitted view, the frame's camera correction, the controller's view),
  // for a processor that draws the frame in its place; GetCamera() is then
  // the camera of that draw.
  void PrepareCamera(const TargetRect& rect);

  bool ScreenToSphere(const glm::vec2& screen, glm::vec3& point) override;
  bool SphereToScreen(const glm::vec3& point, glm::vec2& screen) override;

 protected:
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) override;
  void OnUpdateFrameTime(double timestamp) override;
  void OnPreRender(const TargetRect& rect) override;
  const char* InitTimerName() const override { return "SphereRenderModel::OnInit"; }

 private:
  void ApplyCameraCorrection();

  Oryol::PerspectiveCamera camera_;
  std::shared_ptr<BaseCameraController> cameraController_;
  bool interactionEnabled_;
  bool textureUpdated_ = false;
};

}  // namespace zetrender
