/*
 * Keeps a CPU copy of the sphere mesh and derives from it, for the current view and frame time, a
 * rotation per vertex and a shortened index list. InitResources fills the copy and creates the
 * buffers; UpdateParams then either recomputes rotations and indices or restores the full mesh,
 * and sets the index count that Draw uses. ViewRotationsFor runs the same timing steps for
 * arbitrary directions and leaves the mesh buffers alone.
 */
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"

#include <cmath>
#include <cstring>

#include "Engine/Base/Camera.h"
#include "Engine/Base/Frustum.h"
#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

DynamicVertexDoubleFisheyeRenderObject::DynamicVertexDoubleFisheyeRenderObject(FisheyeRenderParams params)
    : DoubleFisheyeSphereBase("DynamicVertexDoubleFisheyeRenderObject", std::move(params)) {}

std::map<std::string, Oryol::ShaderSetup> DynamicVertexDoubleFisheyeRenderObject::ShaderSetups() {
  return SetupsOf("DynamicVertexDoubleFisheyeRenderProgram", "DynamicVertexDoubleFisheye2TexturesRenderProgram");
}

int DynamicVertexDoubleFisheyeRenderObject::InitResources() {
  if (!CheckTwoLensParams(GetName(), params_)) return 1;
  const Oryol::VertexLayout layout = SphereLayout();
  MeshAndData mesh = BuildDoubleFisheyeSphere(params_.radius, uint32_t(params_.sliceCount), params_.stackCount, layout,
                                              *params_.fisheyeModel, glm::mat4(1.0f), params_.imageLayout);
  // keep the vertices and triangles on the CPU (7 floats a vertex)
  const int vertexCount = mesh.Setup.NumVertices;
  const float* v = reinterpret_cast<const float*>(mesh.Data.Data() + mesh.Setup.VertexDataOffset);
  vertexPositions_.resize(size_t(vertexCount));
  vertexTexcoords0_.resize(size_t(vertexCount));
  vertexTexcoords1_.resize(size_t(vertexCount));
  // Each vertex is a position (3 floats) and one texture coordinate per lens (2 + 2), so vertex 2
  // starts at float 14. A change to the sphere layout has to be matched here.
  for (int i = 0; i < vertexCount; i++, v += 7) {
    vertexPositions_[size_t(i)] = glm::vec3(v[0], v[1], v[2]);
    vertexTexcoords0_[size_t(i)] = glm::vec2(v[3], v[4]);
    vertexTexcoords1_[size_t(i)] = glm::vec2(v[5], v[6]);
  }
  triangles_.resize(size_t(mesh.Setup.NumIndices));
  std::memcpy(triangles_.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, triangles_.size() * sizeof(uint16_t));
  vertexRotations_.assign(size_t(vertexCount), glm::mat3(1.0f));

  // The index list is replaced whenever culling changes it, while the sphere's vertices stay as
  // uploaded. The rotations live in a second mesh so that they can be rewritten alone.
  mesh.Setup.IndexUsage = Oryol::Usage::Dynamic;
  sphereMesh_ = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  const Oryol::MeshSetup rotations = RotationMeshSetup(Oryol::Usage::Dynamic, vertexCount);
  rotationMesh_ = gfx()->CreateResource(rotations, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  drawState_.Mesh[0] = sphereMesh_;
  drawState_.Mesh[1] = rotationMesh_;
  FillFsParams();
  Oryol::PipelineSetup pipeline = BasePipeline(layout);
  pipeline.Layouts[1] = rotations.Layout;
  return SetupPipelineGroup(pipeline) ? 0 : 1;
}

// Setting unstabilized_ keeps UpdateParams from uploading the same full mesh again on every frame.
void DynamicVertexDoubleFisheyeRenderObject::ResetToFullMesh() {
  vertexRotations_.assign(vertexRotations_.size(), glm::mat3(1.0f));
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  gfx()->UpdateIndices(sphereMesh_, triangles_.data(), int(triangles_.size() * sizeof(uint16_t)));
  drawIndexCount_ = uint32_t(triangles_.size());
  unstabilized_ = true;
}

void DynamicVertexDoubleFisheyeRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 viewModel = glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix() * GetOrientationMatrix();
  SequenceStabilizer* sequence =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  if (nullptr != sequence) {
    // Forced while the full mesh is uploaded: with an unchanged view the update would otherwise
    // return early and leave the vertices unturned.
    UpdateDynamicDoubleFisheyeSphere(sequence, frameTime_, viewModel, camera, frameUpdated || unstabilized_);
  } else if (!unstabilized_) {
    // Also runs on the first draw without stabilization, because unstabilized_ starts false; until
    // then the index count is 0 and Draw does nothing.
    ResetToFullMesh();
  }
  // The stabilizer's turn is left out of this matrix because each vertex brings its own from the
  // rotation mesh.
  vsParam_ = camera->ProjectionMatrix() * viewModel;
  UploadParams();
}

