/*
 * Draws the sphere for one lens of a fisheye image in two ways. The first object uploads a fixed
 * mesh and puts the whole stabilization into a single matrix. The second adds a vertex stream with
 * one 3x3 rotation per vertex, and rewrites it and the index buffer when the frame, stabilizer or
 * view changes, so that rows captured at different times are turned differently. InitResources has
 * to succeed before UpdateParams, which must run before Draw. In the second object drawIndexCount_
 * carries the result of culling to Draw, and unstabilized_ records that the buffers hold the full,
 * unrotated mesh.
 */
#include "RenderObject/Fisheye/SingleFisheyeRenderObject.h"

#include <chrono>
#include <cmath>

#include "Assets/Gfx/MeshBuilder.h"
#include "Engine/Base/Camera.h"
#include "Engine/Base/Frustum.h"
#include "RenderObject/Fisheye/SingleFisheyeRollingShutter.h"
#include "RenderObject/Fisheye/private/SingleLensParams.h"
#include "RenderObject/ModelImporter/MeshTemplates.h"
#include "RenderObject/ModelImporter/ModelImporter.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
const uint32_t kStaticVsHash = 0x6cafa8a9;
const uint32_t kDynamicVsHash = 0x9d16e7c6;
const uint32_t kFsHash = 0x193c7c6f;
const float kCullingFovWidening = 0.17453292f;  // 10 degrees

glm::vec4 PolarRange(const FisheyeRenderParams& params, int32_t lens) {
  const std::pair<float, float> range = params.GetLensPolarRange(size_t(lens));
  return glm::vec4(range.first, range.second, 0.0f, 0.0f);
}
}  // namespace

SingleFisheyeRenderObject::SingleFisheyeRenderObject(FisheyeRenderParams params, int32_t lensIndex,
                                                     const std::string& name)
    : FisheyeRenderObject(name, std::move(params)), lensIndex_(lensIndex), vsParam_{glm::mat4(1.0f), glm::mat4(1.0f)} {}

std::map<std::string, Oryol::ShaderSetup> SingleFisheyeRenderObject::ShaderSetups() {
  return ProgramFamilySetups("SingleFisheyeRenderProgram");
}

// The parameters are checked before any resource is created, so a failure leaves nothing behind on
// the GPU.
int SingleFisheyeRenderObject::InitResources() {
  if (!CheckSingleLensParams(GetName(), params_, lensIndex_, true)) return -1;
  const FisheyeImageModel lens = FrameLensModel(params_, lensIndex_);
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  // the builder turns by RotateMatrix(lens) x Rx(90) x Ry(90) x m
  const glm::mat4 base = DoubleFisheyeBaseRotation();
  // With B for the lens rotation times the base, the builder computes B x inverse(B) x
  // SingleLensMatrix. Its own turns cancel and the directions end up turned by SingleLensMatrix
  // alone. A change to the builder's rotation order must be matched here.
  const glm::mat4 m = glm::inverse(lens.RotateMatrix() * base) * SingleLensMatrix(params_, lensIndex_);
  MeshAndData mesh = BuildSingleFisheyeSphere(params_.radius, uint32_t(params_.sliceCount), params_.stackCount, layout,
                                              lens, m);
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  SetupPipelineGroup(SpherePipeline(gfx(), layout));
  // Taken once at setup; UpdateParams uploads this stored value every time without reading the
  // parameters again.
  fsParam_ = PolarRange(params_, lensIndex_);
  return 0;
}

// The draw state is applied first because uniform blocks go to the pipeline it binds.
void SingleFisheyeRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t) {
  gfx()->ApplyDrawState(drawState_);
  glm::mat4 t(1.0f);
  // Read from the right: the inverse lens matrix takes a vertex into the stabilizer's axes, the
  // stabilizer turns it, and the lens matrix brings it back. With the stabilizer off, t stays the
  // identity.
  if (0 != GetStabilizerMode()) t = params_.lensMatrix * GetStabilizerMatrix() * glm::inverse(params_.lensMatrix);
  vsParam_[0] = camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix() *
                GetOrientationMatrix() * t;
  // The size covers the whole array, so the elements after the first are sent too, as the
  // constructor set them.
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kStaticVsHash, &vsParam_[0][0][0], sizeof(vsParam_));
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kFsHash, &fsParam_[0], sizeof(fsParam_));
}

void SingleFisheyeRenderObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

