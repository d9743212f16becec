/*
 * Runs filters that look at neighbouring pixels, with the texel step worked out anew from the
 * viewport at each draw. Sharpening is a single pass. The Sobel filters first draw the input
 * through an owned grey filter into one target, then sample that target while drawing into
 * another.
 */
#include "Filters/EdgeFilters.h"

#include "Engine/Render/RenderPassPool.h"
#include "Filters/LookFilters.h"
#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"
#include "llog/llog.h"

namespace zetrender {

KOR_FILTER_NAMES(SharpenFilter, "SharpenFilter", "Sharpen")
KOR_FILTER_NAMES(SketchFilter, "SketchFilter", "Sketch")
KOR_FILTER_NAMES(SobelEdgeFilter, "SobelEdgeFilter", "SobelEdge")

void TexelStepFilter::Draw(const FilterViewport& viewport) {
  // Set before the base Draw, which sends the uniforms. A viewport 1280 wide gives a step of
  // 0.00078125.
  params_[0][0] = static_cast<float>(1.0 / double(viewport.width));
  params_[0][1] = static_cast<float>(1.0 / double(viewport.height));
  FilterObject::Draw(viewport);
}

void TexelStepFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x193c7c6f, params_[0], sizeof(params_[0]));
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d22, params_[1], sizeof(params_[1]));
}

Oryol::ShaderSetup SharpenFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return SharpenProgram(setup);
}

SobelFilterBase::SobelFilterBase() : gray_(new GrayScaleFilter()) {}

// Defined here because the header only forward-declares GrayScaleFilter, and deleting it needs the
// full type.
SobelFilterBase::~SobelFilterBase() { gray_.reset(); }

// The input belongs to the grey pass; this filter's own slot 0 is filled by Render.
void SobelFilterBase::SetInputTexture(const Oryol::Id& texture) { gray_->SetInputTexture(texture); }

void SobelFilterBase::UpdateTextures(const std::vector<Oryol::Id>& textures) { gray_->UpdateTextures(textures); }

void SobelFilterBase::InitResources() {
  gray_->SetAppContext(GetAppContext());
  FilterObject::InitResources();
}

void SobelFilterBase::Render(const FilterViewport& viewport, const std::vector<Oryol::PooledPass*>& targets) {
  Oryol::PooledPass* grey = targets.empty() ? nullptr : targets.front();
  Oryol::PooledPass* out = targets.empty() ? nullptr : targets.back();
  if (targets.size() < 2 || nullptr == grey || grey == out) {
    // the Sobel pass samples the grey pass's target
    LOG(ERROR) << GetTypeName() << " needs two distinct targets, the first not null";
    return;
  }
  gfx()->BeginPass(grey->pass);
  gray_->Draw(viewport);
  gfx()->EndPass();
  // Set on each call, since the caller may pass other targets next time. Of three targets, the
  // middle one is not used.
  drawState_.FSTexture[0] = grey->passSetup.ColorAttachments[0].Texture;
  if (nullptr == out) {
    gfx()->BeginPass();
  } else {
    gfx()->BeginPass(out->pass);
  }
  Draw(viewport);
  gfx()->EndPass();
}

Oryol::ShaderSetup SketchFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return SketchProgram(setup);
}

Oryol::ShaderSetup SobelEdgeFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return SobelEdgeProgram(setup);
}

}  // namespace zetrender
