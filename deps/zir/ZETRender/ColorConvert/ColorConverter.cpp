/*
 * Turns YUV planes into RGBA with one textured quad and a matrix in the fragment shader.
 * SetAppContext must come first: it fills the uniform data and creates mesh, program and pipeline
 * under one resource label, which the destructor later uses to free them together. SetInput puts
 * the plane ids into the draw state, and Convert applies that state, uploads both uniform blocks
 * and draws. The two-dimensional converter samples in 0..1 coordinates and ignores the input size;
 * the rectangle one samples in pixels and so rewrites its quad when the size changes.
 */
#include "ColorConvert/ColorConverter.h"

#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "Core/AppContext.h"
#include "Core/Assertion.h"

namespace zetrender {

namespace {

// ProgramSetup declares a uniform block with one of these hashes and Convert uploads it with the
// same one. Change the GLSL array, the byte count and the hash together: 64 bytes for four vec4,
// 80 for five.
const uint32_t kVec4x4LayoutHash = 0x9d16e7c6;  // four vec4
const uint32_t kVec4x5LayoutHash = 0xde8ce8a4;  // five vec4
const float kRectChromaOffset = 0.50196f;

// x, y, u, v: the full-screen quad as a triangle strip
const float kQuad[16] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};

// Version line and the 420pack guard every conversion program starts with.
#define KOR_GLSL_HEADER                                 \
  "#version 330\n"                                      \
  "#ifdef GL_ARB_shading_language_420pack\n"            \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// The mesh supplies two floats per position and GL fills in z = 0 and w = 1, so corner (-1, -1)
// arrives as (-1, -1, 0, 1). The converters below upload an identity matrix, which leaves the quad
// covering the viewport.
const char* kVertexSource = KOR_GLSL_HEADER
    "uniform vec4 VSParam[4];\n"
    "in vec4 position;\n"
    "in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main() {\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "  texcoord = texcoord0;\n"
    "}\n";

// Chroma is centred on zero by subtracting FSParam[4].x, and the 1.0 in w lets the matrix's fourth
// column add a constant offset. The product is written as it is, alpha included, so the matrix
// also decides alpha.
const char* kNv12FragmentSource = KOR_GLSL_HEADER
    "uniform vec4 FSParam[5];\n"
    "uniform sampler2D yTexture;\n"
    "uniform sampler2D uvTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() {\n"
    "  float c = FSParam[4].x;\n"
    "  vec2 uv = texture(uvTexture, texcoord).rg;\n"
    "  vec4 yuv = vec4(texture(yTexture, texcoord).r, uv.r - c, uv.g - c, 1.0);\n"
    "  fragColor = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv;\n"
    "}\n";

// U and V come from the red channel of separate textures. Unlike the semi-planar program, this one
// clamps the colour and forces alpha to 1.
const char* kYuv420pFragmentSource = KOR_GLSL_HEADER
    "uniform vec4 FSParam[5];\n"
    "uniform sampler2D yTexture;\n"
    "uniform sampler2D uTexture;\n"
    "uniform sampler2D vTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() {\n"
    "  float c = FSParam[4].x;\n"
    "  vec4 yuv = vec4(texture(yTexture, texcoord).r, texture(uTexture, texcoord).r - c,\n"
    "                  texture(vTexture, texcoord).r - c, 1.0);\n"
    "  vec4 rgba = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv;\n"
    "  fragColor = vec4(clamp(rgba.rgb, 0.0, 1.0), 1.0);\n"
    "}\n";

// Rectangle textures take pixel coordinates, and the chroma plane has half the luma size each way:
// luma position (640, 360) reads chroma at (320, 180). The chroma centre is written into the
// shader, so this block has no fifth vec4 and formatParam_ is not uploaded.
const char* kRectNv12FragmentSource = KOR_GLSL_HEADER
    "uniform vec4 FSParam[4];\n"
    "uniform sampler2DRect yTexture;\n"
    "uniform sampler2DRect uvTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() {\n"
    "  vec2 uv = texture(uvTexture, texcoord * 0.5).rg;\n"
    "  vec4 yuv = vec4(texture(yTexture, texcoord).r, uv.r - 0.50196, uv.g - 0.50196, 1.0);\n"
    "  vec4 rgba = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv;\n"
    "  fragColor = vec4(clamp(rgba.rgb, 0.0, 1.0), 1.0);\n"
    "}\n";

#undef KOR_GLSL_HEADER

// Must match kQuad: two position floats, then two texture floats, 16 bytes a vertex.
Oryol::VertexLayout QuadLayout() {
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float2);
  layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  return layout;
}

// A null name gives a non-shared program, while a name gives a locator under which the program can
// be shared. `fsBytes` has to equal the size of FSParam in `fragmentSource`.
Oryol::ShaderSetup ProgramSetup(const char* name, const char* fragmentSource, uint32_t fsHash, int fsBytes,
                                const char* fsTypeName) {
  Oryol::ShaderSetup setup = name ? Oryol::ShaderSetup(Oryol::Locator(name)) : Oryol::ShaderSetup(Oryol::Locator::NonShared());
  setup.SetProgramFromSources(Oryol::ShaderLang::GLSL330, kVertexSource, fragmentSource);
  Oryol::VertexLayout input;
  input.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float4);
  input.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  setup.SetInputLayout(input);
  setup.AddUniformBlock("VSParam", "_19", kVec4x4LayoutHash, 64, Oryol::ShaderStage::VS, 0);
  setup.AddUniformBlock("FSParam", fsTypeName, fsHash, fsBytes, Oryol::ShaderStage::FS, 0);
  return setup;
}

