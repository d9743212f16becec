/*
 * Draws a render model with its sub-models and filters, either into the output pass given to Init
 * or into a pooled texture. UpdateFrameGroup comes first: it converts frames that cannot be
 * sampled as they are and hands the group to the model. Render and RenderToTextures then go
 * through RenderModelPasses, which draws the scene and runs the filters, each later one reading
 * the textures of the step before. Passes come from a shared pool and are given back once the step
 * that samples them has drawn.
 */
#include "Renderer/SceneRenderer.h"

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "ColorConvert/ColorConverter.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Filters/FilterObject.h"
#include "Gfx/Gfx.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/RenderModel.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

constexpr uint64_t kPoolCapacity = 10;

Oryol::Id ColorTexture(const Oryol::PooledPass& pass) { return pass.passSetup.ColorAttachments[0].Texture; }

FilterViewport ToFilterViewport(const glm::vec4& r) { return FilterViewport{r.x, r.y, r.z, r.w}; }

}  // namespace

// Takes the match out of the cache, so two like textures in one group get a converter each; the
// caller returns them with Release after the group. Null when the texture has no factory or the
// factory makes nothing.
std::shared_ptr<ColorConverter> ColorConverterCache::Acquire(const MediaTexture& texture) {
  for (auto it = converters_.begin(); it != converters_.end(); ++it) {
    if (texture.IsConverterCompatible(it->get())) {
      std::shared_ptr<ColorConverter> found = *it;
      converters_.erase(it);
      return found;
    }
  }
  const std::shared_ptr<ColorConverterFactory> factory = texture.CreateConverterFactory();
  if (!factory) {
    return nullptr;
  }
  std::shared_ptr<ColorConverter> converter = factory->Create();
  if (converter) {
    converter->SetAppContext(context_);
  }
  return converter;
}

SceneRenderer::SceneRenderer() : fpsLogger_("render", 1.0) {}

SceneRenderer::~SceneRenderer() { Deinit(); }

Oryol::Gfx* SceneRenderer::gfx() const {
  o_assert2(this->appContext_, "this->appContext_");
  return appContext_->gfx();
}

bool SceneRenderer::Multisample() const { return gfx()->GetGfxSetup().SampleCount > 1; }

float SceneRenderer::PixelRatio() const { return float(gfx()->DisplayAttrs().DevicePixelRatio); }

// Keeps `output` as a bare pointer: the pass must outlive its use here, or Init must be called
// again with its successor. Null stands for the default framebuffer.
void SceneRenderer::Init(Oryol::AppContext* context, const Oryol::PooledPass* output) {
  // The old pools free their passes through the old context.
  convertPassPool_.reset();
  passPool_.reset();
  converterCache_.reset();
  appContext_ = context;
  outputPass_ = output;
  converterCache_.reset(new ColorConverterCache(context));
  convertPassPool_.reset(new Oryol::RenderPassPool(context, kPoolCapacity));
  passPool_.reset(new Oryol::RenderPassPool(context, kPoolCapacity));
}

void SceneRenderer::Deinit() {
  convertPassPool_.reset();
  passPool_.reset();
  converterCache_.reset();
  appContext_ = nullptr;
  outputPass_ = nullptr;
}

void SceneRenderer::UpdateFrameGroup(const std::shared_ptr<RenderModel>& model,
                                     std::shared_ptr<MediaTextureGroup> group) {
  // Without a group the model keeps the frame it has.
  if (!group || !model) {
    return;
  }
  if (NeedsConversion(*group)) {
    group = ConvertMediaTextureGroup(*group);
  }
  if (CompositeRenderModel* composite = model->AsComposite()) {
    composite->UpdateSubModelsInputTextureGroup(group);
    return;
  }
  // A group without entries (nothing loaded yet) leaves the model without a frame.
  model->UpdateMediaTexture(group->GetFrameTextureCount() > 0 ? group->GetSingleFrameTexture() : nullptr,
                            group->GetSamplePtsByIndex(0));
}

// Types 0 and 4 pass as they are, and a null texture counts as type 0. A group of mixed textures
// is converted as well, so that its entries become alike.
bool SceneRenderer::NeedsConversion(const MediaTextureGroup& group) {
  const auto& textures = group.GetTextureList();
  for (const auto& texture : textures) {
    const int type = texture ? texture->GetTextureType() : 0;
    if (0 != type && 4 != type) {
      return true;
    }
  }
  for (size_t i = 1; i < textures.size(); i++) {
    if (!MediaTexture::IsCompatible(textures[0], textures[i])) {
      return true;
    }
  }
  return false;
}

