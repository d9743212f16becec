/*
 * Draws a flat grid whose vertex stage looks each panorama direction up in one lens, fed by a
 * block of 21 vectors and a polar range. Both objects fill the lens part of the block once in
 * InitResources, then write the matrices and upload the block in every UpdateParams. The first
 * object puts one stabilizer matrix into the block. The second leaves that place at identity and
 * keeps a matrix per vertex in a second mesh, which it rewrites from the stabilizer or resets to
 * identity. Its flag unstabilized_ tells which of the two the mesh holds.
 */
#include "RenderObject/Fisheye/SingleFisheyeStitchObject.h"

#include <cmath>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/SingleFisheyeRollingShutter.h"
#include "RenderObject/Fisheye/private/SingleLensParams.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
const uint32_t kVsHash = 0xa5d7a353;
const uint32_t kFsHash = 0x193c7c6f;

// Writes one column per vector, as glm stores matrices, so a matrix fills slots first to first +
// 3. The array access is unchecked; first must not exceed 17.
void PutMatrix(SingleFisheyeStitchVsParam& block, int first, const glm::mat4& m) {
  for (int c = 0; c < 4; c++) block[size_t(first + c)] = m[c];
}

// Slots 0 to 19 become five identity matrices and slot 20 stays zero. PutLens later replaces slots
// 4 to 7 with plain lens values, so only the places at 0, 8, 12 and 16 go on holding matrices.
SingleFisheyeStitchVsParam IdentityBlock() {
  SingleFisheyeStitchVsParam block;
  block.fill(glm::vec4(0.0f));
  for (int first : {0, 4, 8, 12, 16}) PutMatrix(block, first, glm::mat4(1.0f));
  return block;
}

// The lens matrix, the lens values and the span (VSParam 0-7).
void PutLens(SingleFisheyeStitchVsParam& vs, const FisheyeImageModel& lens, const glm::mat4& l, float span,
             float firstLongitude) {
  PutMatrix(vs, 0, l);
  vs[4] = glm::vec4(lens.coefficients[0], lens.coefficients[1], lens.coefficients[2], lens.coefficients[3]);
  vs[5] = glm::vec4(lens.coefficients[4], lens.fov, 0.0f, float(lens.width));
  vs[6] = glm::vec4(float(lens.height), lens.centerX, lens.centerY, lens.radius);
  vs[7] = glm::vec4(span, firstLongitude, 0.0f, 1.0f);
}

// Both blocks go up whole, the vertex one as 21 x 16 = 336 bytes. Oryol applies uniform blocks to
// the current draw state, so callers apply their draw state first.
void UploadBlocks(Oryol::Gfx* gfx, const SingleFisheyeStitchVsParam& vs, const glm::vec4& fs) {
  gfx->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVsHash, vs.data(), int(sizeof(vs)));
  gfx->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kFsHash, &fs[0], int(sizeof(fs)));
}

glm::vec4 PolarRange(const FisheyeRenderParams& params, int32_t lens) {
  const std::pair<float, float> range = params.GetLensPolarRange(size_t(lens));
  return glm::vec4(range.first, range.second, 0.0f, 0.0f);
}

// The product works from right to left: object to world, world to camera by the inverse of the
// camera's own placement, then projection.
glm::mat4 ViewProjection(Oryol::Camera* camera, const glm::mat4& world) {
  return camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * world;
}
}  // namespace

SingleFisheyeStitchObject::SingleFisheyeStitchObject(FisheyeRenderParams params, float horizontalSpan,
                                                     int32_t lensIndex, const std::string& name)
    : FisheyeRenderObject(name, std::move(params)),
      horizontalSpan_(horizontalSpan),
      lensIndex_(lensIndex),
      vsParam_(IdentityBlock()) {}

std::map<std::string, Oryol::ShaderSetup> SingleFisheyeStitchObject::ShaderSetups() {
  return ProgramFamilySetups("SingleFisheyeStitchProgram");
}

void SingleFisheyeStitchObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

int SingleFisheyeStitchObject::InitResources() {
  // Parameters are checked before any resource is made, so a rejected lens leaves nothing behind
  // and returns -1.
  if (!CheckSingleLensParams(GetName(), params_, lensIndex_, true)) return -1;
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  SetupPipelineGroup(FlatPipeline(gfx(), layout));
  MeshAndData mesh = BuildPlane(uint32_t(params_.sliceCount), params_.stackCount, layout, glm::mat3(1.0f));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  const FisheyeImageModel lens = FrameLensModel(params_, lensIndex_);
  // The first longitude puts the middle of the span at pi, which is -z. A span of 3.1416 starts at
  // 1.5708, so the grid's middle column gets 1.5708 + 0.5 x 3.1416 = 3.1416; a full turn starts at
  // 0.
  PutLens(vsParam_, lens, SingleLensMatrix(params_, lensIndex_), horizontalSpan_, float(M_PI - double(horizontalSpan_) * 0.5));
  vsParam_[20].x = 0.0f;
  fsParam_ = PolarRange(params_, lensIndex_);
  return 0;
}

void SingleFisheyeStitchObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  gfx()->ApplyDrawState(drawState_);
  // Slots 8, 12 and 16 take the stabilizer, orientation and view matrices. They are written anew
  // on each call, while slots 0 to 7 keep the lens values from InitResources.
  PutMatrix(vsParam_, 8, GetConjugatedStabilizerMatrix(params_.lensMatrix));
  PutMatrix(vsParam_, 12, GetOrientationMatrix());
  PutMatrix(vsParam_, 16, ViewProjection(camera, GetWorldMatrix()));
  UploadBlocks(gfx(), vsParam_, fsParam_);
}

DynamicVertexSingleFisheyeStitchObject::DynamicVertexSingleFisheyeStitchObject(FisheyeRenderParams params,
                                                                               float horizontalSpan,
                                                                               int32_t lensIndex,
                                                                               const std::string& name)
    : FisheyeRenderObject(name, std::move(params)),
      horizontalSpan_(horizontalSpan),
      lensIndex_(lensIndex),
      vsParam_(IdentityBlock()) {}

std::map<std::string, Oryol::ShaderSetup> DynamicVertexSingleFisheyeStitchObject::ShaderSetups() {
  return ProgramFamilySetups("DynamicVertexSingleFisheyeStitchProgram");
}

void DynamicVertexSingleFisheyeStitchObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

// Must run before InitResources fills the block, because lensRotation_ is set here and copied from
// there into slot 0. On rejected parameters it returns before changing any member.
bool DynamicVertexSingleFisheyeStitchObject::SetupDynamicSingleFisheyePlane() {
  if (!CheckSingleLensParams(GetName(), params_, lensIndex_, true)) return false;
  lensRotation_ = glm::mat3(SingleLensMatrix(params_, lensIndex_));
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  MeshAndData mesh = BuildPlane(uint32_t(params_.sliceCount), params_.stackCount, layout, glm::mat3(1.0f));
  mesh.Setup.VertexUsage = Oryol::Usage::Immutable;
  mesh.Setup.IndexUsage = Oryol::Usage::Immutable;
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  const size_t n = size_t(mesh.Setup.NumVertices);
  vertexRotations_.assign(n, glm::mat3(1.0f));
  // The grid itself is immutable, but this second mesh is rewritten as the stabilizer moves, hence
  // the stream usage. It needs exactly one matrix per grid vertex, in the same order.
  Oryol::MeshSetup rotations = Oryol::MeshSetup::FromData(Oryol::Usage::Stream);
  rotations.Layout = RotationLayout();
  rotations.NumVertices = int(n);
  rotationMesh_ = gfx()->CreateResource(rotations, vertexRotations_.data(), int(n * sizeof(glm::mat3)));
  drawState_.Mesh[1] = rotationMesh_;
  // each vertex's panorama direction, as the vertex stage computes it
  vertexDirections_.resize(n);
  const float* v = reinterpret_cast<const float*>(mesh.Data.Data() + mesh.Setup.VertexDataOffset);
  const double pi = M_PI;
  // A vertex is five floats, three of position and two of texture coordinate, so the step of 5 and
  // the indices 3 and 4 depend on PositionTexCoordLayout. At coordinate (0.5, 0.5) theta is pi and
  // phi is pi / 2, which gives (0, 0, -1); a second coordinate of 1 gives phi 0, the +y pole.
  for (size_t i = 0; i < n; i++, v += 5) {
    const double phi = (1.0 - double(v[4])) * pi;
    const double theta = double(v[3]) * horizontalSpan_ + (pi - horizontalSpan_ / 2.0);
    vertexDirections_[i] = glm::vec3(-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
  }
  // The mesh was created with identity matrices, so the first UpdateParams with a sequence
  // stabilizer recomputes them even without a new frame.
  unstabilized_ = true;
  return true;
}

int DynamicVertexSingleFisheyeStitchObject::InitResources() {
  if (!SetupDynamicSingleFisheyePlane()) return -1;
  const FisheyeImageModel lens = FrameLensModel(params_, lensIndex_);
  PutLens(vsParam_, lens, glm::mat4(lensRotation_), horizontalSpan_, 3.1415927f - horizontalSpan_ / 2.0f);
  PutMatrix(vsParam_, 12, GetOrientationMatrix());
  vsParam_[20].x = 1.0f;
  fsParam_ = PolarRange(params_, lensIndex_);
  Oryol::PipelineSetup setup = FlatPipeline(gfx(), PositionTexCoordLayout());
  // Layout 1 describes the matrices in Mesh[1]; the two slot numbers must agree for the vertex
  // stage to receive them.
  setup.Layouts[1] = RotationLayout();
  SetupPipelineGroup(setup);
  return 1;
}

// Keeps the vertex count and replaces only the values. Setting the flag makes UpdateParams do this
// upload once, not on every frame without stabilization.
void DynamicVertexSingleFisheyeStitchObject::ResetRotations() {
  vertexRotations_.assign(vertexRotations_.size(), glm::mat3(1.0f));
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  unstabilized_ = true;
}

void DynamicVertexSingleFisheyeStitchObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  // The pointer stays null when the mode is 0, when there is no stabilizer, or when the stabilizer
  // is not a sequence one. In all three cases the grid is drawn with identity rotations.
  SequenceStabilizer* sequence =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  if (nullptr != sequence) {
    // The result is not needed here: after a failed update the mesh keeps its last upload, and if
    // that was identity the flag is still set, so the next call tries again.
    if (frameUpdated || unstabilized_ || CheckStabilizerUpdated()) UpdateDynamicSingleFisheyePlane(sequence, frameTime_);
  } else if (!unstabilized_) {
    ResetRotations();
  }
  gfx()->ApplyDrawState(drawState_);
  PutMatrix(vsParam_, 16, ViewProjection(camera, GetWorldMatrix()));
  PutMatrix(vsParam_, 12, GetOrientationMatrix());
  UploadBlocks(gfx(), vsParam_, fsParam_);
}