// Mesh, program and pipeline of one converter, under the current label.
void CreateQuadAndPipeline(Oryol::Gfx* gfx, Oryol::Usage::Code vertexUsage, const Oryol::ShaderSetup& program,
                           Oryol::DrawState* drawState) {
  Oryol::MeshSetup mesh = Oryol::MeshSetup::FromData(vertexUsage);
  mesh.Layout = QuadLayout();
  mesh.NumVertices = 4;
  mesh.AddPrimitiveGroup(Oryol::PrimitiveGroup(0, 4));
  drawState->Mesh[0] = gfx->CreateResource(mesh, kQuad, sizeof(kQuad));
  // The shader is created before the pipeline because the pipeline setup takes its id.
  const Oryol::Id shader = gfx->CreateResource(program);
  Oryol::PipelineSetup pipeline = Oryol::PipelineSetup::WithLayoutAndShader(mesh.Layout, shader);
  pipeline.PrimType = Oryol::PrimitiveType::TriangleStrip;
  // The pipeline is built for a pass without a depth buffer, so Convert has to be called inside
  // such a pass.
  pipeline.BlendState.DepthFormat = Oryol::PixelFormat::None;
  drawState->Pipeline = gfx->CreateResource(pipeline);
}

void StoreIdentity(float* dst) {
  const glm::mat4 identity(1.0f);
  std::memcpy(dst, glm::value_ptr(identity), 64);
}

}  // namespace

ColorConverter::ColorConverter(int textureType, bool semiPlanar, const glm::mat4& colorMatrix, float formatParam)
    : textureType_(textureType), semiPlanar_(semiPlanar), colorMatrix_(colorMatrix), formatParam_(formatParam) {}

ColorConverter::~ColorConverter() = default;

void ColorConverter::SetAppContext(Oryol::AppContext* context) { appContext_ = context; }

// Asserts that SetAppContext has run; the methods below reach the GPU through here.
Oryol::Gfx* ColorConverter::gfx() const {
  o_assert(this->appContext_);
  return appContext_->gfx();
}

ColorConverterFactory::~ColorConverterFactory() = default;

//------------------------------------------------------------------------------

YuvToRgbConverter::YuvToRgbConverter(int textureType, bool semiPlanar, const glm::mat4& colorMatrix, float formatParam)
    : ColorConverter(textureType, semiPlanar, colorMatrix, formatParam) {}

// The sampler slots follow the plane order of SetInput: Y in 0, then UV in 1, or U in 1 and V in
// 2. Reordering one side without the other would swap planes.
Oryol::ShaderSetup ConverterProgramSetup(bool semiPlanar) {
  Oryol::ShaderSetup program =
      semiPlanar ? ProgramSetup("NV12ToRGBProgram", kNv12FragmentSource, kVec4x5LayoutHash, 80, "_31")
                 : ProgramSetup("YUV420PToRGBProgram", kYuv420pFragmentSource, kVec4x5LayoutHash, 80, "_31");
  program.AddTexture("yTexture", Oryol::TextureType::Texture2D, Oryol::ShaderStage::FS, 0);
  if (semiPlanar) {
    program.AddTexture("uvTexture", Oryol::TextureType::Texture2D, Oryol::ShaderStage::FS, 1);
  } else {
    program.AddTexture("uTexture", Oryol::TextureType::Texture2D, Oryol::ShaderStage::FS, 1);
    program.AddTexture("vTexture", Oryol::TextureType::Texture2D, Oryol::ShaderStage::FS, 2);
  }
  return program;
}

// The label guard covers a converter that never got a context. The context is held as a plain
// pointer, so it must outlive the converter.
YuvToRgbConverter::~YuvToRgbConverter() {
  if (resourceLabel_ != Oryol::ResourceLabel::Invalid && appContext_ && appContext_->gfx()) {
    appContext_->gfx()->DestroyResources(resourceLabel_);
  }
}

void YuvToRgbConverter::SetAppContext(Oryol::AppContext* context) {
  ColorConverter::SetAppContext(context);
  // The trailing () zeroes both sets, which leaves fsParam[17] to [19] at 0. Just the set for this
  // plane layout is filled, and Convert must pick it by the same index.
  uniformData_.reset(new ParamSet[2]());
  ParamSet& set = uniformData_[semiPlanar_ ? 0 : 1];
  StoreIdentity(set.vsParam);
  // glm stores matrices by column, which is the order in which the shader rebuilds its mat4.
  // Sixteen floats later, fsParam[16] is FSParam[4].x, the chroma centre.
  std::memcpy(set.fsParam, glm::value_ptr(colorMatrix_), 64);
  set.fsParam[16] = formatParam_;

  Oryol::Gfx* g = gfx();
  // What is created between push and pop carries the returned label, so new resources belong
  // inside this pair or the destructor will miss them.
  g->PushResourceLabel();
  CreateQuadAndPipeline(g, Oryol::Usage::Immutable, ConverterProgramSetup(semiPlanar_), &drawState_);
  resourceLabel_ = g->PopResourceLabel();
}

