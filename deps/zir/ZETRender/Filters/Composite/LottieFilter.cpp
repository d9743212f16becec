/*
 * Keeps every setting of the composition in one uniform block, params_, plus one mask texture that
 * is refilled for each animation frame. The setters only write into the block; UpdateUniforms
 * sends it whole at each draw. SetRenderRect has to come before SetTransform, which takes the
 * aspect ratio from the block, and mask bytes are accepted only once the filter is bound.
 * UpdateFrame applies transform, effect and mask in one call.
 */
#include "Filters/Composite/LottieFilter.h"

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Util/TextureUtils.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const uint32_t kParamsHash = 0x9266c38d;
const int kMaskSlot = 2;

// Places of the block's items: {vector, component}.
struct Place {
  int v, c;
};
// The four floats run on into the next vector: min x and max x are params_[0][2] and [0][3], min y
// and max y are params_[1][0] and [1][1]. The out rectangle follows directly, from [1][2] to
// [2][1].
const Place kInRect = {0, 2};   // 4 floats: min x, max x, min y, max y
const Place kOutRect = {1, 2};  // 4 floats
// First of four consecutive vectors each: 3 to 6 and 8 to 11. Vectors 7 and 12 begin with the
// opacity and mirror flag that go with the matrix before them.
const int kInMatrix = 3, kOutMatrix = 8;
const Place kInOpacity = {7, 0}, kInMirror = {7, 1};
const Place kOutOpacity = {12, 0}, kOutMirror = {12, 1};
// The header's DisableTransform, DisableEffect and HasMask use these same places as plain numbers,
// so a change here has to be made there too.
const Place kTransformOn = {15, 3}, kEffectOn = {16, 0}, kHasMask = {16, 1};

}  // namespace

KOR_FILTER_NAMES(LottieFilter, "LottieFilter", "Lottie")

LottieFilter::LottieFilter() {
  // Sets the diagonals only, the rest being zero already, so both placements start as identity
  // matrices.
  for (int m : {kInMatrix, kOutMatrix}) {
    for (int i = 0; i < 4; i++) params_[m + i][i] = 1.0f;
  }
  LOG(INFO) << " LottieFilter construct " << this;
}

LottieFilter::~LottieFilter() {
  LOG(INFO) << " LottieFilter destruct " << this;
  ReleaseMask();
}

void LottieFilter::UpdateTextures(const std::vector<Oryol::Id>& textures) {
  if (textures.size() != 2) {
    LOG(ERROR) << "textures.size() == 2" << " lottie input texture size error " << textures.size();
  }
  if (textures.size() > 0) SetInputTexture(textures[0]);
  if (textures.size() > 1) SetOutImageTexture(textures[1]);
}

void LottieFilter::SetRenderRect(float width, float height) {
  // Zero means that no size has been set yet, so the first call reports nothing. A later change is
  // reported but still taken over.
  if (0 != renderWidth_ && int(width) != renderWidth_) {
    LOG(ERROR) << " SetRenderRect render width mismatch( " << width << "," << renderWidth_ << ")";
  }
  if (0 != renderHeight_ && int(height) != renderHeight_) {
    LOG(ERROR) << " SetRenderRect render height mismatch( " << height << "," << renderHeight_ << ")";
  }
  renderWidth_ = int(width);
  renderHeight_ = int(height);
  // The block gets the size truncated to whole pixels, whereas the longer overload copies its
  // floats unchanged.
  params_[0][0] = float(renderWidth_);
  params_[0][1] = float(renderHeight_);
  const float whole[4] = {0, 1, 0, 1};
  std::memcpy(&params_[kInRect.v][kInRect.c], whole, sizeof(whole));
  std::memcpy(&params_[kOutRect.v][kOutRect.c], whole, sizeof(whole));
  LOG(INFO) << "SetRenderRect screenRatio " << params_[0][0] / params_[0][1] << " renderWidth " << params_[0][0]
            << " renderHeight " << params_[0][1];
}