DynamicVertexSingleFisheyeRenderObject::DynamicVertexSingleFisheyeRenderObject(FisheyeRenderParams params,
                                                                               int32_t lensIndex,
                                                                               const std::string& name)
    : FisheyeRenderObject(name, std::move(params)), lensIndex_(lensIndex) {}

std::map<std::string, Oryol::ShaderSetup> DynamicVertexSingleFisheyeRenderObject::ShaderSetups() {
  return ProgramFamilySetups("DynamicVertexSingleFisheyeRenderProgram");
}

void DynamicVertexSingleFisheyeRenderObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

// Builds the sphere's positions, indices and texture coordinates and keeps them on the CPU, since
// later updates cull and time vertices from these copies. Two meshes result: the sphere itself and
// a parallel stream of rotations, matched by vertex number.
bool DynamicVertexSingleFisheyeRenderObject::SetupDynamicSingleFisheyeSphere() {
  kor::PerformanceTrackingObj timer("setup dynamic single");
  const auto begin = std::chrono::steady_clock::now();
  if (!CheckSingleLensParams(GetName(), params_, lensIndex_, !params_.useIcoSphere)) return false;
  const FisheyeImageModel lens = FrameLensModel(params_, lensIndex_);
  const glm::mat4 l = SingleLensMatrix(params_, lensIndex_);
  auto texcoordOf = [&](const glm::vec3& p) {
    // A w of 0 drops any translation in the matrix, so p is treated as a direction from the
    // sphere's centre.
    const glm::vec4 q = l * glm::vec4(p, 0.0f);
    glm::vec2 t(0.0f);
    lens.ProjectDirectionToTexture(q.x, q.y, q.z, &t.x, &t.y);
    return t;
  };
  vertexPositions_.clear();
  triangles_.clear();
  if (params_.useIcoSphere) {
    // Level 0 selects the first template and any other value the second.
    const bool coarse = 0 == params_.icoSphereDivideLevel;
    auto importer = ModelImporter::CreateFromMeshBuffer(
        coarse ? MeshTemplateBuffer(icoSphereTemplate3, icoSphereTemplate3Size)
               : MeshTemplateBuffer(icoSphereTemplate4, icoSphereTemplate4Size));
    CHECK(importer->Parse());
    LOG(INFO) << "use ico sphere, vertex count: " << importer->GetVertices().size()
              << ", face count: " << importer->GetFaces().size();
    vertexPositions_ = importer->GetVertices();
    // Faces are narrowed to 16 bits to match the index buffer, so a template's vertex count has to
    // fit that range.
    for (const glm::ivec3& f : importer->GetFaces()) triangles_.insert(triangles_.end(), {uint16_t(f.x), uint16_t(f.y), uint16_t(f.z)});
  } else {
    const uint32_t s = uint32_t(params_.sliceCount), t = params_.stackCount;
    const float r = params_.radius;
    const float pi = 3.14159265358979f;
    // Both loops include their end value. The last column repeats the first at a full turn, and
    // each pole is a whole row of equal positions. With s = 4 and t = 2 this gives 5 x 3 = 15
    // vertices.
    for (uint32_t i = 0; i <= t; i++) {
      const float theta = pi * float(i) / float(t);
      for (uint32_t j = 0; j <= s; j++) {
        const float phi = 2.0f * pi * float(j) / float(s);
        // The first row lies at +y and the last at -y; on the middle of the sphere, phi = 0 points
        // along +z.
        vertexPositions_.push_back(
            r * glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(theta), std::cos(phi) * std::sin(theta)));
      }
    }
    for (uint32_t i = 0; i < t; i++) {
      for (uint32_t j = 0; j < s; j++) {
        // Rows are s + 1 vertices apart. With s = 4, i = 1 and j = 2, a is 7, b is 8 and c is 12,
        // giving triangles 7, 8, 12 and 8, 13, 12. The casts need (s + 1) x (t + 1) to be at most
        // 65536.
        const uint16_t a = uint16_t((s + 1) * i + j), b = uint16_t(a + 1), c = uint16_t((s + 1) * (i + 1) + j);
        triangles_.insert(triangles_.end(), {a, b, c, b, uint16_t(c + 1), c});
      }
    }
    LOG(INFO) << "use uv sphere, vertex count: " << vertexPositions_.size() << ", face count: " << triangles_.size() / 3;
  }
  vertexTexcoords_.resize(vertexPositions_.size());
  for (size_t n = 0; n < vertexPositions_.size(); n++) vertexTexcoords_[n] = texcoordOf(vertexPositions_[n]);
  // Identity matrices, one per vertex. The length must stay equal to the vertex count, because
  // updates upload the whole array into a buffer of that size.
  vertexRotations_.assign(vertexPositions_.size(), glm::mat3(1.0f));

  Oryol::MeshBuilder mb;
  mb.Layout = PositionTexCoordLayout();
  mb.NumVertices = uint32_t(vertexPositions_.size());
  mb.NumIndices = int32_t(triangles_.size());
  mb.IndexType = Oryol::IndexType::Index16;
  mb.VertexUsage = Oryol::Usage::Immutable;
  // Positions and texture coordinates stay fixed, while the index list is replaced after culling
  // and therefore needs a stream buffer. It is created at full size, so any culled subset fits.
  mb.IndexUsage = Oryol::Usage::Stream;
  mb.PrimitiveGroups.Add(Oryol::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();
  for (uint32_t n = 0; n < mb.NumVertices; n++) {
    mb.Vertex3(n, Oryol::VertexAttr::Position, vertexPositions_[n].x, vertexPositions_[n].y, vertexPositions_[n].z);
    mb.Vertex(n, Oryol::VertexAttr::TexCoord0, vertexTexcoords_[n].x, vertexTexcoords_[n].y);
  }
  for (size_t k = 0; k + 2 < triangles_.size(); k += 3) {
    mb.Triangle(uint32_t(k / 3), triangles_[k], triangles_[k + 1], triangles_[k + 2]);
  }
  MeshAndData mesh = mb.Build();
  LOG(INFO) << "mesh build cost: "
            << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() << "ms";
  sphereMesh_ = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  Oryol::MeshSetup rotations = Oryol::MeshSetup::FromData(Oryol::Usage::Stream);
  rotations.Layout = RotationLayout();
  rotations.NumVertices = int(vertexRotations_.size());
  rotationMesh_ = gfx()->CreateResource(rotations, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  drawState_.Mesh[0] = sphereMesh_;
  drawState_.Mesh[1] = rotationMesh_;
  // Nothing is drawn until UpdateParams fills in a count. With unstabilized_ false, a first call
  // without a sequence stabilizer goes through ResetToFullMesh, which sets that count.
  drawIndexCount_ = 0;
  unstabilized_ = false;
  return true;
}

int DynamicVertexSingleFisheyeRenderObject::InitResources() {
  if (!SetupDynamicSingleFisheyeSphere()) return -1;
  Oryol::PipelineSetup setup = SpherePipeline(gfx(), PositionTexCoordLayout());
  // The rotations are read from the second mesh slot, so this index has to agree with
  // drawState_.Mesh[1].
  setup.Layouts[1] = RotationLayout();
  if (!SetupPipelines(setup)) return 4;
  fsParam_ = PolarRange(params_, lensIndex_);
  return 0;
}

// Undoes both effects of a stabilized update: the per-vertex turns and the shortened index list.
// The flag set at the end keeps later unstabilized frames from uploading the same data again.
void DynamicVertexSingleFisheyeRenderObject::ResetToFullMesh() {
  vertexRotations_.assign(vertexRotations_.size(), glm::mat3(1.0f));
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  gfx()->UpdateIndices(sphereMesh_, triangles_.data(), int(triangles_.size() * sizeof(uint16_t)));
  drawIndexCount_ = uint32_t(triangles_.size());
  unstabilized_ = true;
}

void DynamicVertexSingleFisheyeRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  const glm::mat4 modelView = glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix() * GetOrientationMatrix();
  // The pointer is null when stabilization is off, when no stabilizer is set, or when the one set
  // gives no sequence stabilizer; each case draws the full unrotated mesh.
  SequenceStabilizer* sequence =
      (0 != GetStabilizerMode() && GetStabilizerRef()) ? GetStabilizerRef()->AsSequenceStabilizer() : nullptr;
  if (nullptr != sequence) {
    // Coming from the unrotated mesh the update is forced, since neither the frame nor the view
    // need have changed. If it fails, the flag stays set and the next call tries again, while the
    // old buffers are drawn.
    UpdateDynamicSingleFisheyeSphere(sequence, frameTime_, modelView, camera, frameUpdated || unstabilized_);
  } else if (!unstabilized_) {
    ResetToFullMesh();
  }
  gfx()->ApplyDrawState(drawState_);
  // No stabilizer matrix appears here because that rotation is already in the vertex stream.
  vsParam_ = camera->ProjectionMatrix() * modelView;
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kDynamicVsHash, &vsParam_[0][0], sizeof(vsParam_));
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kFsHash, &fsParam_[0], sizeof(fsParam_));
}

