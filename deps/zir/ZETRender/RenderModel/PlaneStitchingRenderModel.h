#pragma once

// A whole panorama as a flat projection seen by an orthographic camera:
// two lenses stitched, one lens dewarped, equirectangular input or its
// Mercator rows. A model rotation turns the sphere in front of the lens
// facing; the drag controller (inactive unless enabled) sets it.

#include <memory>

#include "Engine/Base/Camera.h"
#include "RenderModel/PanoramaRenderModel.h"
#include "Util/CameraController/SphereRotateController.h"

namespace zetrender {

class PlaneStitchingRenderModel : public PanoramaRenderModel, public SphereRotationTarget {
 public:
  explicit PlaneStitchingRenderModel(const RenderModelType& type);
  ~PlaneStitchingRenderModel() override;

  // Types 11 to 15.
  bool SupportModel(const RenderModelType& type) override;
  Oryol::Camera* GetCamera() override { return &camera_; }
  void AttachInteraction(Oryol::InteractionDispatcher* dispatcher) override;
  void DetachInteraction(Oryol::InteractionDispatcher* dispatcher) override;
  void AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                             int32_t priority) override;
  float PreferredContentAspectRatio() override;

  glm::mat4 GetModelRotation() const override { return modelRotation_; }
  void SetModelRotation(const glm::mat4& rotation) override;
  // Appends the shortest-arc turn of a onto b to the model rotation.
  void RotateFromTo(const glm::vec3& a, const glm::vec3& b);

  SphereRotateController* GetRotateController() { return rotateController_.get(); }
  void EnableDragRotation() { rotateController_->Activate(); }
  void DisableDragRotation() { rotateController_->DeActivate(); }

  // Equirectangular screen mapping, whatever the model rotation; always
  // succeeds.
  bool ScreenToSphere(const glm::vec2& screen, glm::vec3& point) override;
  bool SphereToScreen(const glm::vec3& point, glm::vec2& screen) override;

 protected:
  void OnPreRender(const TargetRect& rect) override { CheckStabilizerUpdated(); }
  glm::mat4 ObjectOrientation() override;
  const char* InitTimerName() const override { return "Init"; }

 private:
  Oryol::OrthographicCamera camera_;
  glm::mat4 modelRotation_{1.0f};
  std::unique_ptr<SphereRotateController> rotateController_;
};

// A plain picture on a plane, optionally turned by the type's
// planeRotationDegree.
class PlaneRenderObject;

class PlaneRenderModel : public RenderModel {
 public:
  explicit PlaneRenderModel(const RenderModelType& type);
  ~PlaneRenderModel() override;

  // Only PLANE; a type that differs is taken, nothing is rebuilt.
  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) override { return type.GetType() == RenderModelType::PLANE; }
  int32_t RequiredTextureCount() override;
  Oryol::Camera* GetCamera() override { return &camera_; }
  // The first picture's width over height (turned pictures swapped); 0
  // without a frame.
  float PreferredContentAspectRatio() override;

  const std::shared_ptr<PlaneRenderObject>& GetProjectionObject() const { return object_; }

 protected:
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) override;
  void OnInit() override;

 private:
  std::shared_ptr<PlaneRenderObject> object_;
  Oryol::OrthographicCamera camera_;
};

}  // namespace zetrender
