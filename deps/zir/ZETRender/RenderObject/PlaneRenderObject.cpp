/*
 * Draws a textured quad placed by one 4x4 matrix, with its picture turned by a second one.
 * InitResources has to run before drawing, since it puts the mesh into drawState_ and sets up the
 * pipelines. UpdateParams then fills vertexBlock_ from the camera, the content rotation and the
 * matrix that SetPlaneRotation left in rotation_. The free functions supply pipeline state and the
 * texture matrix, and need no plane object.
 */
#include "RenderObject/PlaneRenderObject.h"

#include <glm/gtc/matrix_transform.hpp>

#include "Base/MediaTexture.h"
#include "Engine/Base/Camera.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

const Oryol::VertexLayout& PlaneVertexLayout() { return PositionTexCoordLayout(); }

// Read right to left: negate v, move the centre to the origin, turn, move back, negate v again.
// The two flips make the +angle turn a -angle turn in texture space. At 90 degrees (1, 0) becomes
// (0.5, 0.5), then (-0.5, 0.5), then (0, 0).
glm::mat4 PlaneRotationTexMatrix(float angle) {
  const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, 1.0f));
  const glm::mat4 toCentre = glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 0.5f, 0.0f));
  const glm::mat4 back = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.5f, 0.0f));
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
  return flip * back * turn * toCentre * flip;
}

void SetAlphaOverBlend(Oryol::BlendState& blend, Oryol::BlendFactor::Code srcAlpha, Oryol::BlendFactor::Code dstAlpha) {
  blend.BlendEnabled = true;
  blend.SrcFactorRGB = Oryol::BlendFactor::SrcAlpha;
  blend.DstFactorRGB = Oryol::BlendFactor::OneMinusSrcAlpha;
  blend.OpRGB = Oryol::BlendOperation::Add;
  blend.SrcFactorAlpha = srcAlpha;
  blend.DstFactorAlpha = dstAlpha;
  blend.OpAlpha = Oryol::BlendOperation::Add;
}

Oryol::PipelineSetup PlanePipelineBase(const Oryol::VertexLayout& layout, int sampleCount) {
  Oryol::PipelineSetup setup;
  setup.Layouts[0] = layout;
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  Oryol::BlendState& blend = setup.BlendState;
  SetAlphaOverBlend(blend, Oryol::BlendFactor::SrcAlpha, Oryol::BlendFactor::OneMinusSrcAlpha);
  blend.ColorWriteMask = Oryol::PixelChannel::RGBA;
  blend.ColorFormat = Oryol::PixelFormat::RGBA8;
  blend.DepthFormat = Oryol::PixelFormat::DEPTH;
  blend.MRTCount = 1;
  for (float& c : setup.BlendColor) c = 1.0f;
  setup.DepthStencilState.DepthCmpFunc = Oryol::CompareFunc::LessEqual;
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.DepthStencilState.StencilEnabled = false;
  setup.RasterizerState.SampleCount = sampleCount;
  // Culling stays off because the y scale of -1 in UpdateParams reverses the quad's winding.
  setup.RasterizerState.CullFaceEnabled = false;
  setup.RasterizerState.DitherEnabled = true;
  return setup;
}

PlaneRenderObject::PlaneRenderObject(float width, float height, ImageLayout imageLayout, const std::string& name)
    : TextureRenderObject(name),
      width_(width),
      height_(height),
      imageLayout_(imageLayout),
      rotation_(std::make_unique<Rotation>()) {}

PlaneRenderObject::~PlaneRenderObject() { rotation_.reset(); }

void PlaneRenderObject::SetPlaneRotation(float angle) {
  rotation_->angle = angle;
  rotation_->texMatrix = PlaneRotationTexMatrix(angle);
}

int PlaneRenderObject::InitResources() {
  MeshAndData mesh = BuildPlane(1, 1, PlaneVertexLayout(), ImageLayout::GetUvTransform(imageLayout_));
  CHECK(!mesh.Data.Empty()) << "this->data";
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  SetupPipelineGroup(PlanePipelineBase(PlaneVertexLayout(), gfx()->DisplayAttrs().SampleCount));
  return 0;
}

void PlaneRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  const glm::mat4 m = camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix();
  vertexBlock_[1] = rotation_->texMatrix;
  glm::mat4 s(1.0f);
  if (0.0f != textureRotation_) {
    s = glm::rotate(s, textureRotation_ * 0.017453292f, glm::vec3(0.0f, 0.0f, -1.0f));
  }
  if (imageSourceFlag_) {
    // The scale is multiplied on the right, so a vertex is mirrored before it is turned: at 90
    // degrees (1, 1) becomes (1, -1), then (-1, -1).
    s = glm::scale(s, glm::vec3(1.0f, -1.0f, 1.0f));
  }
  vertexBlock_[0] = m * s;
  gfx()->ApplyDrawState(drawState_);
  // Two 64-byte matrices make 128 bytes; size, slot and hash have to agree with NormalProgram's
  // VSParam block in the descriptor table.
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x6cafa8a9, vertexBlock_, sizeof(vertexBlock_));
}

void PlaneRenderObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 0);
}

std::map<std::string, Oryol::ShaderSetup> PlaneRenderObject::ShaderSetups() {
  return ProgramFamilySetups("NormalProgram");
}

}  // namespace zetrender
