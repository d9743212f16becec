#pragma once

// The frame renderer of a video export task: the engine hands it each
// clip's decoded units; it feeds their sample group to a sequence source,
// renders the task's render model offscreen at the output size (in an
// offscreen GL environment of its own, on the engine's render queue) and
// reads the picture back into an output sample. Subclasses supply the
// render model, its delegate and the per-unit update.
//
// Where OpenGL is a software renderer and the frame is a plain two-lens
// panorama or a plain perspective view of the two-lens sphere (a reframed
// capture-mode view from inside the sphere; nothing drawn over either),
// the picture comes from the processor's stitcher instead: the same
// geometry the render model's object would draw (the view's camera, its
// orientation, the stabilizer's per-frame rotations, the lens model and the
// seam blend, or with dynamic stitching the per-frame maps of the object's
// optical-flow stitcher with their fusion and colour gains), sampled from
// the decoded frame straight into the output YUV picture. The render model
// is still built and fed, so a frame the stitcher cannot take is drawn by
// OpenGL (from the maps already made for it); the offscreen target, its
// reader and the read-back format are made by the first such frame.
//
//   auto render = std::make_shared<atelier::ProjectExportRender>(project, task, cuda);
//   exporter->SetFrameRender(render);

#include <memory>
#include <string>

#include "exporter/frame_render.h"

class PersistentExportParam;

namespace kor {
class SampleFence;
class VideoFramePool;
class VideoSampleGroup;
}  // namespace kor

namespace Oryol {
class OffscreenEnv;
}
namespace zetrender {
class OffscreenRender;
class ModelCpuStitcher;
class RenderModel;
class SequenceSource;
}  // namespace zetrender

namespace atelier {

class CudaContext;
class RenderDelegateBase;

class ExportRenderBase : public kor::FrameRender {
 public:
  ExportRenderBase(std::shared_ptr<PersistentExportParam> task, std::shared_ptr<CudaContext> cuda);
  ~ExportRenderBase() override;

