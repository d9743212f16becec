/*
 * Draws one picture at a chosen direction, leaving the geometry, program and uniforms to one of
 * two mesh classes while the render object keeps the draw state, texture and placement.
 * InitResources has to succeed before the first draw. Direction and rotation are read again at
 * each draw, so changing them costs no GPU resources, whereas the size is used only when the mesh
 * is created.
 */
#include "RenderObject/StickerRenderObject.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/PlaneRenderObject.h"
#include "RenderObject/ProgramDescriptors.h"
#include "RenderObject/SphericalRenderObject.h"
#include "Source/ImageAsset.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "Util/TextureUtils.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

Oryol::Id CreateProgram(Oryol::Gfx* gfx, const char* name) {
  Oryol::ShaderSetup setup;
  BuildProgramDescriptor(name, setup);
  const Oryol::Id shader = gfx->CreateResource(setup);
  // A valid id alone is not enough, since the resource behind it may have failed to build; its
  // state is queried too.
  if (!shader.IsValid() || gfx->QueryResourceInfo(shader).State != Oryol::ResourceState::Valid) {
    LOG(ERROR) << "failed create shader, " << name;
    return Oryol::Id::InvalidId();
  }
  return shader;
}

Oryol::Id CreateMeshFrom(Oryol::Gfx* gfx, const MeshAndData& mesh) {
  // An empty build result becomes an invalid id, which InitResources reports as -1.
  if (mesh.Data.Empty()) return Oryol::Id::InvalidId();
  return gfx->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

}  // namespace

const Oryol::VertexLayout& StickerVertexLayout() { return PositionTexCoordLayout(); }

glm::mat4 StickerPlacementRotation(const glm::vec3& d, bool useShortestArc) {
  if (useShortestArc) {
    const glm::vec3 nadir(0.0f, -1.0f, 0.0f);
    const float c = glm::dot(nadir, d);
    // Close to the zenith k below approaches zero and the cross product vanishes, so the axis
    // would be undefined. A half turn about x carries the nadir there directly.
    if (c < -0.9999999f) {
      return glm::rotate(glm::mat4(1.0f), 3.1415927f, glm::vec3(1.0f, 0.0f, 0.0f));
    }
    // Builds the quaternion without trigonometry: k is twice the cosine of half the angle, so k /
    // 2 is w and the cross product over k is the axis times the half-angle sine. This needs a unit
    // direction. For (1, 0, 0), c is 0, k is 1.414 and the result is w 0.707 with z 0.707, a
    // quarter turn about z.
    const float k = std::sqrt(2.0f * (1.0f + c));
    const glm::vec3 v = glm::cross(nadir, d) / k;
    return glm::mat4_cast(glm::quat(k / 2.0f, v.x, v.y, v.z));
  }
  // Pitch is the angle away from the nadir, and yaw then swings the picture round to its heading.
  // For (1, 0, 0) the pitch is a quarter turn, taking the nadir to (0, 0, -1), and a yaw of minus
  // a quarter turn takes that to (1, 0, 0). Only ratios matter here, so the direction's length
  // does not.
  const float pitch = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), -d.y);
  const float yaw = -std::atan2(d.x, -d.z);
  return glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0.0f, 1.0f, 0.0f)) *
         glm::rotate(glm::mat4(1.0f), pitch, glm::vec3(1.0f, 0.0f, 0.0f));
}

Oryol::Id SphereStickerMesh::CreateShader(Oryol::Gfx* gfx) { return CreateProgram(gfx, "NormalProgram"); }

Oryol::Id SphereStickerMesh::CreateMesh(Oryol::Gfx* gfx, float radius, float widthAngle, float heightAngle) {
  return CreateMeshFrom(gfx, BuildSpherePatch(radius, widthAngle, heightAngle, 20, 20, StickerVertexLayout(), glm::mat4(1.0f)));
}

void SphereStickerMesh::SetupPipeline(Oryol::PipelineSetup& setup) {
  // Only back faces are drawn, so the winding from BuildSpherePatch must agree or the patch
  // disappears.
  setup.RasterizerState.CullFaceEnabled = true;
  setup.RasterizerState.CullFace = Oryol::Face::Front;
}

void SphereStickerMesh::ApplyUniforms(Oryol::Gfx* gfx, const glm::mat4& mvp, const glm::mat4& rotation) {
  // The placement moves the vertices themselves; the second matrix, set by SetMirror, is uploaded
  // along with it.
  vsParam_[0] = mvp * rotation;
  gfx->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x6cafa8a9, vsParam_, sizeof(vsParam_));
}

void SphereStickerMesh::SetMirror(uint8_t flag) {
  // The translation acts before the scale, so x becomes 1 - x: 0.25 goes to 0.75 and the range 0
  // to 1 maps onto itself.
  vsParam_[1] = flag ? glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f)), glm::vec3(-1.0f, 0.0f, 0.0f))
                     : glm::mat4(1.0f);
}

Oryol::Id PlaneStickerMesh::CreateShader(Oryol::Gfx* gfx) { return CreateProgram(gfx, "StickerFlattenProgram"); }

