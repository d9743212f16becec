/*
 * Makes a model's picture without drawing it: the frame is stitched into a YUV picture, turned
 * into RGBA rows and uploaded to a pooled texture, which Draw then copies into a scene's output.
 * Init must have bound a context before Make can succeed. The picture, rows and texture are kept
 * between frames and replaced when the size changes.
 */
#include "Renderer/ProcessorPicture.h"

#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#include <libyuv/convert_argb.h>

#include "Core/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"
#include "Renderer/SceneRenderer.h"
#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

namespace zetrender {

ProcessorPicture::ProcessorPicture() = default;

ProcessorPicture::~ProcessorPicture() { Deinit(); }

// The same context again changes nothing; another one first frees what the old one held.
void ProcessorPicture::Init(Oryol::AppContext* context) {
  if (context_ == context) return;
  Deinit();
  context_ = context;
  passPool_ = std::make_unique<Oryol::RenderPassPool>(context, 1);
}

// The pass returns to its pool before the pool goes. A repeated call finds nothing left, so the
// destructor can follow an explicit Deinit.
void ProcessorPicture::Deinit() {
  if (passPool_ && pass_) passPool_->Release(*pass_);
  pass_.reset();
  passPool_.reset();
  context_ = nullptr;
}

bool ProcessorPicture::Takes(RenderModel& model, Oryol::AppContext& context) {
  return context.gfx()->GetGfxSetup().SampleCount <= 1 && ModelCpuStitcher::DrawsObjectAlone(model);
}

bool ProcessorPicture::Make(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame,
                            const TargetRect& viewport) {
  // Set up front, so the early returns before the stitch report a failure and not the previous
  // frame's result.
  lastResult_ = ModelCpuStitcher::kFailed;
  const AVFrame* decoded = frame ? ModelCpuStitcher::DecodedOf(*frame) : nullptr;
  if (!context_ || !decoded) return false;
  // where and how large the model's draw would be: its viewport rounded as
  // the model rounds it
  const TargetRect content = model.GetContentRect(viewport);
  // Halves round away from zero: a content width of 639.5 becomes 640.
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

  // RGBA rows bottom first (a negative height turns the picture over), in
  // the decoded frame's range, as the programs turn the planes they sample
  rgba_.resize(size_t(width) * size_t(height) * 4);
  const AVFrame& p = *picture_;
  // libyuv names the byte order from the high end of a little-endian word, so ABGR is R, G, B, A
  // in memory. J420 reads full-range values, I420 limited-range ones.
  const auto convert = decoded->color_range == AVCOL_RANGE_JPEG ? libyuv::J420ToABGR : libyuv::I420ToABGR;
  convert(p.data[0], p.linesize[0], p.data[1], p.linesize[1], p.data[2], p.linesize[2], rgba_.data(), 4 * width,
          width, -height);
  if (!pass_ || pass_->textureSetup.Width != width || pass_->textureSetup.Height != height) {
    if (pass_) passPool_->Release(*pass_);
    pass_ = std::make_unique<Oryol::PooledPass>(
        passPool_->Obtain(width, height, false, false, Oryol::TextureWrapMode::ClampToEdge));
  }
  Oryol::ImageDataAttrs rows;
  rows.NumFaces = 1;
  rows.NumMipMaps = 1;
  rows.Offsets[0][0] = 0;
  rows.Sizes[0][0] = int(rgba_.size());
  context_->gfx()->UpdateTexture(pass_->passSetup.ColorAttachments[0].Texture, rgba_.data(), rows);
  // Stored once the texture is uploaded, so a failed Make leaves Draw the last picture together
  // with its own place.
  rect_ = rect;
  return true;
}

void ProcessorPicture::Draw(SceneRenderer& scene) {
  if (!pass_) return;
  scene.CopyIntoOutput(pass_->pass, rect_);
}

}  // namespace zetrender
