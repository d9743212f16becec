#pragma once

// The per-frame dynamic stitch of two-lens frames. It drives the seamless
// blender (seam matching of every frame), optionally feeds it the Steadix
// remap of a sequence stabilizer and evens out the two lenses across the
// seam with image fusion, and attaches the results to the frame as CPU
// images: the UV look-up map (usage 2, four floats: left u, v, right u, v),
// the left lens's alpha (usage 3, one float) and the left and right fusion
// maps (usages 8 and 9, four floats; 1 x 1 neutral gains without fusion).
//
//   StitcherImpl s(offset, 200, 100, 0.10472, 0);
//   s.SetImageFusionEnabled(1);
//   if (s.Process(frame, timeMs, 0)) frame->GetImageDataByUsage(2) ...

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Stabilization/LensDewarp.h"

namespace kor {
class SeamlessBlender;
}
namespace steadix {
class SteadixRenderPro;
}
namespace zuv {
class ImageFusion;
}

namespace zetrender {

class FrameTextureData;
class ImageCPUData;
class SequenceStabilizer;
class Stabilizer;

class StitcherImpl {
 public:
  // `blendAngle` in radians; bit 0 of `flags` allows CUDA.
  StitcherImpl(const std::string& lensOffset, int width, int height, double blendAngle, int flags);
  ~StitcherImpl();
  StitcherImpl(const StitcherImpl&) = delete;
  StitcherImpl& operator=(const StitcherImpl&) = delete;

  // Keeps a sequence stabilizer (logs an error for another kind).
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  void SetSteadixEnabled(uint8_t on) { steadixEnabled_ = on; }
  uint8_t IsSteadixEnabled() const { return steadixEnabled_; }
  void SetImageFusionEnabled(uint8_t on) { imageFusionEnabled_ = on; }
  uint8_t IsImageFusionEnabled() const { return imageFusionEnabled_; }
  void SetTemplateStitchOnly(uint8_t on) { templateStitchOnly_ = on; }
  uint8_t IsTemplateStitchOnly() const { return templateStitchOnly_; }
  void SetSeamOption(uint8_t option) { seamOption_ = option; }
  uint8_t GetSeamOption() const { return seamOption_; }
  // 0 or 1; anything else is a failed check.
  void SetDynamicStitchAccuracyLevel(unsigned level);
  int GetDynamicStitchAccuracyLevel() const { return accuracyLevel_; }
  void SetDebugOptions(const std::string& folder, uint8_t performanceTrace, int debugLevel);

  // Makes the two dewarps (through the creation function) and initialises
  // them on the render thread; once.
  void SetLensDewarpCreator(LensDewarpCreator creator) { dewarpCreator_ = std::move(creator); }
  void InitGpuDewarp(Oryol::AppContext* context, int stitchMode);
  bool HasGpuDewarp() const { return leftDewarp_ != nullptr; }
  // Off: fusion builds the lens panoramas on the host from the frame's planes.
  void SetGpuDewarpEnabled(uint8_t on) { gpuDewarpEnabled_ = on; }

  // A width x height one-float gain map from the blender, cached per size;
  // empty (logged) before a frame was stitched.
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);

  // Attaches the maps; false when no blender could be made or the frame is
  // refused (logged). Single-frame mode 1 stitches every frame on its own.
  bool Process(const std::shared_ptr<FrameTextureData>& frame, double sourceTimeMs, uint8_t singleFrameMode);

  // The first frame's set-up ahead of it (while it is still decoded): the
  // blender for host frames in YUV 4:2:0 of frameWidth x frameHeight with
  // both lenses in one picture, in `singleFrameMode`, and the Steadix
  // set-up where the stabilizer and the switch ask for it. The first frame
  // keeps the blender where it is such a frame and makes its own, as
  // always, where it is not; nothing where a blender is made already.
  void PrepareAhead(int64_t frameWidth, int64_t frameHeight, uint8_t singleFrameMode);
  bool HasBlenderMadeAhead() const { return blender_ && madeAhead_; }

  // Set-up steps of Process, public for their tests.
  bool InitStitcher(const std::shared_ptr<FrameTextureData>& frame, uint8_t singleFrameMode);
  // False when the offset does not describe two lenses (logged).
  bool InitSteadix();
  void UpdateImageFusion();