void YuvToRgbConverter::SetInput(const std::vector<Oryol::Id>& planes, int width, int height) {
  const size_t count = semiPlanar_ ? 2 : 3;
  // Surplus ids are ignored and missing ones leave the slot's former texture: two ids for a planar
  // converter replace Y and U but keep the old V.
  for (size_t i = 0; i < count && i < planes.size(); i++) {
    drawState_.FSTexture[i] = planes[i];
  }
}

void YuvToRgbConverter::Convert() {
  Oryol::Gfx* g = gfx();
  const ParamSet& set = uniformData_[semiPlanar_ ? 0 : 1];
  // The draw state comes first because it binds the program that the uniform blocks are uploaded
  // to.
  g->ApplyDrawState(drawState_);
  g->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVec4x4LayoutHash, set.vsParam, 64);
  g->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kVec4x5LayoutHash, set.fsParam, 80);
  g->Draw(0, 1);
}

//------------------------------------------------------------------------------

OpenGLTextureRectNV12ToRgbConverter::OpenGLTextureRectNV12ToRgbConverter(const glm::mat4& colorMatrix,
                                                                         float formatParam)
    : ColorConverter(5, true, colorMatrix, formatParam), uniformData_(new float[32]()) {}

OpenGLTextureRectNV12ToRgbConverter::~OpenGLTextureRectNV12ToRgbConverter() {
  if (resourceLabel_ != Oryol::ResourceLabel::Invalid && appContext_ && appContext_->gfx()) {
    appContext_->gfx()->DestroyResources(resourceLabel_);
  }
}

void OpenGLTextureRectNV12ToRgbConverter::SetAppContext(Oryol::AppContext* context) {
  ColorConverter::SetAppContext(context);
  // Floats 0 to 15 hold VSParam and 16 to 31 FSParam, the same split that Convert uses.
  StoreIdentity(uniformData_.get());
  std::memcpy(uniformData_.get() + 16, glm::value_ptr(colorMatrix_), 64);

  Oryol::Gfx* g = gfx();
  g->PushResourceLabel();
  Oryol::ShaderSetup program = ProgramSetup(nullptr, kRectNv12FragmentSource, kVec4x4LayoutHash, 64, "_45");
  program.AddTexture("yTexture", Oryol::TextureType::TextureRectangle, Oryol::ShaderStage::FS, 0);
  program.AddTexture("uvTexture", Oryol::TextureType::TextureRectangle, Oryol::ShaderStage::FS, 1);
  // Dynamic, since SetInput rewrites the vertices; the two-dimensional converter never does and
  // uses Immutable.
  CreateQuadAndPipeline(g, Oryol::Usage::Dynamic, program, &drawState_);
  resourceLabel_ = g->PopResourceLabel();
}

void OpenGLTextureRectNV12ToRgbConverter::SetInput(const std::vector<Oryol::Id>& planes, int width, int height) {
  // The remembered size starts at 1 x 1, which matches the 0..1 coordinates of kQuad. A first 1920
  // x 1080 input therefore rewrites the quad, with (1920, 1080) at its last corner, and further
  // frames of that size skip the upload. Needs the mesh from SetAppContext.
  if (width != lastWidth_ || height != lastHeight_) {
    lastWidth_ = width;
    lastHeight_ = height;
    const float w = float(width), h = float(height);
    const float quad[16] = {-1, -1, 0, 0, -1, 1, 0, h, 1, -1, w, 0, 1, 1, w, h};
    gfx()->UpdateVertices(drawState_.Mesh[0], quad, sizeof(quad));
    vertexRewrites_++;
  }
  for (size_t i = 0; i < 2 && i < planes.size(); i++) {
    drawState_.FSTexture[i] = planes[i];
  }
}

void OpenGLTextureRectNV12ToRgbConverter::Convert() {
  Oryol::Gfx* g = gfx();
  g->ApplyDrawState(drawState_);
  g->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, kVec4x4LayoutHash, uniformData_.get(), 64);
  g->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kVec4x4LayoutHash, uniformData_.get() + 16, 64);
  g->Draw(0, 1);
}

//------------------------------------------------------------------------------

std::shared_ptr<ColorConverter> YuvToRgbConverterFactory::Create() {
  // The new converter has no context yet; the caller must give it one before SetInput and Convert.
  return std::make_shared<YuvToRgbConverter>(textureType_, semiPlanar_ != 0, colorMatrix_, formatParam_);
}

std::shared_ptr<ColorConverter> OpenGLTextureRectNV12ToRgbConverterFactory::Create() {
  return std::make_shared<OpenGLTextureRectNV12ToRgbConverter>(colorMatrix_, formatParam_);
}

}  // namespace zetrender
