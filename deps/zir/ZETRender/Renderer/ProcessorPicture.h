#pragma once

// A render model's picture made on the processor (ModelCpuStitcher) and
// copied into the output. Where OpenGL is a software renderer, which
// shades every pixel on the processor, the on-screen loop draws the frames
// and snapshots of a two-lens panorama this way: the decoded frame is
// stitched into a YUV picture of the drawn size, turned into RGBA rows
// (BT.601, as the programs turn the planes they sample) and copied into
// the output by a blit, which a software renderer does without shading;
// the decoded frame is never uploaded.
//
//   ProcessorPicture picture;
//   picture.Init(context);                        // render thread
//   if (picture.Make(*model, group->GetSingleFrameTexture(), viewport)) {
//     picture.Draw(scene);                        // into the scene renderer's output
//   } else {
//     scene.Render(viewport, model);              // OpenGL draws this frame
//   }
//   picture.Deinit();                             // before the context goes

#include <cstdint>
#include <memory>
#include <vector>

#include "RenderModel/RenderModel.h"
#include "Renderer/ModelCpuStitcher.h"

struct AVFrame;

namespace Oryol {
class AppContext;
class RenderPassPool;
struct PooledPass;
}  // namespace Oryol

namespace zetrender {

class FrameTextureData;
class SceneRenderer;

class ProcessorPicture {
 public:
  ProcessorPicture();
  ~ProcessorPicture();
  ProcessorPicture(const ProcessorPicture&) = delete;
  ProcessorPicture& operator=(const ProcessorPicture&) = delete;

  // Binds the render context of the uploads and copies (render thread).
  void Init(Oryol::AppContext* context);
  // Frees the picture's pass, with the context still current.
  void Deinit();

  // Whether the model's frames may come from the processor at all: nothing
  // but a panorama model's projection object draws (no filter, logo or
  // sticker), into single-sampled outputs (a copy cannot fill samples).
  // Make has the last word.
  static bool Takes(RenderModel& model, Oryol::AppContext& context);

  // The model's picture of `frame` (its decoded frame, at the model's
  // stored frame time) for a draw into `viewport`, stitched at the size of
  // the part of it the model's content covers (bars left out, as the
  // model's draw leaves them) and uploaded. False, the last picture kept,
  // where the processor cannot make it (LastResult says why): OpenGL is to
  // draw that frame.
  bool Make(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame, const TargetRect& viewport);
  ModelCpuStitcher::Result LastResult() const { return lastResult_; }

  // Copies the last picture into `scene`'s output where the model would
  // have drawn it, the rest cleared to the scene's clear colour.
  void Draw(SceneRenderer& scene);

 private:
  Oryol::AppContext* context_ = nullptr;
  ModelCpuStitcher stitcher_;
  ModelCpuStitcher::Result lastResult_ = ModelCpuStitcher::kNotTwoLens;
  std::shared_ptr<AVFrame> picture_;
  // the picture's RGBA rows, bottom row first as OpenGL stores them
  std::vector<uint8_t> rgba_;
  std::unique_ptr<Oryol::RenderPassPool> passPool_;
  std::unique_ptr<Oryol::PooledPass> pass_;
  TargetRect rect_{0.0f};
};

}  // namespace zetrender
