/*
 * Fixes the order of a frame while subclasses fill in the hooks. UpdateMediaTexture only stores
 * the frame and its time and tells the subclass; RenderScene later reads that stored frame, checks
 * its texture count, sets the viewport and runs the scene passes with the subclass's camera.
 */
#include "RenderModel/RenderModel.h"

#include <cmath>

#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace zetrender {
namespace {
constexpr int32_t kMismatchRepeat = 100;
}

RenderModel::RenderModel(const RenderModelType& type)
    : scene_(std::make_shared<Oryol::Scene>("Scene", glm::vec3(0.0f, 1.0f, 0.0f))), modelType_(type) {}

RenderModel::~RenderModel() = default;

Oryol::Gfx* RenderModel::gfx() const {
  o_assert(this->appContext_);
  return appContext_->gfx();
}

void RenderModel::Init(Oryol::AppContext* appContext) {
  if (inited_ && appContext == appContext_) return;
  inited_ = true;
  appContext_ = appContext;
  scene_->Init(appContext);
  OnInit();
}

bool RenderModel::UpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double timestamp) {
  frameTextures_ = frame;
  timestamp_ = timestamp;
  return OnUpdateMediaTexture(frame, timestamp);
}

void RenderModel::UpdateFrameTime(double timestamp) {
  timestamp_ = timestamp;
  OnUpdateFrameTime(timestamp);
}

int32_t RenderModel::ResolveViewportMode() {
  int32_t mode = modelType_.GetViewportMode();
  if (mode == 0) return DefaultViewportMode();
  // GetContentRect treats 11 like 1 and leaves the whole target for 10. A default chosen for mode
  // 0 is not remapped.
  if (modelType_.GetCategory() == 1) {
    if (mode == 2) return 10;
    if (mode == 1) return 11;
  }
  return mode;
}

TargetRect RenderModel::GetContentRect(const TargetRect& r) {
  const int32_t mode = ResolveViewportMode();
  const float a = PreferredContentAspectRatio();
  TargetRect out = r;
  if (a != 0.0f) {
    const float e = a * r.w;  // content width at full height
    const float f = r.z / a;  // content height at full width
    if (mode == 1 || mode == 11) {
      // With a 1920 x 1080 target at 0, 0 and aspect 1, e is 1080 and f is 1920: fitting gives x
      // 420, width 1080; filling gives y -420, height 1920.
      out = r.z > e ? TargetRect(r.x + (r.z - e) / 2.0f, r.y, e, r.w) : TargetRect(r.x, r.y + (r.w - f) / 2.0f, r.z, f);
    } else if (mode == kViewportFill) {
      out = r.z < e ? TargetRect(r.x - (e - r.z) / 2.0f, r.y, e, r.w) : TargetRect(r.x, r.y - (f - r.w) / 2.0f, r.z, f);
    }
  }
  for (int i = 0; i < 4; i++) {
    // Restores edges that moved by less than a pixel, so a rounded aspect such as 1.7778 on 1920 x
    // 1080 leaves no thin bar.
    if (std::fabs(out[i] - r[i]) < 1.0f) out[i] = r[i];
  }
  return out;
}

int32_t RenderModel::RenderScene(const TargetRect& rect) {
  const std::shared_ptr<FrameTextureData> frame = frameTextures_;
  if (frame) {
    const int32_t required = RequiredTextureCount();
    const int32_t available = frame->ImageTextureCount();
    if (available != 0 && available != required) {
      // The counter is -1 until the first mismatch, which is logged at once; after that every
      // hundredth one is. Surplus textures only cause the warning, and a count of 0 skips the
      // check.
      const bool first = mismatchCounter_ < 0;
      if (mismatchCounter_ >= 0) mismatchCounter_++;
      if (first || mismatchCounter_ >= kMismatchRepeat) {
        LOG(WARNING) << (first ? "" : "[repeat 100 times] ") << "require texture count: " << required
                     << ", now have: " << available;
        mismatchCounter_ = 0;
      }
      if (available < required) return -1;
    }
  }
  const TargetRect v = GetContentRect(rect);
  gfx()->ApplyViewPort(int(std::lround(v.x)), int(std::lround(v.y)), int(std::lround(v.z)), int(std::lround(v.w)),
                       false);
  // Must precede the passes, since a subclass may set up its camera here; it gets the whole
  // target, not the content rectangle.
  OnPreRender(rect);
  Oryol::Camera* camera = GetCamera();
  scene_->OnBeforeRenderPass(camera);
  scene_->OnRender(camera);
  scene_->OnAfterRenderPass(camera);
  OnPostRender();
  return 0;
}

}  // namespace zetrender
