/*
 * Sets up an offscreen engine, feeds it decoded sample groups and reads the drawn pictures back.
 * The derived init methods resolve the lens model, call setUp for the environment, renderer and
 * source, then hang their own model under the renderer as its root. After that a group passes
 * through feed into the source and on to the renderer as textures, and renderToSample or
 * renderToImage draws it. Teardown runs the other way, with the environment last, because the
 * other objects depend on its context.
 */
#include "vortra/rendering/render_base.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <glm/gtc/quaternion.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "Util/CameraController/BaseCameraController.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "Source/SpherePicking.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "Stabilization/Stabilizer.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "exporter/export_records.h"
#include "llog/llog.h"

namespace atelier {

namespace {

// How long a fed group may take to become current (an unthreaded source
// takes it at once; this covers a loader that lags).
constexpr int kUpdateTries = 20;
// A group that is never taken up costs at least 20 x 5 = 100 ms before feed gives up.
constexpr std::chrono::milliseconds kUpdatePause(5);

// The lens model of the configured offset; null (and logged) when the
// offset does not resolve.
auto ResolveLens(const RenderConfig& config) {
  auto fisheye = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(config.offset);
  if (!fisheye) LOG(ERROR) << "Failed to resolve the lens model of offset " << config.offset;
  return fisheye;
}

zetrender::ImageLayout LayoutOf(const RenderConfig& config) {
  return config.dualFile ? zetrender::ImageLayout::RESPECTIVE_2_IMAGES : zetrender::ImageLayout::HORIZONTAL_MERGED;
}

// A template because the plane and sphere models are both served by the same two calls. Without a
// stabilizer the model is left untouched.
template <typename Model>
void AttachStabilizer(Model& model, const RenderConfig& config) {
  if (!config.stabilizer) return;
  model.SetStabilizer(config.stabilizer);
  model.SetStabilizationEnabled(true);
}

}  // namespace

RenderBase::RenderBase() = default;

RenderBase::~RenderBase() { release(); }

// Each step checks its pointer, so a second call does nothing. That matters because the derived
// destructors call this first and ~RenderBase then calls it again.
void RenderBase::release() {
  if (source_) {
    source_->Deinit();
    source_.reset();
  }
  if (render_) {
    render_->SetRootRenderModel(nullptr);
    render_->Deinit();
    render_.reset();
  }
  if (env_) env_->RunLoops();  // deferred destruction before the context goes
  env_.reset();
}

// When the environment is not valid, this returns before the renderer and source are made, so on a
// fresh object isReady stays false and feed refuses groups.
bool RenderBase::setUp(const RenderConfig& config) {
  config_ = config;
  env_ = std::make_shared<Oryol::OffscreenEnv>(nullptr);
  if (!env_->IsValid()) {
    LOG(ERROR) << "Failed to create the offscreen environment of the analysis renderer (no display)";
    env_.reset();
    return false;
  }
  render_ = std::make_shared<zetrender::OffscreenRender>(config.width, config.height, true);
  render_->SetClearColor(0, 0, 0, 1);
  render_->SetPreferOryolTextureReader(true);
  render_->Init(env_->GetAppContext(), nullptr);
  source_ = std::make_shared<zetrender::SequenceSource>(false);
  // The context is handed over before Init, so the source already has it when it initialises.
  source_->appContext = env_->GetAppContext();
  source_->Init();
  return true;
}

// Hands the group to the source, then polls until the source reports an update. Only then are its
// textures passed to the renderer, so a false return leaves the renderer with the frame group it
// had before.
bool RenderBase::feed(const std::shared_ptr<kor::VideoSampleGroup>& group) {
  if (!source_ || !render_ || !group) return false;
  source_->FeedSampleGroup(group);
  for (int attempt = 0; attempt < kUpdateTries; ++attempt) {
    if (source_->PrepareAndCheckUpdate()) {
      source_->Update();
      render_->UpdateFrameGroup(source_->GetMediaTextureGroup());
      return true;
    }
    std::this_thread::sleep_for(kUpdatePause);
  }
  return false;
}

bool RenderBase::updateFrameGroup(const std::shared_ptr<kor::VideoSampleGroup>& group) { return feed(group); }

bool RenderBase::renderToSample(const std::shared_ptr<kor::MediaUnit>& unit,
                                const std::shared_ptr<kor::MediaSample>& sample) {
  if (!unit || !sample) return false;
  if (!feed(std::make_shared<kor::VideoSampleGroup>(unit->samples))) return false;
  const bool drawn = render_->RenderToSample(sample);
  // The loops run after a failed drawing too, so the engine's pending work does not pile up from
  // frame to frame.
  env_->RunLoops();
  return drawn;
}

bool RenderBase::renderToImage(cv::Mat& out) {
  if (!render_) return false;
  const int w = render_->GetWidth(), h = render_->GetHeight();
  // One read-back frame per renderer, made again when the size changed.
  if (!image_ || image_->width != w || image_->height != h) image_ = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  // The sample wraps the reused image_, which the next call overwrites; this is why the pixels are
  // copied into `out` below instead of being shared with it.
  auto sample = std::make_shared<kor::MediaSample>(image_);
  const bool drawn = render_->RenderToSample(sample);
  env_->RunLoops();
  if (!drawn) return false;
  out.create(h, w, CV_8UC4);
  // Copied row by row because the frame's linesize may be larger than the picture's row. At width
  // 640 each row copies 640 * 4 = 2560 bytes and skips whatever padding follows.
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.ptr(y), image_->data[0] + static_cast<ptrdiff_t>(y) * image_->linesize[0], size_t(w) * 4);
  }
  return true;
}