void LottieFilter::SetRenderRect(float width, float height, float inMinX, float inMaxX, float inMinY, float inMaxY,
                                 float outMinX, float outMaxX, float outMinY, float outMaxY) {
  if (0 != renderWidth_ && int(width) != renderWidth_) {
    LOG(ERROR) << " lottie render width mismatch( " << width << "," << renderWidth_ << ")";
  }
  if (0 != renderHeight_ && int(height) != renderHeight_) {
    LOG(ERROR) << " lottie render height mismatch( " << height << "," << renderHeight_ << ")";
  }
  // The order must match the block: the ten values fill params_[0][0] to params_[2][1] in one run,
  // size first, then the in and the out rectangle.
  const float values[10] = {width, height, inMinX, inMaxX, inMinY, inMaxY, outMinX, outMaxX, outMinY, outMaxY};
  std::memcpy(&params_[0][0], values, sizeof(values));
  LOG(INFO) << "renderWidth " << width << " renderHeight " << height << " contenteInMinX " << inMinX
            << " contenteInMaxX " << inMaxX << " contenteInMinY " << inMinY << " contenteInMaxY " << inMaxY
            << " contenteOutMinX " << outMinX << " contenteOutMaxX " << outMaxX << " contenteOutMinY " << outMinY
            << " contenteOutMaxY " << outMaxY;
}

// Texture, slot, flag and size are reset together. With the size back at zero, the next frame of
// any size takes the creating path in SetLottieRGBAData.
void LottieFilter::ReleaseMask() {
  mask_.Destroy();
  drawState_.FSTexture[kMaskSlot] = Oryol::Id::InvalidId();
  params_[kHasMask.v][kHasMask.c] = 0;
  maskWidth_ = 0;
  maskHeight_ = 0;
}

void LottieFilter::ClearLottieData() { ReleaseMask(); }

void LottieFilter::SetLottieRGBAData(const uint8_t* rgba, int width, int height) {
  if (!(width > 0 && height > 0) || nullptr == rgba) {
    LOG(ERROR) << "width > 0 && height > 0" << " error w " << width << " or h " << height;
    return;
  }
  if (!IsInited()) {
    LOG(ERROR) << " lottie frame before the filter is bound to a render context, refused";
    return;
  }
  // The first frame always differs from the stored 0x0 and is not reported as a change. For a real
  // change, say 320x180 to 640x360, the old texture is dropped and a new one made below.
  if (width != maskWidth_ || height != maskHeight_) {
    if (0 != maskWidth_ || 0 != maskHeight_) {
      if (width != maskWidth_) LOG(ERROR) << " width change (" << width << "," << maskWidth_;
      if (height != maskHeight_) LOG(ERROR) << " height change (" << height << "," << maskHeight_;
    }
    ReleaseMask();
    // Stored after ReleaseMask, which would set them back to zero.
    maskWidth_ = width;
    maskHeight_ = height;
  }
  // with rows kept as given the upload reads the caller's bytes in place
  uint8_t* rows = const_cast<uint8_t*>(rgba);
  if (!mask_.Exists()) {
    Oryol::TextureSetup hint = FilterImageTextureHint();
    // Stream usage, because later frames of the same size rewrite this texture instead of making a
    // new one.
    hint.TextureUsage = Oryol::Usage::Stream;
    const Oryol::Id texture = mask_.MakeWith(gfx(), [&](Oryol::Gfx* g) {
      return CreateTextureWithRgbData(g, rows, width, height, hint, maskSetup_, true);
    });
    if (!texture.IsValid()) {
      // stay in parametric mode rather than keep a mask without a texture
      LOG(ERROR) << " lottie mask texture of " << width << "x" << height << " not created";
      // This also drops the label that MakeWith recorded despite the failure, so the next frame
      // tries to create the texture again.
      ReleaseMask();
      return;
    }
    drawState_.FSTexture[kMaskSlot] = texture;
    params_[kHasMask.v][kHasMask.c] = 1.0f;
    return;
  }
  // Both checks hold while a mask exists, since creation sets slot and flag together and
  // ReleaseMask clears them together.
  CHECK(HasMask()) << "update when params_->fsParam.hasMask false";
  CHECK(drawState_.FSTexture[kMaskSlot].IsValid()) << " update lottie data met id Invalid";
  UpdateTextureContentWithRgbData(gfx(), drawState_.FSTexture[kMaskSlot], maskSetup_, rows, width, height, true);
}

