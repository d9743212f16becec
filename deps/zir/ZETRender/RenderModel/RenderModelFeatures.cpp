/*
 * Keeps the settings of the logo, stabilizer and stickers apart from the render objects that show
 * them, so settings can be changed before any object exists. Each setter stores its value first
 * and then passes it to the live object if there is one; attaching a parent or object later hands
 * over the stored logo or stabilizer state. Stickers live in two places, a registry entry and a
 * child node of the parent, tied together by a name made from the id. Picking searches the
 * registry, not the nodes, and goes through the scene's screen and sphere conversions.
 */
#include "RenderModel/RenderModelFeatures.h"

#include <cmath>
#include <string>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/euler_angles.hpp>

#include "Engine/Base/Object3D.h"
#include "RenderObject/SphericalRenderObject.h"
#include "RenderObject/StickerRenderObject.h"
#include "Stabilization/Stabilizer.h"

namespace zetrender {
namespace {
constexpr float kPi = 3.1415927f;

StickerInfo ToStickerInfo(const StickerParams& p) {
  StickerInfo info;
  info.size = p.size;
  info.direction = p.position;
  info.image = p.image;
  info.rotation = p.rotation;
  info.mirror = p.mirrored ? 1 : 0;
  // the logo sits over the nadir and takes the shortest arc from there
  info.useShortestArc = p.isLogo;
  info.id = p.id;
  return info;
}

std::string StickerName(int32_t id) { return "sticker" + std::to_string(id); }

// Takes a child off the node it hangs under, if any (a node that is gone
// has let go of its children already).
void Detach(const std::shared_ptr<Oryol::Object3D>& child) {
  if (child && child->Parent()) child->Parent()->RemoveChild(child);
}
}  // namespace

// -- logo --------------------------------------------------------------------

LogoFeatureImpl::~LogoFeatureImpl() { Detach(logo_); }

void LogoFeatureImpl::SetLogoEnabled(bool enabled) {
  params_.enabled = enabled;
  if (parent_) Rebuild();
}

// A size change needs a new object, as the size is given at construction; placement and image are
// changed on the existing one.
void LogoFeatureImpl::SetLogoSize(float size) {
  params_.size = size;
  if (parent_) Rebuild();
}

void LogoFeatureImpl::SetLogoPlacement(float x, float y, float z) {
  params_.placement = glm::vec3(x, y, z);
  if (logo_) logo_->SetPlacement(params_.placement);
}

void LogoFeatureImpl::SetLogoImage(const std::shared_ptr<ImageAsset>& image) {
  params_.image = image;
  if (logo_) logo_->SetImageResource(image);
}

// Rebuild takes the old logo off through the logo's own parent link, so replacing parent_ first
// does no harm. A null parent just drops the logo.
void LogoFeatureImpl::AttachParent(Oryol::Object3D* parent) {
  parent_ = parent;
  Rebuild();
}

void LogoFeatureImpl::SetTransform(const glm::mat4& transform) {
  transform_ = transform;
  if (logo_) logo_->SetTransform(transform);
}

void LogoFeatureImpl::Rebuild() {
  Detach(logo_);
  logo_.reset();
  if (!params_.enabled || !parent_) return;
  StickerParams p;
  p.size = params_.size;
  p.position = params_.placement;
  p.image = params_.image;
  // The facing is read only here, so a SetFacing shows at the next rebuild.
  p.rotation = facing_ == 1 ? kPi : 0.0f;
  p.mirrored = false;
  p.isLogo = true;
  p.id = -1;
  logo_ = std::make_shared<StickerRenderObject>(1.0f, ToStickerInfo(p), meshKind_, "LogoObject");
  parent_->AddChild(logo_);
  // The new object has not seen earlier SetTransform calls, so the remembered transform is applied
  // again.
  logo_->SetTransform(transform_);
}

// -- stabilizer --------------------------------------------------------------

void StabilizerFeatureImpl::SetStabilizationEnabled(bool enabled) {
  state_.enabled = enabled;
  if (object_) object_->SetStabilizerMode(enabled ? 1 : 0);
}

void StabilizerFeatureImpl::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  state_.stabilizer = stabilizer;
  if (object_) object_->SetStabilizer(stabilizer);
}

// Setters called while no object was attached take effect here.
void StabilizerFeatureImpl::AttachObject(SphericalRenderObject* object) {
  object_ = object;
  if (!object_) return;
  object_->SetStabilizer(state_.stabilizer);
  object_->SetStabilizerMode(state_.enabled ? 1 : 0);
}

glm::mat4 StabilizerFeatureImpl::GetStabilizerMatrix(double frameTime) const {
  if (!state_.enabled || !state_.stabilizer) return glm::mat4(1.0f);
  // The stabilizer is indexed by gyro time, so the frame time has to be converted before the
  // lookup.
  const double g = state_.stabilizer->VideoTimeToGyroTime(frameTime);
  return cameraCorrection_ ? state_.stabilizer->GetFilteredMatrix(g) : state_.stabilizer->GetStabilizerMatrix(g);
}

