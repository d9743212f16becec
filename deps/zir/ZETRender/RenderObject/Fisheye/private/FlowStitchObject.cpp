#include "RenderObject/Fisheye/private/FlowStitchObject.h"

#include "Base/MediaTextureGroup.h"
#include "RenderObject/Fisheye/DynamicStitcher.h"
#include "RenderObject/Fisheye/private/FlowStitchMaps.h"
#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {

void PutMatrix(glm::vec4* block, int first, const glm::mat4& m) {
  for (int c = 0; c < 4; c++) block[first + c] = m[c];
}

glm::mat4 FrameStabilizerMatrix(SphericalRenderObject& object, uint8_t frameUpdated, const glm::mat4& previous) {
  if (0 == object.GetStabilizerMode()) return glm::mat4(1.0f);
  return (frameUpdated || object.CheckStabilizerUpdated()) ? object.GetStabilizerMatrix() : previous;
}

std::shared_ptr<DynamicStitcher> MakeStitcher(const FisheyeRenderParams& params) {
  auto stitcher = std::make_shared<DynamicStitcher>(params.fisheyeModel->ToOffsetString(), params.mapWidth,
                                                    params.mapHeight, double(params.blendAngle),
                                                    params.accelerationFlags);
  stitcher->SetStabilizationEnable(0 != params.stabilizerMode);
  if (params.stitchOptionEnabled) {
    stitcher->SetDebugOption(params.stitchOptionName, 0 != params.stitchOptionByte, params.stitchOptionValue);
  }
  return stitcher;
}

std::map<std::string, Oryol::ShaderSetup> FlowProgramSetups(const std::string& family) {
  std::map<std::string, Oryol::ShaderSetup> setups;
  for (const char* key : {"RGB", "NV12", "YUV"}) BuildProgramDescriptor(ProgramVariantName(family, key), setups[key]);
  return setups;
}

bool FinishMapUpdate(TextureRenderObject& object, FlowStitchMaps& maps, bool colorAdjust, DynamicStitcher* stitcher,
                     const FisheyeRenderParams& params, int stage, FrameTextureData& frame, bool processed) {
  bool ok = true;
  if (colorAdjust && !maps.colorMapLoaded && nullptr != stitcher) {
    maps.colorMapLoaded = true;
    ok = maps.UploadColorMap(object.GetAppContext(), stitcher->GetColorAdjustMap(params.mapWidth, params.mapHeight));
  }
  maps.Bind(object, stage);
  if (!ok) return false;
  frame.ReleaseImageData(processed ? std::vector<int>{2, 3, 8, 9} : std::vector<int>{});
  return true;
}

}  // namespace zetrender
