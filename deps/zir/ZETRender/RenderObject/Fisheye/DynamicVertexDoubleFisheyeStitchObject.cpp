/*
 * Draws a two-lens fisheye frame as a flat panorama whose grid vertices each carry their own
 * stabilizing rotation. InitResources checks the parameters, builds a fixed grid and a second mesh
 * of streamed rotations, and keeps on the CPU the direction each vertex shows. At draw time
 * UpdateParams recomputes or resets those rotations, uploads them, then applies the draw state and
 * the uniforms. The flag unstabilized_ records that identities are uploaded, which saves repeated
 * resets. StitchRotationsFor and StitchFrameFor give the same frame's rotations, or the inputs for
 * them, to callers with a grid of their own.
 */
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
const uint32_t kVsParamHash = 0xa7d0df25;
const uint32_t kFsParamHash = 0x6ffa4285;
}  // namespace

DynamicVertexDoubleFisheyeStitchObject::DynamicVertexDoubleFisheyeStitchObject(FisheyeRenderParams params)
    : FisheyeRenderObject("DynamicVertexDoubleFisheyeStitchObject", std::move(params)) {
  // Twenty vectors per block: the lens rotations start at 0 and 4, the orientation at 8, the lens
  // values at 12 and the model-view-projection at 16. Vectors 12 to 15 stay zero until the lens
  // model is read.
  for (auto& block : vsParam_) {
    block.fill(glm::vec4(0.0f));
    for (int first : {0, 4, 8, 16}) PutMatrix(block, first, glm::mat4(1.0f));
  }
}

// Also the index into vsParam_ and fsParam_, so the result must stay 0 or 1. RequiredTextureCount
// adds one to it: a merged frame needs one texture, separate images need two.
int DynamicVertexDoubleFisheyeStitchObject::Family() const {
  return params_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES ? 1 : 0;
}

int DynamicVertexDoubleFisheyeStitchObject::RequiredTextureCount() { return 1 + Family(); }

std::map<std::string, Oryol::ShaderSetup> DynamicVertexDoubleFisheyeStitchObject::ShaderSetups() {
  return ProgramFamilySetups(Family() ? "DynamicVertexDoubleFisheye2TexturesStitchProgram"
                                     : "DynamicVertexDoubleFisheyeStitchProgram");
}

