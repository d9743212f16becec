#include "Renderer/ProcessorPicture.h"

#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "Media/TextureLoader.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "Renderer/SceneRenderer.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

ProcessorPicture::ProcessorPicture() = default;

ProcessorPicture::~ProcessorPicture() { Deinit(); }

void ProcessorPicture::Init(Oryol::AppContext* context) {
  if (context_ == context) return;
  Deinit();
  context_ = context;
  loader_ = std::make_unique<Yuv420pTextureLoader>(context, false, 0);
  display_ = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  display_->Init(context);
}

void ProcessorPicture::Deinit() {
  display_.reset();
  frame_.reset();
  loader_.reset();
  context_ = nullptr;
}

bool ProcessorPicture::Make(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame,
                            const TargetRect& viewport) {
  lastResult_ = ModelCpuStitcher::kFailed;
  const AVFrame* decoded = frame ? ModelCpuStitcher::DecodedOf(*frame) : nullptr;
  if (!context_ || !decoded) return false;
  // where and how large the model's draw would be: its viewport rounded as
  // the model rounds it
  const TargetRect content = model.GetContentRect(viewport);
  const TargetRect rect(float(std::lround(content.x)), float(std::lround(content.y)), float(std::lround(content.z)),
                        float(std::lround(content.w)));
  const int width = int(rect.z), height = int(rect.w);
  if (width < 2 || height < 2) return false;
  if (!picture_ || picture_->width != width || picture_->height != height) {
    picture_ = kor::NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
    if (!picture_) return false;
  }
  lastResult_ = stitcher_.Stitch(model, frame, *picture_);
  if (lastResult_ != ModelCpuStitcher::kStitched) return false;
  // the decoded frame's values, in its range and matrix
  picture_->color_range = decoded->color_range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  picture_->colorspace = decoded->colorspace;

  const auto sample = std::make_shared<kor::MediaSample>(picture_);
  const bool fresh = !frame_ || !loader_->IsTextureFrameReusable(frame_, sample);
  if (fresh) frame_ = loader_->CreateTextureFrame(sample);
  const bool loaded = frame_ && loader_->LoadFrame(sample, frame_, 0);
  // the loader issued GL calls of its own
  ResetTextureBindings(context_->gfx());
  if (!loaded) {
    LOG(ERROR) << "the processor's picture of " << width << "x" << height << " could not be uploaded";
    frame_.reset();
    lastResult_ = ModelCpuStitcher::kFailed;
    return false;
  }
  if (fresh) {
    auto image = std::make_shared<ImageTextureData>();
    image->sample_ = sample;
    image->mediaTexture_ =
        std::make_shared<MediaTexture>(context_->gfx(), width, height, frame_, Oryol::Id::InvalidId());
    auto data = std::make_shared<FrameTextureData>();
    data->imageTextures_.push_back(image);
    display_->UpdateMediaTexture(data, 0);
  }
  rect_ = rect;
  return true;
}

void ProcessorPicture::Draw(SceneRenderer& scene) { scene.Render(rect_, display_); }

}  // namespace zetrender
