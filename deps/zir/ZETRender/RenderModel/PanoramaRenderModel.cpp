/*
 * Keeps one projection object in step with the model's type, lens facing and stabilization switch.
 * The stabilizer, the logo and the stickers hold raw pointers to that object, so whenever
 * RebuildObject replaces it, RefreshObjectBindings has to follow to hand out the new pointer and
 * replay the stored frame. The logo is not turned by the object itself: its transform is computed
 * separately and refreshed whenever the facing, the frame time or the stabilizer data changes.
 */
#include "RenderModel/PanoramaRenderModel.h"

#include "Base/MediaTextureGroup.h"
#include "RenderObject/SphericalRenderObject.h"
#include "Stabilization/Stabilizer.h"
#include "llog/llog.h"

namespace zetrender {
namespace {
bool IsEquirectangularInput(int32_t type) {
  return type == RenderModelType::SPHERE_EQUIRECTANGULAR || type == RenderModelType::PLANE_EQUIRECTANGULAR ||
         type == RenderModelType::PLANE_MERCATOR;
}
}  // namespace

PanoramaRenderModel::PanoramaRenderModel(const RenderModelType& type, int32_t stickerMeshKind)
    : RenderModel(type),
      lensFacing_(type.GetLensFacing()),
      logo_(stickerMeshKind, type.GetLensFacing()),
      stickers_(this, stickerMeshKind) {}

// Runs before the members are destroyed, so the stabilizer lets go of the object while it still
// exists.
PanoramaRenderModel::~PanoramaRenderModel() { stabilizer_.AttachObject(nullptr); }

// Reports 1 as long as no projection object exists.
int32_t PanoramaRenderModel::RequiredTextureCount() { return object_ ? object_->RequiredTextureCount() : 1; }

std::shared_ptr<SphericalRenderObject> PanoramaRenderModel::CreateObject(const RenderModelType& type,
                                                                         bool dynamicVertexAllowed) {
  CHECK(SupportModel(type));
  if (IsEquirectangularInput(type.GetType())) return std::shared_ptr<SphericalRenderObject>(EquiRenderObject::CreateObject(type));
  return std::shared_ptr<SphericalRenderObject>(FisheyeRenderObject::CreateObject(type, dynamicVertexAllowed ? 1 : 0));
}

void PanoramaRenderModel::OnInit() {
  kor::PerformanceTrackingObj timer(InitTimerName());
  // A stabilization switch set before Init is only stored; this is where it first decides the kind
  // of mesh.
  object_ = CreateObject(modelType_, stabilizer_.GetStabilizerState().enabled);
  if (object_) scene_->AddChild(object_);
  RefreshObjectBindings();
}

// Leaves the stabilizer, logo and stickers bound to the previous object, so callers must run
// RefreshObjectBindings next. The factory may return nothing, in which case object_ stays null and
// the scene has no projection.
void PanoramaRenderModel::RebuildObject(const RenderModelType& type, bool dynamicVertexAllowed) {
  kor::PerformanceTrackingObj timer("RebuildObject for type: " + type.GetDescription());
  if (object_) {
    scene_->RemoveChild(object_);
    object_.reset();
  }
  object_ = CreateObject(type, dynamicVertexAllowed);
  if (object_) scene_->AddChild(object_);
}

void PanoramaRenderModel::RefreshObjectBindings() {
  if (object_) object_->SetOrientationMatrix(ObjectOrientation());
  stabilizer_.AttachObject(object_.get());
  logo_.AttachParent(object_.get());
  stickers_.SetParent(object_.get());
  // A new object has no textures yet; without this replay it would wait for the next frame before
  // showing a picture.
  if (GetFrameTextureData()) OnUpdateMediaTexture(GetFrameTextureData(), GetTimestamp());
}

void PanoramaRenderModel::UpdateModel(const RenderModelType& type) {
  CHECK(IsInited());
  CHECK(SupportModel(type)) << type.GetDescription();
  // The layout is fixed for the model's lifetime; a different one aborts here, before anything is
  // changed.
  CHECK(type.GetImageLayout() == modelType_.GetImageLayout())
      << " ImageLayout cannot be updated via UpdateModel()! Create new RenderModel instead.";
  LOG(INFO) << "UpdateModel, info:\n ";
  type.PrintInfo();
  // lensFacing_ is left alone, so a facing chosen earlier carries over to the new type.
  modelType_ = type;
  RebuildObject(type, stabilizer_.GetStabilizerState().enabled);
  RefreshObjectBindings();
}

void PanoramaRenderModel::SetStabilizationEnabled(bool enabled) {
  if (!IsInited()) {
    stabilizer_.SetStabilizationEnabled(enabled);
    return;
  }
  // Only types with dynamic vertices need another mesh, and only if the switch really flips;
  // otherwise the costly rebuild is avoided.
  if (modelType_.GetDynamicVertex() && enabled != stabilizer_.GetStabilizerState().enabled) {
    // the object switches between its per-frame and its static mesh
    stabilizer_.AttachObject(nullptr);
    // Comes after the detach, so the old object is no longer attached when the switch changes.
    stabilizer_.SetStabilizationEnabled(enabled);
    RebuildObject(modelType_, enabled);
    RefreshObjectBindings();
  } else {
    stabilizer_.SetStabilizationEnabled(enabled);
  }
  RefreshLogoTransform();
}

void PanoramaRenderModel::SetFacing(int32_t facing) {
  lensFacing_ = facing;
  if (object_) object_->SetOrientationMatrix(ObjectOrientation());
  RefreshLogoTransform();
}

glm::mat4 PanoramaRenderModel::ObjectOrientation() { return modelType_.GetFacingRotationMatrix(lensFacing_); }

glm::mat4 PanoramaRenderModel::ComputeLogoTransform() {
  // The stabilizer's rotation is applied first, then the object's orientation.
  return ObjectOrientation() * stabilizer_.GetStabilizerMatrix(GetTimestamp());
}

bool PanoramaRenderModel::OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) {
  if (!object_) {
    LOG(ERROR) << "frame textures before Init (or without a projection object) are ignored";
    return false;
  }
  const bool result = object_->UpdateMediaTextures(frame, timestamp);
  // The stabilizer's rotation depends on the frame time, so the logo is turned again with each
  // frame.
  RefreshLogoTransform();
  return result;
}

void PanoramaRenderModel::OnUpdateFrameTime(double timestamp) {
  if (object_) object_->SetFrameTime(timestamp);
  RefreshLogoTransform();
}

bool PanoramaRenderModel::CheckStabilizerUpdated() {
  const std::shared_ptr<Stabilizer>& s = stabilizer_.GetStabilizerState().stabilizer;
  if (!s) return false;
  // Starts from the known version, so if CheckUpdated doesn't write a new one, the stored version
  // stays as it was.
  int current = stabilizerVersion_;
  const bool changed = s->CheckUpdated(stabilizerVersion_, current);
  stabilizerVersion_ = current;
  if (changed) RefreshLogoTransform();
  return changed;
}

}  // namespace zetrender
