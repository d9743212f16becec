/*
 * Two filters that combine an input with a background, the second through a mask as well. An extra
 * layer arrives either as a ready texture id or as an image; both end as an id in a slot of the
 * draw state. An image set before initialisation is kept until InitResources makes its texture,
 * while one set later is made at once. Textures made from images belong to the filter and are
 * destroyed with it.
 */
#include "Filters/BlendFilters.h"

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Source/ImageAsset.h"

namespace zetrender {

namespace {

// Fragment slots of the mask blend.
const int kMaskSlot = 0;
// The slots do not follow the order of UpdateTextures: there textures[1] is the background and
// goes to slot 2, textures[2] is the mask and goes to slot 0.
const int kMaskBackgroundSlot = 2;
const int kBackgroundSlot = 1;

}  // namespace

KOR_FILTER_NAMES(AlphaBlendFilter, "AlphaBlendFilter", "AlphaBlend")

AlphaBlendFilter::~AlphaBlendFilter() {
  backgroundTexture_.Destroy();
  backgroundImage_.reset();
}

// A shorter list leaves the remaining layers as they were.
void AlphaBlendFilter::UpdateTextures(const std::vector<Oryol::Id>& textures) {
  if (textures.size() > 0) SetInputTexture(textures[0]);
  if (textures.size() > 1) SetBackgroundTexture(textures[1]);
}

void AlphaBlendFilter::SetBackgroundTexture(const Oryol::Id& texture) {
  backgroundTexture_.Destroy();
  drawState_.FSTexture[kBackgroundSlot] = texture;
}

void AlphaBlendFilter::SetBackgroundImage(const std::shared_ptr<ImageAsset>& image) {
  backgroundImage_ = image;
  // Before initialisation the image is just stored, and InitResources picks it up.
  if (IsInited()) {
    drawState_.FSTexture[kBackgroundSlot] = backgroundTexture_.Make(gfx(), backgroundImage_);
  }
}

void AlphaBlendFilter::InitResources() {
  FilterObject::InitResources();
  if (backgroundImage_) {
    drawState_.FSTexture[kBackgroundSlot] = backgroundTexture_.Make(gfx(), backgroundImage_);
  }
}

void AlphaBlendFilter::UpdateUniforms() {
  // The hash has to agree with the block layout that AlphaBlendProgram declares, so change it
  // along with params_.
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d22, params_, sizeof(params_));
}

Oryol::ShaderSetup AlphaBlendFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return AlphaBlendProgram(setup);
}

KOR_FILTER_NAMES(AlphaMaskBlendFilter, "AlphaMaskBlendFilter", "AlphaMaskBlend")

AlphaMaskBlendFilter::~AlphaMaskBlendFilter() {
  backgroundTexture_.Destroy();
  maskTexture_.Destroy();
  backgroundImage_.reset();
  maskImage_.reset();
}

void AlphaMaskBlendFilter::UpdateTextures(const std::vector<Oryol::Id>& textures) {
  if (textures.size() > 0) SetInputTexture(textures[0]);
  if (textures.size() > 1) SetBackgroundTexture(textures[1]);
  if (textures.size() > 2) SetMaskTexture(textures[2]);
}

void AlphaMaskBlendFilter::SetBackgroundTexture(const Oryol::Id& texture) {
  backgroundTexture_.Destroy();
  // Dropping the image too keeps a later InitResources from putting it back over the texture given
  // here.
  backgroundImage_.reset();
  drawState_.FSTexture[kMaskBackgroundSlot] = texture;
}

void AlphaMaskBlendFilter::SetMaskTexture(const Oryol::Id& texture) {
  maskTexture_.Destroy();
  maskImage_.reset();
  drawState_.FSTexture[kMaskSlot] = texture;
}

void AlphaMaskBlendFilter::SetBackgroundImage(const std::shared_ptr<ImageAsset>& image) {
  backgroundImage_ = image;
  if (IsInited()) {
    drawState_.FSTexture[kMaskBackgroundSlot] = backgroundTexture_.Make(gfx(), backgroundImage_);
  }
}

void AlphaMaskBlendFilter::SetMaskImage(const std::shared_ptr<ImageAsset>& image) {
  maskImage_ = image;
  if (IsInited()) {
    drawState_.FSTexture[kMaskSlot] = maskTexture_.Make(gfx(), maskImage_);
  }
}

void AlphaMaskBlendFilter::InitResources() {
  FilterObject::InitResources();
  if (backgroundImage_) {
    drawState_.FSTexture[kMaskBackgroundSlot] = backgroundTexture_.Make(gfx(), backgroundImage_);
  }
  // Background and mask are independent: without an image, the slot keeps whatever id
  // SetMaskTexture gave it.
  if (maskImage_) {
    drawState_.FSTexture[kMaskSlot] = maskTexture_.Make(gfx(), maskImage_);
  }
}

Oryol::ShaderSetup AlphaMaskBlendFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return AlphaMaskBlendProgram(setup);
}

}  // namespace zetrender
