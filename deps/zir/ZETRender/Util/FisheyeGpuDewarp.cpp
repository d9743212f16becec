/*
 * Turns one fisheye lens picture into a panorama on the GPU, shrinks it and copies the small
 * result to CPU memory. Init builds the stitch scene, two render targets and the shrink pipeline,
 * and has to run before Process. Process gives the stitch object the frame with its map, mask and
 * gains, draws the panorama pass, then samples that panorama in the scale-down pass. ReadPanorama
 * reads the larger target as the last Process left it. Deinit frees the labelled GPU resources and
 * must come before destruction.
 */
#include "Util/FisheyeGpuDewarp.h"

#include <cstring>

#include "Base/MediaTextureGroup.h"
#include "Base/RenderModelType.h"
#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zetrender {

namespace {

const int kFormatRgba = 13, kFormatFloat = 16, kFormatFloat4 = 19;
// Init declares the uniform block with this value and Process applies it with the same one, so the
// two must stay equal.
const uint32_t kVec4x1LayoutHash = 0x5c3d2a71;  // one vec4

// Requiring an extension that the driver lacks fails the compile, so the request is made only
// where the extension is defined.
#define KOR_GLSL_HEADER                                    \
  "#version 330\n"                                         \
  "#ifdef GL_ARB_shading_language_420pack\n"               \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// Only the position's y is negated, not the texture coordinate, so the picture is drawn upside
// down relative to the quad.
const char* kScaleDownVertexSource = KOR_GLSL_HEADER
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main() {\n"
    "  gl_Position = vec4(position.x, -position.y, position.z, 1.0);\n"
    "  uv = texcoord0;\n"
    "}\n";

// The average of a 5 x 5 block of the panorama per output pixel.
const char* kScaleDownFragmentSource = KOR_GLSL_HEADER
    "uniform vec4 FSParam[1];\n"
    "uniform sampler2D inputImage;\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "  float panoW = float(int(FSParam[0].x));\n"
    "  float panoH = float(int(FSParam[0].y));\n"
    "  float swidth = float(int(FSParam[0].z));\n"
    "  float sheight = float(int(FSParam[0].w));\n"
    "  float scale1 = panoW / (swidth * 5.0);\n"
    "  float sPanow = float(int(panoW / scale1));\n"
    "  float sPanoh = float(int(panoH / scale1));\n"
    "  vec3 sum = vec3(0.0);\n"
    "  for (int i = 0; i < 5; i++) {\n"
    "    for (int j = 0; j < 5; j++) {\n"
    "      float x = uv.x + float(i) / sPanow - 0.5 / swidth + 0.5 / panoW;\n"
    "      float y = uv.y + float(j) / sPanoh - 0.5 / sheight + 0.5 / panoH;\n"
    "      sum += texture(inputImage, vec2(x, y)).rgb;\n"
    "    }\n"
    "  }\n"
    "  fragColor = vec4(sum / 25.0, 1.0);\n"
    "}\n";

// Repeats the same perPixel floats over the whole image; values must hold at least that many. The
// cast to uint64_t comes first so that the byte count is not computed in int. A 1 x 1 image with
// four floats takes 16 bytes.
std::shared_ptr<ImageCPUData> FilledFloats(int width, int height, int format, int usage, const float* values,
                                           int perPixel) {
  auto image = std::make_shared<ImageCPUData>(uint64_t(width) * height * perPixel * 4, width, height, format, usage);
  float* out = reinterpret_cast<float*>(image->Data());
  for (size_t k = 0; k < size_t(width) * height; k++) std::memcpy(out + k * perPixel, values, size_t(perPixel) * 4);
  return image;
}

// Returns the colour texture and writes the pass that draws into it through the last argument.
// There is no depth attachment, so pipelines used in the pass need depth format None and one
// sample.
Oryol::Id RenderTarget(Oryol::Gfx* gfx, int width, int height, Oryol::Id* pass) {
  Oryol::TextureSetup setup =
      Oryol::TextureSetup::RenderTarget2D(width, height, Oryol::PixelFormat::RGBA8, Oryol::PixelFormat::None);
  setup.SampleCount = 1;
  setup.Sampler.MinFilter = Oryol::TextureFilterMode::Linear;
  setup.Sampler.MagFilter = Oryol::TextureFilterMode::Linear;
  // A panorama closes on itself sideways, so filtering at the left or right edge blends with the
  // opposite one. Top and bottom do not meet and are clamped.
  setup.Sampler.WrapU = Oryol::TextureWrapMode::Repeat;
  setup.Sampler.WrapV = Oryol::TextureWrapMode::ClampToEdge;
  const Oryol::Id texture = gfx->CreateResource(setup);
  *pass = gfx->CreateResource(Oryol::PassSetup::WithAttachments(texture, Oryol::Id::InvalidId()));
  return texture;
}

}  // namespace

FisheyeGpuDewarp::FisheyeGpuDewarp(int outputWidth, int outputHeight, int panoWidth, int panoHeight, int mapWidth,
                                   int mapHeight)
    : outputWidth_(outputWidth),
      outputHeight_(outputHeight),
      panoWidth_(panoWidth),
      panoHeight_(panoHeight),
      mapWidth_(mapWidth),
      mapHeight_(mapHeight),
      scene_("Scene", glm::vec3(0, 1, 0)),
      camera_(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0)) {}

