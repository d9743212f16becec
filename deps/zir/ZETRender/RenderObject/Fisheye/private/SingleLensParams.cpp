/*
 * Derives what is needed to draw a single lens of a camera: its image model in frame pixels, its
 * rotation and the pipeline set-ups. CheckSingleLensParams belongs before the lens functions,
 * which use the model pointer unchecked and look the lens up with at(), which throws for a bad
 * index.
 */
#include "RenderObject/Fisheye/private/SingleLensParams.h"

#include <glm/gtc/matrix_transform.hpp>

#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

bool CheckSingleLensParams(const std::string& object, const FisheyeRenderParams& params, int32_t lens, bool checkGrid) {
  if (!params.fisheyeModel || lens < 0 || size_t(lens) >= params.fisheyeModel->imageModels.size()) {
    LOG(ERROR) << object << ": the lens model has no lens " << lens;
    return false;
  }
  // The sign is tested before the cast, which would turn -1 into 4294967295 slices.
  if (checkGrid && (params.sliceCount <= 0 || 0 == params.stackCount ||
                    !GridFits16BitIndices(uint32_t(params.sliceCount), params.stackCount))) {
    LOG(ERROR) << object << ": a grid of " << params.sliceCount << " x " << int(params.stackCount)
               << " cells cannot be indexed with 16 bits";
    return false;
  }
  return true;
}

FisheyeImageModel FrameLensModel(const FisheyeRenderParams& params, int32_t lens) {
  FisheyeImageModel m = params.GetLensImageModel(size_t(lens));
  const FisheyeImageModel& frame = params.fisheyeModel->imageModels.at(size_t(lens));
  if (m.width != frame.width) {
    // Differing widths mean the centre is counted within the lens's own picture, so it moves right
    // by one picture width per lens before the width is replaced. With pictures of 1920 in a frame
    // of 3840, lens 1 goes from 960 to 2880.
    m.centerX = m.centerX + float(lens) * float(m.width);
    m.width = frame.width;
  }
  return m;
}

glm::mat4 SingleLensMatrix(const FisheyeRenderParams& params, int32_t lens) {
  const FisheyeImageModel& model = params.fisheyeModel->imageModels.at(size_t(lens));
  glm::mat4 secondLens(1.0f);
  if (1 == lens && params.fisheyeModel->imageModels.size() >= 2) {
    secondLens = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1));
  }
  // Applied from right to left: the base rotation, the half turn of the second lens, then the
  // lens's own rotation.
  return model.RotateMatrix() * secondLens * DoubleFisheyeBaseRotation();
}

Oryol::PipelineSetup FlatPipeline(Oryol::Gfx* gfx, const Oryol::VertexLayout& layout) {
  Oryol::PipelineSetup setup = Oryol::PipelineSetup::WithLayoutAndShader(layout, Oryol::Id::InvalidId());
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  setup.RasterizerState.SampleCount = gfx->GetGfxSetup().SampleCount;
  return setup;
}

Oryol::PipelineSetup SpherePipeline(Oryol::Gfx* gfx, const Oryol::VertexLayout& layout) {
  Oryol::PipelineSetup setup = FlatPipeline(gfx, layout);
  setup.DepthStencilState.DepthCmpFunc = Oryol::CompareFunc::LessEqual;
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.CullFaceEnabled = true;
  setup.RasterizerState.CullFace = Oryol::Face::Back;
  setup.BlendState.BlendEnabled = false;
  return setup;
}

// Three times three floats, the size of one glm::mat3, with one of its vectors in each attribute.
Oryol::VertexLayout RotationLayout() {
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Instance0, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::Instance1, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::Instance2, Oryol::VertexFormat::Float3);
  return layout;
}

}  // namespace zetrender
