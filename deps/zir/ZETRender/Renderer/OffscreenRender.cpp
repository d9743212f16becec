/*
 * Draws a root model through a scene renderer into a pooled target pass and has a texture reader
 * copy that pass into media samples. The target, the reader and the scene renderer's binding are
 * made together, by Init or, when deferred, by the first call that needs them. A plain render
 * draws straight into the target, while a motion-blur sub-frame is drawn to a texture and blended
 * into an accumulation pass from the same pool. A change of size rebuilds the whole set and ends a
 * running accumulation. Deinit has to come before destruction.
 */
#include "Renderer/OffscreenRender.h"

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Filters/MotionBlurFilter.h"
#include "Filters/WatermarkFilter.h"
#include "Gfx/Gfx.h"
#include "Media/TextureReader.h"
#include "RenderModel/RenderModel.h"
#include "Renderer/SceneRenderer.h"
#include "Renderer/TextureReaderFactory.h"
#include "llog/llog.h"

namespace zetrender {

namespace {
Oryol::Id ColorTexture(const Oryol::PooledPass& pass) { return pass.passSetup.ColorAttachments[0].Texture; }
}  // namespace

OffscreenRender::OffscreenRender(int width, int height, bool commitFrame)
    : width_(width), height_(height), commitFrame_(commitFrame), sceneRenderer_(new SceneRenderer()) {}

OffscreenRender::~OffscreenRender() {
  CHECK(!inited_) << "OffscreenRender destruct without deinit";
  LOG(INFO) << " OffscreenRender destruct " << static_cast<const void*>(this);
}

void OffscreenRender::SetClearColor(float r, float g, float b, float a) { sceneRenderer_->SetClearColor(r, g, b, a); }

void OffscreenRender::Init(Oryol::AppContext* context, void* cudaContext, bool deferTarget) {
  appContext_ = context;
  cudaContext_ = cudaContext;
  // A model set before Init was only stored, so it gets its context here; one set later is
  // initialised by SetRootRenderModel.
  if (rootRenderModel_) {
    rootRenderModel_->Init(appContext_);
  }
  if (!deferTarget) initRenderResource(cudaContext);
  inited_ = true;
}

// The pass stands for the whole set: initRenderResource makes it along with the pool and the
// reader, so this one test covers them all.
void OffscreenRender::EnsureTarget() {
  if (!targetPass_) initRenderResource(cudaContext_);
}

Oryol::PooledPass OffscreenRender::ObtainTarget(int width, int height) {
  const bool multisample = appContext_->gfx()->GetGfxSetup().SampleCount > 1;
  return targetPool_->Obtain(width, height, true, multisample, Oryol::TextureWrapMode::ClampToEdge);
}

// Also runs for a rebuild, so the old passes go back to the old pool before that pool is replaced.
void OffscreenRender::initRenderResource(void* cudaContext) {
  if (targetPool_ && targetPass_) {
    targetPool_->Release(*targetPass_);
  }
  // An accumulation of the old size goes with the old pool: the next
  // sub-frame starts a new one.
  ReleaseAccumulation();
  targetPool_.reset(new Oryol::RenderPassPool(appContext_, 1));
  targetPass_.reset(new Oryol::PooledPass(ObtainTarget(width_, height_)));
  // The scene renderer keeps this raw pointer, so it must be initialised again whenever
  // targetPass_ is replaced.
  sceneRenderer_->Init(appContext_, targetPass_.get());
  LOG(INFO) << " preferOryolTextureReader_ " << (preferOryolTextureReader_ ? 1 : 0);
  // Destroys the old reader before the new one is created, so the two never exist side by side.
  textureReader_.reset();
  textureReader_ = CreateTextureReader({appContext_, width_, height_, cudaContext, preferOryolTextureReader_});
}

void OffscreenRender::Deinit() {
  if (!inited_) {
    return;
  }
  // Both passes go back while targetPool_ still exists; the pool itself is dropped further down.
  ReleaseAccumulation();
  if (targetPass_) {
    targetPool_->Release(*targetPass_);
    targetPass_.reset();
  }
  SetRootRenderModel(nullptr);
  targetPool_.reset();
  textureReader_.reset();
  sceneRenderer_->Deinit();
  cudaContext_ = nullptr;
  inited_ = false;
}

void OffscreenRender::SetRootRenderModel(const std::shared_ptr<RenderModel>& model) {
  rootRenderModel_ = model;
  GetWatermarkFilterIfExist();
  if (inited_ && rootRenderModel_) {
    rootRenderModel_->Init(appContext_);
  }
}

// Takes the first filter with the watermark's type name and ignores later ones. A filter that has
// the name but not the class stops the program at the CHECK.
void OffscreenRender::GetWatermarkFilterIfExist() {
  watermarkFilter_.reset();
  if (!rootRenderModel_) {
    return;
  }
  for (const auto& filter : rootRenderModel_->GetFilters()) {
    if (filter && WatermarkFilter::TypeName() == filter->GetTypeName()) {
      watermarkFilter_ = std::dynamic_pointer_cast<WatermarkFilter>(filter);
      CHECK(watermarkFilter_ != nullptr) << " watermark null error";
      break;
    }
  }
  // The plain RenderToSample never touches this flag, so a filter that arrived disabled would stay
  // off there.
  if (watermarkFilter_ && watermarkFilter_->IsDisable()) {
    LOG(ERROR) << " default watermark disable is true, force to false";
    watermarkFilter_->SetDisable(false);
  }
}

int OffscreenRender::ResolvePixelFormat(const std::vector<int>& formats) {
  CHECK(inited_) << " inited false";
  // The question goes to the reader, which a deferred Init has not made yet.
  EnsureTarget();
  return SelectPixelFormat(*textureReader_, formats);
}

void OffscreenRender::UpdateFrameGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  o_assert2(rootRenderModel_ != nullptr, "rootRenderModel_ != nullptr");
  // the scene renderer converts the group's planes in its own passes
  if (inited_) EnsureTarget();
  sceneRenderer_->UpdateFrameGroup(rootRenderModel_, group);
}

