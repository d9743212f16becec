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
//
// With more than one picture in flight, the calling thread does what needs
// the model (the frame's maps, the view, the turn) and a worker of the
// stitcher's own then writes the pixels, while the caller goes on to the
// next frame: each picture in flight has stitchers of its own.
//
//   ModelCpuStitcher stitcher(3);
//   std::shared_ptr<kor::SampleFence> done;
//   if (stitcher.StitchBehind(*model, frame, yuv420p, &done) == ModelCpuStitcher::kStitched) {
//     sample->SetFence(done);   // its readers wait for the picture
//   }

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVFrame;

namespace knife {
class DispatchQueue;
}
namespace kor {
class SampleFence;
}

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

  // At most `inFlight` pictures in the making at once: 1 (in order) makes
  // each before Stitch returns, on the calling thread; more write the
  // pixels on a worker (StitchBehind).
  explicit ModelCpuStitcher(int inFlight = 1);
  // Waits for the pictures in flight.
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
  // Returns once `out` is written.
  Result Stitch(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame, AVFrame& out);
  // The same, but with more than one picture in flight the pixels are
  // written after it returns: on kStitched `done` is a new fence, signalled
  // once `out` holds the picture, or with the failure of the stitch (whose
  // text names the frame's time). `out` and the decoded frame are held
  // until then. Waits first while `inFlight` pictures are in the making.
  Result StitchBehind(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame,
                      const std::shared_ptr<AVFrame>& out, std::shared_ptr<kor::SampleFence>* done);
  // Blocks until every picture in flight is made.
  void Finish();
  // Ahead of the first frame, while it is decoded: the stitchers for the
  // model's object and width x height pictures, and an optical-flow
  // object's stitch set up for host frames of frameWidth x frameHeight in
  // one picture. The first Stitch finds them made (a frame of other facts
  // makes its own set-up); nothing for a model the stitch does not take.
  void PrepareAhead(RenderModel& model, int width, int height, int64_t frameWidth, int64_t frameHeight);

  int InFlight() const { return inFlight_; }
  // Whether the pictures come through an optical-flow object's maps.
  bool ThroughFlowMaps() const { return flowRoad_; }

  // For tests: called on the worker as each picture's pixel work begins,
  // with the picture's number (0 the stitcher's first) and its fence;
  // false fails the picture. Empty: none.
  static void SetJobGateForTesting(std::function<bool(int64_t picture, const kor::SampleFence& done)> gate);

 private:
  // The stitchers of one picture in flight.
  struct Slot;
  // The pixel work of a picture, made ready by Prepare.
  struct Job;

  // Everything of a picture that reads the model, on the calling thread,
  // into a slot of its own; the pixel work is left in `job`.
  Result Prepare(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame, const AVFrame& out, Job* job);
  // The slots' stitchers for `object` and a target of width x height.
  void MakeStitchers(SphericalRenderObject& object, bool view, int width, int height);
  // MakeStitchers unless they are made for this object and size.
  void EnsureStitchers(const std::shared_ptr<SphericalRenderObject>& object, bool view, int width, int height);

  int inFlight_;
  // the object and size the stitchers were made for
  std::weak_ptr<SphericalRenderObject> object_;
  int width_ = 0;
  int height_ = 0;
  bool made_ = false;
  bool flowRoad_ = false;
  std::vector<Slot> slots_;
  size_t next_ = 0;
  // the frame whose maps the object last stitched
  std::weak_ptr<FrameTextureData> stitched_;
  int64_t pictures_ = 0;
  // writes the pixels with more than one picture in flight
  std::unique_ptr<knife::DispatchQueue> worker_;
};

}  // namespace zetrender
