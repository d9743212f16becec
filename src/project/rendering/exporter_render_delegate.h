#pragma once

// The render delegate of a footage-project export: on the first frame
// group (or ahead of it, PrepareModel) it builds the render model of the
// task's source (stitched, plain, stereo or dewarped), applies its
// stabilizer and logo once; on every group it sets the camera from the
// task's keyframes at the frame's time. Every choice comes from the task
// record and its project-settings snapshot. Runs on the export engine's
// render queue only.

#include <cstdint>
#include <memory>

#include "Base/RenderModelType.h"
#include "project/rendering/render_delegate_base.h"

class PersistentExportParam;

namespace zetrender {
class Asset;
class OffscreenRender;
class RenderModel;
class SphereRenderModel;
class Stabilizer;
}  // namespace zetrender

namespace atelier {

class Project;

class ExporterRenderDelegate : public RenderDelegateBase {
  Q_OBJECT

 public:
  // The output projection that renders stitched footage as a flat panorama;
  // 0 renders it through a sphere model and its camera.
  static constexpr int kFlatPanorama = 4;

  ExporterRenderDelegate(std::shared_ptr<Project> project, std::shared_ptr<zetrender::OffscreenRender> render,
                         std::shared_ptr<PersistentExportParam> task);
  ~ExporterRenderDelegate() override;

  void SetKeyframesEnabled(bool enabled) { keyframesEnabled_ = enabled; }
  void SetOutputProjection(int projection) { outputProjection_ = projection; }
  int GetOutputProjection() const { return outputProjection_; }
  bool GetKeyframesEnabled() const { return keyframesEnabled_; }
  void PrepareStabilizer();
  // Ahead of the first frame group, while its frames are decoded: the
  // model, stabilizer and logo for frames of `asset` in one picture, or in
  // two (`twoFrames`), as that group would build them. The caller makes
  // sure the first group is such frames.
  void PrepareModel(const std::shared_ptr<zetrender::Asset>& asset, bool twoFrames);

  void OnFrameGroupUpdated(zetrender::SequenceSource* source, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                           const std::shared_ptr<kor::VideoSampleGroup>& current) override;
  void UpdateRenderModel();

  const std::shared_ptr<zetrender::RenderModel>& GetRootModel() const { return rootModel_; }
  const std::shared_ptr<zetrender::Stabilizer>& GetStabilizer() const { return stabilizer_; }
  // The frame's time relative to the task's start, ms.
  int64_t GetFrameTime() const { return frameTimeMs_; }
  // The camera time of a frame: the task's start plus the frame's time, a
  // quarter of it for 100 fps footage (played at quarter speed).
  static uint64_t CameraTimeFor(double startSeconds, int64_t frameTimeMs, double frameRate);

 private:
  // The model, stabilizer and logo of asset_ in its layout, once.
  void BuildOnce();
  void BuildPlane();
  void BuildStitched(int captureKind);
  void BuildStereo();
  void BuildDewarp();
  void ApplyExportLogo();
  void UpdateExportCamera();
  void SetCamera(uint64_t timeMs);

  std::shared_ptr<zetrender::OffscreenRender> render_;
  std::shared_ptr<Project> project_;
  std::shared_ptr<zetrender::SphereRenderModel> sphereModel_;
  std::shared_ptr<zetrender::Asset> asset_;
  std::shared_ptr<PersistentExportParam> task_;
  std::shared_ptr<zetrender::RenderModel> rootModel_;
  std::shared_ptr<zetrender::Stabilizer> stabilizer_;
  int outputProjection_ = kFlatPanorama;
  bool keyframesEnabled_ = false;
  bool modelBuilt_ = false;
  bool layout2Frames_ = false;
  bool logoApplied_ = false;
  int64_t frameTimeMs_ = 0;
};

}  // namespace atelier