// Every path of the loop adds exactly one entry, so the new list keeps the length and order of the
// old one and an index still means the same texture.
std::shared_ptr<MediaTextureGroup> SceneRenderer::ConvertMediaTextureGroup(const MediaTextureGroup& group) {
  Oryol::Gfx* g = gfx();
  std::vector<std::shared_ptr<MediaTexture>> converted;
  std::vector<std::shared_ptr<ColorConverter>> usedConverters;
  PassList usedTargets;
  for (const auto& texture : group.GetTextureList()) {
    if (!texture || 0 == texture->GetSubPlaneCount()) {
      converted.push_back(texture);
      continue;
    }
    std::shared_ptr<ColorConverter> converter = converterCache_->Acquire(*texture);
    if (!converter) {
      // Nothing can draw this frame's planes as RGB: hand it on as it is.
      LOG(ERROR) << "no colour converter for a texture of " << texture->GetSubPlaneCount()
                 << " sub-planes, passed unconverted";
      converted.push_back(texture);
      continue;
    }
    texture->SetConverterInput(converter.get());
    const Oryol::PooledPass target =
        convertPassPool_->Obtain(texture->GetWidth(), texture->GetHeight(), false, false, Oryol::TextureWrapMode::ClampToEdge);
    g->BeginPass(target.pass);
    converter->Convert();
    g->EndPass();
    // Signalled after the pass that samples the planes has ended, not before.
    texture->SignalGpuSync();
    auto result = std::make_shared<MediaTexture>(g, texture->GetWidth(), texture->GetHeight(),
                                                 texture->GetTextureFrame(), ColorTexture(target));
    // The new texture holds unrotated pixels of its source, so the rotation and the source flag
    // have to be carried over by hand.
    result->SetRotation(texture->GetRotation());
    result->SetImageSourceFlag(texture->GetImageSourceFlag());
    converted.push_back(result);
    usedConverters.push_back(converter);
    usedTargets.push_back(target);
  }
  // Emptying the cache before the return leaves only this group's converters in it: after a group
  // of two converted textures it holds two, ready for the next group of the same kind.
  converterCache_->Clear();
  for (auto& converter : usedConverters) {
    converterCache_->Release(converter);
  }
  convertPassPool_->Clear();
  // The targets go back although the returned textures still show them. Their pictures last until
  // the next conversion, because drawing takes its passes from the other pool.
  for (const auto& target : usedTargets) {
    convertPassPool_->Release(target);
  }
  return std::make_shared<MediaTextureGroup>(g, group.GetSampleGroup(), converted);
}

// Leaves the pass open: the caller draws and then calls EndPass.
void SceneRenderer::BeginOutputPass() {
  const Oryol::PassAction clear = Oryol::PassAction::Clear(
      Oryol::GfxColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]), 1.0f, 0);
  if (outputPass_) {
    gfx()->BeginPass(outputPass_->pass, clear);
  } else {
    gfx()->BeginPass(clear);
  }
}

void SceneRenderer::ClearOutput() {
  BeginOutputPass();
  gfx()->EndPass();
}

void SceneRenderer::CopyIntoOutput(const Oryol::Id& pass, const Rect& rect) {
  const int x = int(rect.x), y = int(rect.y), w = int(rect.z), h = int(rect.w);
  // the bars, where the copy leaves any
  const int outputW = outputPass_ ? outputPass_->textureSetup.Width : gfx()->DisplayAttrs().FramebufferWidth;
  const int outputH = outputPass_ ? outputPass_->textureSetup.Height : gfx()->DisplayAttrs().FramebufferHeight;
  // A copy that covers the whole output needs no clear. For a 1920x1080 output and a rect of (0,
  // 60, 1920, 960), y is above 0, so the output is cleared first and 60 rows stay bare on either
  // side.
  if (x > 0 || y > 0 || x + w < outputW || y + h < outputH) ClearOutput();
  // Source and destination have the same size, so the pixels are copied one to one.
  gfx()->Blit(0, 0, w, h, x, y, x + w, y + h, pass, outputPass_ ? outputPass_->pass : Oryol::Id::InvalidId());
  if (logFps_) {
    fpsLogger_.Inc();
  }
}

