#include "RenderObject/Fisheye/private/TwoLensParams.h"

#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

bool CheckTwoLensParams(const std::string& object, const FisheyeRenderParams& params) {
  if (params.sliceCount <= 0 || !GridFits16BitIndices(uint32_t(params.sliceCount), params.stackCount)) {
    LOG(ERROR) << object << ": a grid of " << params.sliceCount << " x " << int(params.stackCount)
               << " cells cannot be indexed with 16 bits";
    return false;
  }
  if (!params.fisheyeModel || params.fisheyeModel->imageModels.size() < 2) {
    LOG(ERROR) << object << ": needs a lens model of two lenses";
    return false;
  }
  return true;
}

Oryol::PipelineSetup TwoLensSpherePipeline(const Oryol::VertexLayout& layout, int sampleCount) {
  Oryol::PipelineSetup setup = Oryol::PipelineSetup::WithLayoutAndShader(layout, Oryol::Id::InvalidId());
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  setup.DepthStencilState.DepthCmpFunc = Oryol::CompareFunc::LessEqual;
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.CullFaceEnabled = true;
  setup.RasterizerState.CullFace = Oryol::Face::Back;
  setup.BlendState.BlendEnabled = false;
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  setup.RasterizerState.SampleCount = sampleCount;
  return setup;
}

float BlendAngleDegrees(const FisheyeModel& model) { return float(uint32_t(model.lensValue)); }

}  // namespace zetrender