void OffscreenRender::CheckReady() {
  o_assert2(rootRenderModel_ != nullptr, "rootRenderModel_ != nullptr");
  CHECK(inited_) << " inited false";
  EnsureTarget();
}

bool OffscreenRender::ReadToSample(const std::shared_ptr<kor::MediaSample>& sample) {
  // nothing drawn yet where the target is still to be made
  if (inited_ && !targetPass_) return false;
  CheckReady();
  return sample && textureReader_ && textureReader_->ReadFrame(sample, &targetPass_->pass);
}

// Without a sample it only draws and returns true; with one, the result is the reader's.
bool OffscreenRender::RenderToSample(const std::shared_ptr<kor::MediaSample>& sample) {
  CheckReady();
  sceneRenderer_->Render(glm::vec4(0, 0, width_, height_), rootRenderModel_);
  bool result = true;
  if (sample) {
    result = textureReader_->ReadFrame(sample, &targetPass_->pass);
  }
  if (commitFrame_) {
    appContext_->gfx()->CommitFrame();
  }
  return result;
}

void OffscreenRender::Resize(const char* what, int width, int height) {
  LOG(INFO) << what << " w/h change from-to w (" << width_ << "," << width << ") h(" << height_ << "," << height
            << ")";
  // Stored first, because initRenderResource takes the size of the target and the reader from
  // these members.
  width_ = width;
  height_ = height;
  initRenderResource(nullptr);
}

bool OffscreenRender::RenderToSample(const std::shared_ptr<kor::MediaSample>& sample, int width, int height,
                                     bool watermarkDisabled, const std::shared_ptr<MediaTextureGroup>& group) {
  CheckReady();
  // The resize comes before the group is handed over: it re-initialises the scene renderer and
  // drops its conversion passes, which would take the textures of a group converted just before.
  if (width != width_ || height != height_) {
    Resize(" render", width, height);
  }
  UpdateFrameGroup(group);
  if (watermarkFilter_) {
    watermarkFilter_->SetDisable(watermarkDisabled);
  }
  return RenderToSample(sample);
}

// Must run while the pool that lent the pass is still there. With no accumulation left, the next
// sub-frame starts from itself.
void OffscreenRender::ReleaseAccumulation() {
  if (accumulationPass_) {
    if (targetPool_) {
      targetPool_->Release(*accumulationPass_);
    }
    accumulationPass_.reset();
  }
}

// With a linear blend, weights 1, 1/2, 1/3 give a plain average: values 30, 60, 90 accumulate to
// 30, then 45, then 45 * 2/3 + 90 * 1/3 = 60.
bool OffscreenRender::RenderSubPass(int width, int height, float weight, bool skipWatermark,
                                    const std::shared_ptr<kor::MediaSample>& sample) {
  CheckReady();
  if (width != width_ || height != height_) {
    Resize(" RenderSubPass", width, height);
    if (motionBlurFilter_) {
      LOG(ERROR) << " render sub pass when motionBlurFilter_ already save some frame";
    }
  }
  // Kept out of the sub-frames, so the mark is not blurred with them; it is drawn once over the
  // finished accumulation below.
  if (watermarkFilter_) {
    watermarkFilter_->SetDisable(true);
  }
  std::vector<Oryol::Id> outputTextures;
  const glm::vec4 rect(0, 0, width, height);
  // The returned texture's pass is already back in the scene renderer's pool, so it must be used
  // before that renderer draws again.
  sceneRenderer_->RenderToTextures(rect, rootRenderModel_, outputTextures);
  CHECK(outputTextures.size() == 1) << " error outputTextures size " << outputTextures.size();

  if (!motionBlurFilter_) {
    motionBlurFilter_ = std::make_shared<MotionBlurFilter>();
    motionBlurFilter_->SetAppContext(appContext_);
  }
  motionBlurFilter_->SetWeight(weight);
  // The first sub-frame has no accumulation and serves as its own background.
  motionBlurFilter_->SetBackgroundTexture(accumulationPass_ ? ColorTexture(*accumulationPass_) : outputTextures[0]);
  motionBlurFilter_->SetInputTexture(outputTextures[0]);

  // Obtained while the old accumulation is still held: the filter reads that one as it writes this
  // one, and an earlier release could hand out the same pass for both.
  Oryol::PooledPass next = ObtainTarget(width, height);
  const FilterViewport viewport{0, 0, float(width), float(height)};
  motionBlurFilter_->Render(viewport, {&next});
  ReleaseAccumulation();
  accumulationPass_.reset(new Oryol::PooledPass(next));

  bool result = true;
  if (sample) {
    // The reader takes the accumulation directly, unless the watermark step draws it into the
    // target, which then becomes the source.
    const Oryol::Id* source = &accumulationPass_->pass;
    if (!skipWatermark && watermarkFilter_) {
      watermarkFilter_->SetDisable(false);
      watermarkFilter_->SetInputTexture(ColorTexture(*accumulationPass_));
      watermarkFilter_->Render(viewport, {targetPass_.get()});
      source = &targetPass_->pass;
    }
    result = textureReader_->ReadFrame(sample, source);
    // Released only after the read, since the source may be this very pass.
    ReleaseAccumulation();
  }
  if (commitFrame_) {
    appContext_->gfx()->CommitFrame();
  }
  return result;
}

}  // namespace zetrender