  int InterpolationMode() override { return 0; }
  bool UpdateDiscardUnit(const kor::MediaPosition&, const std::shared_ptr<kor::MediaUnit>&, double, double) override {
    return true;
  }
  // The rendered frame group as an output sample; a failed render is an
  // error, never an unwritten frame.
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                         std::shared_ptr<kor::MediaSample>& sample, int twoFrames, const bool* render) override;
  void RenderInsertedMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                                 cv::Mat& image) override;
  void WillRenderTurnBack() override;
  void RenderTurnBackMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                                 const std::shared_ptr<kor::MediaSample>& input,
                                 std::shared_ptr<kor::MediaSample>& sample) override;
  void ClipExtensionCVMatEnd() override;
  std::shared_ptr<kor::MediaSample> RenderClipExtensionCVMat(const cv::Mat& image) override;
  void RenderCutMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& positionA,
                            const std::shared_ptr<kor::MediaUnit>& a, const kor::MediaPosition& positionB,
                            const std::shared_ptr<kor::MediaUnit>& b, std::shared_ptr<kor::MediaSample>& sample) override;
  void EndCutRender() override;
  // Frees the render resources; the next unit initialises anew.
  void ReleaseClip() override;
  void Init() override;

  bool IsInitialised() const { return initialised_; }
  // The read-back's format of the encoder's input (asked of the reader once,
  // made for it where the processor road left it unmade).
  int GetOutputPixelFormat();
  // The multisampling of the offscreen environment for an output size.
  static int SampleCountFor(int width, int height);
  // The same for a task. Where OpenGL is a software renderer (every sample
  // shaded on the processor), one sample where a single panorama mesh
  // covers every output pixel and nothing is drawn over it (a panorama of a
  // two-lens or equirectangular file without logo): there is no geometry
  // edge to smooth. Views, logos, stereo and bullet-time layouts, and every
  // task on a hardware renderer, keep the size's multisampling.
  static int SampleCountFor(const PersistentExportParam& task, int capturedKind, bool bulletTime,
                            bool softwareRenderer);
  // Whether a task's frames may come from the processor's stitcher: on a
  // software renderer, a panorama or reframed view of a two-lens file
  // without logo, stereo or bullet-time layout (with or without dynamic
  // stitching). The render model then has the last word
  // (ModelAllowsCpuStitch), and a view's camera each frame: only a
  // perspective camera inside the sphere filling the output is stitched,
  // any other view (a camera outside the sphere, as the little planet's)
  // is drawn by OpenGL.
  static bool CpuStitchApplies(const PersistentExportParam& task, int capturedKind, bool bulletTime,
                               bool softwareRenderer);
  // Whether the render model draws nothing but its projection object: no
  // logo, sticker or filter, and the renderer no watermark.
  static bool ModelAllowsCpuStitch(zetrender::RenderModel& model, const zetrender::OffscreenRender& render);
  // Process-wide switch of the processor road (on by default), for the
  // tests and benchmarks that compare the two roads.
  static void SetCpuStitchAllowed(bool allowed);
  // For tests: how many pictures the processor stitches behind the render
  // thread at once (1: each made before the next frame; 0 or less: the
  // default).
  static void SetPicturesInFlightForTesting(int pictures);
  // Frames of this clip stitched on the processor so far.
  int CpuStitchedFrames() const { return cpuStitchedFrames_; }

  // The encoder input formats asked of the read-back, in order.
  static std::vector<int> RequestedPixelFormats(bool softwareEncoder);
  // Whether the task's CUDA context is to be used.
  static void* UsableCudaContext(const std::shared_ptr<CudaContext>& cuda);

  const std::shared_ptr<zetrender::OffscreenRender>& GetOffscreenRender() const { return offscreenRender_; }

 protected:
  // Feeds a group to the source and makes it current (the delegate hears it).
  bool FeedGroup(const std::shared_ptr<kor::MediaUnit>& unit, const std::shared_ptr<kor::VideoSampleGroup>& group);
  // Ahead of the clip's first frame, its model built: where the processor
  // road applies to the model, its stitchers and the object's stitch
  // set-up for decoded frames of frameWidth x frameHeight in one picture.
  void PrepareCpuStitch(int frameWidth, int frameHeight);
  // Drops what PrepareCpuStitch made (the model it was made for is gone).
  void DropCpuStitch();

  std::shared_ptr<zetrender::SequenceSource> sequenceSource_;
  std::shared_ptr<RenderDelegateBase> renderDelegate_;
  std::shared_ptr<zetrender::OffscreenRender> offscreenRender_;
  std::shared_ptr<PersistentExportParam> task_;
  std::shared_ptr<Oryol::OffscreenEnv> env_;
  std::shared_ptr<CudaContext> cuda_;
  bool initialised_ = false;
  int outputPixelFormat_ = -1;
  bool outputPixelFormatAsked_ = false;

 private:
  // Renders the current group into a new YUV420P frame of the output size:
  // on the processor where it applies, else by OpenGL.
  std::shared_ptr<kor::Error> RenderYuv(std::shared_ptr<kor::MediaSample>& out);
  // A YUV420P frame of the output size: where the processor stitches, over
  // a pool's buffers that come back once the encoder has the picture.
  std::shared_ptr<AVFrame> NewYuvFrame(int width, int height);
  // The current group stitched on the processor into `frame`, the pixels
  // written behind the render thread: `done` is signalled once they are
  // (or with the stitch's failure). False where the road does not apply.
  bool StitchOnCpu(const std::shared_ptr<AVFrame>& frame, std::shared_ptr<kor::SampleFence>* done);
  // On the processor road, for a frame OpenGL draws after all: the current
  // group uploaded and bound to the render model.
  std::shared_ptr<kor::Error> BindGroupForGl();
  void ResolveOutputPixelFormat();
  // The clip's frames by road, in the log.
  void LogClipRoads() const;
  // Why the processor draws no picture of the model's object, for the log.
  static std::string CpuStitchRefusal(zetrender::RenderModel& model);

  bool cpuStitch_ = false;  // the task allows the processor road
  std::unique_ptr<kor::VideoFramePool> framePool_;
  std::unique_ptr<zetrender::ModelCpuStitcher> cpuStitcher_;
  bool cpuStitcherTried_ = false;
  // the clip's first frame found no stitch for its object or view
  bool cpuStitchRefused_ = false;
  int cpuStitchedFrames_ = 0;
};

}  // namespace atelier
