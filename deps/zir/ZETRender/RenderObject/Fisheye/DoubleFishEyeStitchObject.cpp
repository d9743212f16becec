/*
 * Draws a two-lens fisheye frame as a flat panorama by giving the vertex stage what it needs to
 * find each direction in both lenses. InitResources builds the pipelines and the grid and writes
 * the lens values once; UpdateParams then refreshes the three per-draw matrices and uploads both
 * blocks. Family() ties it together: it selects the program, the texture count and which of the
 * two block copies is used.
 */
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"

#include <algorithm>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"

namespace zetrender {

namespace {
const uint32_t kVsParamHash = 0x86cff163;
const uint32_t kFsParamHash = 0x6ffa4285;
}  // namespace

DoubleFishEyeStitchObject::DoubleFishEyeStitchObject(FisheyeRenderParams params)
    : FisheyeRenderObject("DoubleFishEyeStitchObject", std::move(params)) {
  for (auto& block : vsParam_) {
    block.fill(glm::vec4(0.0f));
    // Vectors 0, 4, 12, 16 and 20 are where the matrices start, four vectors apiece; 8 to 11 hold
    // lens values and stay zero until FillLensParams.
    for (int first : {0, 4, 12, 16, 20}) PutMatrix(block, first, glm::mat4(1.0f));
  }
}

int DoubleFishEyeStitchObject::Family() const { return params_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES ? 1 : 0; }

int DoubleFishEyeStitchObject::RequiredTextureCount() { return 1 + Family(); }

std::map<std::string, Oryol::ShaderSetup> DoubleFishEyeStitchObject::ShaderSetups() {
  return ProgramFamilySetups(Family() ? "DoubleFisheye2TexturesStitchProgram" : "DoubleFisheyeStitchProgram");
}

int DoubleFishEyeStitchObject::InitResources() {
  // Has to pass before anything else, since FillLensParams dereferences the lens model.
  if (!CheckTwoLensParams(GetName(), params_)) return 1;
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  Oryol::PipelineSetup setup = Oryol::PipelineSetup::WithLayoutAndShader(layout, Oryol::Id::InvalidId());
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  setup.RasterizerState.SampleCount = gfx()->GetGfxSetup().SampleCount;
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  if (!SetupPipelineGroup(setup)) return 1;
  MeshAndData mesh = BuildPlane(uint32_t(params_.sliceCount), params_.stackCount, layout, glm::mat3(1.0f));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  FillLensParams();
  return 0;
}

void DoubleFishEyeStitchObject::FillLensParams() {
  const FisheyeModel& model = *params_.fisheyeModel;
  const StitchLensValues lens = MakeStitchLensValues(model);
  std::array<glm::vec4, 24>& vs = vsParam_[Family()];
  PutMatrix(vs, 0, lens.lens1);
  PutMatrix(vs, 4, lens.lens2);
  // The lens values may take at most four vectors, 8 to 11; a longer block would run into the
  // stabilization matrix at 12.
  std::copy(lens.block.begin(), lens.block.end(), vs.begin() + 8);
  fsParam_[Family()] = glm::vec4(model.lensFlag2 ? 1.0f : 0.0f, model.lensFlag ? 1.0f : 0.0f, BlendAngleDegrees(model), 0.0f);
}

void DoubleFishEyeStitchObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  gfx()->ApplyDrawState(drawState_);
  std::array<glm::vec4, 24>& vs = vsParam_[Family()];
  // Vectors 0 to 11 are left as InitResources wrote them, so a lens model changed later has no
  // effect until FillLensParams runs again.
  PutMatrix(vs, 12, GetStabilizerMatrix());
  PutMatrix(vs, 16, GetOrientationMatrix());
  PutMatrix(vs, 20, camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix());
  UploadParams();
}

void DoubleFishEyeStitchObject::UploadParams() {
  // Both copies have the same size, so sizeof of copy 0 fits either family: 24 vectors of 16
  // bytes, 384 bytes.
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVsParamHash, vsParam_[Family()].data(), sizeof(vsParam_[0]));
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kFsParamHash, &fsParam_[Family()][0], sizeof(fsParam_[0]));
}

void DoubleFishEyeStitchObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

}  // namespace zetrender
