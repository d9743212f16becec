#pragma once

// Test doubles of the renderer tests: a render model that draws nothing and
// records what it was asked (the pass it was drawn in, the frames it got),
// and a filter that records its passes and copies its input.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"
#include "Filters/FilterObject.h"
#include "RenderModel/RenderModel.h"

namespace zetrender {
namespace test {

class RecordingModel : public RenderModel {
 public:
  explicit RecordingModel(float widthOverHeight = 0.0f, int32_t textures = 1)
      : RenderModel(RenderModelType(RenderModelType::PLANE)), ratio_(widthOverHeight), textures_(textures) {}

  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) override { return true; }
  int32_t RequiredTextureCount() override { return textures_; }
  Oryol::Camera* GetCamera() override { return &camera_; }
  float PreferredContentAspectRatio() override { return ratio_; }
  int32_t RenderScene(const TargetRect& rect) override;
  void AdjustInteractionArea(Oryol::InteractionDispatcher*, const glm::vec4& rect, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    interactionRects.push_back(rect);
  }

  // For tests on another thread than the renderer's.
  size_t DrawCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return draws.size();
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames.size();
  }
  glm::vec4 LastInteractionRect() {
    std::lock_guard<std::mutex> lock(mutex_);
    return interactionRects.empty() ? glm::vec4(-1) : interactionRects.back();
  }

  struct Draw {
    TargetRect rect;
    int passWidth, passHeight;
  };
  std::vector<Draw> draws;
  std::vector<std::shared_ptr<FrameTextureData>> frames;
  std::vector<glm::vec4> interactionRects;
  std::atomic<int> inits{0};

 protected:
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frames.push_back(frame);
    return true;
  }
  void OnInit() override { inits++; }

  std::mutex mutex_;

 private:
  Oryol::OrthographicCamera camera_;
  float ratio_;
  int32_t textures_;
};

// Copies its input through the watermark program with no watermark, so it
// draws real pixels; records its viewports and the size of each pass it
// was drawn in.
class RecordingFilter : public FilterObject {
 public:
  RecordingFilter(bool inPass, bool overlay, const std::string& name) : inPass_(inPass), overlay_(overlay), name_(name) {}

  bool IsInPass() override { return inPass_; }
  bool IsOverlay() override { return overlay_; }
  const std::string& GetTypeName() override { return name_; }
  const std::string& GetDisplayName() override { return name_; }
  void SetInputTexture(const Oryol::Id& texture) override { drawState_.FSTexture[0] = texture; }
  void Draw(const FilterViewport& viewport) override;

  struct Call {
    FilterViewport viewport;
    int passWidth, passHeight;
  };
  std::vector<Call> calls;

 protected:
  Oryol::ShaderSetup MakeShaderSetup() override;
  void UpdateUniforms() override;

 private:
  bool inPass_, overlay_;
  std::string name_;
};

// A model that shows a fixed colour gradient over the whole viewport: a
// picture whose read-backs can be compared between renderers.
class PictureModel : public RecordingModel {
 public:
  PictureModel() : copy_(false, false, "copy") {}
  int32_t RenderScene(const TargetRect& rect) override;

  static constexpr int kWidth = 64, kHeight = 32;

 protected:
  void OnInit() override;

 private:
  RecordingFilter copy_;
  Oryol::ResourceLabel label_;
};

}  // namespace test
}  // namespace zetrender
