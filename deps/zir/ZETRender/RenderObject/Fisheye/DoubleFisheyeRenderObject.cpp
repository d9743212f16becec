/*
 * Shows two-lens fisheye footage on a sphere whose vertices already carry their place in both lens
 * images. The lens model goes into the mesh and the fragment parameters during InitResources, so
 * drawing needs just one fresh matrix. UpdateParams sets the draw state, composes that matrix and
 * calls UploadParams. The texture count, derived from the image layout, decides both the program
 * family and the fragment block, and the two choices have to stay in step.
 */
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"

#include "Base/MediaTexture.h"
#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
const uint32_t kVsParamHash = 0x9d16e7c6;
const uint32_t kOneFrameFsHash = 0x6ffa4285;
const uint32_t kTwoTextureFsHash = 0x193c7c6f;
}  // namespace

DoubleFisheyeSphereBase::DoubleFisheyeSphereBase(const std::string& name, FisheyeRenderParams params)
    : FisheyeRenderObject(name, std::move(params)) {}

int DoubleFisheyeSphereBase::RequiredTextureCount() {
  return params_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES ? 2 : 1;
}

void DoubleFisheyeSphereBase::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

// Seven floats, 28 bytes per vertex. The mesh builder and the pipeline must be given the same
// layout, which is why InitResources passes one copy to both.
Oryol::VertexLayout DoubleFisheyeSphereBase::SphereLayout() {
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  layout.Add(Oryol::VertexAttr::TexCoord1, Oryol::VertexFormat::Float2);
  return layout;
}

void DoubleFisheyeSphereBase::FillFsParams() {
  const FisheyeModel& model = *params_.fisheyeModel;
  const float narrowing = model.lensFlag ? 1.0f : 0.0f;
  const float blend = BlendAngleDegrees(model);
  // The two programs expect the blend angle in different places: third here, second in the
  // two-texture block. With narrowing on, a BULLET_TIME_MERGED layout and a blend of 10 degrees
  // the blocks are (1, 1, 10, 0) and (1, 10, 0, 0).
  fsOneFrame_ = glm::vec4(narrowing, params_.imageLayout == ImageLayout::BULLET_TIME_MERGED ? 1.0f : 0.0f, blend, 0.0f);
  fsTwoTextures_ = glm::vec4(narrowing, blend, 0.0f, 0.0f);
}

Oryol::PipelineSetup DoubleFisheyeSphereBase::BasePipeline(const Oryol::VertexLayout& sphere) const {
  return TwoLensSpherePipeline(sphere, gfx()->GetGfxSetup().SampleCount);
}

void DoubleFisheyeSphereBase::UploadParams() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVsParamHash, &vsParam_[0][0], sizeof(vsParam_));
  // The same test as in SetupsOf, so the block hash belongs to the program that was set up.
  if (2 == RequiredTextureCount()) {
    gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kTwoTextureFsHash, &fsTwoTextures_[0], sizeof(fsTwoTextures_));
  } else {
    gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kOneFrameFsHash, &fsOneFrame_[0], sizeof(fsOneFrame_));
  }
}

std::map<std::string, Oryol::ShaderSetup> DoubleFisheyeSphereBase::SetupsOf(const std::string& oneFrame,
                                                                            const std::string& twoTextures) {
  return ProgramFamilySetups(2 == RequiredTextureCount() ? twoTextures : oneFrame);
}

DoubleFisheyeRenderObject::DoubleFisheyeRenderObject(FisheyeRenderParams params)
    : DoubleFisheyeSphereBase("DoubleFisheyeRenderObject", std::move(params)) {}

std::map<std::string, Oryol::ShaderSetup> DoubleFisheyeRenderObject::ShaderSetups() {
  return SetupsOf("DoubleFisheyeRenderProgram", "DoubleFisheye2TexturesRenderProgram");
}

int DoubleFisheyeRenderObject::InitResources() {
  // The lens model is dereferenced by the mesh call below and by FillFsParams, so bad parameters
  // must stop here.
  if (!CheckTwoLensParams(GetName(), params_)) return 1;
  const Oryol::VertexLayout layout = SphereLayout();
  MeshAndData mesh = BuildDoubleFisheyeSphere(params_.radius, uint32_t(params_.sliceCount), params_.stackCount, layout,
                                              *params_.fisheyeModel, glm::mat4(1.0f), params_.imageLayout);
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  FillFsParams();
  return SetupPipelineGroup(BasePipeline(layout)) ? 0 : 1;
}

void DoubleFisheyeRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  gfx()->ApplyDrawState(drawState_);
  if (0 != GetStabilizerMode()) {
    // A redraw with neither a new frame nor a stabilizer update keeps the previous matrix, so the
    // picture does not shift under an unchanged frame.
    if (frameUpdated || CheckStabilizerUpdated()) stabilizationMatrix_ = GetStabilizerMatrix();
  } else {
    // Reset to identity so that the last turn does not linger once the stabilizer is switched off.
    stabilizationMatrix_ = glm::mat4(1.0f);
  }
  // Vertices meet the stabilizer's turn first, then the orientation, the object's placement, the
  // inverse camera placement and the projection.
  vsParam_ = camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix() *
             GetOrientationMatrix() * stabilizationMatrix_;
  UploadParams();
}

}  // namespace zetrender
