/*
 * Checks a lens parameter record and turns it into pipeline states, lens rotations, a packed lens
 * block and a vertex setup for per-vertex rotations. Each function works from its arguments alone
 * and keeps no state. CheckTwoLensParams has to pass first: MakeStitchLensValues indexes
 * imageModels[0] and imageModels[1] without a test of its own.
 */
#include "RenderObject/Fisheye/private/TwoLensParams.h"

#include <glm/gtc/matrix_transform.hpp>

#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

bool CheckTwoLensParams(const std::string& object, const FisheyeRenderParams& params) {
  // The sign is tested before the cast, since a slice count of -1 would become 4294967295 as a
  // uint32_t.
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

StitchLensValues MakeStitchLensValues(const FisheyeModel& model) {
  const FisheyeImageModel& lens0 = model.imageModels[0];
  const FisheyeImageModel& lens1 = model.imageModels[1];
  const glm::mat4 base = DoubleFisheyeBaseRotation();
  StitchLensValues v;
  v.lens1 = lens0.RotateMatrix() * base;
  // Matrices apply from right to left: a direction takes the base turn, then the half turn about
  // z, then the lens's own rotation. Swapping factors changes the result.
  v.lens2 = lens1.RotateMatrix() * glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1)) * base;
  const float blend = BlendAngleDegrees(model);
  v.block[0] = glm::vec4(lens0.coefficients[0], lens0.coefficients[1], lens0.coefficients[2], lens0.coefficients[3]);
  // Values are packed without gaps, so the fifth coefficient spills into block[1].x and the height
  // into block[2].x; whatever reads the block has to use the same order.
  v.block[1] = glm::vec4(lens0.coefficients[4], lens0.fov, blend, float(lens0.width));
  v.block[2] = glm::vec4(float(lens0.height), lens0.centerX, lens0.centerY, lens0.radius);
  v.block[3] = glm::vec4(lens1.centerX, lens1.centerY, lens1.radius, 1.0f);
  return v;
}

Oryol::MeshSetup RotationMeshSetup(Oryol::Usage::Code usage, int count) {
  Oryol::MeshSetup rotations = Oryol::MeshSetup::FromData(usage);
  rotations.Layout.Add(Oryol::VertexAttr::Instance0, Oryol::VertexFormat::Float3);
  rotations.Layout.Add(Oryol::VertexAttr::Instance1, Oryol::VertexFormat::Float3);
  rotations.Layout.Add(Oryol::VertexAttr::Instance2, Oryol::VertexFormat::Float3);
  rotations.NumVertices = count;
  return rotations;
}

}  // namespace zetrender