// Returns false both when nothing needed updating and when quaternions were lacking; in either
// case the buffers and the draw count keep their last contents.
bool DynamicVertexSingleFisheyeRenderObject::UpdateDynamicSingleFisheyeSphere(SequenceStabilizer* stabilizer,
                                                                               double frameTime,
                                                                               const glm::mat4& modelView,
                                                                               Oryol::Camera* camera, bool force) {
  // The order matters: Changed also stores the new view, and it is reached only when neither force
  // nor a stabilizer update already calls for work.
  if (!force && !CheckStabilizerUpdated() && !view_.Changed(modelView, camera)) return false;
  const double tc = stabilizer->VideoTimeToGyroTime(frameTime);
  const double sweep = double(stabilizer->sweepTime);
  // The frame time is taken as the middle of the readout: tc 500 and sweep 16 make the rows run
  // from 492 to 508.
  const double start = tc - 0.5 * sweep;
  const bool follow = 0 != GetCameraFollow();
  const glm::quat qs = follow ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : stabilizer->GetCorrectionQuaternion(start);
  // The two quaternions serve different steps: qc only orients the culling frustum, while qs goes
  // into the final rotations. When the camera follows, qs is the identity and the filtered
  // quaternion is used for culling.
  const glm::quat qc = follow ? stabilizer->GetFilteredQuaternion(tc) : stabilizer->GetStabilizerQuaternion(tc);
  const glm::mat3 a(params_.lensMatrix), ai = glm::inverse(a);

  const glm::mat4 projection = CullingProjection(camera, kCullingFovWidening);
  // Including the model-view and the rotation puts the planes in the mesh's own space, so stored
  // positions are tested untransformed. One rotation, for the frame's middle, stands in for the
  // differing vertex rotations; the widened field of view gives the slack for that, as the margin
  // below is 0.
  const Oryol::Frustum frustum(projection * modelView * glm::mat4(ai * glm::mat3_cast(qc) * a));

  std::vector<uint16_t> kept = CullTriangles(triangles_, vertexPositions_, frustum, 0.0f);
  std::vector<DoubleLensTimeSample> records =
      SphereTimeSamples(kept, vertexTexcoords_, vertexPositions_.size(), start, sweep);
  std::vector<size_t> order;
  const std::vector<double> times = SortedTimes(records, &order);
  const std::vector<glm::quat> quats = QueryQuaternions(stabilizer, times);
  // Checked before anything is written, so too short an answer leaves vertexRotations_ and both
  // GPU buffers as they were.
  if (!AssignQuaternions(records, order, quats)) {
    LOG(ERROR) << "expect quat list size: " << times.size() << ", got: " << quats.size();
    return false;
  }
  ApplyTurnedRotations(records, qs, ai, a, vertexRotations_);
  gfx()->UpdateVertices(rotationMesh_, vertexRotations_.data(), int(vertexRotations_.size() * sizeof(glm::mat3)));
  // With no visible triangle the index upload is skipped and the old indices remain, but the zero
  // count below stops Draw from using them.
  if (!kept.empty()) gfx()->UpdateIndices(sphereMesh_, kept.data(), int(kept.size() * sizeof(uint16_t)));
  drawIndexCount_ = uint32_t(kept.size());
  unstabilized_ = false;
  return true;
}

// One call for the whole ascending list. The result must keep the order of the times, because
// AssignQuaternions matches them by position.
std::vector<glm::quat> DynamicVertexSingleFisheyeRenderObject::QueryQuaternions(SequenceStabilizer* stabilizer,
                                                                                const std::vector<double>& times) {
  return stabilizer->GetMultipleStabilizerQuaternions(times);
}

void DynamicVertexSingleFisheyeRenderObject::Draw() {
  if (0 == drawIndexCount_) return;
  // Kept triangles are written from the start of the index buffer, so drawing begins at 0 and the
  // count excludes stale indices behind them.
  gfx()->Draw(Oryol::PrimitiveGroup(0, int(drawIndexCount_)), 1);
}

}  // namespace zetrender