void DynamicVertexDoubleFisheyeStitchObject::SetupDynamicDoubleFisheyePlane() {
  const StitchLensValues lens = MakeStitchLensValues(*params_.fisheyeModel);
  firstLensRotation_ = glm::mat3(lens.lens1);
  secondLensRotation_ = glm::mat3(lens.lens2);

  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  MeshAndData grid = BuildPlane(uint32_t(params_.sliceCount), params_.stackCount, layout, glm::mat3(1.0f));
  // The grid never changes after creation; only the rotations in mesh slot 1 are rewritten, hence
  // their Stream usage below.
  grid.Setup.VertexUsage = Oryol::Usage::Immutable;
  grid.Setup.IndexUsage = Oryol::Usage::Immutable;
  drawState_.Mesh[0] = gfx()->CreateResource(grid.Setup, grid.Data.Data(), grid.Data.Size());

  const int count = grid.Setup.NumVertices;
  vertexRotations_.assign(size_t(count), glm::mat3(1.0f));
  const Oryol::MeshSetup rotations = RotationMeshSetup(Oryol::Usage::Stream, count);
  // One glm::mat3 per grid vertex, in grid order: nine floats, 36 bytes, so 1000 vertices take
  // 36000 bytes. Both meshes must keep equal vertex counts, as slot 1 is read alongside slot 0.
  rotationMesh_ = gfx()->CreateResource(rotations, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  drawState_.Mesh[1] = rotationMesh_;
  // The mesh was just created with identities, so an unstabilized first draw needs no upload.
  unstabilized_ = true;

  // the direction each vertex shows, as the vertex stage finds it
  const float pi = 3.14159265f;
  // Stride and offset are counted in floats, not bytes, because v is a float pointer.
  const int stride = layout.ByteSize() / int(sizeof(float));
  const int uvOffset = layout.ComponentByteOffset(layout.ComponentIndexByVertexAttr(Oryol::VertexAttr::TexCoord0)) /
                       int(sizeof(float));
  // Vertices need not start at the beginning of the blob, which can hold index data too.
  const float* v = reinterpret_cast<const float*>(grid.Data.Data() + grid.Setup.VertexDataOffset);
  vertexDirections_.resize(size_t(count));
  for (int n = 0; n < count; n++) {
    const float u = v[n * stride + uvOffset], t = v[n * stride + uvOffset + 1];
    // For example u = 0.25, t = 0.5 gives phi = theta = pi / 2 and the direction (-1, 0, 0); t = 1
    // gives phi = 0, the pole (0, 1, 0), for every u.
    const float phi = (1.0f - t) * pi, theta = 2.0f * u * pi;
    vertexDirections_[size_t(n)] =
        glm::vec3(-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
  }

  // Both families are filled, so the draw can pick either by Family() alone.
  for (auto& block : vsParam_) {
    PutMatrix(block, 0, glm::mat4(firstLensRotation_));
    PutMatrix(block, 4, glm::mat4(secondLensRotation_));
    // The lens values must fit in four vectors: a longer block would run into the matrix at 16.
    std::copy(lens.block.begin(), lens.block.end(), block.begin() + 12);
  }
}

int DynamicVertexDoubleFisheyeStitchObject::InitResources() {
  // Must come first: the setup and the lines after it dereference fisheyeModel.
  if (!CheckTwoLensParams(GetName(), params_)) return 1;
  SetupDynamicDoubleFisheyePlane();
  const FisheyeModel& model = *params_.fisheyeModel;
  for (int family = 0; family < 2; family++) {
    PutMatrix(vsParam_[family], 8, GetOrientationMatrix());
    // the lower seam always narrows here, whatever the lens model says
    fsParam_[family] = glm::vec4(model.lensFlag2 ? 1.0f : 0.0f, 1.0f, BlendAngleDegrees(model), 0.0f);
  }

  const Oryol::VertexLayout& grid = PositionTexCoordLayout();
  Oryol::PipelineSetup setup = Oryol::PipelineSetup::WithLayoutAndShader(grid, Oryol::Id::InvalidId());
  // Only the layout is taken from this setup, so its vertex count can be 0. It must match the
  // layout rotationMesh_ was created with.
  setup.Layouts[1] = RotationMeshSetup(Oryol::Usage::Stream, 0).Layout;
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  setup.RasterizerState.SampleCount = gfx()->GetGfxSetup().SampleCount;
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  return SetupPipelineGroup(setup) ? 0 : 1;
}

void DynamicVertexDoubleFisheyeStitchObject::ResetRotations() {
  vertexRotations_.assign(vertexRotations_.size(), glm::mat3(1.0f));
  UploadRotations();
  unstabilized_ = true;
}

void DynamicVertexDoubleFisheyeStitchObject::UploadRotations() {
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
}

void DynamicVertexDoubleFisheyeStitchObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  SequenceStabilizer* sequence =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  // After a failed update unstabilized_ keeps its value: if still true, the next draw tries again;
  // if false, the earlier rotations go on being drawn.
  if (nullptr != sequence) {
    // the data check runs only when the frame alone does not decide
    if (frameUpdated || unstabilized_ || CheckStabilizerUpdated()) UpdateDynamicDoubleFisheyePlane(sequence, frameTime_);
  } else if (!unstabilized_) {
    // Runs once when stabilization goes away, since it sets the flag tested above.
    ResetRotations();
  }
  // Goes before the uniform blocks, which Oryol applies to the pipeline currently bound.
  gfx()->ApplyDrawState(drawState_);
  std::array<glm::vec4, 20>& vs = vsParam_[Family()];
  // Read right to left: object to world, world to camera, then projection. The camera's world
  // matrix is inverted to give the view.
  PutMatrix(vs, 16, camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix());
  PutMatrix(vs, 8, GetOrientationMatrix());
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVsParamHash, vs.data(), sizeof(vsParam_[0]));
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kFsParamHash, &fsParam_[Family()][0], sizeof(fsParam_[0]));
}

