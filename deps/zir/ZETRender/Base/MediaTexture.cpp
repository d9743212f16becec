/*
 * Presents a picture to the renderer either as engine textures wrapped around a frame's native
 * planes or as a texture that already exists. The constructor decides which: without a valid
 * texture it wraps the frame's planes under one resource label, and the destructor later frees
 * everything under that label. The queries and converter calls pass through to the frame, and fall
 * back to neutral values such as an identity matrix or a null factory when no frame backs the
 * texture.
 */
#include "Base/MediaTexture.h"

#include <cmath>

#include "ColorConvert/ColorConverter.h"
#include "Gfx/Gfx.h"
#include "Media/TextureFrame.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// Engine pixel format of plane 0 and of the chroma planes of a frame.
void WrapFormats(int colorFormat, Oryol::PixelFormat::Code* plane0, Oryol::PixelFormat::Code* chroma) {
  using PF = Oryol::PixelFormat;
  const bool sixteenBit = Is16BitColorFormat(colorFormat);
  switch (colorFormat) {
    // The packed RGB formats have no chroma planes, so these cases return with the chroma output
    // untouched.
    case RGB24: *plane0 = PF::RGB8; return;
    case RGBA: *plane0 = PF::RGBA8; return;
    case RGB48: *plane0 = PF::RGB16; return;
    case RGBA64: *plane0 = PF::RGBA16; return;
    default: break;
  }
  *plane0 = sixteenBit ? PF::L16 : PF::L8;
  // A single sub-plane holds both chroma components interleaved and needs a two-channel format.
  // Otherwise each component has its own plane with the same one-channel format as plane 0.
  if (1 == ColorFormatSubPlaneCount(colorFormat)) {
    *chroma = sixteenBit ? PF::RG16 : PF::RG8;
  } else {
    *chroma = *plane0;
  }
}

}  // namespace

MediaTexture::MediaTexture(Oryol::Gfx* gfx, int width, int height, std::shared_ptr<TextureFrame> frame,
                           Oryol::Id texture)
    : gfx_(gfx), width_(width), height_(height), frame_(std::move(frame)), texture_(texture) {
  CHECK(gfx_ != nullptr);
  if (!texture_.IsValid()) {
    CHECK(frame_ != nullptr);
    // Everything created between push and pop gets the same label, so the destructor can free all
    // planes with one call.
    gfx_->PushResourceLabel();
    WrapFramePlanes();
    label_ = gfx_->PopResourceLabel();
  }
  // A frame may also come along with a valid texture. Its rotation and source flag are then still
  // taken over, but its planes are not wrapped.
  if (frame_) {
    rotation_ = frame_->GetRotation();
    imageSourceFlag_ = frame_->GetImageSourceFlag();
    frame_->RecordConsumerThread();
  }
  creatorThreadId_ = std::this_thread::get_id();
}

// The label has to be valid, because this object takes over the resources under it and destroys
// them in its destructor.
MediaTexture::MediaTexture(Oryol::Gfx* gfx, int width, int height, Oryol::Id texture, Oryol::ResourceLabel label)
    : gfx_(gfx), width_(width), height_(height), texture_(texture), label_(label) {
  CHECK(gfx_ != nullptr);
  CHECK(label_ != Oryol::ResourceLabel::Invalid) << "label_.IsValid()";
}

// The engine textures refer to the frame's native textures, so they are destroyed before this
// object gives up its share of the frame.
MediaTexture::~MediaTexture() {
  if (HasLabel()) {
    gfx_->DestroyResources(label_);
    label_ = Oryol::ResourceLabel::Invalid;
  }
  frame_.reset();
}