bool DynamicVertexDoubleFisheyeRenderObject::UpdateDynamicDoubleFisheyeSphere(SequenceStabilizer* stabilizer,
                                                                               double frameTime,
                                                                               const glm::mat4& viewModel,
                                                                               Oryol::Camera* camera, bool force) {
  // Without force, and with neither new stabilizer data nor a changed view, the buffers already
  // uploaded still hold.
  if (!force && !CheckStabilizerUpdated() && !view_.Changed(viewModel, camera)) return false;
  const double t = stabilizer->VideoTimeToGyroTime(frameTime);
  const double sweep = stabilizer->sweepTime;
  // t is the centre of the sensor's read-out, so rows are timed from half a sweep earlier. With t
  // = 1000 and a sweep of 20 they span 990 to 1010.
  const double start = t - 0.5 * sweep;
  glm::quat c(1.0f, 0.0f, 0.0f, 0.0f);
  // With camera follow off, the correction is taken at the start of the sweep and shared by all
  // rows; otherwise it stays the identity.
  if (0 == GetCameraFollow()) c = stabilizer->GetCorrectionQuaternion(start);

  const glm::mat4 projection = CullingProjection(camera, 0.0f);
  const glm::quat filtered = c * stabilizer->GetFilteredQuaternion(t);
  // Culling comes before the per-vertex rotations are known, so the frame centre's rotation stands
  // for them all. Including it in the matrix puts the frustum in mesh space, where
  // vertexPositions_ can be tested directly.
  const Oryol::Frustum frustum(projection * viewModel * glm::mat4_cast(filtered));

  std::vector<uint16_t> kept = CullTriangles(triangles_, vertexPositions_, frustum, kSeamBandHalfWidth);
  std::vector<DoubleLensTimeSample> records =
      MakeTimeSamples(kept, vertexPositions_, vertexTexcoords0_, vertexTexcoords1_, start, sweep);
  std::vector<size_t> order;
  // The stabilizer is asked for sorted times; `order` leads each answer back to the record it
  // belongs to.
  const std::vector<double> times = SortedTimes(records, &order);
  const std::vector<glm::quat> quats = stabilizer->GetMultipleStabilizerQuaternions(times);
  // Returns before anything is rewritten, so the previous rotations, indices and index count
  // remain in use together.
  if (!AssignQuaternions(records, order, quats)) {
    LOG(ERROR) << "expect quat list size: " << times.size() << ", got: " << quats.size();
    return false;
  }
  ApplyRotations(records, c, vertexRotations_);
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  // With nothing visible the old indices stay in the buffer, and the zero count below makes Draw
  // skip them.
  if (!kept.empty()) gfx()->UpdateIndices(sphereMesh_, kept.data(), int(kept.size() * sizeof(uint16_t)));
  drawIndexCount_ = uint32_t(kept.size());
  unstabilized_ = false;
  return true;
}