FisheyeGpuDewarp::~FisheyeGpuDewarp() {
  // Deinit needs the graphics object and is not called from here, so destroying an initialised
  // object stops the program.
  CHECK(!inited_);
  zeroMask_.reset();
  oneMask_.reset();
  gainImageA_.reset();
  gainImageB_.reset();
  stitchObject_.reset();
}

bool FisheyeGpuDewarp::Init(Oryol::AppContext* context, int stitchMode) {
  gfx_ = context->gfx();
  // Set before anything is created, so from this point on Deinit is due before destruction.
  inited_ = true;

  FisheyeRenderParams params;
  params.mapWidth = mapWidth_;
  params.mapHeight = mapHeight_;
  stitchObject_ = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(params, "dewarp", true);
  stitchObject_->SetDynamicStitchType(stitchMode ? 2 : 0);
  // Matches the panorama target, which has no depth buffer and one sample.
  stitchObject_->SetRenderTargetFormat(Oryol::PixelFormat::None, 1);
  RenderModelType facing(RenderModelType::PLANE_STITCHING);
  stitchObject_->SetOrientationMatrix(facing.GetFacingRotationMatrix(1));
  scene_.AddChild(stitchObject_);
  scene_.Init(context);

  // Resources created from here to the pop share one label, which lets Deinit destroy them with a
  // single call.
  gfx_->PushResourceLabel();
  panoTexture_ = RenderTarget(gfx_, panoWidth_, panoHeight_, &panoPass_);
  // The texture id is dropped because this target is reached only through its pass, for drawing
  // and for reading back.
  RenderTarget(gfx_, outputWidth_, outputHeight_, &scaleDownPass_);

  const float zero = 0.0f, one = 1.0f, gains[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  zeroMask_ = FilledFloats(mapWidth_, mapHeight_, kFormatFloat, 3, &zero, 1);
  oneMask_ = FilledFloats(mapWidth_, mapHeight_, kFormatFloat, 3, &one, 1);
  gainImageA_ = FilledFloats(1, 1, kFormatFloat4, 8, gains, 4);
  gainImageB_ = FilledFloats(1, 1, kFormatFloat4, 9, gains, 4);

  Oryol::ShaderSetup shader(Oryol::Locator::NonShared());
  shader.SetProgramFromSources(Oryol::ShaderLang::GLSL330, kScaleDownVertexSource, kScaleDownFragmentSource);
  const Oryol::VertexLayout& layout = PositionTexCoordLayout();
  shader.SetInputLayout(layout);
  shader.AddUniformBlock("FSParam", "ScaleDownParams", kVec4x1LayoutHash, 16, Oryol::ShaderStage::FS, 0);
  shader.AddTexture("inputImage", Oryol::TextureType::Texture2D, Oryol::ShaderStage::FS, 0);
  MeshAndData quad = BuildPlane(1, 1, layout, glm::mat3(1.0f));
  scaleDownDrawState_.Mesh[0] = gfx_->CreateResource(quad.Setup, quad.Data.Data(), quad.Data.Size());
  Oryol::PipelineSetup pipeline =
      Oryol::PipelineSetup::WithLayoutAndShader(quad.Setup.Layout, gfx_->CreateResource(shader));
  pipeline.BlendState.DepthFormat = Oryol::PixelFormat::None;
  pipeline.RasterizerState.SampleCount = 1;
  scaleDownDrawState_.Pipeline = gfx_->CreateResource(pipeline);

  // The shader takes the panorama size from x and y and the output size from z and w. For a 2560 x
  // 1280 panorama and a 512 x 256 output its scale is 2560 / (512 * 5) = 1, so the 25 samples lie
  // one texel apart, starting at the centre of the block's first texel. The scale comes from the
  // widths alone.
  scaleDownParams_[0] = float(panoWidth_);
  scaleDownParams_[1] = float(panoHeight_);
  scaleDownParams_[2] = float(outputWidth_);
  scaleDownParams_[3] = float(outputHeight_);
  label_ = gfx_->PopResourceLabel();
  return true;
}

// Builds a new frame that shares the caller's textures, so the caller's image list is not touched.
// The images are added in a fixed order: map, mask, then the two gains.
std::shared_ptr<FrameTextureData> FisheyeGpuDewarp::LensFrameData(const FrameTextureData& frame,
                                                                  const std::shared_ptr<ImageCPUData>& uvMap,
                                                                  bool leftLens) const {
  auto lens = std::make_shared<FrameTextureData>();
  lens->kind_ = frame.kind_;
  lens->imageTextures_ = frame.imageTextures_;
  lens->AddImageData(uvMap);
  // The mask is constant over the whole map: 1 for the left lens, 0 for the other.
  lens->AddImageData(leftLens ? oneMask_ : zeroMask_);
  lens->AddImageData(gainImageA_);
  lens->AddImageData(gainImageB_);
  return lens;
}

std::shared_ptr<ImageCPUData> FisheyeGpuDewarp::Process(const std::shared_ptr<FrameTextureData>& frame,
                                                        const std::shared_ptr<ImageCPUData>& uvMap, bool leftLens) {
  const auto lens = LensFrameData(*frame, uvMap, leftLens);
  // The time stays 0 when the frame has no texture, or its first one has no sample or no metadata.
  double time = 0.0;
  if (frame->ImageTextureCount() > 0) {
    const auto texture = frame->GetTextureByIndex(0);
    if (texture && texture->sample_ && texture->sample_->GetMeta()) time = texture->sample_->GetMeta()->sampleTimeMs;
  }
  stitchObject_->UpdateMediaTextures(lens, time);

  gfx_->BeginPass(panoPass_);
  gfx_->ApplyViewPort(0, 0, panoWidth_, panoHeight_);
  scene_.OnBeforeRenderPass(&camera_);
  scene_.OnRender(&camera_);
  scene_.OnAfterRenderPass(&camera_);
  gfx_->EndPass();

  gfx_->BeginPass(scaleDownPass_);
  gfx_->ApplyViewPort(0, 0, outputWidth_, outputHeight_);
  // The panorama is bound only after its own pass has ended, since a texture must not be sampled
  // while it is being drawn into.
  scaleDownDrawState_.FSTexture[0] = panoTexture_;
  gfx_->ApplyDrawState(scaleDownDrawState_);
  gfx_->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kVec4x1LayoutHash, scaleDownParams_, 16);
  gfx_->Draw(0);
  gfx_->EndPass();

  // Four bytes per pixel; an output of 512 x 256 takes 524288 bytes.
  auto result = std::make_shared<ImageCPUData>(uint64_t(outputWidth_) * outputHeight_ * 4, outputWidth_,
                                               outputHeight_, kFormatRgba);
  gfx_->ReadPixels(0, 0, outputWidth_, outputHeight_, Oryol::PixelFormat::RGBA8, result->Data(), scaleDownPass_);
  return result;
}

// Usable between Init and Deinit, as it needs the panorama pass.
std::vector<uint8_t> FisheyeGpuDewarp::ReadPanorama() const {
  std::vector<uint8_t> rgba(size_t(panoWidth_) * panoHeight_ * 4, 0);
  gfx_->ReadPixels(0, 0, panoWidth_, panoHeight_, Oryol::PixelFormat::RGBA8, rgba.data(), panoPass_);
  return rgba;
}

bool FisheyeGpuDewarp::Deinit() {
  // Resetting the label makes a second call skip the destruction.
  if (label_ != Oryol::ResourceLabel::Invalid) {
    gfx_->DestroyResources(label_);
    label_ = Oryol::ResourceLabel::Invalid;
  }
  // Empties the scene, while stitchObject_ holds its own reference until the destructor.
  scene_.TakeChildren();
  inited_ = false;
  return true;
}

}  // namespace zetrender