bool DynamicVertexDoubleFisheyeStitchObject::UpdateDynamicDoubleFisheyePlane(SequenceStabilizer* stabilizer,
                                                                             double frameTime) {
  if (!ComputeRotations(stabilizer, frameTime, vertexDirections_, vertexRotations_)) return false;
  UploadRotations();
  unstabilized_ = false;
  return true;
}

bool DynamicVertexDoubleFisheyeStitchObject::StitchRotationsFor(const std::vector<glm::vec3>& directions,
                                                                std::vector<glm::mat3>& rotations) {
  SequenceStabilizer* sequence =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  if (nullptr == sequence) {
    rotations.assign(directions.size(), glm::mat3(1.0f));
    return true;
  }
  // Resized rather than reassigned, so entries already in the caller's vector survive and only
  // added ones start as the identity.
  rotations.resize(directions.size(), glm::mat3(1.0f));
  return ComputeRotations(sequence, frameTime_, directions, rotations);
}

bool DynamicVertexDoubleFisheyeStitchObject::StitchFrameFor(StitchFrameTiming& frame, QuaternionQuery& query) {
  SequenceStabilizer* sequence =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  if (nullptr == sequence) return false;
  frame = FrameTiming(sequence, frameTime_);
  // The lambda holds a plain pointer, so the query must not be called after the stabilizer is
  // gone.
  query = [sequence](const std::vector<double>& times) { return sequence->GetMultipleStabilizerQuaternions(times); };
  return true;
}

StitchFrameTiming DynamicVertexDoubleFisheyeStitchObject::FrameTiming(SequenceStabilizer* stabilizer,
                                                                      double frameTime) {
  StitchFrameTiming frame;
  frame.gyroTime = stabilizer->VideoTimeToGyroTime(frameTime);
  frame.sweep = stabilizer->sweepTime;
  // camera follow turns by the filtered rotation alone, as the plain
  // panorama does
  const bool follow = 0 != GetCameraFollow();
  // Everything here is taken at the frame's gyro time, not its video time.
  const glm::quat q = follow ? stabilizer->GetFilteredQuaternion(frame.gyroTime)
                             : stabilizer->GetStabilizerQuaternion(frame.gyroTime);
  // glm's quaternion constructor takes w first, so this is the identity: camera follow adds no
  // correction.
  frame.correction = follow ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : stabilizer->GetCorrectionQuaternion(frame.gyroTime);
  // Applied to a direction, this undoes the object's orientation first and then the stabilizer's
  // rotation.
  frame.toFrame = glm::mat3_cast(glm::inverse(q)) * glm::inverse(glm::mat3(GetOrientationMatrix()));
  frame.lens1 = firstLensRotation_;
  frame.lens2 = secondLensRotation_;
  frame.blendAngle = BlendAngleDegrees(*params_.fisheyeModel);
  // Borrowed from params_, so the frame is valid only while that model lives.
  frame.model = params_.fisheyeModel.get();
  return frame;
}

bool DynamicVertexDoubleFisheyeStitchObject::ComputeRotations(SequenceStabilizer* stabilizer, double frameTime,
                                                              const std::vector<glm::vec3>& directions,
                                                              std::vector<glm::mat3>& rotations) {
  const StitchRotationCount count = UpdateStitchRotations(
      directions, FrameTiming(stabilizer, frameTime),
      [stabilizer](const std::vector<double>& times) { return stabilizer->GetMultipleStabilizerQuaternions(times); },
      rotations);
  // The counts of times asked and quaternions answered are logged; returning false makes
  // UpdateDynamicDoubleFisheyePlane skip both the upload and the flag change.
  if (!count.Applied()) {
    LOG(ERROR) << "failed get quat list from stabilizer, expect: " << count.asked << ", got: " << count.answered;
    return false;
  }
  return true;
}

void DynamicVertexDoubleFisheyeStitchObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

}  // namespace zetrender
