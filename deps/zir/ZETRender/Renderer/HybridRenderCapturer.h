#pragma once

// Snapshots and recordings of the on-screen render loop: the root model is
// drawn offscreen at the requested size, read into a decoded frame handed
// to the request's callback, and the captured picture is what the player
// shows that frame.
//
//   SnapShotRequest request(1920, 960, [](const std::shared_ptr<AVFrame>& frame) { ... });
//   request.pixelFormats = {AV_PIX_FMT_NV12, AV_PIX_FMT_RGBA};
//   render->SnapShot(request);    // any thread; one callback on the next frame
//
// A failed read-back, or a request none of whose formats the reader can
// fill, reaches the callback as an empty frame pointer. Given the decoded
// frame, the capture of a model whose picture the processor makes
// (ProcessorPicture) is that picture at the requested size, as the
// export's frame of this renderer is.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

struct AVFrame;

namespace Oryol {
class AppContext;
class RenderPassPool;
struct PooledPass;
}  // namespace Oryol

namespace zetrender {

class FrameTextureData;
class ProcessorPicture;
class RenderModel;
class SceneRenderer;
class TextureReader;

struct SnapShotRequest {
  using Callback = std::function<void(const std::shared_ptr<AVFrame>&)>;
  using Allocator = std::function<std::shared_ptr<AVFrame>(int width, int height, int format)>;

  SnapShotRequest(int width, int height, Callback callback);

  // FFmpeg pixel formats in order of preference.
  std::vector<int32_t> pixelFormats;
  void* cudaContext = nullptr;
  int32_t width;
  int32_t height;
  // Frames to capture; 0 or less: until stopped.
  int32_t frameCount = 1;
  Callback callback;
  // Makes the frame each capture is read into (buffers at alignment 1).
  Allocator allocator;
};

class HybridRenderCapturer {
 public:
  explicit HybridRenderCapturer(const SnapShotRequest& request);
  virtual ~HybridRenderCapturer();
  HybridRenderCapturer(const HybridRenderCapturer&) = delete;
  HybridRenderCapturer& operator=(const HybridRenderCapturer&) = delete;

  void Init(Oryol::AppContext* context);
  bool IsInited() const { return inited_; }
  // One captured frame, then the capture drawn into the viewport through
  // the loop's scene renderer. Given the model's frame (`processorFrame`)
  // the processor makes the model's picture of it where it can; OpenGL
  // draws it otherwise, `glFrame` (when given) first binding the frame's
  // textures to the model.
  void OnRender(const glm::vec4& viewport, SceneRenderer& loopRenderer, const std::shared_ptr<RenderModel>& model,
                const std::shared_ptr<FrameTextureData>& processorFrame = nullptr,
                const std::function<void()>& glFrame = {});
  bool IsActive() const { return request_.frameCount <= 0 || captured_ < request_.frameCount; }
  int32_t Captured() const { return captured_; }
  int32_t Failed() const { return failed_; }
  // Captures whose picture the processor made.
  int32_t MadeOnProcessor() const { return madeOnProcessor_; }

 private:
  std::shared_ptr<AVFrame> ReadCapture();

  Oryol::AppContext* appContext_ = nullptr;
  SnapShotRequest request_;
  bool inited_ = false;
  std::unique_ptr<SceneRenderer> sceneRenderer_;
  std::unique_ptr<Oryol::RenderPassPool> passPool_;
  std::unique_ptr<Oryol::PooledPass> captureTarget_;
  std::unique_ptr<TextureReader> textureReader_;
  std::shared_ptr<RenderModel> displayModel_;
  std::unique_ptr<ProcessorPicture> picture_;
  int32_t captured_ = 0;
  int32_t failed_ = 0;
  int32_t madeOnProcessor_ = 0;
};

}  // namespace zetrender
