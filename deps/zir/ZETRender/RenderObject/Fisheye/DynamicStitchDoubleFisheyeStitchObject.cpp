/*
 * Renders a flat plane whose fragment program finds each panorama direction in the lens pictures
 * through per-frame maps. For every frame UpdateMediaTextures stitches new maps, accepts those
 * made ahead by StitchWithoutDrawing or takes the ones the caller put into the frame, then uploads
 * them. UpdateParams follows when the scene draws: it binds the plane, sends both uniform blocks
 * and reopens the permit for the next stitch. Copy() picks the uniform arrays and the program
 * family together, so both follow the image layout.
 */
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"

#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/private/FlowStitchObject.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
const uint32_t kVsParamHash = 0x6cafa8a9;
const uint32_t kFsParamHash = 0xa303478e;

// Called from the initializer list, so the model is checked before the record reaches the base
// class. External-maps mode skips this and may pass a record without a model.
FisheyeRenderParams Checked(FisheyeRenderParams sphereSetup) {
  CHECK(sphereSetup.fisheyeModel != nullptr);
  return sphereSetup;
}
}  // namespace

DynamicStitchDoubleFisheyeStitchObject::DynamicStitchDoubleFisheyeStitchObject(FisheyeRenderParams sphereSetup,
                                                                               const std::string& name,
                                                                               bool externalMaps)
    : FisheyeRenderObject(name, externalMaps ? std::move(sphereSetup) : Checked(std::move(sphereSetup))),
      externalMaps_(externalMaps) {
  // Both copies are prepared, so either choice of Copy() starts with valid matrices. Rows 0-3 of
  // the vertex block keep this identity for good, as UpdateParams rewrites only rows 4-7.
  for (int copy = 0; copy < 2; copy++) {
    vsParam_[copy].fill(glm::vec4(0.0f));
    PutMatrix(vsParam_[copy].data(), 0, glm::mat4(1.0f));
    PutMatrix(vsParam_[copy].data(), 4, glm::mat4(1.0f));
    fsParam_[copy].fill(glm::vec4(0.0f));
    PutMatrix(fsParam_[copy].data(), 0, glm::mat4(1.0f));
  }
  // A null stitcher_ is what marks external-maps mode in the methods below; that is why they test
  // the pointer before using it.
  if (!externalMaps_) stitcher_ = MakeStitcher(params_);
}

DynamicStitchDoubleFisheyeStitchObject::~DynamicStitchDoubleFisheyeStitchObject() {
  maps_.ReleaseFusion(GetAppContext());
}

int DynamicStitchDoubleFisheyeStitchObject::Copy() const {
  return params_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES ? 1 : 0;
}

// Copy() is 0 or 1, so this gives one texture for a shared frame and two for one picture per lens.
int DynamicStitchDoubleFisheyeStitchObject::RequiredTextureCount() { return 1 + Copy(); }

std::map<std::string, Oryol::ShaderSetup> DynamicStitchDoubleFisheyeStitchObject::ShaderSetups() {
  return ProgramFamilySetups(Copy() ? "DynamicStitchDoubleFisheye2TextureStitchProgram"
                                  : "DynamicStitchDoubleFisheyeStitchProgram");
}

// Only stores the values; InitResources reads them once while building the pipelines, so a later
// call leaves existing pipelines as they are.
void DynamicStitchDoubleFisheyeStitchObject::SetRenderTargetFormat(int depthFormat, int sampleCount) {
  hasRenderTargetFormat_ = true;
  renderTargetFormat_ = {depthFormat, sampleCount};
}

int DynamicStitchDoubleFisheyeStitchObject::InitResources() {
  // The sign is tested before the cast to unsigned: a slice count of -1 would otherwise become
  // 4294967295.
  if (params_.sliceCount <= 0 || params_.stackCount < 1 ||
      !GridFits16BitIndices(uint32_t(params_.sliceCount), params_.stackCount)) {
    LOG(ERROR) << GetName() << ": a plane of " << params_.sliceCount << " x " << int(params_.stackCount)
               << " cells cannot be built (at least 1 row, indices within 16 bits)";
    return 1;
  }
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  MeshAndData mesh = BuildPlane(uint32_t(params_.sliceCount), params_.stackCount, layout, glm::mat3(1.0f));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  Oryol::PipelineSetup setup = Oryol::PipelineSetup::WithLayoutAndShader(layout, Oryol::Id::InvalidId());
  setup.PrimType = Oryol::PrimitiveType::Triangles;
  setup.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  setup.RasterizerState.SampleCount = gfx()->GetGfxSetup().SampleCount;
  // The pipelines have to agree with the render pass they are drawn in. An object drawn into a
  // target without depth therefore replaces both defaults, for example with None and 1 sample.
  if (hasRenderTargetFormat_) {
    setup.BlendState.DepthFormat = Oryol::PixelFormat::Code(renderTargetFormat_.first);
    setup.RasterizerState.SampleCount = renderTargetFormat_.second;
  }
  if (!SetupPipelineGroup(setup)) return 1;
  maps_.Create(GetAppContext(), params_.mapWidth, params_.mapHeight);
  fsParam_[Copy()][4] = glm::vec4(float(params_.mapWidth), float(params_.mapHeight), fsParam_[Copy()][4].z, 0.0f);
  if (stitcher_) stitcher_->InitGpuDewarp(GetAppContext(), 1 == Copy());
  return 0;
}

