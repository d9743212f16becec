/*
 * Splits one group of input pictures among sub-models and then joins their rendered results,
 * either on one plane per entry or through a merge filter. Pictures enter through
 * UpdateSubModelsInputTextureGroup, and the rendered textures come back through
 * OnUpdateMediaTexture, paired with the entries by index. Planes are found by name in the scene,
 * so OnInit has to name the entries and add the planes before textures or layouts can reach them.
 * Placement is recomputed in OnPreRender only when the viewport or a layout has changed, which
 * layoutDirty_ records.
 */
#include "RenderModel/CompositeRenderModel.h"

#include <sstream>

#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Filters/FilterObject.h"
#include "Filters/Composite/LottieFilter.h"
#include "Gfx/Gfx.h"
#include "RenderObject/PlaneRenderObject.h"
#include "Util/CameraController/CameraController.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// Whether every index lies in [first, end); logs why not.
bool InputsInRange(const std::vector<uint64_t>& inputs, uint64_t first, uint64_t end) {
  if (inputs.empty()) {
    LOG(ERROR) << "datas is empty";
    return false;
  }
  if (first == end) {
    LOG(ERROR) << "invalid range";
    return false;
  }
  for (uint64_t k : inputs) {
    // Not logged: the caller tries each frame's range in turn, so a miss is normal.
    if (k < first || k >= end) {
      return false;
    }
  }
  return true;
}

std::string Address(const void* p) {
  std::ostringstream s;
  s << p;
  return s.str();
}

}  // namespace

TargetRect SubModelLayout::ComputeRect(const TargetRect& parent, float pixelRatio) const {
  // With an 800 by 400 parent and pixel ratio 2, a width ratio of 0.5 gives 400 and an x of 100
  // pixels gives 200. Anchor 1 then moves x back by half the width, to 0.
  const float w = width.Resolve(parent.z, pixelRatio);
  const float h = height.Resolve(parent.w, pixelRatio);
  float px = x.Resolve(parent.z, pixelRatio);
  float py = y.Resolve(parent.w, pixelRatio);
  if (1 == anchor) {
    px -= w / 2.0f;
    py -= h / 2.0f;
  }
  return TargetRect(px, py, w, h);
}

TargetRect SubModelLayout::ComputeRectFlipped(const TargetRect& parent, float pixelRatio) const {
  TargetRect r = ComputeRect(parent, pixelRatio);
  // In a parent 100 high, a rectangle at y 10 with height 30 ends up at 100 - 10 - 30 = 60.
  r.y = parent.w - r.y - r.w;
  return r;
}

CompositeRenderModel::CompositeRenderModel(const CompositeSetup& setup)
    : RenderModel(RenderModelType(RenderModelType::PLANE)), setup_(setup) {
  LOG(INFO) << "create CompositeRenderModel: " << Address(this);
}

CompositeRenderModel::~CompositeRenderModel() { LOG(INFO) << "destroy CompositeRenderModel: " << Address(this); }

float CompositeRenderModel::PassPixelRatio() {
  return appContext_ ? float(gfx()->PassAttrs().DevicePixelRatio) : 1.0f;
}

void CompositeRenderModel::OnInit() {
  for (size_t i = 0; i < setup_.subModels.size(); i++) {
    SubModelEntry& entry = setup_.subModels[i];
    if (entry.model) {
      entry.model->Init(appContext_);
    }
    // The name is the only link between an entry and its plane, so names given by the caller need
    // to be distinct.
    if (entry.name.empty()) {
      entry.name = "composite_object_" + std::to_string(i);
    }
    if (CompositeSetup::kPlanes == setup_.kind) {
      scene_->AddChild(std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout::HORIZONTAL_MERGED, entry.name));
    }
  }
  if (CompositeSetup::kMerge == setup_.kind) {
    // RenderScene uses the filter without testing it, so a merge setup lacking one has to stop
    // here.
    CHECK(setup_.mergeFilter != nullptr);
    setup_.mergeFilter->SetAppContext(appContext_);
  }
}

