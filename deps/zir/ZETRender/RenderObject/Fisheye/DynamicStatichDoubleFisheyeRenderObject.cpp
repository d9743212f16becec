/*
 * Draws two-lens fisheye footage on a sphere through lookup and alpha maps that a stitcher
 * computes for the frame. UpdateMediaTextures loads the frame's textures, obtains the maps by
 * stitching now or by taking a frame that StitchWithoutDrawing prepared, uploads them and finishes
 * through FinishMapUpdate. A permit limits stitching to one pass per draw: UpdateMediaTextures
 * spends it and UpdateParams, which sets the matrices and map size for drawing, gives it back.
 * Copy() selects the program and the parameter blocks for one or two textures.
 */
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"

#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/private/FlowStitchObject.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
const uint32_t kVsParamHash = 0xd8981b4f;
const uint32_t kFsParamHash = 0x4a77c471;

// Runs while the base constructor's argument is being made, so a missing lens model is caught
// before the base class or MakeStitcher sees the parameters.
FisheyeRenderParams Checked(FisheyeRenderParams sphereSetup) {
  CHECK(nullptr != sphereSetup.fisheyeModel);
  return sphereSetup;
}
}  // namespace

DynamicStatichDoubleFisheyeRenderObject::DynamicStatichDoubleFisheyeRenderObject(FisheyeRenderParams sphereSetup,
                                                                                 const std::string& name)
    : FisheyeRenderObject(name, Checked(std::move(sphereSetup))) {
  // Two matrices fill vectors 0 to 7. Vector 8 starts at zero and later holds the map width, the
  // map height and the colour adjustment switch.
  for (auto& block : vsParam_) {
    block.fill(glm::vec4(0.0f));
    PutMatrix(block.data(), 0, glm::mat4(1.0f));
    PutMatrix(block.data(), 4, glm::mat4(1.0f));
  }
  // Built from params_ because sphereSetup has already been moved from.
  stitcher_ = MakeStitcher(params_);
}

DynamicStatichDoubleFisheyeRenderObject::~DynamicStatichDoubleFisheyeRenderObject() {
  // Done in this destructor's body, while the base class that supplies the context is still alive.
  maps_.ReleaseFusion(GetAppContext());
}

// Serves both as the index of the parameter blocks and as the number of textures beyond the first.
int DynamicStatichDoubleFisheyeRenderObject::Copy() const {
  return params_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES ? 1 : 0;
}

int DynamicStatichDoubleFisheyeRenderObject::RequiredTextureCount() { return 1 + Copy(); }

std::map<std::string, Oryol::ShaderSetup> DynamicStatichDoubleFisheyeRenderObject::ShaderSetups() {
  return ProgramFamilySetups(Copy() ? "DynamicStitchDoubleFisheye2TextureRenderProgram"
                                  : "DynamicStitchDoubleFisheyeRenderProgram");
}

// A stackCount of 2 is the smallest accepted and gives a sphere of one stack. The count is tested
// before 1 is subtracted because 0 - 1u would wrap to a huge value. Any failure returns 1 before
// the maps are created or the stitcher's GPU dewarp is set up.
int DynamicStatichDoubleFisheyeRenderObject::InitResources() {
  // the sphere has one stack fewer than the record asks for
  if (params_.stackCount < 2 || params_.sliceCount <= 0 ||
      !GridFits16BitIndices(uint32_t(params_.sliceCount), params_.stackCount - 1u)) {
    LOG(ERROR) << GetName() << ": a sphere of " << params_.sliceCount << " x " << int(params_.stackCount) - 1
               << " cells cannot be built (at least 1 stack, indices within 16 bits)";
    return 1;
  }
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  MeshAndData mesh = BuildSphere(params_.radius, uint32_t(params_.sliceCount), params_.stackCount - 1u, layout, 0,
                                 params_.imageLayout, glm::mat4(1.0f));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  if (!SetupPipelineGroup(TwoLensSpherePipeline(layout, gfx()->GetGfxSetup().SampleCount))) return 1;
  maps_.Create(GetAppContext(), params_.mapWidth, params_.mapHeight);
  const glm::vec2 mapSize(float(params_.mapWidth), float(params_.mapHeight));
  // Just the size is replaced; z and w keep their values, and UpdateParams sets z at each draw.
  vsParam_[Copy()][8] = glm::vec4(mapSize, vsParam_[Copy()][8].z, vsParam_[Copy()][8].w);
  fsParam_[Copy()] = glm::vec4(mapSize, 0.0f, 0.0f);
  stitcher_->InitGpuDewarp(GetAppContext(), 1 == Copy());
  return 0;
}

void DynamicStatichDoubleFisheyeRenderObject::SetDynamicStitchType(int type) {
  dynamicStitchType_ = type;
  if (3 == type) {
    LOG(INFO) << "use template stitch";
    stitcher_->SetTemplateStitchOnly(1);
  }
}