void DynamicStitchDoubleFisheyeStitchObject::SetDynamicStitchType(int type) {
  dynamicStitchType_ = type;
  if (3 == type) {
    LOG(INFO) << "use template stitch";
    if (stitcher_) stitcher_->SetTemplateStitchOnly(1);
  }
}

void DynamicStitchDoubleFisheyeStitchObject::SetImageFusionEnable(bool on) {
  LOG(INFO) << "enable image fusion ?  " << (on ? "YES" : "NO");
  imageFusion_ = on;
  if (stitcher_) stitcher_->SetImageFusionEnabled(on);
}

void DynamicStitchDoubleFisheyeStitchObject::SetColorAdjustEnable(bool on) {
  LOG(INFO) << "enable color adjust ?  " << (on ? "YES" : "NO");
  // Takes effect later: FinishMapUpdate receives the flag with the next frame, and UpdateParams
  // sends it to the fragment program as 1 or 0 in fs[4].z.
  colorAdjust_ = on;
}

void DynamicStitchDoubleFisheyeStitchObject::SetDynamicStitchAccuracyLevel(int level) {
  accuracyLevel_ = level;
  if (stitcher_) stitcher_->SetDynamicStitchAccuracyLevel(level);
}

void DynamicStitchDoubleFisheyeStitchObject::SetBlenderFlag(bool on) {
  if (stitcher_) stitcher_->SetSeamOption(on);
}

bool DynamicStitchDoubleFisheyeStitchObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                                 double time) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, time)) return false;
  // True when this frame's own maps are to be uploaded, which without a stitcher is always the
  // case.
  bool useFrameMaps = !stitcher_;
  if (stitcher_) {
    // A frame already stitched by StitchWithoutDrawing carries its maps, so stitching is skipped,
    // but it still uses up the permit for this draw.
    if (TakeStitchedAhead(stitchedAhead_, frame)) {
      processPermit_ = false;
      useFrameMaps = true;
    } else if (processPermit_) {
      // other types draw the frame's own maps
      if (StitchResult::kFailed == StitchFrame(*this, *stitcher_, dynamicStitchType_, frame, time)) return false;
      // Reached only when stitching did not fail. After a failure the permit stays open, so
      // another attempt can be made before the next draw.
      processPermit_ = false;
      useFrameMaps = true;
    } else {
      // A second frame before a draw is not stitched: useFrameMaps stays false, the upload below
      // is skipped and the call still goes on to FinishMapUpdate.
      LOG(ERROR) << "dynamic stitcher cannot process because it can only process frame once before render commit";
    }
  }
  if (useFrameMaps && !maps_.Upload(GetAppContext(), *frame, "uvLookupMap or alphaMap is empty.")) return false;
  return FinishMapUpdate(*this, maps_, colorAdjust_, stitcher_.get(), params_, 1, *frame, useFrameMaps);
}

void DynamicStitchDoubleFisheyeStitchObject::PrepareStitchAhead(int64_t frameWidth, int64_t frameHeight) {
  if (stitcher_) StitchAhead(*this, *stitcher_, dynamicStitchType_, frameWidth, frameHeight);
}

bool DynamicStitchDoubleFisheyeStitchObject::StitchWithoutDrawing(const std::shared_ptr<FrameTextureData>& frame,
                                                                  double time) {
  if (!frame) return false;
  if (stitcher_) {
    const StitchResult result = StitchFrame(*this, *stitcher_, dynamicStitchType_, frame, time);
    if (StitchResult::kFailed == result) return false;
    // Held weakly, so remembering the frame does not keep it alive. Only a frame stitched here is
    // remembered; one that merely brought its own maps is not.
    if (StitchResult::kStitched == result) stitchedAhead_ = frame;
  }
  // Usages 2 and 3 decide the result; a frame lacking 8 or 9 still counts as carrying its maps.
  return frame->GetImageDataByUsage(2) && frame->GetImageDataByUsage(3);
}

void DynamicStitchDoubleFisheyeStitchObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  stabilizerMatrix_ = FrameStabilizerMatrix(*this, frameUpdated, stabilizerMatrix_);
  // The draw state comes first because Oryol applies uniform blocks to the pipeline bound at that
  // moment.
  gfx()->ApplyDrawState(drawState_);
  std::array<glm::vec4, 8>& vs = vsParam_[Copy()];
  PutMatrix(vs.data(), 4, camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix());
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVsParamHash, vs.data(), int(sizeof(vs)));
  std::array<glm::vec4, 5>& fs = fsParam_[Copy()];
  // Orientation and stabilization turn the sampled direction, not the plane, which stays flat. The
  // inverse leads from a panorama direction back to the footage.
  PutMatrix(fs.data(), 0, YRotationMatrix(3.1415927f) * glm::inverse(GetOrientationMatrix() * stabilizerMatrix_));
  fs[4] = glm::vec4(float(params_.mapWidth), float(params_.mapHeight), colorAdjust_ ? 1.0f : 0.0f, 0.0f);
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kFsParamHash, fs.data(), int(sizeof(fs)));
  // Drawing is what reopens the permit, so a frame that is updated but not drawn keeps the next
  // one from being stitched.
  processPermit_ = true;
}

void DynamicStitchDoubleFisheyeStitchObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 1);
}

}  // namespace zetrender
