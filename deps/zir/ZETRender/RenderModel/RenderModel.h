#pragma once

// The base of everything a renderer draws: one engine scene seen by the
// model's camera, built for one render model type and fed one frame's
// textures at a time. The base fixes the order of a frame: texture check,
// viewport, pre-render hook, scene passes, post-render hook.
//
//   auto model = std::make_shared<PlaneStitchingRenderModel>(type);
//   model->Init(context);                      // on the render thread
//   model->UpdateMediaTexture(frame, timeMs);  // when a frame arrived
//   model->RenderScene({0, 0, w, h});          // inside an open pass

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "Base/RenderModelType.h"
#include "Engine/Render/RenderObject.h"

namespace Oryol {
class AppContext;
class Camera;
class Gfx;
class InteractionDispatcher;
}  // namespace Oryol

namespace zetrender {

class CompositeRenderModel;
class FilterObject;
class FrameTextureData;

// x, y, width, height in pixels of the target, origin bottom-left.
using TargetRect = glm::vec4;

class RenderModel : public std::enable_shared_from_this<RenderModel> {
 public:
  enum ViewportMode { kViewportFit = 1, kViewportStretch = 2, kViewportFill = 3 };

  explicit RenderModel(const RenderModelType& type);
  virtual ~RenderModel();

  virtual void UpdateModel(const RenderModelType& type) = 0;
  virtual bool SupportModel(const RenderModelType& type) = 0;
  virtual int32_t RequiredTextureCount() = 0;
  // 0 when drawn; -1, drawing nothing, when the frame has fewer textures
  // than the model needs.
  virtual int32_t RenderScene(const TargetRect& rect);
  virtual CompositeRenderModel* AsComposite() { return nullptr; }
  virtual Oryol::Camera* GetCamera() = 0;
  virtual void AttachInteraction(Oryol::InteractionDispatcher* dispatcher) {}
  virtual void DetachInteraction(Oryol::InteractionDispatcher* dispatcher) {}
  virtual void AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                     int32_t priority) {}
  virtual int32_t DefaultViewportMode() { return kViewportFit; }
  // Width over height of the content; 0 for no preference.
  virtual float PreferredContentAspectRatio() { return 0.0f; }

  // Binds the model to a render context; again with the same context does
  // nothing.
  void Init(Oryol::AppContext* appContext);
  bool IsInited() const { return inited_; }

  // Stores the frame's textures and their time, then hands them on.
  bool UpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp);
  // The time of a frame whose picture is made without the model's draw (the
  // processor's stitcher): the model and its object follow the time as they
  // do with UpdateMediaTexture; the textures bound stay.
  void UpdateFrameTime(double timestamp);

  const RenderModelType& GetModelType() const { return modelType_; }
  const std::shared_ptr<FrameTextureData>& GetFrameTextureData() const { return frameTextures_; }
  double GetTimestamp() const { return timestamp_; }
  Oryol::Scene& GetScene() { return *scene_; }
  const std::vector<std::shared_ptr<FilterObject>>& GetFilters() const { return filters_; }
  void SetFilters(const std::vector<std::shared_ptr<FilterObject>>& filters) { filters_ = filters; }
  Oryol::Gfx* gfx() const;
  Oryol::AppContext* GetAppContext() const { return appContext_; }

  // The type's viewport mode (the model's default for 0); sphere content
  // takes 10 for fit and 11 for stretch.
  int32_t ResolveViewportMode();
  // The part of the target the content covers: fitted inside with bars,
  // filling it with the overflow cropped, or the target itself.
  TargetRect GetContentRect(const TargetRect& rect);

 protected:
  virtual bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) = 0;
  virtual void OnUpdateFrameTime(double timestamp) {}
  virtual void OnInit() = 0;
  virtual void OnPreRender(const TargetRect& rect) {}
  virtual void OnPostRender() {}

  Oryol::AppContext* appContext_ = nullptr;
  std::shared_ptr<Oryol::Scene> scene_;
  RenderModelType modelType_;

 private:
  bool inited_ = false;
  std::vector<std::shared_ptr<FilterObject>> filters_;
  std::shared_ptr<FrameTextureData> frameTextures_;
  double timestamp_ = 0.0;
  int32_t mismatchCounter_ = -1;
};

}  // namespace zetrender
