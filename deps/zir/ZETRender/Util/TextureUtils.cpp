/*
 * Turns encoded images or raw pixel rows into engine textures and refills existing ones. The work
 * is layered: asset functions fetch the file bytes, the image-byte functions decode them, and the
 * writable row functions flip the rows and call the engine. Each layer stops at its first failure
 * and passes an invalid id or false upwards. The setup handed back by a creation call is what
 * later updates take as the texture's size, format and usage, so the caller has to keep it with
 * the id.
 */
#include "Util/TextureUtils.h"

#include <cstring>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "Base/MediaTextureGroup.h"
#include "Media/TextureFrame.h"
#include "Media/private/gl.h"
#include "Source/ImageAsset.h"
#include "llog/llog.h"

namespace zetrender {

using Oryol::PixelFormat;

namespace {

// Whether GL can hold a w x h texture at all.
bool FitsTextureLimits(int width, int height) {
  // Starting at 0 means that every size is refused if the query writes nothing.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  return width > 0 && height > 0 && width <= maxSize && height <= maxSize;
}

// Any format other than RGBA8 counts as three channels, so callers check for RGB8 or RGBA8 first.
int ChannelsOf(Oryol::PixelFormat::Code format) { return Oryol::PixelFormat::RGBA8 == format ? 4 : 3; }

// Owns the buffer allocated by stb_image and frees it on every return path; freeing null does
// nothing. Pass it by pointer: a copy would free the same buffer twice.
struct DecodedImage {
  uint8_t* pixels = nullptr;
  // The channel count is the one stored in the image file, not the one the pixels were converted
  // to.
  int width = 0, height = 0, channels = 0;
  ~DecodedImage() { stbi_image_free(pixels); }
};

bool Decode(const uint8_t* bytes, size_t size, int channels, DecodedImage* image, const char* failure) {
  // stb_image takes the length as an int, so larger sizes are turned away before the cast below
  // could change them.
  if (nullptr == bytes || 0 == size || size > size_t(INT32_MAX)) {
    LOG(ERROR) << failure << "no image data";
    return false;
  }
  // With 4 requested, a three-channel JPEG yields four bytes per pixel in the buffer while
  // image->channels reads 3.
  image->pixels = stbi_load_from_memory(bytes, int(size), &image->width, &image->height, &image->channels, channels);
  if (nullptr == image->pixels) {
    LOG(ERROR) << failure << stbi_failure_reason();
    return false;
  }
  return true;
}

// The asset's encoded bytes, loaded on demand; null when there are none.
const std::vector<uint8_t>* AssetBytes(const std::shared_ptr<ImageAsset>& asset) {
  if (!asset) {
    return nullptr;
  }
  // Empty data is taken to mean not loaded yet. If loading succeeds but still yields nothing, the
  // decoder reports the missing data.
  if (asset->GetFileData().empty()) {
    LOG(WARNING) << "image asset use to create texture must be loaded.";
    if (!asset->LoadFileData()) {
      LOG(ERROR) << "failed load data";
      return nullptr;
    }
  }
  // This points into the asset's own storage, so it may be used only while the asset is alive and
  // its data unchanged.
  return &asset->GetFileData();
}

}  // namespace

// Swaps rows from both ends towards the middle. With height 5, rows 0 and 4 and then 1 and 3
// change places, and row 2 stays; heights 0 and 1 change nothing.
void FlipRows(uint8_t* data, int rowPitch, int height) {
  std::vector<uint8_t> scratch(rowPitch);
  for (int i = 0; i < height / 2; i++) {
    // The offset is widened before multiplying, so a large image does not overflow int.
    uint8_t* top = data + int64_t(i) * rowPitch;
    uint8_t* bottom = data + int64_t(height - 1 - i) * rowPitch;
    std::memcpy(scratch.data(), top, rowPitch);
    std::memcpy(top, bottom, rowPitch);
    std::memcpy(bottom, scratch.data(), rowPitch);
  }
}

Oryol::Id CreateTextureWithRgbData(Oryol::Gfx* gfx, uint8_t* data, int width, int height,
                                   const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut, bool noFlip) {
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  const int rowPitch = Oryol::PixelFormat::RowPitch(hint.ColorFormat, width);
  if (!noFlip) {
    // The flip comes before the size check and the engine call, so the caller's rows stay reversed
    // even when creation fails.
    FlipRows(data, rowPitch, height);
  }
  // The setup is built afresh instead of copying the hint, so only the format, usage, wrap and
  // filter modes carry over. A render-target hint therefore still yields a plain pixel texture of
  // the given size.
  Oryol::TextureSetup setup = Oryol::TextureSetup::FromPixelData2D(width, height, 1, hint.ColorFormat);
  setup.TextureUsage = hint.TextureUsage;
  setup.Sampler.WrapU = hint.Sampler.WrapU;
  setup.Sampler.WrapV = hint.Sampler.WrapV;
  setup.Sampler.MagFilter = hint.Sampler.MagFilter;
  setup.Sampler.MinFilter = hint.Sampler.MinFilter;
  const int size = rowPitch * height;
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Offsets[0][0] = 0;
  setup.ImageData.Sizes[0][0] = size;
  setupOut = setup;
  if (!FitsTextureLimits(width, height)) {
    LOG(ERROR) << "failed to create a " << width << "x" << height << " texture: beyond the GL texture size limit";
    return Oryol::Id::InvalidId();
  }
  const Oryol::Id id = gfx->CreateResource(setup, data, size);
  // Success is judged by the state of the resource, not by the id that came back.
  if (gfx->QueryResourceInfo(id).State != Oryol::ResourceState::Valid) {
    LOG(ERROR) << "failed to create a " << width << "x" << height << " texture";
    return Oryol::Id::InvalidId();
  }
  return id;
}

Oryol::Id CreateTextureWithRgbData(Oryol::Gfx* gfx, const uint8_t* data, int width, int height,
                                   const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut, bool noFlip) {
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  const int rowPitch = Oryol::PixelFormat::RowPitch(hint.ColorFormat, width);
  // The copy lets the flip work without writing to the caller's memory. The vector must stay
  // non-const: its mutable pointer selects the writable overload, whereas a const one would make
  // this function call itself.
  std::vector<uint8_t> rows(data, data + size_t(rowPitch) * height);
  return CreateTextureWithRgbData(gfx, rows.data(), width, height, hint, setupOut, noFlip);
}

bool UpdateTextureContentWithRgbData(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                     uint8_t* data, int width, int height, bool noFlip) {
  // The size is compared with the setup passed in, not with the engine's record, so that setup has
  // to belong to this texture. Both refusals come before the flip and leave the rows untouched.
  if (width != setup.Width || height != setup.Height) {
    LOG(ERROR) << "update texture content, size not match, texture size: " << setup.Width << "x" << setup.Height
               << ", data size: " << width << "x" << height;
    return false;
  }
  if (Oryol::Usage::Immutable == setup.TextureUsage) {
    LOG(ERROR) << "can't update content for immutable texture";
    return false;
  }
  const int rowPitch = Oryol::PixelFormat::RowPitch(setup.ColorFormat, width);
  if (!noFlip) {
    FlipRows(data, rowPitch, height);
  }
  Oryol::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Offsets[0][0] = 0;
  attrs.Sizes[0][0] = rowPitch * height;
  gfx->UpdateTexture(texture, data, attrs);
  return true;
}

bool UpdateTextureContentWithRgbData(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                     const uint8_t* data, int width, int height, bool noFlip) {
  const int rowPitch = Oryol::PixelFormat::RowPitch(setup.ColorFormat, width);
  // The copy is made before the size check, so a negative height is treated as 0 here; otherwise
  // -1 would convert to a huge unsigned count.
  std::vector<uint8_t> rows(data, data + size_t(rowPitch) * (height > 0 ? height : 0));
  return UpdateTextureContentWithRgbData(gfx, texture, setup, rows.data(), width, height, noFlip);
}

Oryol::Id CreateTextureWithImageBytes(Oryol::Gfx* gfx, const uint8_t* bytes, size_t size,
                                      const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut,
                                      std::shared_ptr<ImageCPUData>* cpuImage, bool noFlip) {
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  const int channels = ChannelsOf(hint.ColorFormat);
  DecodedImage image;
  if (!Decode(bytes, size, channels, &image, "failed to load image with error: ")) {
    return Oryol::Id::InvalidId();
  }
  if (cpuImage) {
    // The CPU copy is taken before the texture is made, because that step may reverse image.pixels
    // in place. Clearing first drops an image left from an earlier call.
    cpuImage->reset();
    // A three-channel file with an RGBA8 hint gives no CPU copy, yet its texture is still created
    // from the converted pixels.
    if (image.channels == channels) {
      const uint64_t bytesOut = uint64_t(image.width) * image.height * channels;
      auto out_imageData = std::make_shared<ImageCPUData>(image.pixels, bytesOut, image.width, image.height,
                                                          4 == channels ? RGBA : RGB24);
      CHECK(out_imageData->Width() > 0);
      CHECK(out_imageData->Height() > 0);
      CHECK(out_imageData->DataSize() > 0);
      *cpuImage = out_imageData;
    }
  }
  // The decoded buffer is mutable and owned here, so the writable overload can flip it without
  // another copy.
  return CreateTextureWithRgbData(gfx, image.pixels, image.width, image.height, hint, setupOut, noFlip);
}

bool UpdateTextureContentWithImageBytes(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                        const uint8_t* bytes, size_t size, bool noFlip) {
  const Oryol::TextureSetup& textureSetup = setup;
  CHECK(textureSetup.ColorFormat == PixelFormat::RGB8 || textureSetup.ColorFormat == PixelFormat::RGBA8);
  DecodedImage image;
  if (!Decode(bytes, size, ChannelsOf(setup.ColorFormat), &image, "failed to decode image, error: ")) {
    return false;
  }
  // The image's dimensions are known only after decoding, so a size mismatch is found here, at the
  // cost of a full decode.
  return UpdateTextureContentWithRgbData(gfx, texture, setup, image.pixels, image.width, image.height, noFlip);
}

Oryol::TextureSetup PhotoTextureHint() {
  // The 1 x 1 size and the depth format are placeholders: CreateTextureWithRgbData does not take
  // them from a hint.
  Oryol::TextureSetup hint =
      Oryol::TextureSetup::RenderTarget2D(1, 1, Oryol::PixelFormat::RGB8, Oryol::PixelFormat::DEPTH);
  hint.Sampler.WrapU = Oryol::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Oryol::TextureWrapMode::ClampToEdge;
  hint.Sampler.MagFilter = Oryol::TextureFilterMode::Linear;
  hint.Sampler.MinFilter = Oryol::TextureFilterMode::Linear;
  return hint;
}

Oryol::Id CreateTextureWithAsset(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& asset,
                                 const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut, bool noFlip) {
  const std::vector<uint8_t>* bytes = AssetBytes(asset);
  if (!bytes) {
    return Oryol::Id::InvalidId();
  }
  // The null argument means no CPU copy of the pixels is made; the feedback variant below passes
  // an address there instead.
  return CreateTextureWithImageBytes(gfx, bytes->data(), bytes->size(), hint, setupOut, nullptr, noFlip);
}

Oryol::Id CreateTextureWithAssetFeedbackImage(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& asset,
                                              const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut,
                                              std::shared_ptr<ImageCPUData>& cpuImage, bool noFlip) {
  const std::vector<uint8_t>* bytes = AssetBytes(asset);
  if (!bytes) {
    return Oryol::Id::InvalidId();
  }
  return CreateTextureWithImageBytes(gfx, bytes->data(), bytes->size(), hint, setupOut, &cpuImage, noFlip);
}

bool UpdateTextureContentWithAsset(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                   const std::shared_ptr<ImageAsset>& asset, bool noFlip) {
  const std::vector<uint8_t>* bytes = AssetBytes(asset);
  if (!bytes) {
    return false;
  }
  return UpdateTextureContentWithImageBytes(gfx, texture, setup, bytes->data(), bytes->size(), noFlip);
}

}  // namespace zetrender