void MediaTexture::WrapFramePlanes() {
  const int c = frame_->GetColorFormat();
  const auto& handles = frame_->GetNativeTextures();
  // The starting values matter for chroma, which WrapFormats leaves unset for RGB formats.
  Oryol::PixelFormat::Code plane0 = Oryol::PixelFormat::RGBA8, chroma = Oryol::PixelFormat::L8;
  WrapFormats(c, &plane0, &chroma);
  auto wrap = [this](const STex& handle, int w, int h, Oryol::PixelFormat::Code format) {
    const Oryol::TextureSetup setup = Oryol::TextureSetup::FromNativeTexture(
        w, h, 1, Oryol::TextureType::Code(handle.GetType()), format, Oryol::Usage::Dynamic, intptr_t(handle.GetId()));
    return gfx_->CreateResource(setup);
  };
  planeTexture_ = wrap(*handles[0], width_, height_, plane0);
  if (IsRGBColorFormat(c)) {
    return;
  }
  const int subPlanes = frame_->GetSubPlaneCount();
  // Plane 0 is the extra handle: one interleaved chroma plane means two handles. The loop below
  // indexes handles by this count.
  CHECK_EQ(frame_->GetSubPlaneCount(), int(handles.size()) - 1);
  int cw = 0, ch = 0;
  ColorFormatChromaSize(c, width_, height_, &cw, &ch);
  for (int i = 1; i <= subPlanes; i++) {
    subPlaneTextures_.push_back(wrap(*handles[i], cw, ch, chroma));
  }
}

Oryol::Id MediaTexture::GetTexture() const { return IsFrameBacked() ? planeTexture_ : texture_; }

// Index 0 is the first chroma plane, not plane 0. An index out of range gives an invalid id and
// does not abort.
Oryol::Id MediaTexture::GetSubPlaneTexture(int index) const {
  if (index < 0 || index >= int(subPlaneTextures_.size())) {
    return Oryol::Id::InvalidId();
  }
  return subPlaneTextures_[index];
}

int MediaTexture::GetTextureType() const {
  if (IsFrameBacked() && frame_ && !frame_->GetNativeTextures().empty()) {
    return frame_->GetNativeTextures()[0]->GetType();
  }
  return 0;
}

std::string MediaTexture::GetProgramVariant() const {
  // Tested before the plane count, so this texture type gets its variant whatever planes the frame
  // has.
  if (4 == GetTextureType()) {
    return "OES";
  }
  switch (GetSubPlaneCount()) {
    case 1: return "NV12";
    case 2: return "YUV";
    default: return "RGB";
  }
}

glm::mat4 MediaTexture::GetTextureMatrix() const {
  return (IsFrameBacked() && frame_) ? frame_->GetTextureMatrix() : glm::mat4(1.0f);
}

float MediaTexture::GetFormatParam() const { return (IsFrameBacked() && frame_) ? frame_->GetFormatParam() : 0.0f; }

bool MediaTexture::NeedsGpuSync() const { return IsFrameBacked() && frame_ && 1 == frame_->NeedGpuSync(); }

void MediaTexture::SignalGpuSync() {
  if (NeedsGpuSync()) {
    frame_->GetGpuSyncEvent().Signal();
  }
}

bool MediaTexture::IsCompatible(const std::shared_ptr<MediaTexture>& a, const std::shared_ptr<MediaTexture>& b) {
  // Also covers two null pointers, which count as compatible; a single null does not.
  if (a == b) {
    return true;
  }
  if (!a || !b) {
    return false;
  }
  // The format parameter is compared with a small tolerance, the matrices exactly.
  return a->GetTextureType() == b->GetTextureType() && a->GetSubPlaneCount() == b->GetSubPlaneCount() &&
         std::abs(a->GetFormatParam() - b->GetFormatParam()) < 0.00001f && a->GetTextureMatrix() == b->GetTextureMatrix();
}

std::shared_ptr<ColorConverterFactory> MediaTexture::CreateConverterFactory() const {
  return (IsFrameBacked() && frame_) ? frame_->CreateConverterFactory() : nullptr;
}

int MediaTexture::SetConverterInput(ColorConverter* converter) const {
  if (IsFrameBacked() && frame_ && converter) {
    // Plane 0 comes first and the chroma planes follow in frame order.
    std::vector<Oryol::Id> planes{planeTexture_};
    planes.insert(planes.end(), subPlaneTextures_.begin(), subPlaneTextures_.end());
    frame_->SetConverterInput(converter, planes);
  }
  return 0;
}

bool MediaTexture::IsConverterCompatible(const ColorConverter* converter) const {
  if (IsFrameBacked() && frame_) {
    return frame_->IsConverterCompatible(converter);
  }
  // Without a frame there is no converter to match, so only a null one fits, in line with the null
  // factory above.
  return nullptr == converter;
}

}  // namespace zetrender
