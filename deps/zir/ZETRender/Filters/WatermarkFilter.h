#pragma once

// Blends a watermark image into one rectangle of the final frame (given in
// output pixels, origin bottom left) and copies every other pixel. An
// overlay: the stage before it renders at output size. The image's own
// alpha is the opacity; the frame keeps its alpha. Without a watermark
// texture (none set, or the image failed to load) the filter copies.

#include <memory>

#include "Filters/FilterObject.h"

namespace zetrender {

class ImageAsset;

// x, y, width, height in output pixels, origin bottom left.
struct WatermarkRect {
  float x = 0, y = 0, width = 0, height = 0;
};

class WatermarkFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  WatermarkFilter() = default;
  ~WatermarkFilter() override;

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  bool IsOverlay() override { return true; }
  void Draw(const FilterViewport& viewport) override;
  void Render(const FilterViewport& viewport, const std::vector<Oryol::PooledPass*>& targets) override;

  // Made into a texture at once when inited, else by the next binding.
  void SetWatermark(const std::shared_ptr<ImageAsset>& image, const WatermarkRect& rect);
  void SetDisable(bool disable) { params_[1][0] = disable ? 1.0f : 0.0f; }
  bool IsDisable() const { return 1.0f == params_[1][0]; }

  // top, bottom, left, right in texture units of the viewport.
  struct Bounds {
    float top, bottom, left, right;
  };
  static Bounds RectBounds(const WatermarkRect& rect, float width, float height);

 protected:
  void InitResources() override;
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;
  void CreateWatermarkTexture(const std::shared_ptr<ImageAsset>& image);

 private:
  void UpdateBounds(const FilterViewport& viewport);

  // FSParams[0]: top, bottom, left, right; FSParams[1].x: 1 disabled;
  // FSParams[1].y: 1 when a watermark texture is bound.
  float params_[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  OwnedFilterTexture watermarkTexture_;
  std::shared_ptr<ImageAsset> image_;
  WatermarkRect rect_;
};

}  // namespace zetrender
