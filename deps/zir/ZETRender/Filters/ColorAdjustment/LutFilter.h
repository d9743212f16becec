#pragma once

// Colour grading through tables.
//  - LutFilter: a 3-D RGB8 table handed over as bytes (width fastest, then
//    height, then depth), mixed with the input by an intensity. Sampled
//    mode reads the frame from slot 0; in-pass mode reads the colour
//    already in the framebuffer and is drawn inside the open pass.
//  - LookupFilter: a 512 x 512 look-up image of 8 x 8 tiles from the
//    filter asset folder (blue picks the tile, red and green the texel).
//  - PetalroseFilter: a LookupFilter of its own on "lookup_petal_rose.png".
//
//   LutFilter lut;                               // sampled mode
//   lut.SetLutData({33, 33, 33}, std::move(table));
//   lut.SetIntensity(0.8f);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterObject.h"

namespace zetrender {

// Table size per axis; truncated to integers at upload.
struct LutSize {
  float width = 0, height = 0, depth = 0;
};

class LutFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  explicit LutFilter(bool inPass = false);
  LutFilter(const LutSize& size, std::vector<uint8_t>&& data, bool inPass);
  ~LutFilter() override;

  bool IsInPass() override { return inPass_; }
  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  // Sampled mode only; ignored in pass.
  void SetInputTexture(const Oryol::Id& texture) override;

  // Takes the table (uploaded at once when bound, else at binding). A
  // length other than w x h x d x 3 bytes, or a size below 1, is refused
  // with an error line and the table before it kept.
  bool SetLutData(const LutSize& size, std::vector<uint8_t>&& data);
  void SetIntensity(float intensity);
  float GetIntensity() const { return inPass_ ? params_[1][0] : params_[0][0]; }
  // Takes full effect at the next binding to a render context.
  void SetInPass(bool inPass) { inPass_ = inPass; }

 protected:
  void InitResources() override;
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  void UploadTable();
  int TableSlot() const { return builtInPass_ ? 0 : 1; }

  float params_[2][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}};  // sampled, in-pass FSParams
  LutSize size_;
  std::vector<uint8_t> data_;
  bool inPass_ = false;
  bool builtInPass_ = false;  // the mode the program was built for
  OwnedFilterTexture table_;
};

class LookupFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }

  // A file of the filter asset folder; loaded at once when bound.
  void SetLookupImage(const std::string& fileName);
  const std::string& GetLookupImage() const { return image_; }
  void SetIntensity(float intensity) { params_[0] = intensity; }
  float GetIntensity() const { return params_[0]; }

 protected:
  void InitResources() override;
  void UpdateUniforms() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  void LoadImage();

  float params_[4] = {1, 0, 0, 0};  // FSParam: x the intensity
  std::string image_;
  OwnedFilterTexture lookup_;
};

class PetalroseFilter : public FilterObject {
 public:
  static const std::string& TypeName();
  static const std::string& DisplayName();

  PetalroseFilter();
  ~PetalroseFilter() override;
  const std::string& GetTypeName() override { return TypeName(); }
  const std::string& GetDisplayName() override { return DisplayName(); }
  void Draw(const FilterViewport& viewport) override;
  void SetInputTexture(const Oryol::Id& texture) override;
  void UpdateTextures(const std::vector<Oryol::Id>& textures) override;

  const LookupFilter& Lookup() const { return *lookup_; }

 protected:
  // Binds the owned filter; no quad or program of its own.
  void InitResources() override;
  Oryol::ShaderSetup MakeShaderSetup() override { return Oryol::ShaderSetup(); }

 private:
  std::unique_ptr<LookupFilter> lookup_;
};

}  // namespace zetrender
