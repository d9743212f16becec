#pragma once

// Composes the "in" image (slot 0) and the "out" image (slot 1) into one
// frame, in one of two ways:
//  - matte: an already rasterised animation frame (RGBA bytes) becomes a
//    mask; the out image shows where it is opaque, the in image where it
//    is transparent (the mask's first row at the top);
//  - parametric (no mask): each image placed by its own translation,
//    rotation and scale, faded by its opacity, optionally blurred
//    (directional Gaussian, then zoom or rotational blur), over an opaque
//    grey background with a soft cross-fade near the in image's borders.
//
//   LottieFilter lottie;
//   lottie.SetRenderRect(1280, 720);
//   lottie.UpdateFrame(update);              // transform, effect, mask
//   lottie.UpdateTextures({inImage, outImage});

#include <optional>

#include "Filters/FilterObject.h"

namespace zetrender {

// Placement of both images, in the order callers hand them over.
struct LottieTransform {
  struct Image {
    float opacity = 0;
    float p[2] = {0, 0};  // the placement moves the image by Q - P
    float q[2] = {0, 0};
    float scale[2] = {1, 1};
    float angle = 0;  // radians
  };
  Image in, out;
};

struct LottieEffect {
  struct Image {
    float blurriness = 0;  // percent: 100 gives a Gaussian radius of 20 taps
    float direction = 0;   // 2.0 horizontal, anything else vertical
    float radialAmount = 0;  // percent: 100 gives 20 extra samples
    float radialCentre[2] = {0, 0};
    float radialType = 0;  // 1.0 rotational, anything else zoom
  };
  Image in, out;
};

// width x height x 4 bytes of RGBA, read during the call only.
struct LottieFrame {
  const uint8_t* rgba = nullptr;
  int width = 0, height = 0;
};

struct LottieFrameUpdate {
  std::optional<LottieTransform> transform;
  std::optional<LottieEffect> effect;
  std::optional<LottieFrame> frame;
};

class LottieFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  // FSParams, 17 vec4 (see the program's comment for the layout).
  static constexpr int kParamVectors = 17;

  LottieFilter();
  ~LottieFilter() override;
  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  void SetOutImageTexture(const Oryol::Id& texture) { drawState_.FSTexture[1] = texture; }
  // The in and the out image; another length is reported and its first
  // one or two elements used.
  void UpdateTextures(const std::vector<Oryol::Id>& textures) override;

  // Render size; both content rectangles become the whole image.
  void SetRenderRect(float width, float height);
  // Render size and content rectangles (min x, max x, min y, max y, in
  // texture units) without changing the size the mismatch lines compare to.
  void SetRenderRect(float width, float height, float inMinX, float inMaxX, float inMinY, float inMaxY, float outMinX,
                     float outMaxX, float outMinY, float outMaxY);

  // The frame as the mask (created per size, updated in place); a frame
  // without pixels is reported and refused, the old mask kept.
  void SetLottieRGBAData(const uint8_t* rgba, int width, int height);
  void ClearLottieData();
  // Both placements (uses the render size set before); a zero scale is
  // reported and refused, the old placement kept.
  void SetTransform(const LottieTransform& transform);
  void DisableTransform() { params_[15][3] = 0; }
  void SetEffect(const LottieEffect& effect);
  void DisableEffect() { params_[16][0] = 0; }
  // Each part present is set, each absent one switched off or cleared.
  void UpdateFrame(const LottieFrameUpdate& update);

  // 1.0 when image `index` (0 in, 1 out), rotated or shrunk, no longer
  // covers the frame and is sampled outside 0..1 (its owner may then give
  // it a mirrored wrap); another index is reported and answered with 0.
  float GetNeedMirror(int index) const;

  const float (&Params() const)[kParamVectors][4] { return params_; }
  bool HasMask() const { return 1.0f == params_[16][1]; }
  int MaskWidth() const { return maskWidth_; }
  int MaskHeight() const { return maskHeight_; }

 protected:
  void InitResources() override;
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  void ReleaseMask();

  float params_[kParamVectors][4] = {};
  OwnedFilterTexture mask_;
  Oryol::TextureSetup maskSetup_;
  int maskWidth_ = 0, maskHeight_ = 0;
  int renderWidth_ = 0, renderHeight_ = 0;
};

}  // namespace zetrender
