#pragma once

// Empty 2-D textures refilled from the CPU frame after frame, such as the
// float look-up maps of the optical-flow stitch objects: nearest or linear
// filtering, repeated horizontally, clamped vertically, stream usage.
//
//   Oryol::Id map = ImageResource::CreateImageResource(ctx, 200, 100, Oryol::PixelFormat::RGBA32F, 0, 0);
//   ImageResource::UpdateImageResource(ctx, map, floats.data(), floats.size() * sizeof(float));

#include <cstdint>

#include "Resource/Id.h"

namespace Oryol {
class AppContext;
}

namespace zetrender {
namespace ImageResource {

// Creates the texture under the open resource label. `format` is an engine
// pixel-format code (8 RGBA32F, 10 R32F), the filters engine filter codes
// (0 nearest, 1 linear, ...). A texture the engine cannot create is a
// failed check.
Oryol::Id CreateImageResource(Oryol::AppContext* context, int32_t width, int32_t height, int format,
                              uint16_t minFilter, uint16_t magFilter);

// Replaces the whole image from one buffer of `byteSize` bytes. A buffer of
// another size than the texture's image (width x height x texel size) is
// refused with an error line and false, the texture left as it was.
bool UpdateImageResource(Oryol::AppContext* context, const Oryol::Id& texture, const void* data, uint32_t byteSize);

}  // namespace ImageResource
}  // namespace zetrender
