#pragma once

// Still images as engine textures: decoded image bytes (PNG, JPEG, ...) or
// tightly packed 8-bit RGB / RGBA rows into a new texture, or into an
// existing updatable one. With `noFlip` false the rows are reversed first,
// so the image's last row becomes the texture's first.
//
//   Oryol::TextureSetup used;
//   Oryol::Id tex = CreateTextureWithRgbData(gfx, rgba, w, h, hint, used, false);
//   UpdateTextureContentWithRgbData(gfx, tex, used, rgba, w, h, false);

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Gfx/Gfx.h"

namespace zetrender {

class ImageAsset;
class ImageCPUData;

// `hint` gives the pixel format (RGBA8 or RGB8, else fatal), the usage and
// the sampler's wrap and filter modes; `setupOut` receives the setup used.
// The writable form flips the caller's rows in place; the read-only form
// copies them. An invalid id (and an error line) when the engine cannot
// make the texture.
Oryol::Id CreateTextureWithRgbData(Oryol::Gfx* gfx, uint8_t* data, int width, int height,
                                   const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut, bool noFlip);
Oryol::Id CreateTextureWithRgbData(Oryol::Gfx* gfx, const uint8_t* data, int width, int height,
                                   const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut, bool noFlip);

// False (and an error line) for another size or an immutable texture.
bool UpdateTextureContentWithRgbData(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                     uint8_t* data, int width, int height, bool noFlip);
bool UpdateTextureContentWithRgbData(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                     const uint8_t* data, int width, int height, bool noFlip);

// Decodes encoded image bytes to 8 bits per channel (4 channels for an
// RGBA8 hint, 3 for RGB8) into a new texture. With `cpuImage` set it
// receives a copy of the decoded pixels (rows as decoded) when the image
// has the requested channel count itself, else null.
Oryol::Id CreateTextureWithImageBytes(Oryol::Gfx* gfx, const uint8_t* bytes, size_t size,
                                      const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut,
                                      std::shared_ptr<ImageCPUData>* cpuImage, bool noFlip);
bool UpdateTextureContentWithImageBytes(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                        const uint8_t* bytes, size_t size, bool noFlip);

// The hint photos are made with: RGB8, clamped to the edge, linear
// filtering; the size comes from the photo.
Oryol::TextureSetup PhotoTextureHint();

// The same from a photo asset's file bytes, read first when the asset has
// not loaded them (with a warning). A null asset gives the invalid id
// (false) at once; an unreadable one logs "failed load data".
Oryol::Id CreateTextureWithAsset(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& asset,
                                 const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut, bool noFlip);
Oryol::Id CreateTextureWithAssetFeedbackImage(Oryol::Gfx* gfx, const std::shared_ptr<ImageAsset>& asset,
                                              const Oryol::TextureSetup& hint, Oryol::TextureSetup& setupOut,
                                              std::shared_ptr<ImageCPUData>& cpuImage, bool noFlip);
bool UpdateTextureContentWithAsset(Oryol::Gfx* gfx, const Oryol::Id& texture, const Oryol::TextureSetup& setup,
                                   const std::shared_ptr<ImageAsset>& asset, bool noFlip);

// Reverses the row order of `height` rows of `rowPitch` bytes in place.
void FlipRows(uint8_t* data, int rowPitch, int height);

}  // namespace zetrender