int32_t CompositeRenderModel::RenderScene(const TargetRect& rect) {
  if (CompositeSetup::kPlanes == setup_.kind) {
    return RenderModel::RenderScene(rect);
  }
  // The merge path bypasses the base class's RenderScene, so the layout step is called by hand
  // before the filter draws.
  OnPreRender(rect);
  setup_.mergeFilter->Draw(FilterViewport{rect.x, rect.y, rect.z, rect.w});
  return 0;
}

void CompositeRenderModel::AttachInteraction(Oryol::InteractionDispatcher* dispatcher) {
  if (setup_.controller && dispatcher) {
    dispatcher->AddDefaultInteractionArea(setup_.controller.get());
  }
  dispatcher_ = dispatcher;
  for (auto& entry : setup_.subModels) {
    if (entry.model) entry.model->AttachInteraction(dispatcher);
  }
}

void CompositeRenderModel::DetachInteraction(Oryol::InteractionDispatcher* dispatcher) {
  if (setup_.controller && dispatcher) {
    dispatcher->RemoveInteractionArea(setup_.controller.get());
  }
  dispatcher_ = nullptr;
  for (auto& entry : setup_.subModels) {
    if (entry.model) entry.model->DetachInteraction(dispatcher);
  }
}

void CompositeRenderModel::AdjustInteractionArea(Oryol::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                                 int32_t priority) {
  // Interaction areas are scaled by the display's pixel ratio, while the planes in OnPreRender use
  // the pass's ratio.
  const float ratio = appContext_ ? float(gfx()->DisplayAttrs().DevicePixelRatio) : 1.0f;
  if (setup_.controller && dispatcher) {
    dispatcher->AdjustInteractionArea(setup_.controller.get(), setup_.interactionLayout.ComputeRect(rect, ratio),
                                      priority);
  }
  for (size_t i = 0; i < setup_.subModels.size(); i++) {
    const SubModelEntry& entry = setup_.subModels[i];
    if (entry.model) {
      // The sub-model's index serves as its priority; the priority passed in applies to the
      // composite's own controller only.
      entry.model->AdjustInteractionArea(dispatcher, entry.layout.ComputeRect(rect, ratio), int32_t(i));
    }
  }
}

void CompositeRenderModel::GiveSubModelsNoInput() {
  for (auto& entry : setup_.subModels) {
    if (entry.model) entry.model->UpdateMediaTexture(nullptr, 0);
  }
}

bool CompositeRenderModel::UpdateSubModelsInputTextureGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  if (!group || group->GetTextureList().empty()) {
    GiveSubModelsNoInput();
    return true;
  }
  // Every sub-model gets the time of the group's first sample, so they all stay on the same
  // moment.
  const double t = group->GetSamplePtsByIndex(0);
  for (auto& entry : setup_.subModels) {
    if (!entry.model) {
      continue;
    }
    if (entry.inputs.empty()) {
      // If the group has no single frame texture, the sub-model isn't called and nothing new
      // reaches it.
      if (group->GetFrameTextureCount() > 0) {
        if (auto single = group->GetSingleFrameTexture()) {
          entry.model->UpdateMediaTexture(single, t);
        }
      }
      continue;
    }
    auto data = std::make_shared<FrameTextureData>();
    // Number of image textures in the frames already passed. With frames of 2 and 1 textures the
    // ranges are [0, 2) and [2, 3), so input 2 becomes index 0 of the second frame.
    uint64_t offset = 0;
    for (int f = 0; f < group->GetFrameTextureCount(); f++) {
      const std::shared_ptr<FrameTextureData> frame = group->GetFrameTextureByIndex(size_t(f));
      if (!frame) {
        continue;
      }
      const uint64_t n = uint64_t(frame->ImageTextureCount());
      // An entry's indices must all fall within one frame: with the ranges above, {0, 1} matches
      // the first frame but {1, 2} matches neither.
      if (InputsInRange(entry.inputs, offset, offset + n)) {
        data->kind_ = frame->kind_;
        data->preprocessImageResults = frame->preprocessImageResults;
        for (uint64_t k : entry.inputs) {
          const auto image = frame->GetTextureByIndex(int(k - offset));
          if (image) {
            data->imageTextures_.push_back(image);
          } else {
            LOG(ERROR) << "Something error!";
          }
        }
      }
      offset += n;
    }
    // Called even if no frame matched; the data then holds no pictures.
    entry.model->UpdateMediaTexture(data, t);
  }
  return true;
}

