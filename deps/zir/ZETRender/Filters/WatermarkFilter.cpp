/*
 * Turns the watermark rectangle from pixels into texture units for each draw and keeps the
 * watermark image so that its texture can be made again on another context. Setting a watermark
 * and binding the filter may come in either order.
 */
#include "Filters/WatermarkFilter.h"

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Source/ImageAsset.h"

namespace zetrender {

KOR_FILTER_NAMES(WatermarkFilter, "WatermarkFilter", "Watermark")

WatermarkFilter::~WatermarkFilter() {
  watermarkTexture_.Destroy();
  image_.reset();
}

WatermarkFilter::Bounds WatermarkFilter::RectBounds(const WatermarkRect& rect, float width, float height) {
  // A rectangle at (10, 20) of 100 x 50 in a 200 x 100 viewport gives top 0.7, bottom 0.2, left
  // 0.05, right 0.55. Width and height must not be zero.
  return {(rect.y + rect.height) / height, rect.y / height, rect.x / width, (rect.x + rect.width) / width};
}

void WatermarkFilter::UpdateBounds(const FilterViewport& viewport) {
  const Bounds b = RectBounds(rect_, viewport.width, viewport.height);
  params_[0][0] = b.top;
  params_[0][1] = b.bottom;
  params_[0][2] = b.left;
  params_[0][3] = b.right;
}

void WatermarkFilter::Draw(const FilterViewport& viewport) {
  UpdateBounds(viewport);
  FilterObject::Draw(viewport);
}

void WatermarkFilter::Render(const FilterViewport& viewport, const std::vector<Oryol::PooledPass*>& targets) {
  UpdateBounds(viewport);
  FilterObject::Render(viewport, targets);
}

void WatermarkFilter::SetWatermark(const std::shared_ptr<ImageAsset>& image, const WatermarkRect& rect) {
  image_ = image;
  rect_ = rect;
  // Before the first binding the image is only remembered, and InitResources makes the texture
  // later.
  if (IsInited()) {
    CreateWatermarkTexture(image_);
  }
}

void WatermarkFilter::InitResources() {
  FilterObject::InitResources();
  // Clears the id left from an earlier binding, so that without an image the slot does not refer
  // to a texture of the old context.
  drawState_.FSTexture[1] = Oryol::Id::InvalidId();
  if (image_) {
    CreateWatermarkTexture(image_);
  }
}

void WatermarkFilter::CreateWatermarkTexture(const std::shared_ptr<ImageAsset>& image) {
  drawState_.FSTexture[1] = watermarkTexture_.Make(gfx(), image);
}

void WatermarkFilter::UpdateUniforms() {
  // Taken from the slot at each upload, so a failed load turns blending off by itself.
  params_[1][1] = drawState_.FSTexture[1].IsValid() ? 1.0f : 0.0f;
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0xebc89694, params_, sizeof(params_));
}

Oryol::ShaderSetup WatermarkFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return WatermarkProgram(setup);
}

}  // namespace zetrender