Oryol::Id PlaneStickerMesh::CreateMesh(Oryol::Gfx* gfx, float, float widthAngle, float heightAngle) {
  // The angles do not shape the grid but go to the fragment stage, so CreateMesh must run before
  // ApplyUniforms or the picture's size is zero.
  fsParam_[0] = widthAngle;
  fsParam_[1] = heightAngle;
  return CreateMeshFrom(gfx, BuildPlane(100, 50, StickerVertexLayout(), glm::mat3(1.0f)));
}

void PlaneStickerMesh::ApplyUniforms(Oryol::Gfx* gfx, const glm::mat4& mvp, const glm::mat4& rotation) {
  glm::mat4 r = rotation;
  // Multiplying on the right flips the picture in its own frame, before it is placed.
  if (mirror_) r = r * glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f));
  vsParam_[0] = mvp;
  // The program goes from an output direction back to the picture, hence the inverses. The product
  // equals the inverse of transform_ * r, undoing the extra transform first.
  vsParam_[1] = glm::inverse(r) * glm::inverse(transform_);
  gfx->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x6cafa8a9, vsParam_, sizeof(vsParam_));
  gfx->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x4a77c471, fsParam_, sizeof(fsParam_));
}

StickerRenderObject::StickerRenderObject(float radius, const StickerInfo& info, int32_t meshKind, const std::string& name)
    : Oryol::RenderObject(name, glm::vec3(0.0f, 1.0f, 0.0f)), radius_(radius), info_(info), meshKind_(meshKind) {
  if (1 == meshKind_) {
    mesh_ = std::make_unique<SphereStickerMesh>();
  } else {
    mesh_ = std::make_unique<PlaneStickerMesh>();
  }
  // The mesh keeps its own mirror state, so it has to be told here as well as in SetMirror.
  mesh_->SetMirror(info_.mirror);
}

StickerRenderObject::~StickerRenderObject() {
  // The label is valid only once a picture has been set, and gfx() needs the application context.
  if (Oryol::ResourceLabel::Invalid != textureLabel_.Value && nullptr != appContext_) {
    gfx()->DestroyResources(textureLabel_);
  }
  mesh_.reset();
  info_.image.reset();
}

void StickerRenderObject::SetMirror(uint8_t mirror) {
  info_.mirror = mirror;
  mesh_->SetMirror(mirror);
}

void StickerRenderObject::SetTransform(const glm::mat4& m) {
  if (1 == meshKind_) {
    ResetTransform(m);
  } else {
    mesh_->SetTransform(m);
  }
}

int StickerRenderObject::InitResources() {
  drawState_.Mesh[0] = mesh_->CreateMesh(gfx(), radius_, info_.size, info_.size);
  if (!drawState_.Mesh[0].IsValid()) {
    LOG(ERROR) << GetName() << ": no sticker mesh";
    return -1;
  }
  const Oryol::Id shader = mesh_->CreateShader(gfx());
  if (!shader.IsValid()) return -1;
  Oryol::PipelineSetup setup = Oryol::PipelineSetup::WithLayoutAndShader(StickerVertexLayout(), shader);
  // The sample count has to match the target the pipeline draws into.
  setup.RasterizerState.SampleCount = gfx()->DisplayAttrs().SampleCount;
  SetAlphaOverBlend(setup.BlendState, Oryol::BlendFactor::Zero, Oryol::BlendFactor::One);
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  mesh_->SetupPipeline(setup);
  drawState_.Pipeline = gfx()->CreateResource(setup);
  // A null picture does not fail the setup; OnRender returns -1 until one is supplied.
  SetImageResource(info_.image);
  return 0;
}

void StickerRenderObject::SetImageResource(const std::shared_ptr<ImageAsset>& image) {
  info_.image = image;
  if (!image) return;
  if (Oryol::ResourceLabel::Invalid != textureLabel_.Value) {
    gfx()->DestroyResources(textureLabel_);
  }
  // Resources created until the matching pop carry this label, which lets the next call or the
  // destructor release them together.
  textureLabel_ = gfx()->PushResourceLabel();
  Oryol::TextureSetup hint = Oryol::TextureSetup::FromPixelData2D(1, 1, 1, Oryol::PixelFormat::RGBA8);
  hint.Sampler.MinFilter = Oryol::TextureFilterMode::Linear;
  hint.Sampler.MagFilter = Oryol::TextureFilterMode::Linear;
  hint.Sampler.WrapU = Oryol::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Oryol::TextureWrapMode::ClampToEdge;
  Oryol::TextureSetup used;
  drawState_.FSTexture[0] = CreateTextureWithAsset(gfx(), image, hint, used, true);
  gfx()->PopResourceLabel();
}

int StickerRenderObject::OnRender(Oryol::Camera* camera) {
  if (!drawState_.FSTexture[0].IsValid()) return -1;
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 mvp = camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix();
  // The picture turns about y first, while its centre still lies on that axis at the nadir, and is
  // then carried to its direction. In the opposite order, a sticker at (1, 0, 0) would circle the
  // horizon instead of spinning in place.
  const glm::mat4 r = StickerPlacementRotation(info_.direction, info_.useShortestArc) * YRotationMatrix(info_.rotation);
  mesh_->ApplyUniforms(gfx(), mvp, r);
  gfx()->Draw(0, 1);
  return 0;
}

}  // namespace zetrender
