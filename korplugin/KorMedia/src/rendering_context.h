#pragma once

// The render thread's rendering context: for the file it draws, an
// offscreen renderer of the file's output size on the thread's own engine
// environment (a pooled hidden window), a render source that turns decoded
// frames or the photo into textures, and a root model chosen from the
// file's attributes (a flat panorama, a bullet-time sphere, a Kelo two-eye
// composite, a Zippa dewarp sphere or a plain plane). Each frame first
// applies the settings the host changed, from one copy of its record.
//
// Below it, the choices the context makes: the two-eye layout of a Kelo
// view type, the vertical field of view of a Zippa view, the settings
// fields that changed (in the order they are applied) and the
// stabilization type.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Stabilization/Stabilizer.h"
#include "render_step.h"
#include "source_hub.h"

namespace Oryol {
class OffscreenEnv;
}
namespace zetrender {
class OffscreenRender;
class RenderModel;
namespace legacy {
class FrameGroupFeeder;
class Source;
}  // namespace legacy
}  // namespace zetrender

namespace kormedia {

class RenderingContext : public RenderStep {
 public:
  RenderingContext();
  ~RenderingContext() override;

  // Releases the context of the previous file and builds one for `file`.
  void SwitchTo(FileObject& file) override;
  // Feeds the group (videos), applies changed settings and draws. False,
  // drawing nothing, without a context (one is tried again here) or a root
  // model, or when the renderer failed.
  bool Render(FileObject& file, const std::shared_ptr<kor::VideoSampleGroup>& input,
              const std::shared_ptr<kor::MediaSample>& output) override;
  // The context, then the engine environment: the window goes back to the
  // pool. Render thread only.
  void Release() override;
  RenderTimings Timings() const override { return timings_; }
  void ResetTimings() override { timings_ = RenderTimings(); }
  void SetStageTiming(bool on) override { stageTiming_ = on; }

  bool hasContext() const { return offscreenRender_ != nullptr; }
  // The current root model (render thread, or after a request returned).
  std::shared_ptr<zetrender::RenderModel> rootModel() const;

 private:
  bool initRenderingContext(FileObject& file);
  void releaseRenderingContext();
  bool renderFrame(const std::shared_ptr<kor::MediaSample>& output, FileObject& file);

  void applyAccessoryMode(FileObject& file, const MediaSettings& requested);
  void applyStabilization(FileObject& file, const MediaSettings& requested);
  void applyZDirectional(FileObject& file, const MediaSettings& requested);
  void applyViewType(FileObject& file, const MediaSettings& requested);
  void updateFisheyeModel(FileObject& file, const MediaSettings& requested);
  void updateStabilizer(FileObject& file, const MediaSettings& requested);
  void updateStabType(FileObject& file, const MediaSettings& requested);
  void updateStereoModel(FileObject& file, const MediaSettings& requested);

  std::shared_ptr<Oryol::OffscreenEnv> env_;
  std::shared_ptr<zetrender::OffscreenRender> offscreenRender_;
  std::shared_ptr<zetrender::legacy::Source> source_;
  std::unique_ptr<zetrender::legacy::FrameGroupFeeder> feeder_;
  RenderTimings timings_;
  bool stageTiming_ = false;
  bool triedInSwitch_ = false;  // this task's switch tried to build the context
};

// The Kelo two-eye model for a view type; null for an empty offset or a
// view type outside the table (with a W line).
std::shared_ptr<zetrender::RenderModel> createStereoRenderModel(const std::string& offset, int32_t fisheyeLayout,
                                                                bool isVideo, int32_t viewType);

// How the two-eye model of a Kelo 180-degree file is built.
struct StereoView {
  int outputLayout = 7;    // 7 left-right, 8 top-bottom
  int outputEquiType = 1;  // 1 half equirectangular per eye, 0 full
  bool swapEyes = false;
};

// The layout of a view type (1, 2, 4, 8, 16, 32); false for any other.
bool stereoViewOf(int32_t viewType, StereoView* view);

// 2 atan(tan(h / 2) * heightShare / widthShare) for the aspect-ratio code.
float verticalFov(float horizontalFov, int32_t aspectRatio);

enum class SettingsField { kAccessoryMode, kStabilization, kZDirectional, kViewType };

// The fields that differ, in the order they are applied.
std::vector<SettingsField> changedSettings(const MediaSettings& applied, const MediaSettings& requested);

// The stabilization type (zetrender::StabType) a file's stabilizer takes after a settings change,
// or false when it keeps its own: Kestra7 (camera 7), bullet-time files and
// files without a stabilizer keep theirs, as do layout modes other than
// 0 and 1 unless the view turns with the heading.
bool stabTypeFor(int32_t cameraType, bool bulletTime, bool hasStabilizer, int32_t layoutMode, bool zDirectional,
                 int* type);

}  // namespace kormedia
