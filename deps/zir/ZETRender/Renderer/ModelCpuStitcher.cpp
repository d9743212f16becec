#include "Renderer/ModelCpuStitcher.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"
#include "RenderModel/PanoramaRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "RenderObject/Fisheye/FlowCpuStitcher.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/SphericalRenderObject.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {

namespace {

// Gives the stitcher the view of the sphere model's next draw into the
// whole width x height target; false, nothing given, where that view is not
// a perspective camera inside the sphere filling the target (a camera
// outside it, as the little planet's, or a fitted view with bars).
template <class Stitcher>
bool SetStitcherView(SphereRenderModel& sphere, SphericalRenderObject& object, int width, int height,
                     Stitcher& stitcher) {
  const TargetRect target(0.0f, 0.0f, float(width), float(height));
  if (sphere.GetContentRect(target) != target) return false;
  sphere.PrepareCamera(target);
  auto* camera = dynamic_cast<Oryol::PerspectiveCamera*>(sphere.GetCamera());
  return camera &&
         stitcher.SetView(glm::inverse(object.GetWorldMatrix()) * camera->GetWorldMatrix(), camera->ProjectionMatrix());
}

// Removes the optical-flow maps a frame carries: look-up (usage 2), alpha
// (3) and fusion maps (8, 9).
void DropMaps(FrameTextureData& frame) {
  auto& images = frame.preprocessImageResults;
  images.erase(std::remove_if(images.begin(), images.end(),
                              [](const std::shared_ptr<ImageCPUData>& image) {
                                const int usage = image ? image->Usage() : 0;
                                return usage == 2 || usage == 3 || usage == 8 || usage == 9;
                              }),
               images.end());
}

}  // namespace

ModelCpuStitcher::ModelCpuStitcher() = default;

ModelCpuStitcher::~ModelCpuStitcher() = default;

bool ModelCpuStitcher::DrawsObjectAlone(RenderModel& model) {
  auto* panorama = dynamic_cast<PanoramaRenderModel*>(&model);
  if (!panorama || !panorama->GetProjectionObject() || !model.GetFilters().empty()) return false;
  return !panorama->GetLogoParams().enabled && panorama->GetStickerRegistry().stickers.empty();
}

const AVFrame* ModelCpuStitcher::DecodedOf(const FrameTextureData& frame) {
  if (frame.imageTextures_.size() != 1 || !frame.imageTextures_[0] || !frame.imageTextures_[0]->sample_) return nullptr;
  // the sample holds its frame while the frame's texture data lives
  const AVFrame* decoded = frame.imageTextures_[0]->sample_->GetFrame().get();
  const bool reads = decoded && (decoded->format == AV_PIX_FMT_YUV420P || decoded->format == AV_PIX_FMT_NV12) &&
                     decoded->data[0] && decoded->width >= 2 && decoded->height >= 2;
  return reads ? decoded : nullptr;
}

ModelCpuStitcher::Result ModelCpuStitcher::Stitch(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame,
                                                  AVFrame& out) {
  auto* panorama = dynamic_cast<PanoramaRenderModel*>(&model);
  const std::shared_ptr<SphericalRenderObject> object = panorama ? panorama->GetProjectionObject() : nullptr;
  if (!object) return kNotTwoLens;
  // a reframed view: the sphere model's camera looking at the two-lens sphere
  auto* sphere = dynamic_cast<SphereRenderModel*>(panorama);
  if (!made_ || object_.lock() != object || width_ != out.width || height_ != out.height) {
    object_ = object;
    width_ = out.width;
    height_ = out.height;
    made_ = true;
    twoLens_ = sphere ? TwoLensCpuStitcher::ForView(*object, out.width, out.height)
                      : TwoLensCpuStitcher::ForObject(*object, out.width, out.height);
    flow_.reset();
    if (!twoLens_) {
      flow_ = sphere ? FlowCpuStitcher::ForView(*object, out.width, out.height)
                     : FlowCpuStitcher::ForObject(*object, out.width, out.height);
    }
    mapped_.reset();
  }
  const AVFrame* decoded = frame ? DecodedOf(*frame) : nullptr;
  if (twoLens_) {
    if (sphere && !SetStitcherView(*sphere, *object, out.width, out.height, *twoLens_)) return kNotInside;
    if (!decoded || !twoLens_->UpdateTurn(*object) || !twoLens_->Stitch(*decoded, out)) return kFailed;
    return kStitched;
  }
  if (!flow_) return kNotTwoLens;
  if (sphere && !SetStitcherView(*sphere, *object, out.width, out.height, *flow_)) return kNotInside;
  if (!decoded) return kFailed;
  if (mapped_.lock() != frame) {
    // the frame's maps, stitched once for every picture of it; maps an
    // earlier stitch left on the frame (another object's, before the
    // model was rebuilt) go first, as a draw's upload takes them, for the
    // first of each usage is the one read
    DropMaps(*frame);
    if (!flow_->UpdateMaps(*object, frame, model.GetTimestamp())) return kFailed;
    mapped_ = frame;
  }
  if (!flow_->UpdateTurn(*object) || !flow_->Stitch(*decoded, out)) return kFailed;
  return kStitched;
}

}  // namespace zetrender
