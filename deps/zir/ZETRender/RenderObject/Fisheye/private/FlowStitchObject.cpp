/*
 * Connects a spherical render object to its DynamicStitcher over the life of a frame. MakeStitcher
 * builds the stitcher from the parameter record, StitchAhead can prepare it before a frame is
 * there, and StitchFrame runs it and reports the outcome. FinishMapUpdate then closes the update
 * by binding the maps and releasing the CPU images. The stabilizer state is read from the object
 * again at each stitch, so a change of mode reaches the stitcher with the next frame.
 */
#include "RenderObject/Fisheye/private/FlowStitchObject.h"

#include "Base/MediaTextureGroup.h"
#include "Stabilization/DynamicStitcher.h"
#include "RenderObject/Fisheye/private/FlowStitchMaps.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/FisheyeGpuDewarp.h"

namespace zetrender {

void PutMatrix(glm::vec4* block, int first, const glm::mat4& m) {
  // glm stores matrices by column, so m[c] is column c. With `first` = 4 the rows 4 to 7 are
  // written, and the block must reach that far.
  for (int c = 0; c < 4; c++) block[first + c] = m[c];
}

namespace {

void HandStabilizer(SphericalRenderObject& object, DynamicStitcher& stitcher) {
  if (0 != object.GetStabilizerMode()) stitcher.SetStabilizer(object.GetStabilizerRef());
  // Set in both cases, so that switching stabilization off reaches the stitcher too.
  stitcher.SetSteadixEnabled(0 != object.GetStabilizerMode());
}

}  // namespace

void StitchAhead(SphericalRenderObject& object, DynamicStitcher& stitcher, int type, int64_t frameWidth,
                 int64_t frameHeight) {
  if (2 != type && 1 != type) return;
  HandStabilizer(object, stitcher);
  stitcher.PrepareAhead(frameWidth, frameHeight, 1 == type ? 1 : 0);
}

StitchResult StitchFrame(SphericalRenderObject& object, DynamicStitcher& stitcher, int type,
                         const std::shared_ptr<FrameTextureData>& frame, double time) {
  HandStabilizer(object, stitcher);
  bool stitched;
  if (2 == type) {
    stitched = stitcher.ProcessSequence(frame, time);
  } else if (1 == type) {
    stitched = stitcher.ProcessSingleFrame(frame, time);
  } else {
    return StitchResult::kOtherType;
  }
  return stitched ? StitchResult::kStitched : StitchResult::kFailed;
}

bool TakeStitchedAhead(std::weak_ptr<FrameTextureData>& ahead, const std::shared_ptr<FrameTextureData>& frame) {
  const auto stitched = ahead.lock();
  // An expired or empty `ahead` is rejected first, so a null `frame` never counts as a match.
  if (!stitched || stitched != frame) return false;
  // Forgotten after one match: a second draw of the same frame gets false.
  ahead.reset();
  return true;
}

glm::mat4 FrameStabilizerMatrix(SphericalRenderObject& object, uint8_t frameUpdated, const glm::mat4& previous) {
  if (0 == object.GetStabilizerMode()) return glm::mat4(1.0f);
  // With a new frame the `||` skips CheckStabilizerUpdated altogether.
  return (frameUpdated || object.CheckStabilizerUpdated()) ? object.GetStabilizerMatrix() : previous;
}

std::shared_ptr<DynamicStitcher> MakeStitcher(const FisheyeRenderParams& params) {
  // The lens model is dereferenced unchecked, so `params` must carry one.
  auto stitcher = std::make_shared<DynamicStitcher>(params.fisheyeModel->ToOffsetString(), params.mapWidth,
                                                    params.mapHeight, double(params.blendAngle),
                                                    params.accelerationFlags);
  stitcher->SetSteadixEnabled(0 != params.stabilizerMode);
  if (params.stitchOptionEnabled) {
    stitcher->SetDebugOptions(params.stitchOptionName, 0 != params.stitchOptionByte, params.stitchOptionValue);
  }
  // The dewarps draw a stitch object of this library: made here, where both
  // are known.
  stitcher->SetLensDewarpCreator([](int outW, int outH, int panoW, int panoH, int mapW, int mapH) {
    return std::make_unique<FisheyeGpuDewarp>(outW, outH, panoW, panoH, mapW, mapH);
  });
  return stitcher;
}

bool FinishMapUpdate(TextureRenderObject& object, FlowStitchMaps& maps, bool colorAdjust, DynamicStitcher* stitcher,
                     const FisheyeRenderParams& params, int stage, FrameTextureData& frame, bool processed) {
  bool ok = true;
  if (colorAdjust && !maps.colorMapLoaded && nullptr != stitcher) {
    // tried again on the next frame until the stitcher has one
    ok = maps.UploadColorMap(object.GetAppContext(), stitcher->GetColorAdjustMap(params.mapWidth, params.mapHeight));
    maps.colorMapLoaded = ok;
  }
  maps.Bind(object, stage);
  // The maps are bound even after a failure, but the frame then keeps its CPU images.
  if (!ok) return false;
  frame.ReleaseImageData(processed ? std::vector<int>{2, 3, 8, 9} : std::vector<int>{});
  return true;
}

}  // namespace zetrender
