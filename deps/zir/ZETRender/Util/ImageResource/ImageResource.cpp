/*
 * Allocates a texture without contents and later overwrites its whole image from a CPU buffer.
 * Creation fixes size, format and sampler in the engine's setup; an update reads that setup back
 * through the id, so nothing is cached here and the caller keeps only the id. Creation has to come
 * first, because the size an update is compared with comes from the engine's record of the
 * texture.
 */
#include "Util/ImageResource/ImageResource.h"

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "Gfx/TextureSetup.h"
#include "llog/llog.h"

namespace zetrender {
namespace ImageResource {

Oryol::Id CreateImageResource(Oryol::AppContext* context, int32_t width, int32_t height, int format,
                              uint16_t minFilter, uint16_t magFilter) {
  // The filter field shows minFilter alone, and the test searches for this wording.
  LOG(INFO) << "create image resource, width: " << width << ", height: " << height << ", format: " << format
            << ", filter: " << minFilter;
  Oryol::TextureSetup setup =
      Oryol::TextureSetup::FromPixelData2D(width, height, 1, Oryol::PixelFormat::Code(format));
  setup.Sampler.MinFilter = minFilter;
  setup.Sampler.MagFilter = magFilter;
  setup.Sampler.WrapU = Oryol::TextureWrapMode::Repeat;
  setup.Sampler.WrapV = Oryol::TextureWrapMode::ClampToEdge;
  setup.TextureUsage = Oryol::Usage::Stream;
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  const Oryol::Id texID = context->gfx()->CreateResource(setup, nullptr, 0);
  CHECK(texID.IsValid());
  return texID;
}

bool UpdateImageResource(Oryol::AppContext* context, const Oryol::Id& texture, const void* data, uint32_t byteSize) {
  Oryol::Gfx* gfx = context->gfx();
  const Oryol::TextureSetup setup =
      texture.IsValid() ? gfx->QueryTextureSetup(texture) : Oryol::TextureSetup();
  const uint64_t expected =
      texture.IsValid() ? uint64_t(Oryol::PixelFormat::ImagePitch(setup.ColorFormat, setup.Width, setup.Height)) : 0;
  // An invalid id leaves the expected size at 0, so it is refused here together with null data. A
  // 4 x 3 RGBA32F texture expects 4 * 3 * 16 = 192 bytes; 176 bytes would be refused.
  if (nullptr == data || 0 == expected || expected != byteSize) {
    LOG(ERROR) << "update image resource, data size " << byteSize << " does not fit the " << setup.Width << "x"
               << setup.Height << " texture of format " << int(setup.ColorFormat) << " (" << expected << " bytes)";
    return false;
  }
  Oryol::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Offsets[0][0] = 0;
  attrs.Sizes[0][0] = int32_t(byteSize);
  gfx->UpdateTexture(texture, data, attrs);
  return true;
}

}  // namespace ImageResource
}  // namespace zetrender
