#pragma once

// Draws one render model into an output: an offscreen pass given at Init
// or, without one, the default framebuffer. Sub-models of a composite get
// passes of their own, then the model is drawn, then its filters run, each
// reading the previous result, ping-ponging between pooled passes until the
// last one draws into the output.
//
//   SceneRenderer scene;
//   scene.Init(context, &target);            // null: default framebuffer
//   scene.UpdateFrameGroup(model, group);    // when a new frame arrived
//   scene.Render({0, 0, w, h}, model);

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "Engine/Render/RenderPassPool.h"
#include "Resource/Id.h"
#include "av_toolbox/fps_logger.h"

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

namespace zetrender {

class ColorConverter;
class MediaTexture;
class MediaTextureGroup;
class RenderModel;

// Idle colour converters kept from one frame to the next, oldest first.
class ColorConverterCache {
 public:
  explicit ColorConverterCache(Oryol::AppContext* context) : context_(context) {}

  // The first idle converter the texture accepts, taken out of the cache;
  // else a new one of the texture's frame kind bound to the context; null
  // for a texture without a frame.
  std::shared_ptr<ColorConverter> Acquire(const MediaTexture& texture);
  void Release(std::shared_ptr<ColorConverter> converter) { converters_.push_back(std::move(converter)); }
  void Clear() { converters_.clear(); }
  size_t Size() const { return converters_.size(); }

 private:
  std::list<std::shared_ptr<ColorConverter>> converters_;
  Oryol::AppContext* context_;
};

class SceneRenderer {
 public:
  using Rect = glm::vec4;  // x, y, width, height
  using PassList = std::vector<Oryol::PooledPass>;

  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Binds the context and the output; new pools and converter cache.
  void Init(Oryol::AppContext* context, const Oryol::PooledPass* output);
  void Deinit();

  void UpdateFrameGroup(const std::shared_ptr<RenderModel>& model, std::shared_ptr<MediaTextureGroup> group);
  // A null model clears the output to the clear colour.
  void Render(const Rect& viewport, const std::shared_ptr<RenderModel>& model);
  // Draws into a pooled pass and appends its colour texture, valid until the
  // pool hands that pass out again.
  void RenderToTextures(const Rect& viewport, const std::shared_ptr<RenderModel>& model,
                        std::vector<Oryol::Id>& textures);
  void ClearOutput();
  // Clears the output and copies the colour of `pass` (single-sampled, of
  // rect's size) into `rect` of it (single-sampled too), unshaded.
  void CopyIntoOutput(const Oryol::Id& pass, const Rect& rect);

  // Whether the group holds a texture the projection programs cannot sample
  // (not 2-D or external) or textures that cannot share a pipeline.
  static bool NeedsConversion(const MediaTextureGroup& group);
  // The group with every texture that has sub-planes converted to RGB.
  std::shared_ptr<MediaTextureGroup> ConvertMediaTextureGroup(const MediaTextureGroup& group);

  Oryol::RenderPassPool* passPool() const { return passPool_.get(); }
  Oryol::RenderPassPool* convertPassPool() const { return convertPassPool_.get(); }
  ColorConverterCache* converterCache() const { return converterCache_.get(); }
  bool IsInited() const { return nullptr != appContext_; }

  void SetClearColor(float r, float g, float b, float a) {
    clearColor_[0] = r;
    clearColor_[1] = g;
    clearColor_[2] = b;
    clearColor_[3] = a;
  }

  float clearColor_[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  bool logFps_ = false;

 private:
  void RenderModelPasses(RenderModel& model, bool toOutput, const Rect& viewport, uint16_t wrap, PassList& used,
                         std::vector<Oryol::Id>& outputTextures);
  void ReleaseAll(PassList& passes);
  Oryol::PooledPass Obtain(const Rect& size, uint16_t wrap);
  void BeginOutputPass();
  Oryol::Gfx* gfx() const;
  bool Multisample() const;
  float PixelRatio() const;

  std::unique_ptr<Oryol::RenderPassPool> convertPassPool_;
  std::unique_ptr<ColorConverterCache> converterCache_;
  std::unique_ptr<Oryol::RenderPassPool> passPool_;
  const Oryol::PooledPass* outputPass_ = nullptr;
  Oryol::AppContext* appContext_ = nullptr;
  kor::FPSLogger fpsLogger_;
};

}  // namespace zetrender