void LottieFilter::SetTransform(const LottieTransform& transform) {
  // Both images are checked before either is written, so a refusal never leaves one new and one
  // old placement. The scales are divisors below.
  for (const LottieTransform::Image* image : {&transform.in, &transform.out}) {
    if (0.0f == image->scale[0] || 0.0f == image->scale[1]) {
      LOG(ERROR) << " lottie transform with zero scale (" << image->scale[0] << "," << image->scale[1]
                 << ") refused";
      return;
    }
  }
  const float w = params_[0][0], h = params_[0][1];
  // For 1280x720 this is 0.5625, and a vertical distance of 0.2 between P and Q enters the matrix
  // as 0.1125.
  const float r = (w > 0 && h > 0) ? h / w : 1.0f;  // no size yet: square
  auto place = [&](const LottieTransform::Image& image, int matrix, Place opacity, Place mirror) {
    glm::mat4 m(1.0f);
    // GLM multiplies on the right, so a point is translated first, then rotated and scaled last.
    // The scale enters as its reciprocal: 0.5 becomes a factor of 2.
    m = glm::scale(m, glm::vec3(1.0f / image.scale[0], 1.0f / image.scale[1], 0.0f));
    m = glm::rotate(m, image.angle, glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::translate(m, glm::vec3(image.q[0] - image.p[0], (image.p[1] - image.q[1]) * r, 0.0f));
    // GLM stores columns one after another, so each of the four vectors receives one column.
    std::memcpy(&params_[matrix][0], glm::value_ptr(m), sizeof(float) * 16);
    params_[opacity.v][opacity.c] = image.opacity;
    // Either axis is enough: a scale of (1.2, 0.9) sets the flag. Translation alone does not.
    const bool uncovered = 0.0f != image.angle || image.scale[0] < 1.0f || image.scale[1] < 1.0f;
    params_[mirror.v][mirror.c] = uncovered ? 1.0f : 0.0f;
  };
  place(transform.in, kInMatrix, kInOpacity, kInMirror);
  place(transform.out, kOutMatrix, kOutOpacity, kOutMirror);
  params_[kTransformOn.v][kTransformOn.c] = 1.0f;
}

void LottieFilter::SetEffect(const LottieEffect& effect) {
  const LottieEffect::Image& in = effect.in;
  const LottieEffect::Image& out = effect.out;
  params_[12][2] = in.blurriness;
  params_[12][3] = in.direction;
  params_[13][0] = in.radialAmount;
  // Component 1 of this vector is skipped: the centre is a pair and starts at an even component,
  // as the out image's does in params_[15][0].
  params_[13][2] = in.radialCentre[0];
  params_[13][3] = in.radialCentre[1];
  params_[14][0] = in.radialType;
  params_[14][1] = out.blurriness;
  params_[14][2] = out.direction;
  params_[14][3] = out.radialAmount;
  params_[15][0] = out.radialCentre[0];
  params_[15][1] = out.radialCentre[1];
  params_[15][2] = out.radialType;
  params_[kEffectOn.v][kEffectOn.c] = 1.0f;
}

// An absent part is switched off, but a transform refused for zero scale leaves the previous
// placement and its flag as they were.
void LottieFilter::UpdateFrame(const LottieFrameUpdate& update) {
  if (update.transform) {
    SetTransform(*update.transform);
  } else {
    DisableTransform();
  }
  if (update.effect) {
    SetEffect(*update.effect);
  } else {
    DisableEffect();
  }
  if (update.frame) {
    SetLottieRGBAData(update.frame->rgba, update.frame->width, update.frame->height);
  } else {
    ClearLottieData();
  }
}

float LottieFilter::GetNeedMirror(int index) const {
  // Answers from the last accepted placement, also after DisableTransform, which clears only the
  // on flag.
  if (0 == index) return params_[kInMirror.v][kInMirror.c];
  if (1 == index) return params_[kOutMirror.v][kOutMirror.c];
  LOG(ERROR) << " GetNeedMirror error index " << index;
  return 0.0f;
}

void LottieFilter::InitResources() {
  // a mask made on a previous context does not carry over
  ReleaseMask();
  FilterObject::InitResources();
}

void LottieFilter::UpdateUniforms() {
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, kParamsHash, params_, sizeof(params_));
}

Oryol::ShaderSetup LottieFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return LottieProgram(setup);
}

}  // namespace zetrender