// Empties the list too, so a second call on it releases nothing twice.
void SceneRenderer::ReleaseAll(PassList& passes) {
  for (const auto& pass : passes) {
    passPool_->Release(pass);
  }
  passes.clear();
}

// The size is the rect's z and w with fractions cut off; its position plays no part.
Oryol::PooledPass SceneRenderer::Obtain(const Rect& size, uint16_t wrap) {
  return passPool_->Obtain(int(size.z), int(size.w), true, Multisample(), Oryol::TextureWrapMode::Code(wrap));
}

void SceneRenderer::Render(const Rect& viewport, const std::shared_ptr<RenderModel>& model) {
  if (!model) {
    ClearOutput();
    return;
  }
  PassList used;
  std::vector<Oryol::Id> outputs;
  RenderModelPasses(*model, true, viewport, 0, used, outputs);
  ReleaseAll(used);
  if (logFps_) {
    fpsLogger_.Inc();
  }
}

// Appends at most one texture and leaves earlier entries in place; a null model adds none. The
// texture's pass is back in the pool on return, so its picture holds only until the pool lends
// that pass again.
void SceneRenderer::RenderToTextures(const Rect& viewport, const std::shared_ptr<RenderModel>& model,
                                     std::vector<Oryol::Id>& textures) {
  if (!model) {
    ClearOutput();
    return;
  }
  PassList used;
  std::vector<Oryol::Id> outputs;
  RenderModelPasses(*model, false, viewport, 0, used, outputs);
  if (!outputs.empty()) {
    textures.push_back(outputs[0]);
  }
  ReleaseAll(used);
}