bool DynamicVertexDoubleFisheyeRenderObject::ViewRotationsFor(const std::vector<glm::vec3>& directions,
                                                              std::vector<glm::mat3>& rotations) {
  // Identities are set first, so they are what the caller finds without stabilization and also
  // after a false return.
  rotations.assign(directions.size(), glm::mat3(1.0f));
  SequenceStabilizer* stabilizer =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  if (nullptr == stabilizer) return true;
  // Indices are 16 bits wide, so 65536 directions are the most that fit, the last having index
  // 65535.
  if (directions.size() > 65536 || nullptr == params_.fisheyeModel) return false;
  const double t = stabilizer->VideoTimeToGyroTime(frameTime_);
  const double sweep = stabilizer->sweepTime;
  const double start = t - 0.5 * sweep;
  glm::quat c(1.0f, 0.0f, 0.0f, 0.0f);
  if (0 == GetCameraFollow()) c = stabilizer->GetCorrectionQuaternion(start);
  const std::vector<glm::quat> centre = stabilizer->GetMultipleStabilizerQuaternions({t});
  if (centre.size() != 1) return false;

  // The mesh points and their lens coordinates as InitResources builds
  // them (only the rows matter for the times).
  const FisheyeModel& model = *params_.fisheyeModel;
  const StitchLensValues lens = MakeStitchLensValues(model);
  const glm::mat3 t0 = ImageLayout::GetSubImageUvTransform(params_.imageLayout, 0, model.lensFlag2);
  const glm::mat3 t1 = ImageLayout::GetSubImageUvTransform(params_.imageLayout, 1, false);
  // The mesh turns a point p into d = orientation x R x p; inverting that with the frame centre's
  // rotation finds the point seen along d.
  const glm::mat3 toMesh = glm::inverse(glm::mat3(GetOrientationMatrix()) * glm::mat3_cast(c * centre[0]));
  std::vector<glm::vec3> positions(directions.size());
  std::vector<glm::vec2> texcoords0(directions.size()), texcoords1(directions.size());
  std::vector<uint16_t> all(directions.size());
  for (size_t n = 0; n < directions.size(); n++) {
    const glm::vec3 q = params_.radius * glm::normalize(toMesh * directions[n]);
    // Directions may have any length except zero, as they are scaled to the sphere's radius here.
    positions[n] = q;
    // A w of 0 applies only the rotation part of the lens matrices and ignores any translation.
    const glm::vec4 p0 = lens.lens1 * glm::vec4(q, 0.0f), p1 = lens.lens2 * glm::vec4(q, 0.0f);
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    model.ProjectToTexture(0, p0.x, p0.y, p0.z, &u0, &v0);
    model.ProjectToTexture(1, p1.x, p1.y, p1.z, &u1, &v1);
    texcoords0[n] = glm::vec2(t0 * glm::vec3(u0, v0, 1.0f));
    texcoords1[n] = glm::vec2(t1 * glm::vec3(u1, v1, 1.0f));
    // MakeTimeSamples expects an index list, so every direction is listed once under its own
    // position.
    all[n] = uint16_t(n);
  }
  std::vector<DoubleLensTimeSample> records = MakeTimeSamples(all, positions, texcoords0, texcoords1, start, sweep);
  std::vector<size_t> order;
  const std::vector<double> times = SortedTimes(records, &order);
  const std::vector<glm::quat> quats = stabilizer->GetMultipleStabilizerQuaternions(times);
  if (!AssignQuaternions(records, order, quats)) return false;
  ApplyRotations(records, c, rotations);
  return true;
}

void DynamicVertexDoubleFisheyeRenderObject::Draw() {
  // Zero means that culling kept no triangle or that no update has filled the buffers yet.
  if (0 == drawIndexCount_) return;
  gfx()->Draw(Oryol::PrimitiveGroup(0, int(drawIndexCount_)), 1);
}

}  // namespace zetrender
