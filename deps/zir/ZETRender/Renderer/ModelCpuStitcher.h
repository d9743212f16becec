#pragma once

// The picture of a two-lens panorama model's next draw, made on the
// processor: the flat panorama of its projection object, or the view of a
// sphere model's perspective camera from inside its two-lens sphere,
// straight from the decoded frame into a YUV 4:2:0 picture; the analytic
// lens objects through TwoLensCpuStitcher, the optical-flow ones through
// FlowCpuStitcher and the maps their dynamic stitcher gives the frame.
// Where OpenGL is a software renderer the export and the on-screen loop
// use it in place of the model's draw.
//
//   ModelCpuStitcher stitcher;
//   model->UpdateFrameTime(pts);   // the frame's time, its textures not bound
//   auto frame = group->GetSingleFrameTexture();
//   if (ModelCpuStitcher::DrawsObjectAlone(*model) && ModelCpuStitcher::DecodedOf(*frame) &&
//       stitcher.Stitch(*model, frame, *yuv420p) == ModelCpuStitcher::kStitched) {
//     ... the picture of yuv420p's size ...
//   }

#include <memory>

struct AVFrame;

namespace zetrender {

class FlowCpuStitcher;
class FrameTextureData;
class RenderModel;
class SphericalRenderObject;
class TwoLensCpuStitcher;

class ModelCpuStitcher {
 public:
  enum Result {
    kStitched,
    // the model's object is no two-lens panorama or sphere of one frame
    kNotTwoLens,
    // the sphere model's view is not a perspective camera inside the
    // sphere filling the target (a camera outside it, bars)
    kNotInside,
    // the stabilizer or the dynamic stitcher did not answer, or the frame
    // has no decoded frame the stitch reads
    kFailed,
  };

  ModelCpuStitcher();
  ~ModelCpuStitcher();
  ModelCpuStitcher(const ModelCpuStitcher&) = delete;
  ModelCpuStitcher& operator=(const ModelCpuStitcher&) = delete;

  // Whether nothing but the model's projection object draws: a panorama
  // model without filter, logo or sticker.
  static bool DrawsObjectAlone(RenderModel& model);
  // The decoded frame of a frame's texture data that the stitch reads (its
  // one sample's, YUV420P or NV12); null for any other.
  static const AVFrame* DecodedOf(const FrameTextureData& frame);

  // Fills `out` (YUV420P) with the model's picture of `frame` for a target
  // of out's size, as the model's next draw into the whole target at its
  // stored frame time would show it; anything but kStitched leaves `out`
  // as it was. A sphere model's camera is prepared for that target. An
  // optical-flow object stitches a frame's maps once, on the first call
  // for the frame (the frame then carries them, and the object draws them
  // without stitching again should OpenGL draw the frame after all).
  Result Stitch(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame, AVFrame& out);
  // Whether the pictures come through an optical-flow object's maps.
  bool ThroughFlowMaps() const { return flow_ != nullptr; }

 private:
  // the object and size the stitchers were made for
  std::weak_ptr<SphericalRenderObject> object_;
  int width_ = 0;
  int height_ = 0;
  bool made_ = false;
  std::unique_ptr<TwoLensCpuStitcher> twoLens_;
  std::unique_ptr<FlowCpuStitcher> flow_;
  // the frame whose maps `flow_` holds
  std::weak_ptr<FrameTextureData> mapped_;
};

}  // namespace zetrender