// -- stickers ----------------------------------------------------------------

std::shared_ptr<StickerRenderObject> StickerFeatureImpl::FindObject(int32_t id) const {
  // A non-null result implies that parent_ is set, which callers rely on when they remove the
  // object.
  if (!parent_) return nullptr;
  return std::dynamic_pointer_cast<StickerRenderObject>(parent_->FindChildByName(StickerName(id)));
}

int32_t StickerFeatureImpl::AddSticker(const StickerParams& params) {
  StickerParams p = params;
  // The caller's id is ignored. Ids count up from 1 and are not reused after removal, so an old id
  // cannot reach a newer sticker.
  p.id = registry_.nextId++;
  registry_.stickers.push_back(p);
  if (parent_) {
    parent_->AddChild(std::make_shared<StickerRenderObject>(1.0f, ToStickerInfo(p), meshKind_, StickerName(p.id)));
  }
  return p.id;
}

void StickerFeatureImpl::UpdateSticker(const StickerParams& p) {
  StickerParams* entry = nullptr;
  for (StickerParams& s : registry_.stickers) {
    if (s.id == p.id) {
      entry = &s;
      break;
    }
  }
  if (!entry) return;
  // The copy must be taken before the entry is overwritten, because the comparisons below decide
  // which setters run.
  const StickerParams old = *entry;
  *entry = p;
  std::shared_ptr<StickerRenderObject> object = FindObject(p.id);
  // As with the logo, a new size means a new object under the same name.
  if (old.size != p.size && object) {
    parent_->RemoveChild(object);
    object = std::make_shared<StickerRenderObject>(1.0f, ToStickerInfo(p), meshKind_, StickerName(p.id));
    parent_->AddChild(object);
  }
  if (!object) return;
  if (old.image != p.image) object->SetImageResource(p.image);
  if (old.position != p.position) object->SetPlacement(p.position);
  if (old.rotation != p.rotation) object->SetRotation(p.rotation);
  if (old.mirrored != p.mirrored) object->SetMirror(p.mirrored ? 1 : 0);
}

void StickerFeatureImpl::RemoveSticker(int32_t id) {
  for (auto it = registry_.stickers.begin(); it != registry_.stickers.end(); ++it) {
    if (it->id == id) {
      registry_.stickers.erase(it);
      break;
    }
  }
  if (auto object = FindObject(id)) parent_->RemoveChild(object);
}

bool StickerFeatureImpl::PickSticker(const glm::vec2& screen, StickerParams& out) {
  glm::vec3 d;
  if (!scene_ || !scene_->ScreenToSphere(screen, d)) return false;
  const StickerParams* best = nullptr;
  float bestAngle = 2.0f * kPi;
  for (const StickerParams& s : registry_.stickers) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    const float c = std::min(std::max(glm::dot(d, s.position), -1.0f), 1.0f);
    const float a = std::fabs(std::acos(c));
    // The size is a diameter, so a sticker of 0.4 is hit within 0.2 radians of its centre. Where
    // stickers overlap the nearest centre wins, and on a tie the one added first.
    if (a <= s.size / 2.0f && a < bestAngle) {
      best = &s;
      bestAngle = a;
    }
  }
  if (!best) return false;
  out = *best;
  return true;
}

bool StickerFeatureImpl::GetStickerScreenRect(const StickerParams& p, glm::vec4& out) {
  if (!scene_) return false;
  const glm::vec3 c3 = p.position;
  // These angles turn the direction (0, 0, -1) onto the sticker's position: (1, 0, 0) gives pitch
  // 0 and yaw -pi/2.
  const float pitch = std::atan2(std::sqrt(c3.x * c3.x + c3.z * c3.z), -c3.y) - kPi / 2.0f;
  const float yaw = -std::atan2(c3.x, -c3.z);
  const glm::mat4 r = glm::eulerAngleYX(yaw, pitch);
  glm::vec2 c;
  if (!scene_->SphereToScreen(c3, c)) return false;
  const float h = p.size / 2.0f;
  float width = 0.0f, height = 0.0f;
  const glm::vec2 corners[] = {{h, h}, {h, -h}, {-h, h}, {-h, -h}};
  for (const glm::vec2& k : corners) {
    const float sa = std::sin(k.x), sb = std::sin(k.y);
    const glm::vec3 v = glm::vec3(r * glm::vec4(sa, sb, -std::sqrt(1.0f - sa * sa), 0.0f));
    glm::vec2 s;
    if (scene_->SphereToScreen(v, s)) {
      // The rectangle stays centred on the sticker, so the farthest corner sets the size: centre x
      // 0.5 and corner x 0.62 give width 0.24 and left edge 0.38. Corners that do not project are
      // skipped.
      width = std::max(width, 2.0f * std::fabs(s.x - c.x));
      height = std::max(height, 2.0f * std::fabs(s.y - c.y));
    }
  }
  out = glm::vec4(c.x - width / 2.0f, c.y - height / 2.0f, width, height);
  return true;
}

}  // namespace zetrender
