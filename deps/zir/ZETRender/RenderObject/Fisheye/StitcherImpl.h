#pragma once

// A small stand-in for the optical-flow stitcher of two-lens frames: the
// same operations, but the maps it attaches come from the lens model alone
// (no seam search, no fusion, no GPU dewarp passes). Per processed frame it
// adds to the frame's CPU images a UV look-up map (usage 2: for each map
// direction, where it lies in the left and the right lens, merged-frame
// coordinates), an alpha map (usage 3: the left lens's seam weight) and
// neutral 1 x 1 fusion maps (usages 8 and 9, gains (1, 1, 1, 0)).
//
// Map texel (k, j) is the direction of longitude fraction k / W and polar
// fraction j / (H - 1) in the programs' map frame, which is the two-lens
// objects' sphere frame turned half a turn about y.
//
//   StitcherImpl stitcher(model.ToOffsetString(), 200, 100, 0.10472, false);
//   stitcher.Process(frame, timeMs, 0);   // frame->GetImageDataByUsage(2) ...

#include <cstdint>
#include <memory>
#include <string>

namespace Oryol {
class AppContext;
}

namespace zetrender {

class FrameTextureData;
class ImageCPUData;
class Stabilizer;
struct FisheyeModel;

class StitcherImpl {
 public:
  // `offset` is a lens offset text; `blendAngle` the seam band in radians.
  StitcherImpl(const std::string& offset, int mapWidth, int mapHeight, double blendAngle, bool useCuda);
  ~StitcherImpl();
  StitcherImpl(const StitcherImpl&) = delete;
  StitcherImpl& operator=(const StitcherImpl&) = delete;

  void SetStabilizer(std::shared_ptr<Stabilizer> stabilizer) { stabilizer_ = std::move(stabilizer); }
  const std::shared_ptr<Stabilizer>& GetStabilizer() const { return stabilizer_; }
  void SetStabilizationEnable(bool on) { stabilization_ = on; }
  bool IsStabilizationEnabled() const { return stabilization_; }
  void SetImageFusionEnable(bool on) { imageFusion_ = on; }
  bool IsImageFusionEnabled() const { return imageFusion_; }
  void SetTemplateStitch(bool on) { templateStitch_ = on; }
  bool IsTemplateStitch() const { return templateStitch_; }
  void SetBlenderFlag(bool on) { blenderFlag_ = on; }
  bool GetBlenderFlag() const { return blenderFlag_; }
  // Accepts 0 or 1; any other level is a failed check.
  void SetDynamicStitchAccuracyLevel(int level);
  int GetDynamicStitchAccuracyLevel() const { return accuracyLevel_; }
  void SetDebugOption(const std::string& directory, bool trace, int level);
  const std::string& GetDebugDirectory() const { return debugDirectory_; }
  bool GetDebugTrace() const { return debugTrace_; }
  int GetDebugLevel() const { return debugLevel_; }

  // Records the call (this stand-in makes no dewarp passes).
  void InitGpuDewarp(Oryol::AppContext* context, bool twoTextures);
  int GetGpuDewarpInitCount() const { return gpuDewarpInits_; }
  bool GetGpuDewarpTwoTextures() const { return gpuDewarpTwoTextures_; }

  // Attaches the four maps to the frame; false (and an error line) when the
  // offset gave no two-lens model or a failure was asked for.
  // Mode 1: every frame a separate image; mode 0: frames of one video.
  bool Process(const std::shared_ptr<FrameTextureData>& frame, double time, int mode);
  // Makes every later Process fail, or succeed without attaching maps (for
  // callers' error paths).
  void SetProcessFailure(bool fail) { failProcess_ = fail; }
  void SetMapsOmitted(bool omit) { omitMaps_ = omit; }
  int GetProcessCount() const { return processCount_; }
  int GetLastProcessMode() const { return lastMode_; }

  // A width x height map of one float per texel: a gain for the lens pixel
  // at each merged-frame position (a mild falloff towards each lens's left
  // and right edges). Cached for its size.
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);

  bool UsesCuda() const { return useCuda_; }
  int GetMapWidth() const { return mapWidth_; }
  int GetMapHeight() const { return mapHeight_; }
  double GetBlendAngle() const { return blendAngle_; }

 private:
  std::shared_ptr<FisheyeModel> model_;
  int mapWidth_;
  int mapHeight_;
  double blendAngle_;
  bool useCuda_;
  std::shared_ptr<Stabilizer> stabilizer_;
  bool stabilization_ = true;
  bool imageFusion_ = false;
  bool templateStitch_ = false;
  bool blenderFlag_ = false;
  int accuracyLevel_ = 0;
  bool gpuDewarp_ = true;
  int gpuDewarpInits_ = 0;
  bool gpuDewarpTwoTextures_ = false;
  double previousTime_ = -1.0;
  std::shared_ptr<ImageCPUData> colorAdjustMap_;
  std::string debugDirectory_;
  bool debugTrace_ = false;
  int debugLevel_ = 0;
  bool failProcess_ = false;
  bool omitMaps_ = false;
  int processCount_ = 0;
  int lastMode_ = -1;
};

// The colour gain the stand-in's colour adjustment map holds at merged-frame
// position (x, y).
float StandInColorGain(float x, float y);

}  // namespace zetrender