void DynamicStatichDoubleFisheyeRenderObject::SetImageFusionEnable(bool on) {
  LOG(INFO) << "enable image fusion ?  " << (on ? "YES" : "NO");
  stitcher_->SetImageFusionEnabled(on);
}

void DynamicStatichDoubleFisheyeRenderObject::SetColorAdjustEnable(bool on) {
  LOG(INFO) << "enable color adjust ?  " << (on ? "YES" : "NO");
  colorAdjust_ = on;
}

void DynamicStatichDoubleFisheyeRenderObject::SetDynamicStitchAccuracyLevel(int level) {
  stitcher_->SetDynamicStitchAccuracyLevel(level);
}

void DynamicStatichDoubleFisheyeRenderObject::SetBlenderFlag(bool on) { stitcher_->SetSeamOption(on); }

bool DynamicStatichDoubleFisheyeRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                                  double time) {
  // Comes first, so when the textures cannot be updated the permit is unspent and a prepared frame
  // remains in stitchedAhead_.
  if (!TextureRenderObject::UpdateMediaTextures(frame, time)) return false;
  bool processed = false;
  // This frame already went through StitchWithoutDrawing, so its maps are uploaded without a
  // second stitch. It still uses up the permit, as a stitch here would.
  if (TakeStitchedAhead(stitchedAhead_, frame)) {
    processPermit_ = false;
    if (!maps_.Upload(GetAppContext(), *frame, "uvLookupMap_ or alphaMap is empty.")) return false;
    processed = true;
  } else if (processPermit_) {
    const StitchResult result = StitchFrame(*this, *stitcher_, dynamicStitchType_, frame, time);
    if (StitchResult::kOtherType == result) {
      LOG(ERROR) << "Dynamic Stitch Type error!";
      return false;
    }
    // Leaves before the permit is cleared, so another attempt may stitch before the next draw. A
    // failed upload further down comes after the permit is spent and does not allow that.
    if (StitchResult::kFailed == result) return false;
    processPermit_ = false;
    if (!maps_.Upload(GetAppContext(), *frame, "uvLookupMap_ or alphaMap is empty.")) return false;
    processed = true;
  } else {
    // Reached, for instance, by a second frame arriving before UpdateParams has run. Its textures
    // were updated above, but no maps are uploaded for it here; this is logged without failing at
    // this point, and processed stays false for FinishMapUpdate.
    LOG(ERROR) << "dynamic stitcher cannot process because it can only process frame once before render commit";
  }
  return FinishMapUpdate(*this, maps_, colorAdjust_, stitcher_.get(), params_, 0, *frame, processed);
}

void DynamicStatichDoubleFisheyeRenderObject::PrepareStitchAhead(int64_t frameWidth, int64_t frameHeight) {
  if (stitcher_) StitchAhead(*this, *stitcher_, dynamicStitchType_, frameWidth, frameHeight);
}

bool DynamicStatichDoubleFisheyeRenderObject::StitchWithoutDrawing(const std::shared_ptr<FrameTextureData>& frame,
                                                                   double time) {
  if (!frame) return false;
  // Neither reads nor spends the permit and uploads no maps, so it can run between draws. The
  // result travels with the frame, from which Upload later takes the maps.
  const StitchResult result = StitchFrame(*this, *stitcher_, dynamicStitchType_, frame, time);
  if (StitchResult::kOtherType == result) LOG(ERROR) << "Dynamic Stitch Type error!";
  if (StitchResult::kStitched != result) return false;
  // Remembered after success alone. A later call replaces the earlier frame, so one prepared frame
  // is held at a time.
  stitchedAhead_ = frame;
  return true;
}

void DynamicStatichDoubleFisheyeRenderObject::UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) {
  // The previous matrix is passed in along with the new-frame flag, and the result is stored for
  // the next draw.
  stabilizerMatrix_ = FrameStabilizerMatrix(*this, frameUpdated, stabilizerMatrix_);
  gfx()->ApplyDrawState(drawState_);
  std::array<glm::vec4, 9>& vs = vsParam_[Copy()];
  PutMatrix(vs.data(), 0,
            camera->ProjectionMatrix() * glm::inverse(camera->GetWorldMatrix()) * GetWorldMatrix() *
                GetOrientationMatrix() * stabilizerMatrix_);
  vs[8].z = colorAdjust_ ? 1.0f : 0.0f;
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVsParamHash, vs.data(), int(sizeof(vs)));
  fsParam_[Copy()] = glm::vec4(float(params_.mapWidth), float(params_.mapHeight), 0.0f, 0.0f);
  // Fragment slot 1, because UpdateTextureParams gives slot 0 to the texture format block.
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 1, kFsParamHash, &fsParam_[Copy()][0], int(sizeof(glm::vec4)));
  // The draw now has its parameters, so the next frame may be stitched.
  processPermit_ = true;
}

void DynamicStatichDoubleFisheyeRenderObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  if (nullptr == mediaTexture) return;
  UploadTexFormatParam(mediaTexture, 0);
}

}  // namespace zetrender
