/*
 * Grades colours through a table texture, given as bytes or loaded from an image file. Setters may
 * run before a render context is bound: LutFilter then holds the bytes and LookupFilter the file
 * name, and InitResources turns them into textures. Once bound, a new table or image is uploaded
 * at once. PetalroseFilter draws nothing itself and forwards to the LookupFilter it owns.
 */
#include "Filters/ColorAdjustment/LutFilter.h"

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"
#include "llog/llog.h"

namespace zetrender {

KOR_FILTER_NAMES(LutFilter, "LutFilter", "Lut")
KOR_FILTER_NAMES(LookupFilter, "LookupFilter", "Lookup")
KOR_FILTER_NAMES(PetalroseFilter, "PetalroseFilter", "Petalro")

LutFilter::LutFilter(bool inPass) : inPass_(inPass) {}

LutFilter::LutFilter(const LutSize& size, std::vector<uint8_t>&& data, bool inPass) : inPass_(inPass) {
  SetLutData(size, std::move(data));
}

// The table has its own resource label, so the base destructor does not free it.
LutFilter::~LutFilter() { table_.Destroy(); }

void LutFilter::SetInputTexture(const Oryol::Id& texture) {
  if (!inPass_) {
    drawState_.FSTexture[0] = texture;
  }
}

bool LutFilter::SetLutData(const LutSize& size, std::vector<uint8_t>&& data) {
  const int64_t w = int64_t(size.width), h = int64_t(size.height), d = int64_t(size.depth);
  // Sizes count as truncated: 33.9 is taken as 33, and a 33x33x33 table needs 33 * 33 * 33 * 3 =
  // 107811 bytes. Nothing is moved or stored until this check has passed.
  if (!(size.width >= 1 && size.height >= 1 && size.depth >= 1) || int64_t(data.size()) != w * h * d * 3) {
    LOG(ERROR) << " lut data refused: " << data.size() << " bytes for a table of " << size.width << "x"
               << size.height << "x" << size.depth << " (RGB, " << w * h * d * 3 << " bytes expected)";
    return false;
  }
  size_ = size;
  data_ = std::move(data);
  if (IsInited()) {
    UploadTable();
  }
  return true;
}

void LutFilter::SetIntensity(float intensity) {
  // Both blocks get the value, so it holds whichever mode the next binding builds.
  params_[0][0] = intensity;
  params_[1][0] = intensity;
}

void LutFilter::UploadTable() {
  const int w = int(size_.width), h = int(size_.height), d = int(size_.depth);
  Oryol::TextureSetup setup = Oryol::TextureSetup::FromPixelData3D(w, h, d, 1, Oryol::PixelFormat::RGB8);
  setup.TextureUsage = Oryol::Usage::Immutable;
  setup.Sampler.MinFilter = Oryol::TextureFilterMode::Linear;
  setup.Sampler.MagFilter = Oryol::TextureFilterMode::Linear;
  setup.Sampler.WrapU = Oryol::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = Oryol::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapW = Oryol::TextureWrapMode::ClampToEdge;
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Offsets[0][0] = 0;
  setup.ImageData.Sizes[0][0] = int(data_.size());
  // TableSlot follows the mode the program was built for, even if SetInPass has been called since.
  drawState_.FSTexture[TableSlot()] = table_.MakeWith(
      gfx(), [&](Oryol::Gfx* g) { return g->CreateResource(setup, data_.data(), int(data_.size())); });
  // Empty bytes mean that no upload is pending. After this, a table needed on another context must
  // be handed over again.
  data_.clear();
}

void LutFilter::InitResources() {
  // Read before builtInPass_ changes: going from sampled to in-pass moves the table from slot 1 to
  // slot 0, and both must lose their old ids.
  const int oldSlot = TableSlot();
  builtInPass_ = inPass_;
  FilterObject::InitResources();
  // a table made on a previous context does not carry over
  table_.Destroy();
  drawState_.FSTexture[oldSlot] = Oryol::Id::InvalidId();
  drawState_.FSTexture[TableSlot()] = Oryol::Id::InvalidId();
  if (!data_.empty()) {
    UploadTable();
  }
  LOG(INFO) << "filter in pass: " << (inPass_ ? 1 : 0);
}

void LutFilter::UpdateUniforms() {
  // The block must fit the program in use, so the built mode decides, not the requested one.
  if (builtInPass_) {
    gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d61, params_[1], sizeof(params_[1]));
  } else {
    gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d22, params_[0], sizeof(params_[0]));
  }
}

Oryol::ShaderSetup LutFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return inPass_ ? LutProgramGL(setup) : LutProgram(setup);
}

void LookupFilter::SetLookupImage(const std::string& fileName) {
  image_ = fileName;
  if (IsInited()) {
    LoadImage();
  }
}

void LookupFilter::LoadImage() {
  drawState_.FSTexture[1] = lookup_.MakeWith(
      gfx(), [this](Oryol::Gfx*) { return CreateFilterAssetTexture(GetAppContext(), image_); });
}

void LookupFilter::InitResources() {
  FilterObject::InitResources();
  // The name is kept after loading, so each new binding loads the image again.
  if (!image_.empty()) {
    LoadImage();
  }
}

void LookupFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0x3702d22, params_, sizeof(params_));
}

Oryol::ShaderSetup LookupFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return LookupProgram(setup);
}

PetalroseFilter::PetalroseFilter() : lookup_(new LookupFilter()) {}

PetalroseFilter::~PetalroseFilter() { lookup_.reset(); }

void PetalroseFilter::Draw(const FilterViewport& viewport) { lookup_->Draw(viewport); }

void PetalroseFilter::SetInputTexture(const Oryol::Id& texture) { lookup_->SetInputTexture(texture); }

void PetalroseFilter::UpdateTextures(const std::vector<Oryol::Id>& textures) { lookup_->UpdateTextures(textures); }

void PetalroseFilter::InitResources() {
  // On the first binding the owned filter is still unbound, so this only stores the name and
  // SetAppContext then loads the image.
  lookup_->SetLookupImage("lookup_petal_rose.png");
  lookup_->SetAppContext(GetAppContext());
}

}  // namespace zetrender
