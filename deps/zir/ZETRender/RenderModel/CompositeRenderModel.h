#pragma once

// A render model made of sub-models that share one input frame group, each
// drawn into its own rectangle of the composite's viewport: the two eyes of
// a VR view, the two halves of a stereo panorama. The scene renderer hands
// the input to the sub-models (UpdateSubModelsInputTextureGroup), draws each
// into a pass of its own and gives the composite one texture per sub-model;
// the composite shows them on planes of its own scene (kind 0) or lets a
// merge filter combine them (kind 1).
//
//   CompositeSetup setup;
//   setup.subModels.emplace_back(left, SubModelLayout(0, 0, 0.5f, 1.0f), "left", std::vector<uint64_t>{0});
//   setup.subModels.emplace_back(right, SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f), "right", std::vector<uint64_t>{1});
//   auto composite = std::make_shared<CompositeRenderModel>(setup);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Base/Camera.h"
#include "RenderModel/RenderModel.h"

namespace zetrender {

class CameraController;
class MediaTextureGroup;

// One coordinate of a layout: pixels (times the device pixel ratio) or a
// ratio of the parent's width (x, width) or height (y, height).
struct LayoutLength {
  enum Kind : int32_t { kPixels = 0, kRatio = 1 };

  LayoutLength(int pixels) : kind(kPixels), pixels(pixels) {}
  LayoutLength(float ratio) : kind(kRatio), ratio(ratio) {}

  float Resolve(float parent, float pixelRatio) const { return kRatio == kind ? parent * ratio : pixels * pixelRatio; }

  int32_t kind;
  union {
    int32_t pixels;
    float ratio;
  };
};

// Where a sub-model lies inside its parent's viewport.
struct SubModelLayout {
  // The whole parent.
  SubModelLayout() : SubModelLayout(0, 0, 1.0f, 1.0f) {}
  SubModelLayout(LayoutLength x, LayoutLength y, LayoutLength width, LayoutLength height)
      : x(x), y(y), width(width), height(height) {}

  // x, y, width, height; the parent's x and y are not added. Anchor 1 puts
  // (x, y) at the centre.
  TargetRect ComputeRect(const TargetRect& parent, float pixelRatio) const;
  // The same with y counted from the bottom, as the engine's viewports are.
  TargetRect ComputeRectFlipped(const TargetRect& parent, float pixelRatio) const;

  int32_t anchor = 0;
  LayoutLength x, y, width, height;
};

struct SubModelEntry {
  SubModelEntry() = default;
  SubModelEntry(std::shared_ptr<RenderModel> model, SubModelLayout layout, std::string name,
                std::vector<uint64_t> inputs)
      : model(std::move(model)), layout(layout), name(std::move(name)), inputs(std::move(inputs)) {}

  std::shared_ptr<RenderModel> model;
  SubModelLayout layout;
  // The plane that shows the sub-model (kind 0); empty: "composite_object_<i>".
  std::string name;
  // Indices into the input group's image textures, counted over its frame
  // texture data in order; empty: the group's single frame texture data.
  std::vector<uint64_t> inputs;
  // Wrap mode of the sub-model's own pass (0: clamp to edge).
  uint16_t wrap = 0;
};

struct CompositeSetup {
  enum Kind : int32_t { kPlanes = 0, kMerge = 1 };

  int32_t kind = kPlanes;
  // 2 when each eye or lens arrives as a texture of its own.
  int32_t inputCount = 1;
  std::vector<SubModelEntry> subModels;
  std::shared_ptr<FilterObject> mergeFilter;  // kind 1
  std::shared_ptr<CameraController> controller;
  SubModelLayout interactionLayout;
};

class CompositeRenderModel : public RenderModel {
 public:
  explicit CompositeRenderModel(const CompositeSetup& setup);
  ~CompositeRenderModel() override;

  void UpdateModel(const RenderModelType& type) override {}
  bool SupportModel(const RenderModelType& type) override { return false; }
  int32_t RequiredTextureCount() override { return int32_t(setup_.subModels.size()); }
  int32_t RenderScene(const TargetRect& rect) override;
  CompositeRenderModel* AsComposite() override { return this; }
  Oryol::Camera* GetCamera() override { return &camera_; }
  void AttachInteraction(Oryol::InteractionDispatcher* dispatcher) override;
  void DetachInteraction(Oryol::InteractionDispatcher* dispatcher) override;
  void AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                             int32_t priority) override;

  // Gives every sub-model its inputs out of the group; true.
  bool UpdateSubModelsInputTextureGroup(const std::shared_ptr<MediaTextureGroup>& group);
  const CompositeSetup& GetSetup() const { return setup_; }
  void SetSubModelLayout(const SubModelLayout& layout, size_t index);
  void GiveSubModelsNoInput();

 protected:
  // One rendered texture per entry, in entry order.
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) override;
  void OnInit() override;
  void OnPreRender(const TargetRect& rect) override;

 private:
  float PassPixelRatio();

  CompositeSetup setup_;
  Oryol::OrthographicCamera camera_;
  Oryol::InteractionDispatcher* dispatcher_ = nullptr;
  TargetRect lastViewport_{0, 0, 0, 0};
  bool layoutDirty_ = false;
};

}  // namespace zetrender
