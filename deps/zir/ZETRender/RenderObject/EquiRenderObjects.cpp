/*
 * Puts equirectangular frames on a sphere, or re-projects them onto a flat grid with
 * equirectangular or Mercator rows. CreateGridResources builds the mesh and the pipelines at init,
 * and until a mesh exists UpdateMediaTextures turns frames away. At draw time UpdateParams goes
 * through ApplyVertexBlock, which sets the draw state and the vertex transform. The sphere puts
 * its turn into that transform, while the flat grids keep their vertices in place and hand the
 * turn to the fragment stage in a second block.
 */
#include "RenderObject/EquiRenderObjects.h"

#include <cmath>

#include "Base/MediaTexture.h"
#include "Engine/Base/Camera.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

const Oryol::VertexLayout& EquiVertexLayout() { return PositionTexCoordLayout(); }

// The slot is the one UploadTexFormatParam writes to. The flat objects pass 1 because their own
// fragment block occupies slot 0; the sphere has no such block and passes 0.
EquiGridRenderObject::EquiGridRenderObject(const EquiRenderParams& params, const std::string& name, int texFormatSlot)
    : EquiRenderObject(name, params), texFormatSlot_(texFormatSlot) {}

int EquiGridRenderObject::CreateGridResources(bool sphere, int cullFace) {
  const int32_t slices = params_.sliceCount;
  const int32_t stacks = params_.stackCount;
  // The sign tests come first because a negative count cast to uint32_t would turn into a huge
  // one: -1 becomes 4294967295.
  if (slices < 1 || stacks < 1 || !GridFits16BitIndices(uint32_t(slices), uint32_t(stacks))) {
    LOG(ERROR) << GetName() << ": a grid of " << slices << " x " << stacks
               << " cells cannot be drawn with 16-bit indices, no mesh created";
    // Mesh[0] is still invalid on this path, which is the state UpdateMediaTextures looks for.
    return 1;
  }
  MeshAndData mesh = sphere ? BuildSphere(params_.radius, uint32_t(slices), uint32_t(stacks), EquiVertexLayout(),
                                          params_.inputEquiType, params_.imageLayout, glm::mat4(1.0f))
                            : BuildPlane(uint32_t(slices), uint32_t(stacks), EquiVertexLayout(), glm::mat3(1.0f));
  CHECK(!mesh.Data.Empty()) << "this->data";
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());

  Oryol::PipelineSetup setup;
  setup.Layouts[0] = EquiVertexLayout();
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  setup.DepthStencilState.DepthCmpFunc = Oryol::CompareFunc::LessEqual;
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.CullFaceEnabled = true;
  // The caller picks the face to suit the side its mesh is seen from: Back for the sphere, Front
  // for the flat grids. A change of winding in the builders would have to be matched here, or the
  // visible side is culled.
  setup.RasterizerState.CullFace = cullFace;
  setup.RasterizerState.SampleCount = gfx()->DisplayAttrs().SampleCount;
  SetupPipelineGroup(setup);
  return 0;
}

bool EquiGridRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, double time) {
  // Tested before the base class runs, so a frame that could not be drawn is refused before its
  // textures are touched.
  if (!drawState_.Mesh[0].IsValid()) {
    LOG(ERROR) << GetName() << ": no mesh, frame not drawn";
    return false;
  }
  return EquiRenderObject::UpdateMediaTextures(frame, time);
}

void EquiGridRenderObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, texFormatSlot_);
}

glm::mat4 EquiGridRenderObject::ModelViewProjection(Oryol::Camera* camera) {
  // Read from right to left: object to world, world to camera (the inverse of the camera's own
  // placement), then projection.
  return camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix();
}

void EquiGridRenderObject::ApplyVertexBlock(const glm::mat4& transform) {
  // The draw state goes first because a uniform block is applied to the program of the current
  // draw state; UpdateParams of the flat objects relies on this for its fragment block too.
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 block[2] = {transform, glm::mat4(1.0f)};
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x6cafa8a9, block, sizeof(block));
}

EquiSphereRenderObject::EquiSphereRenderObject(const EquiRenderParams& params, const std::string& name)
    : EquiGridRenderObject(params, name, 0) {}

int EquiSphereRenderObject::InitResources() { return CreateGridResources(true, Oryol::Face::Back); }

void EquiSphereRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  ApplyVertexBlock(ModelViewProjection(camera) * GetOrientationMatrix() * glm::inverse(GetStabilizerMatrix()));
}

std::map<std::string, Oryol::ShaderSetup> EquiSphereRenderObject::ShaderSetups() { return ProgramFamilySetups("NormalProgram"); }

EquiPlaneRenderObject::EquiPlaneRenderObject(const EquiRenderParams& params, const std::string& name)
    : EquiGridRenderObject(params, name, 1) {}

int EquiPlaneRenderObject::InitResources() { return CreateGridResources(false, Oryol::Face::Front); }

void EquiPlaneRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  ApplyVertexBlock(ModelViewProjection(camera));
  const glm::mat4 lookup = glm::inverse(GetOrientationMatrix()) * GetStabilizerMatrix();
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x9d16e7c6, &lookup, sizeof(lookup));
}

std::map<std::string, Oryol::ShaderSetup> EquiPlaneRenderObject::ShaderSetups() {
  return ProgramFamilySetups("EquiPlaneProgram");
}

MercatorPlaneRenderObject::MercatorPlaneRenderObject(const EquiRenderParams& params, const std::string& name)
    : EquiGridRenderObject(params, name, 1) {
  float a = params_.maxVerticalAngle;
  // The comparison is negated so that NaN, which compares false with everything, is caught as
  // well. An angle of 2.0 becomes 1.5690509, -2.0 becomes -1.5690509 and NaN becomes 0.
  if (!(std::fabs(a) < kMaxMercatorAngle)) {
    const float clamped = std::isnan(a) ? 0.0f : std::copysign(kMaxMercatorAngle, a);
    LOG(WARNING) << GetName() << ": maxVerticalAngle " << a << " is clamped to " << clamped
                 << " (the Mercator rows cannot reach the poles)";
    a = clamped;
    // Written back so that the parameters and the extent computed from the angle agree. For an
    // angle of 60 degrees the tangent is about 1.732 and the extent about 1.317.
    params_.maxVerticalAngle = a;
  }
  // ln(1 / cos a + tan a), in a form without cancellation for a < 0
  mercatorExtent_ = std::asinh(std::tan(a));
}

int MercatorPlaneRenderObject::InitResources() { return CreateGridResources(false, Oryol::Face::Front); }

void MercatorPlaneRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  ApplyVertexBlock(ModelViewProjection(camera));
  float block[20] = {};
  const glm::mat4 inverse = glm::inverse(GetOrientationMatrix());
  // glm indexes column first, so the copy is column by column: inverse[3][1] lands in block[13].
  for (int c = 0; c < 4; c++) {
    for (int r = 0; r < 4; r++) block[4 * c + r] = inverse[c][r];
  }
  // The extent follows the 16 matrix floats; floats 17 to 19 stay zero and fill the last
  // four-float vector, 80 bytes in all.
  block[16] = mercatorExtent_;
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0xde8ce8a4, block, sizeof(block));
}

std::map<std::string, Oryol::ShaderSetup> MercatorPlaneRenderObject::ShaderSetups() {
  return ProgramFamilySetups("MercatorPlaneProgram");
}

}  // namespace zetrender
