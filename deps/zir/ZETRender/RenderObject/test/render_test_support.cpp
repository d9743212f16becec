/*
 * Turns decoded CPU frames into GL textures, draws an object into an offscreen pass and supplies
 * the arithmetic that checks the pixels read back. The usual path is MakeTestFrame, then
 * UpdateMediaTextures on an object that has been through Init, then DrawAndRead. FullScreenObject
 * builds its quad and pipelines once in InitResources and reapplies the shared drawState_ at each
 * draw, counting its calls for the tests to inspect. The TestFrame has to stay in scope until the
 * draw is over.
 */
#include "RenderObject/test/render_test_support.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderPassPool.h"
#include "RenderObject/ProgramDescriptors.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace test {

TestFrame MakeTestFrame(RenderContext& rc, const std::vector<std::shared_ptr<AVFrame>>& frames, int needGpuSync) {
  TestFrame out;
  std::vector<std::shared_ptr<MediaTexture>> textures;
  for (const auto& avFrame : frames) {
    auto sample = SampleOf(avFrame);
    auto loader = LoaderFor(CreateGLTextureLoaders(rc.context(), 1 == needGpuSync), sample);
    auto frame = loader->CreateTextureFrame(sample);
    loader->LoadFrame(sample, frame, 0);
    loader->WaitUploadDone();
    out.frames.push_back(frame);
    textures.push_back(std::make_shared<MediaTexture>(rc.gfx(), frame->GetWidth(), frame->GetHeight(), frame,
                                                      Oryol::Id::InvalidId()));
  }
  // The loaders upload outside gfx(), so the state it has cached may no longer match GL and is
  // dropped before anything is drawn.
  rc.gfx()->ResetStateCache();
  out.group = std::make_shared<MediaTextureGroup>(rc.gfx(), nullptr, textures);
  // each entry carries its decoded sample, as a source's frames do
  for (size_t i = 0; i < frames.size(); i++) out.data()->imageTextures_[i]->sample_ = SampleOf(frames[i]);
  return out;
}

FullScreenObject::FullScreenObject(std::map<std::string, Oryol::ShaderSetup> setups, int requiredTextures,
                                   const std::string& name)
    : TextureRenderObject(name), setups_(std::move(setups)), requiredTextures_(requiredTextures) {}

int FullScreenObject::InitResources() {
  // x, y, z, w, u, v; texture row 0 at the bottom of the pass
  const float quad[24] = {-1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1};
  Oryol::MeshSetup mesh = Oryol::MeshSetup::FromData();
  mesh.Layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float4);
  mesh.Layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  mesh.NumVertices = 4;
  mesh.AddPrimitiveGroup(Oryol::PrimitiveGroup(0, 4));
  drawState_.Mesh[0] = gfx()->CreateResource(mesh, quad, sizeof(quad));
  // The layout is shared by the variants, so the base pipeline carries an invalid shader id and
  // SetupPipelineGroup supplies the shader for each.
  Oryol::PipelineSetup base = Oryol::PipelineSetup::WithLayoutAndShader(mesh.Layout, Oryol::Id::InvalidId());
  base.PrimType = Oryol::PrimitiveType::TriangleStrip;
  base.BlendState.DepthFormat = Oryol::PixelFormat::None;
  return SetupPipelineGroup(base) ? 0 : 1;
}

void FullScreenObject::UpdateParams(Oryol::Camera*, uint8_t frameUpdated) {
  updatedFlags.push_back(frameUpdated);
  // The draw state goes first because uniform blocks are applied to the pipeline it makes current.
  gfx()->ApplyDrawState(drawState_);
  const glm::mat4 identity(1.0f);
  glm::mat4 params[2] = {identity, identity};
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::VS, 0, 0x6cafa8a9, params, sizeof(params));
}

void FullScreenObject::UpdateTextureParams(MediaTexture* mediaTexture) {
  textureParamCalls++;
  UploadTexFormatParam(mediaTexture, texFormatSlot);
}

std::map<std::string, Oryol::ShaderSetup> NormalProgramSetups(const std::vector<std::string>& keys) {
  std::map<std::string, Oryol::ShaderSetup> setups;
  for (const std::string& key : keys) {
    BuildProgramDescriptor(ProgramVariantName("NormalProgram", key), setups[key]);
  }
  return setups;
}

std::vector<uint8_t> DrawAndRead(RenderContext& rc, Oryol::RenderObject& object, int width, int height,
                                 Oryol::Camera* camera) {
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::OrthographicCamera identity;
  const Oryol::PooledPass pass = pool.Obtain(width, height, false, false, Oryol::TextureWrapMode::ClampToEdge);
  rc.gfx()->BeginPass(pass.pass, Oryol::PassAction::Clear(Oryol::GfxColor(1, 0, 1, 1)));
  rc.gfx()->ApplyViewPort(0, 0, width, height);
  object.OnRender(camera ? camera : &identity);
  rc.gfx()->EndPass();
  // The pixels are read while the pass is still held; once released, the pool may hand it to
  // another user. An object that draws nothing yields a plain magenta image, since the result of
  // OnRender is not looked at.
  std::vector<uint8_t> rgba = ReadPass(rc.gfx(), pass.pass, width, height);
  pool.Release(pass);
  rc.gfx()->CommitFrame();
  return rgba;
}

glm::dvec3 Bilinear(const AVFrame* f, double s, double t) {
  const double x = s * f->width - 0.5, y = t * f->height - 0.5;
  // Floor, not truncation, keeps the weights right left of the first texel centre: s = 0 gives x =
  // -0.5, x0 = -1 and fx = 0.5, and both neighbours clamp to texel 0.
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int xi, int yi) {
    xi = std::min(std::max(xi, 0), f->width - 1);
    yi = std::min(std::max(yi, 0), f->height - 1);
    const uint8_t* p = f->data[0] + yi * f->linesize[0] + 4 * xi;
    return glm::dvec3(p[0], p[1], p[2]);
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

glm::dvec2 DirectionToEqui(const glm::dvec3& d) {
  constexpr double kPi = 3.14159265358979323846;
  const double phi = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y);
  double theta = std::atan2(-d.x, d.z);
  // Straight along +z the angle is zero and is lifted to 2 pi, giving u = 1; the direction (-1, 0,
  // 0) gives pi / 2, so (0.25, 0.5).
  if (theta <= 0) theta += 2 * kPi;
  return {theta / (2 * kPi), phi / kPi};
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    if (3 == i % 4) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    n++;
  }
  // Identical or empty images have no finite ratio and report 99. A difference of 1 in each colour
  // byte gives about 48.1 dB.
  if (0 == n || 0 == sum) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace test
}  // namespace zetrender