// On return `used` holds the passes still lent out, among them the one behind `outputTextures`,
// and the caller releases them. A draw into the output leaves no result texture.
void SceneRenderer::RenderModelPasses(RenderModel& model, bool toOutput, const Rect& viewport, uint16_t wrap,
                                      PassList& used, std::vector<Oryol::Id>& outputTextures) {
  Oryol::Gfx* g = gfx();
  const Oryol::PassAction clear = Oryol::PassAction::Clear(
      Oryol::GfxColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]), 1.0f, 0);

  // Draws each sub-model into a texture by recursion and makes those textures the images of the
  // composite's own frame, in list order. Entries without a model or a result add no image, so
  // later ones move up.
  if (CompositeRenderModel* composite = model.AsComposite()) {
    auto frame = std::make_shared<FrameTextureData>();
    PassList subPasses;
    for (const SubModelEntry& entry : composite->GetSetup().subModels) {
      if (!entry.model) {
        continue;
      }
      const Rect rect = entry.layout.ComputeRectFlipped(viewport, PixelRatio());
      PassList entryPasses;
      std::vector<Oryol::Id> entryTextures;
      RenderModelPasses(*entry.model, false, rect, entry.wrap, entryPasses, entryTextures);
      if (!entryTextures.empty() && !entryPasses.empty()) {
        auto image = std::make_shared<ImageTextureData>();
        // The first pass can give the size even after a filter with several passes, since the last
        // filter obtains all of its passes at the viewport's size.
        image->mediaTexture_ = std::make_shared<MediaTexture>(g, entryPasses[0].textureSetup.Width,
                                                              entryPasses[0].textureSetup.Height, nullptr,
                                                              entryTextures[0]);
        frame->imageTextures_.push_back(image);
      }
      subPasses.insert(subPasses.end(), entryPasses.begin(), entryPasses.end());
    }
    composite->UpdateMediaTexture(frame, 0);
    ReleaseAll(used);
    // Keeps the sub-models' passes lent out until the composite's scene, which samples them, has
    // been drawn.
    used = subPasses;
  }

  // A copy, because drawFirstInPass strikes filters off the list and the model's own list must
  // stay whole for the next draw.
  std::vector<std::shared_ptr<FilterObject>> filters = model.GetFilters();
  // Runs inside the pass the caller has open and does nothing on an empty list. The callers have
  // already checked that the front filter can draw in a pass.
  auto drawFirstInPass = [&](const Rect& rect) {
    if (!filters.empty()) {
      filters.front()->SetAppContext(appContext_);
      filters.front()->Draw(ToFilterViewport(rect));
      filters.erase(filters.begin());
    }
  };

  // With no filter, or a single one that draws inside the pass, the output takes the whole draw
  // and no pooled pass is needed.
  if (toOutput && (filters.empty() || filters.front()->IsInPass())) {
    BeginOutputPass();
    model.RenderScene(viewport);
    drawFirstInPass(Rect(0, 0, viewport.z, viewport.w));
    g->EndPass();
    if (filters.empty()) {
      return;
    }
  }

  if (filters.empty() || filters.front()->IsInPass()) {
    const Oryol::PooledPass pass = Obtain(viewport, wrap);
    g->BeginPass(pass.pass, clear);
    // The pass is only as large as the viewport, so the scene is drawn from its origin and the
    // viewport's position is dropped.
    const Rect local(0, 0, viewport.z, viewport.w);
    model.RenderScene(local);
    drawFirstInPass(local);
    g->EndPass();
    // Earlier passes go back only after EndPass, as the scene just drawn may have sampled them.
    ReleaseAll(used);
    used.push_back(pass);
    outputTextures = {ColorTexture(pass)};
    if (filters.empty()) {
      return;
    }
  }

  // The list cannot be empty here, since both branches above return in that case. An overlay in
  // front gets the scene at the full viewport; any other filter gets just the content without
  // bars, for example 1920x960 of a 1920x1080 viewport.
  const bool fullViewport = filters.front()->IsOverlay();
  const Rect content = fullViewport ? viewport : model.GetContentRect(viewport);
  {
    const Oryol::PooledPass pass = Obtain(content, 0);
    g->BeginPass(pass.pass, clear);
    model.RenderScene(Rect(0, 0, content.z, content.w));
    g->EndPass();
    outputTextures = {ColorTexture(pass)};
    ReleaseAll(used);
    used.push_back(pass);
  }

  // finalRect is where the picture belongs in the output, drawRect the area of the current
  // textures, which start at the origin.
  Rect finalRect = content;
  Rect drawRect(0, 0, content.z, content.w);
  for (size_t i = 0; i < filters.size(); i++) {
    FilterObject& filter = *filters[i];
    const int passCount = filter.GetPassCount();
    PassList obtained;
    std::vector<Oryol::PooledPass*> targets;
    Rect rect;
    // The last filter needs one pooled pass fewer when it ends in the output: with two passes it
    // obtains one and writes the second there, while for a texture it obtains both. Only that
    // final texture takes the caller's wrap mode.
    if (i + 1 == filters.size()) {
      for (int p = 0; p + 1 < passCount; p++) {
        obtained.push_back(Obtain(viewport, 0));
      }
      if (!toOutput) {
        obtained.push_back(Obtain(viewport, wrap));
      }
      rect = finalRect;
    } else if (filter.IsOverlay() && !fullViewport) {
      // Places the content inside a picture of the whole viewport: viewport (100, 0, 1920, 1080)
      // and content (100, 60, 1920, 960) give (0, 60, 1920, 960). From then on finalRect is the
      // viewport, so a further overlay gets offset 0.
      rect = Rect(finalRect.x - viewport.x, finalRect.y - viewport.y, drawRect.z, drawRect.w);
      for (int p = 0; p < passCount; p++) {
        obtained.push_back(Obtain(viewport, 0));
      }
      finalRect = viewport;
      drawRect = Rect(0, 0, viewport.z, viewport.w);
    } else {
      for (int p = 0; p < passCount; p++) {
        obtained.push_back(Obtain(drawRect, 0));
      }
      rect = drawRect;
    }
    // The pointers are taken once the list is complete, because a later push_back could move its
    // elements.
    for (auto& pass : obtained) {
      targets.push_back(&pass);
    }
    if (i + 1 == filters.size() && toOutput) {
      // The output pass itself; null is the default framebuffer.
      targets.push_back(const_cast<Oryol::PooledPass*>(outputPass_));
    }
    filter.SetAppContext(appContext_);
    filter.UpdateTextures(outputTextures);
    filter.Render(ToFilterViewport(rect), targets);
    // The filter has now read the previous step's passes, so they can go back; its own passes stay
    // lent out for the next filter or the caller.
    ReleaseAll(used);
    used = obtained;
    outputTextures.clear();
    // The last pass obtained holds the filter's result. When the final filter drew into the
    // output, the pooled passes hold only intermediate pictures, so no texture is reported.
    if (!obtained.empty() && !(i + 1 == filters.size() && toOutput)) {
      outputTextures.push_back(ColorTexture(obtained.back()));
    }
  }
}

}  // namespace zetrender