  // State read by the tests.
  uint8_t IsCudaAllowed() const { return cudaAllowed_; }
  int GetStitchWidth() const { return stitchWidth_; }
  int GetStitchHeight() const { return stitchHeight_; }
  double GetBlendAngle() const { return blendAngle_; }
  const std::string& GetDebugDumpFolder() const { return debugDumpFolder_; }
  uint8_t IsPerformanceTrace() const { return performanceTrace_; }
  int GetDebugLevel() const { return debugLevel_; }
  kor::SeamlessBlender* GetBlender() const { return blender_.get(); }
  bool HasSteadix() const { return steadixRender_ != nullptr; }
  bool HasImageFusion() const { return imageFusion_ != nullptr; }
  uint8_t IsCudaFrames() const { return cudaFrames_; }
  int64_t GetFrameWidth() const { return frameWidth_; }
  int64_t GetFrameHeight() const { return frameHeight_; }
  double GetLastSourceTime() const { return lastSourceTime_; }
  // Frames whose Steadix map was made ahead, while the frame before found
  // its seam (the times so far foretold the frame's, and everything the map
  // is made of came out the same).
  int64_t SteadixMapsMadeAhead() const;
  // On by default; off, every frame makes its own map when it comes.
  void SetSteadixMapsAhead(bool on);
  // The blend-width ratio handed to the blender: degrees / 16.
  float BlendWidthRatio() const;

 private:
  // The blender of a frame of these facts (the lens offset, stitch size,
  // blend width, accuracy and seam option as they stand).
  void MakeBlender(int64_t width, int64_t height, bool rgbInput, bool twoStreams, bool cudaFrame,
                   uint8_t singleFrameMode);
  // Whether the blender made ahead serves this first frame (its formats
  // then taken).
  bool FitsBlenderMadeAhead(const FrameTextureData& frame, uint8_t singleFrameMode);
  // The fusion maps (usages 8, 9) of Process's last step.
  void PerformFusion(FrameTextureData& frame, int frameCount, const std::vector<std::vector<cv::Mat>>& inputs,
                     bool inputIsBgr, const cv::Mat& leftMap, const cv::Mat& rightMap,
                     const std::shared_ptr<ImageCPUData>& leftDewarped,
                     const std::shared_ptr<ImageCPUData>& rightDewarped);
  // The next frame's Steadix map, made on one of the module's workers.
  struct SteadixAhead;
  struct SteadixInputs;
  SteadixInputs SteadixInputsAt(double sourceTimeMs) const;
  // The two lenses' halves of a Steadix map (headers on its rows).
  std::vector<cv::Mat> LensHalves(cv::Mat& map) const;
  // Into steadixMap_, for a frame of `inputs`: the map made ahead where it
  // was made of the same, else made now.
  void MakeSteadixMap(const SteadixInputs& inputs);
  // Starts the map of the frame that should follow one at `sourceTimeMs`.
  void StartSteadixAhead(double sourceTimeMs);
  // Waits for a map on its way and forgets it and the times so far.
  void DropSteadixAhead();
  bool HostPanoramas(FrameTextureData& frame, int frameCount, const std::vector<std::vector<cv::Mat>>& inputs,
                     bool inputIsBgr, const cv::Mat& leftMap, const cv::Mat& rightMap, cv::Mat& leftPano,
                     cv::Mat& rightPano);

  std::string lensOffset_;
  int32_t stitchWidth_;
  int32_t stitchHeight_;
  double blendAngle_;
  uint8_t singleFrameMode_ = 0;
  int32_t flags_;
  uint8_t templateStitchOnly_ = 0;
  uint8_t seamOption_ = 0;
  int64_t frameWidth_ = 0;
  int64_t frameHeight_ = 0;
  int32_t framePixelFormat_ = -1;
  int32_t frameSoftwareFormat_ = -1;
  std::unique_ptr<kor::SeamlessBlender> blender_;
  uint8_t madeAhead_ = 0;  // the blender is PrepareAhead's, no frame stitched yet
  int32_t aheadAccuracyLevel_ = 0;  // the settings it was made with
  uint8_t aheadSeamOption_ = 0;
  int32_t accuracyLevel_ = 0;
  std::shared_ptr<ImageCPUData> colorAdjustMap_;
  uint8_t steadixEnabled_ = 1;
  std::unique_ptr<steadix::SteadixRenderPro> steadixRender_;
  std::shared_ptr<SequenceStabilizer> stabilizer_;
  cv::Mat steadixMap_;
  std::unique_ptr<SteadixAhead> ahead_;
  bool steadixAheadOn_ = true;
  float mainRotation_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  double lastSourceTime_ = -1.0;
  uint8_t imageFusionEnabled_ = 0;
  std::unique_ptr<zuv::ImageFusion> imageFusion_;
  uint8_t cudaAllowed_;
  uint8_t cudaFrames_ = 0;
  void* cudaContext_ = nullptr;
  uint8_t gpuDewarpEnabled_ = 1;
  LensDewarpCreator dewarpCreator_;
  std::unique_ptr<LensDewarp> leftDewarp_;
  std::unique_ptr<LensDewarp> rightDewarp_;
  uint8_t debugOptionsSet_ = 0;
  uint8_t performanceTrace_ = 0;
  int32_t debugLevel_ = 0;
  std::string debugDumpFolder_;
};

}  // namespace zetrender
