#pragma once

// The base of every full-screen filter: bound to one render context, it
// owns a quad mesh, a shader and a pipeline under one resource label and
// draws its program over the viewport. A driver binds it, hands in the
// previous stage's colour texture and gives it its render targets:
//
//   filter->SetAppContext(context);
//   filter->UpdateTextures({previous});
//   filter->Render({0, 0, w, h}, {&target});   // null entry: default framebuffer
//
// Subclasses fill fragment texture slots from 0 upward (the engine binds
// up to the first invalid id) and load their images in InitResources,
// inside the label, through CreateFilterAssetTexture.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Gfx/Gfx.h"

namespace Oryol {
class AppContext;
struct PooledPass;
}  // namespace Oryol

namespace zetrender {

class ImageAsset;

// x, y, width, height in pixels of the target, origin bottom left.
struct FilterViewport {
  float x = 0, y = 0, width = 0, height = 0;
};

// The quad all filters draw: 4 vertices of position x, y, z and texture
// u, v, then 6 16-bit indices. Texture (0, 0) lies at clip (-1, -1).
struct FilterQuadData {
  float vertices[4][5];
  uint16_t indices[6];
};
static_assert(sizeof(FilterQuadData) == 92, "packed quad");
extern const FilterQuadData FilterQuad;

class FilterObject {
 public:
  virtual ~FilterObject();

  virtual bool IsInPass() { return false; }
  virtual const std::string& GetTypeName() = 0;
  virtual const std::string& GetDisplayName() = 0;
  virtual int GetPassCount() { return 1; }
  virtual void Draw(const FilterViewport& viewport);
  // Draws into the first target (null or no entry: the default framebuffer).
  virtual void Render(const FilterViewport& viewport, const std::vector<Oryol::PooledPass*>& targets);
  // The previous stage's colour texture; fragment slot 0 unless the
  // filter samples it elsewhere.
  virtual void SetInputTexture(const Oryol::Id& texture) { drawState_.FSTexture[0] = texture; }
  // Element 0, when present, becomes the input.
  virtual void UpdateTextures(const std::vector<Oryol::Id>& textures);
  virtual bool IsOverlay() { return false; }

  // Binds the filter and (re)creates its resources on that context; does
  // nothing when already bound to it.
  void SetAppContext(Oryol::AppContext* context);
  Oryol::AppContext* GetAppContext() const { return appContext_; }
  bool IsInited() const { return inited_; }

 protected:
  FilterObject() = default;
  FilterObject(const FilterObject&) = delete;
  FilterObject& operator=(const FilterObject&) = delete;

  virtual void InitResources();
  virtual void UpdateUniforms() {}
  virtual Oryol::ShaderSetup MakeShaderSetup() = 0;

  Oryol::Gfx* gfx() const;

  Oryol::DrawState drawState_;

 private:
  Oryol::ResourceLabel label_;
  bool inited_ = false;
  Oryol::AppContext* appContext_ = nullptr;
};

// The folder filter images are read from: "" restores "./FilterAssets/",
// a missing trailing '/' is added.
void SetFilterAssetsPath(const std::string& folder);
const std::string& GetFilterAssetsPath();

// A linear, clamp-to-edge RGBA8 texture of folder + fileName, the file's
// first row as texture row 0; the invalid id (logged) when it cannot be
// read or decoded. Made in the resource label that is open.
Oryol::Id CreateFilterAssetTexture(Oryol::AppContext* context, const std::string& fileName);
// The setup of filter images: 2-D RGBA8, one mipmap, linear, clamp to edge.
Oryol::TextureSetup FilterImageTextureHint();
// The same texture from an image asset (null: the invalid id).
Oryol::Id CreateFilterImageTexture(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& image);

// A texture a filter makes from an image after binding, under a resource
// label of its own, destroyed through the module it was made on (a
// rebinding may have moved the filter since).
class OwnedFilterTexture {
 public:
  OwnedFilterTexture() = default;
  ~OwnedFilterTexture() { Destroy(); }
  OwnedFilterTexture(const OwnedFilterTexture&) = delete;
  OwnedFilterTexture& operator=(const OwnedFilterTexture&) = delete;

  // Destroys the previous texture, then makes one from the image (the
  // invalid id when it cannot be read or decoded).
  Oryol::Id Make(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& image);
  // The same for any texture `create` makes on `gfx`.
  Oryol::Id MakeWith(Oryol::Gfx* gfx, const std::function<Oryol::Id(Oryol::Gfx*)>& create);
  void Destroy();
  bool Exists() const { return Oryol::ResourceLabel::Invalid != label_.Value; }

 private:
  Oryol::ResourceLabel label_;
  Oryol::Gfx* gfx_ = nullptr;
};

}  // namespace zetrender
