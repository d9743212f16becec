#pragma once

// The picture of a two-lens panorama model's next draw, made on the
// processor: the flat panorama of its projection object, or the view of a
// sphere model's perspective camera from inside its two-lens sphere
// (TwoLensCpuStitcher), straight from the decoded frame into a YUV 4:2:0
// picture. Where OpenGL is a software renderer the export and the
// on-screen loop use it in place of the model's draw.
//
//   ModelCpuStitcher stitcher;
//   model->UpdateFrameTime(pts);   // the frame's time, its textures not bound
//   if (ModelCpuStitcher::DrawsObjectAlone(*model) && ModelCpuStitcher::Reads(*decoded) &&
//       stitcher.Stitch(*model, *decoded, *yuv420p) == ModelCpuStitcher::kStitched) {
//     ... the picture of yuv420p's size ...
//   }

#include <memory>

struct AVFrame;

namespace zetrender {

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
    // the stabilizer did not answer, or a frame of another format
    kFailed,
  };

  ModelCpuStitcher();
  ~ModelCpuStitcher();
  ModelCpuStitcher(const ModelCpuStitcher&) = delete;
  ModelCpuStitcher& operator=(const ModelCpuStitcher&) = delete;

  // Whether nothing but the model's projection object draws: a panorama
  // model without filter, logo or sticker.
  static bool DrawsObjectAlone(RenderModel& model);
  // Whether the stitcher reads the decoded frame (YUV420P or NV12).
  static bool Reads(const AVFrame& decoded);

  // Fills `out` (YUV420P) with the model's picture of `decoded` for a
  // target of out's size, as the model's next draw into the whole target
  // at its stored frame time would show it; anything but kStitched leaves
  // `out` as it was. A sphere model's camera is prepared for that target.
  Result Stitch(RenderModel& model, const AVFrame& decoded, AVFrame& out);

 private:
  // the object and size the stitcher was made for
  std::weak_ptr<SphericalRenderObject> object_;
  int width_ = 0;
  int height_ = 0;
  bool made_ = false;
  std::unique_ptr<TwoLensCpuStitcher> stitcher_;
};

}  // namespace zetrender