std::vector<glm::quat> DynamicVertexSingleFisheyeStitchObject::QueryQuaternions(SequenceStabilizer* stabilizer,
                                                                                const std::vector<double>& times) {
  return stabilizer->GetMultipleStabilizerQuaternions(times);
}

bool DynamicVertexSingleFisheyeStitchObject::UpdateDynamicSingleFisheyePlane(SequenceStabilizer* stabilizer,
                                                                             double frameTime) {
  const FisheyeImageModel lens = FrameLensModel(params_, lensIndex_);
  const double sweep = double(stabilizer->sweepTime);
  const double tc = stabilizer->VideoTimeToGyroTime(frameTime);
  const bool follow = 0 != GetCameraFollow();
  const glm::mat3 a(params_.lensMatrix), ai = glm::inverse(a);
  const glm::quat frame = follow ? stabilizer->GetFilteredQuaternion(tc) : stabilizer->GetStabilizerQuaternion(tc);
  // The stabilizer's rotation is carried into the lens matrix's frame by a x R x inverse(a).
  // ApplyTurnedRotations below gets the same a and ai, so vertices on and off the lens are turned
  // in the same frame.
  const glm::mat3 mc = a * glm::mat3_cast(frame) * ai;

  std::vector<DoubleLensTimeSample> records = PlaneTimeSamples(vertexDirections_, glm::mat3(GetOrientationMatrix()), mc,
                                                               lensRotation_, lens, tc, sweep, vertexRotations_);
  std::vector<size_t> order;
  // The query runs in time order, while the records are in vertex order; order leads each
  // quaternion back to its record.
  const std::vector<double> times = SortedTimes(records, &order);
  const std::vector<glm::quat> quats = QueryQuaternions(stabilizer, times);
  // The count is compared first, so AssignQuaternions only sees a list of full length. On failure
  // the GPU mesh is untouched, though vertexRotations_ already holds the new frame matrix for
  // off-lens vertices.
  if (quats.size() != times.size() || !AssignQuaternions(records, order, quats)) {
    LOG(ERROR) << "failed get quat list from stabilizer, expect: " << times.size() << ", got: " << quats.size();
    return false;
  }
  // One correction, taken at the frame's middle time, is shared by every record, so only the row's
  // own quaternion differs between vertices. When following the camera it is identity and the row
  // quaternions are used as they are.
  const glm::quat qs = follow ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : stabilizer->GetCorrectionQuaternion(tc);
  ApplyTurnedRotations(records, qs, a, ai, vertexRotations_);
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  unstabilized_ = false;
  return true;
}

}  // namespace zetrender