void CompositeRenderModel::SetSubModelLayout(const SubModelLayout& layout, size_t index) {
  // An index past the end is ignored; a valid one takes effect at the next OnPreRender.
  if (index < setup_.subModels.size()) {
    setup_.subModels[index].layout = layout;
    layoutDirty_ = true;
  }
}

bool CompositeRenderModel::OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) {
  // A missing frame counts as success and leaves the planes or the filter with their earlier
  // textures.
  if (!frame) {
    return true;
  }
  if (CompositeSetup::kPlanes == setup_.kind) {
    // Stops at the shorter list, so planes beyond the supplied textures aren't updated.
    for (size_t i = 0; i < setup_.subModels.size() && i < frame->imageTextures_.size(); i++) {
      auto plane = std::dynamic_pointer_cast<PlaneRenderObject>(scene_->FindChildByName(setup_.subModels[i].name));
      if (!plane) {
        continue;
      }
      auto one = std::make_shared<FrameTextureData>();
      one->imageTextures_.push_back(frame->imageTextures_[i]);
      plane->UpdateMediaTextures(one, timestamp);
    }
  } else if (setup_.mergeFilter) {
    std::vector<Oryol::Id> textures;
    for (const auto& image : frame->imageTextures_) {
      CHECK(image != nullptr) << "imageTexture";
      // An image without a media texture still takes a slot, so later textures keep their position
      // in the filter's input list.
      textures.push_back(image->mediaTexture_ ? image->mediaTexture_->GetTexture() : Oryol::Id::InvalidId());
    }
    setup_.mergeFilter->UpdateTextures(textures);
  }
  return true;
}

void CompositeRenderModel::OnPreRender(const TargetRect& rect) {
  // lastViewport_ starts as all zeros, so the first real viewport triggers a layout even if no
  // layout was ever set.
  if (rect != lastViewport_) {
    lastViewport_ = rect;
    layoutDirty_ = true;
  }
  if (!layoutDirty_) {
    return;
  }
  if (CompositeSetup::kPlanes == setup_.kind) {
    const float ratio = PassPixelRatio();
    for (const auto& entry : setup_.subModels) {
      const auto plane = scene_->FindChildByName(entry.name);
      if (!plane) {
        continue;
      }
      const TargetRect c = entry.layout.ComputeRectFlipped(rect, ratio);
      // Offset between the two centres, in half-viewports. For a 200 by 100 viewport at the origin
      // and a sub-model filling its right half, the centre is at 150, so x is (150 - 100) / 200 *
      // 2 = 0.5 and the x scale is 100 / 200 = 0.5.
      plane->SetPosition(glm::vec3(((c.x + c.z / 2) - (rect.x + rect.z / 2)) / rect.z * 2.0f,
                                   ((c.y + c.w / 2) - (rect.y + rect.w / 2)) / rect.w * 2.0f, 0.0f));
      plane->SetScale(c.z / rect.z, c.w / rect.w, 1.0f);
    }
  } else if (auto lottie = std::dynamic_pointer_cast<LottieFilter>(setup_.mergeFilter)) {
    // Only a LottieFilter is told the size here; for other merge filters this step just clears the
    // flag.
    lottie->SetRenderRect(rect.z, rect.w);
  }
  layoutDirty_ = false;
}

}  // namespace zetrender
