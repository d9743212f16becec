/*
 * Each OnRender call fills one offscreen pass of the requested size, either with the processor's
 * picture or with an OpenGL draw of the model. ReadCapture then reads that pass into a frame for
 * the request's callback, and the pass's colour texture is drawn as a plane into the loop's
 * viewport. Init has to come first, as it makes the pass, the reader and the plane that OnRender
 * uses without checking.
 */
#include "Renderer/HybridRenderCapturer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"
#include "Media/TextureReader.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "Renderer/ProcessorPicture.h"
#include "Renderer/SceneRenderer.h"
#include "Renderer/TextureReaderFactory.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// Alignment 1 packs the rows without padding: an RGBA frame 1920 wide has rows of 7680 bytes. On
// failure the deleter frees the half-made frame and the caller gets null.
std::shared_ptr<AVFrame> AllocateFrame(int width, int height, int format) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!frame) {
    return nullptr;
  }
  frame->width = width;
  frame->height = height;
  frame->format = format;
  if (av_frame_get_buffer(frame.get(), 1) < 0) {
    return nullptr;
  }
  return frame;
}

}  // namespace

SnapShotRequest::SnapShotRequest(int width, int height, Callback callback)
    : pixelFormats{AV_PIX_FMT_RGBA}, width(width), height(height), callback(std::move(callback)),
      allocator(AllocateFrame) {}

HybridRenderCapturer::HybridRenderCapturer(const SnapShotRequest& request) : request_(request) {}

HybridRenderCapturer::~HybridRenderCapturer() {
  // The pass goes back while the pool that lent it still exists.
  if (passPool_ && captureTarget_) {
    passPool_->Release(*captureTarget_);
  }
  displayModel_.reset();
  picture_.reset();
  textureReader_.reset();
  captureTarget_.reset();
  passPool_.reset();
  sceneRenderer_.reset();
}

void HybridRenderCapturer::Init(Oryol::AppContext* context) {
  appContext_ = context;
  // On a repeated Init the earlier pass returns to its own pool before that pool is replaced.
  if (passPool_ && captureTarget_) {
    passPool_->Release(*captureTarget_);
  }
  captureTarget_.reset();
  passPool_.reset(new Oryol::RenderPassPool(context, 1));
  // The capture is multisampled exactly when the display is: 4 samples give true, 1 gives false.
  const bool multisample = context->gfx()->GetGfxSetup().SampleCount > 1;
  captureTarget_.reset(new Oryol::PooledPass(passPool_->Obtain(request_.width, request_.height, true, multisample,
                                                               Oryol::TextureWrapMode::ClampToEdge)));
  sceneRenderer_.reset(new SceneRenderer());
  sceneRenderer_->Init(context, captureTarget_.get());
  textureReader_ = CreateTextureReader({context, request_.width, request_.height, request_.cudaContext, false});
  displayModel_ = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  displayModel_->Init(context);
  inited_ = true;
}

std::shared_ptr<AVFrame> HybridRenderCapturer::ReadCapture() {
  const int format = SelectPixelFormat(*textureReader_, request_.pixelFormats);
  if (format < 0) {
    LOG(ERROR) << "no pixel format of the capture request can be read";
    return nullptr;
  }
  std::shared_ptr<AVFrame> frame;
  if (request_.allocator) {
    // With no allocator, these two formats leave the frame null. The result is therefore taken
    // from the sample after the read, not from this variable.
    frame = request_.allocator(request_.width, request_.height, format);
  } else if (AV_PIX_FMT_CUDA != format && 160 != format) {
    frame = AllocateFrame(request_.width, request_.height, format);
  }
  auto sample = std::make_shared<kor::MediaSample>(frame);
  if (!textureReader_->ReadFrame(sample, &captureTarget_->pass)) {
    LOG(ERROR) << "ReadFrame failed";
    return nullptr;
  }
  return sample->GetFrame();
}

void HybridRenderCapturer::OnRender(const glm::vec4& viewport, SceneRenderer& loopRenderer,
                                    const std::shared_ptr<RenderModel>& model,
                                    const std::shared_ptr<FrameTextureData>& processorFrame,
                                    const std::function<void()>& glFrame) {
  const glm::vec4 target(0, 0, request_.width, request_.height);
  if (processorFrame && model && !picture_) {
    picture_ = std::make_unique<ProcessorPicture>();
    picture_->Init(appContext_);
  }
  // The test above has made picture_ by now, under the same two conditions. When Make fails,
  // glFrame must run before Render, which needs the model's textures bound.
  if (processorFrame && model && picture_->Make(*model, processorFrame, target)) {
    picture_->Draw(*sceneRenderer_);
    madeOnProcessor_++;
  } else {
    if (glFrame) glFrame();
    sceneRenderer_->Render(target, model);
  }
  const std::shared_ptr<AVFrame> frame = ReadCapture();
  // A failed read still reaches the callback and counts as captured: with frameCount 3 and one
  // failure, Captured() is 3, Failed() is 1 and the request is over.
  if (!frame) {
    failed_++;
  }
  if (request_.callback) {
    request_.callback(frame);
  }
  captured_++;

  auto image = std::make_shared<ImageTextureData>();
  image->mediaTexture_ = std::make_shared<MediaTexture>(appContext_->gfx(), request_.width, request_.height, nullptr,
                                                        captureTarget_->passSetup.ColorAttachments[0].Texture);
  auto data = std::make_shared<FrameTextureData>();
  data->imageTextures_.push_back(image);
  displayModel_->UpdateMediaTexture(data, 0);
  // This goes through the loop's renderer because sceneRenderer_ draws into the very texture being
  // sampled here.
  loopRenderer.Render(viewport, displayModel_);
}

}  // namespace zetrender
