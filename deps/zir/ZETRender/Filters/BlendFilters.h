#pragma once

// Compositing the frame over a background. AlphaBlendFilter mixes all four
// channels with one opacity (unclamped, 0 at construction: the
// background); AlphaMaskBlendFilter with the alpha of a mask. Backgrounds
// and masks come as textures (not owned) or as images the filter uploads
// under labels of its own.

#include <memory>

#include "Filters/FilterObject.h"

namespace zetrender {

class AlphaBlendFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  ~AlphaBlendFilter() override;
  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  // Element 0 the frame, element 1 the background.
  void UpdateTextures(const std::vector<Oryol::Id>& textures) override;

  // Frees a texture made from the background image; the image itself is
  // kept, so the next binding makes its texture again.
  void SetBackgroundTexture(const Oryol::Id& texture);
  void SetBackgroundImage(const std::shared_ptr<ImageAsset>& image);
  void SetAlpha(float alpha) { params_[0] = alpha; }
  float GetAlpha() const { return params_[0]; }

 protected:
  void InitResources() override;
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  float params_[4] = {0, 0, 0, 0};  // FSParams: x the frame's opacity
  std::shared_ptr<ImageAsset> backgroundImage_;
  OwnedFilterTexture backgroundTexture_;
};

class AlphaMaskBlendFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  ~AlphaMaskBlendFilter() override;
  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  void SetInputTexture(const Oryol::Id& texture) override { drawState_.FSTexture[1] = texture; }
  // Element 0 the frame, 1 the background, 2 the mask.
  void UpdateTextures(const std::vector<Oryol::Id>& textures) override;

  // A texture given replaces and forgets the image set before.
  void SetBackgroundTexture(const Oryol::Id& texture);
  void SetMaskTexture(const Oryol::Id& texture);
  void SetBackgroundImage(const std::shared_ptr<ImageAsset>& image);
  void SetMaskImage(const std::shared_ptr<ImageAsset>& image);

 protected:
  void InitResources() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  std::shared_ptr<ImageAsset> backgroundImage_, maskImage_;
  OwnedFilterTexture backgroundTexture_, maskTexture_;
};

}  // namespace zetrender
