#pragma once

// Renders a root render model into an offscreen target of a fixed size and
// reads the result back into a media sample: the renderer of export,
// thumbnails and analysis. Every call comes from the owner's thread, which
// holds the render context (an offscreen engine environment).
//
//   OffscreenRender render(1920, 960, true);
//   render.SetRootRenderModel(model);
//   render.Init(env.GetAppContext(), nullptr);
//   render.UpdateFrameGroup(group);
//   render.RenderToSample(sample);        // the sample's frame: NV12, RGBA, ...
//   render.Deinit();
//
// With Init's `deferTarget` the target and the reader are made by the first
// draw, read or pixel-format question, not by Init: a renderer whose model
// is used but may never be drawn (its frames made elsewhere) makes neither.
//
// Motion blur: RenderSubPass once per sub-frame with the blend weights
// 1, 1/2, ..., 1/n; the sample goes with the last one.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Render/RenderPassPool.h"

namespace Oryol {
class AppContext;
}

namespace kor {
class MediaSample;
}

namespace zetrender {

class MediaTextureGroup;
class MotionBlurFilter;
class RenderModel;
class SceneRenderer;
class TextureReader;
class WatermarkFilter;

class OffscreenRender {
 public:
  OffscreenRender(int width, int height, bool commitFrame);
  ~OffscreenRender();
  OffscreenRender(const OffscreenRender&) = delete;
  OffscreenRender& operator=(const OffscreenRender&) = delete;

  // Takes effect at the next set-up of the reader; call before Init.
  void SetPreferOryolTextureReader(bool prefer) { preferOryolTextureReader_ = prefer; }
  void SetClearColor(float r, float g, float b, float a);

  void Init(Oryol::AppContext* context, void* cudaContext, bool deferTarget = false);
  void Deinit();
  bool IsInited() const { return inited_; }
  // Whether the target and the reader are made (after Init, until Deinit).
  bool HasTarget() const { return targetPass_ != nullptr; }

  void SetRootRenderModel(const std::shared_ptr<RenderModel>& model);
  const std::shared_ptr<RenderModel>& GetRootRenderModel() const { return rootRenderModel_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  // The first of the owner's formats the reader can fill, or -1.
  int ResolvePixelFormat(const std::vector<int>& formats);
  void UpdateFrameGroup(const std::shared_ptr<MediaTextureGroup>& group);
  // Draws the model; reads it into the sample when there is one.
  bool RenderToSample(const std::shared_ptr<kor::MediaSample>& sample);
  // Reads the last drawn frame into the sample; false without one or when
  // the reader cannot fill it.
  bool ReadToSample(const std::shared_ptr<kor::MediaSample>& sample);
  // The same at a size (the target and reader are rebuilt when it changes),
  // with the group handed over first and the watermark switched.
  bool RenderToSample(const std::shared_ptr<kor::MediaSample>& sample, int width, int height,
                      bool watermarkDisabled, const std::shared_ptr<MediaTextureGroup>& group);
  // One motion-blur sub-frame blended in by `weight`; with a sample the
  // accumulated frame (watermarked unless skipped) is read into it and the
  // next call starts a new accumulation.
  bool RenderSubPass(int width, int height, float weight, bool skipWatermark,
                     const std::shared_ptr<kor::MediaSample>& sample);

  const std::shared_ptr<WatermarkFilter>& GetWatermarkFilter() const { return watermarkFilter_; }
  TextureReader* GetTextureReader() const { return textureReader_.get(); }
  SceneRenderer* GetSceneRenderer() const { return sceneRenderer_.get(); }

 private:
  void initRenderResource(void* cudaContext);
  // Makes the target and the reader of a deferred Init.
  void EnsureTarget();
  void GetWatermarkFilterIfExist();
  // Takes over a new size and rebuilds the target and the reader.
  void Resize(const char* what, int width, int height);
  void ReleaseAccumulation();
  // Inited with a model; makes a deferred target.
  void CheckReady();
  Oryol::PooledPass ObtainTarget(int width, int height);

  int32_t width_;
  int32_t height_;
  bool commitFrame_;
  bool inited_ = false;
  bool preferOryolTextureReader_ = false;
  std::unique_ptr<SceneRenderer> sceneRenderer_;
  std::unique_ptr<Oryol::RenderPassPool> targetPool_;
  std::unique_ptr<Oryol::PooledPass> targetPass_;
  std::unique_ptr<TextureReader> textureReader_;
  std::shared_ptr<RenderModel> rootRenderModel_;
  Oryol::AppContext* appContext_ = nullptr;
  void* cudaContext_ = nullptr;  // the reader's, kept for a deferred target
  std::unique_ptr<Oryol::PooledPass> accumulationPass_;
  std::shared_ptr<MotionBlurFilter> motionBlurFilter_;
  std::shared_ptr<WatermarkFilter> watermarkFilter_;
};

}  // namespace zetrender