FlatRender::FlatRender() = default;

FlatRender::~FlatRender() {
  // The model's GL objects go while the environment's context still exists.
  if (render_) render_->SetRootRenderModel(nullptr);
  model_.reset();
  release();
}

bool FlatRender::init(const RenderConfig& config) {
  auto fisheye = ResolveLens(config);
  // The lens is resolved first, so an offset that does not resolve costs no environment or
  // renderer.
  if (!fisheye || !setUp(config)) return false;
  model_ = std::make_shared<zetrender::PlaneStitchingRenderModel>(
      zetrender::RenderModelType::PlaneStitching(fisheye, true, LayoutOf(config)));
  AttachStabilizer(*model_, config);
  render_->SetRootRenderModel(model_);
  return true;
}

SphericalRender::SphericalRender() = default;

// Same order as in ~FlatRender: the model must be gone before release ends the context.
// ~RenderBase would be too late, as model_ is destroyed before it runs.
SphericalRender::~SphericalRender() {
  if (render_) render_->SetRootRenderModel(nullptr);
  model_.reset();
  release();
}

bool SphericalRender::init(const RenderConfig& config) {
  auto fisheye = ResolveLens(config);
  if (!fisheye || !setUp(config)) return false;
  model_ = std::make_shared<zetrender::SphereRenderModel>(
      zetrender::RenderModelType::SphereStitching(fisheye, false, LayoutOf(config)));
  AttachStabilizer(*model_, config);
  // The aspect the first drawing sets, so that points unproject alike before it.
  if (config.height > 0) model_->GetCameraController()->SetAspect(static_cast<float>(config.width) / config.height);
  render_->SetRootRenderModel(model_);
  return true;
}

// The controller wants the camera's rotation, while `view` is its inverse, so the matrix is
// inverted back. The cut to mat3 drops any translation, and normalizing removes rounding error
// from the quaternion. For example, a view made as the inverse of a 1.1 rad turn about y sets the
// camera to that 1.1 rad turn.
void SphericalRender::setViewMatrix(const glm::mat4& view) {
  if (!model_) return;
  model_->GetCameraController()->SetViewQuaternion(glm::normalize(glm::quat_cast(glm::inverse(glm::mat3(view)))));
}

// Without a model the value is dropped, not stored, so this and the other camera setters take
// effect only after init.
void SphericalRender::setFov(float radians) {
  if (model_) model_->GetCameraController()->SetFov(radians);
}

void SphericalRender::setDistance(float distance) {
  if (model_) model_->GetCameraController()->SetDistance(distance);
}

// Casts through the camera's current view, field of view and aspect, so the setters must have run
// before the call. Without a model the answer is the unturned forward axis.
glm::vec3 SphericalRender::unprojectPoint(float u, float v) const {
  if (!model_) return glm::vec3(0, 0, -1);
  const auto& camera = model_->GetCameraController();
  glm::vec3 point(0.0f);
  if (!zetrender::PickSpherePoint(glm::vec2(u, v), point, camera->GetViewMatrix(), camera->GetFov(),
                                  camera->GetAspect()) ||
      glm::length(point) <= 0.0f) {
    // Reached on a miss or on a zero-length point, which could not be normalized. Turning (0, 0,
    // -1) by the camera's rotation, roll included, still gives the caller a unit direction.
    return glm::mat3_cast(camera->GetRolledViewQuaternion()) * glm::vec3(0, 0, -1);
  }
  return glm::normalize(point);
}

}  // namespace atelier
