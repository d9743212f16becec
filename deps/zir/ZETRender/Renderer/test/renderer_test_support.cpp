/*
 * Implements the test doubles, which note the viewport and the size of the pass they are drawn in
 * before doing any drawing of their own. RecordingFilter copies its input through the watermark
 * program, and PictureModel uses such a filter to put a generated texture on screen.
 */
#include "Renderer/test/renderer_test_support.h"

#include "Gfx/Gfx.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/TextureUtils.h"

namespace zetrender {
namespace test {

// The size comes from the pass open at this moment, not from rect, so tests can tell an offscreen
// pass from the output. The lock pairs with DrawCount, which other threads may call.
int32_t RecordingModel::RenderScene(const TargetRect& rect) {
  const Oryol::DisplayAttrs& pass = gfx()->PassAttrs();
  std::lock_guard<std::mutex> lock(mutex_);
  draws.push_back({rect, pass.FramebufferWidth, pass.FramebufferHeight});
  return 0;
}

void RecordingFilter::Draw(const FilterViewport& viewport) {
  const Oryol::DisplayAttrs& pass = gfx()->PassAttrs();
  calls.push_back({viewport, pass.FramebufferWidth, pass.FramebufferHeight});
  FilterObject::Draw(viewport);
}

Oryol::ShaderSetup RecordingFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return WatermarkProgram(setup);
}

void RecordingFilter::UpdateUniforms() {
  // Bounds outside the picture, not disabled, no watermark bound: a copy.
  const float params[2][4] = {{-1, -1, -1, -1}, {0, 0, 0, 0}};
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0xebc89694, params, sizeof(params));
}

void PictureModel::OnInit() {
  RecordingModel::OnInit();
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
      // Red runs 0 to 255 across and green down; x = 32 gives 32 * 255 / 63 = 129. Blue alternates
      // 0 and 200 in 8-pixel squares.
      p[0] = uint8_t(x * 255 / (kWidth - 1));
      p[1] = uint8_t(y * 255 / (kHeight - 1));
      p[2] = uint8_t(((x / 8 + y / 8) % 2) * 200);
      p[3] = 255;
    }
  }
  label_ = gfx()->PushResourceLabel();
  Oryol::TextureSetup used;
  const Oryol::Id texture =
      CreateTextureWithRgbData(gfx(), rgba.data(), kWidth, kHeight, FilterImageTextureHint(), used, true);
  gfx()->PopResourceLabel();
  copy_.SetAppContext(appContext_);
  copy_.SetInputTexture(texture);
}

int32_t PictureModel::RenderScene(const TargetRect& rect) {
  RecordingModel::RenderScene(rect);
  copy_.Draw(FilterViewport{rect.x, rect.y, rect.z, rect.w});
  return 0;
}

}  // namespace test
}  // namespace zetrender
