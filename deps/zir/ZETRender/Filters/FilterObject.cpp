/*
 * Gives the filters their shared base: a full-frame quad, a pipeline around the program a subclass
 * supplies, and the draw sequence. SetAppContext must come first, as it creates the resources
 * through InitResources. Render then opens a pass where needed and calls Draw, which asks
 * UpdateUniforms for the subclass's values. Everything created is grouped under resource labels,
 * so that a filter or a single texture can be freed as a unit.
 */
#include "Filters/FilterObject.h"

#include <cmath>
#include <memory>

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Engine/Render/RenderPassPool.h"
#include "Source/ImageAsset.h"
#include "Util/TextureUtils.h"

namespace zetrender {

// Each row is x, y, z, u, v, with v = 1 at the top edge. The six indices form two triangles
// sharing the diagonal from corner 0 to corner 2.
const FilterQuadData FilterQuad = {
    {{-1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
     {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
     {1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
     {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f}},
    {0, 1, 2, 0, 2, 3}};

namespace {

const char* const kDefaultAssetsPath = "./FilterAssets/";

std::string& AssetsPath() {
  // A local static is built on first use, so it is ready even for a call made during static
  // initialisation.
  static std::string path = kDefaultAssetsPath;
  return path;
}

// Half away from zero, as std::lround does.
int RoundPixel(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

FilterObject::~FilterObject() {
  // A filter that was never bound has no label, and skipping it avoids the assertion in gfx(). A
  // bound one needs its context to be still alive here.
  if (Oryol::ResourceLabel::Invalid != label_.Value) {
    gfx()->DestroyResources(label_);
    label_ = Oryol::ResourceLabel();
  }
}

Oryol::Gfx* FilterObject::gfx() const {
  o_assert(appContext_);
  return appContext_->gfx();
}

void FilterObject::SetAppContext(Oryol::AppContext* context) {
  if (inited_ && context == appContext_) {
    return;
  }
  // the old resources die on the context they were made on
  if (Oryol::ResourceLabel::Invalid != label_.Value) {
    // Has to run before appContext_ is replaced, because gfx() reads that member.
    gfx()->DestroyResources(label_);
    label_ = Oryol::ResourceLabel();
  }
  appContext_ = context;
  Oryol::Gfx* g = gfx();
  // Resources created between push and pop share one label. Textures made through
  // OwnedFilterTexture push their own inside it and are freed separately.
  g->PushResourceLabel();
  InitResources();
  label_ = g->PopResourceLabel();
  inited_ = true;
}

void FilterObject::InitResources() {
  FilterQuadData quad = FilterQuad;
  Oryol::MeshSetup mesh = Oryol::MeshSetup::FromData();
  mesh.NumVertices = 4;
  mesh.NumIndices = 6;
  mesh.IndicesType = Oryol::IndexType::Index16;
  mesh.Layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
  mesh.Layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  mesh.AddPrimitiveGroup(Oryol::PrimitiveGroup(0, 6));
  mesh.VertexDataOffset = 0;
  // Vertices and indices go up as one block: four vertices of five floats take 80 bytes, so the
  // indices start at byte 80.
  mesh.IndexDataOffset = static_cast<int>(sizeof(quad.vertices));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh, &quad, static_cast<int>(sizeof(quad)));

  // The subclass picks its program here, at binding, since a virtual call from the base
  // constructor would not reach it.
  const Oryol::Id shader = gfx()->CreateResource(MakeShaderSetup());
  Oryol::PipelineSetup pipeline = Oryol::PipelineSetup::WithLayoutAndShader(mesh.Layout, shader);
  pipeline.BlendState.DepthFormat = Oryol::PixelFormat::DEPTH;
  pipeline.DepthStencilState.DepthWriteEnabled = false;
  pipeline.RasterizerState.SampleCount = gfx()->GetGfxSetup().SampleCount;
  drawState_.Pipeline = gfx()->CreateResource(pipeline);
}

void FilterObject::Draw(const FilterViewport& viewport) {
  // Must come first: the uniform blocks are applied to the program of the current draw state. A
  // pass has to be open already.
  gfx()->ApplyDrawState(drawState_);
  gfx()->ApplyViewPort(RoundPixel(viewport.x), RoundPixel(viewport.y), RoundPixel(viewport.width),
                       RoundPixel(viewport.height), false);
  UpdateUniforms();
  gfx()->Draw(0, 1);
}

void FilterObject::Render(const FilterViewport& viewport, const std::vector<Oryol::PooledPass*>& targets) {
  // In-pass filters draw into the pass the caller has open, so none is begun or ended and the
  // targets are ignored.
  if (IsInPass()) {
    Draw(viewport);
    return;
  }
  Oryol::PooledPass* target = targets.empty() ? nullptr : targets.front();
  if (nullptr == target) {
    gfx()->BeginPass();
  } else {
    gfx()->BeginPass(target->pass);
  }
  Draw(viewport);
  gfx()->EndPass();
}

void FilterObject::UpdateTextures(const std::vector<Oryol::Id>& textures) {
  if (!textures.empty()) {
    SetInputTexture(textures.front());
  }
}

void SetFilterAssetsPath(const std::string& folder) {
  if (folder.empty()) {
    AssetsPath() = kDefaultAssetsPath;
  } else if ('/' != folder.back()) {
    // File names are appended directly, so "art" has to become "art/" to give "art/x.png".
    AssetsPath() = folder + "/";
  } else {
    AssetsPath() = folder;
  }
}

const std::string& GetFilterAssetsPath() { return AssetsPath(); }

Oryol::TextureSetup FilterImageTextureHint() {
  Oryol::TextureSetup hint = Oryol::TextureSetup::FromPixelData2D(1, 1, 1, Oryol::PixelFormat::RGBA8);
  hint.Sampler.MinFilter = Oryol::TextureFilterMode::Linear;
  hint.Sampler.MagFilter = Oryol::TextureFilterMode::Linear;
  hint.Sampler.WrapU = Oryol::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Oryol::TextureWrapMode::ClampToEdge;
  return hint;
}

Oryol::Id CreateFilterImageTexture(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& image) {
  Oryol::TextureSetup used;
  return CreateTextureWithAsset(gfx, image, FilterImageTextureHint(), used, true);
}

Oryol::Id OwnedFilterTexture::Make(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& image) {
  return MakeWith(gfx, [&image](Oryol::Gfx* g) { return CreateFilterImageTexture(g, image); });
}

Oryol::Id OwnedFilterTexture::MakeWith(Oryol::Gfx* gfx, const std::function<Oryol::Id(Oryol::Gfx*)>& create) {
  // The old texture goes first, through the gfx_ it was made with, which may differ from the new
  // one.
  Destroy();
  gfx->PushResourceLabel();
  const Oryol::Id texture = create(gfx);
  // The label is kept even if create returned an invalid id, so callers have to check the result.
  label_ = gfx->PopResourceLabel();
  gfx_ = gfx;
  return texture;
}

void OwnedFilterTexture::Destroy() {
  if (Exists()) {
    gfx_->DestroyResources(label_);
    label_ = Oryol::ResourceLabel();
    gfx_ = nullptr;
  }
}

Oryol::Id CreateFilterAssetTexture(Oryol::AppContext* context, const std::string& fileName) {
  o_assert(context);
  // The folder is read at each load, so changing it affects later loads only.
  auto asset = std::make_shared<ImageAsset>(AssetsPath() + fileName);
  return CreateFilterImageTexture(context->gfx(), asset);
}

}  // namespace zetrender
