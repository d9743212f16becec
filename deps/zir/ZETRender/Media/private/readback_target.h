#pragma once

// The RGBA8 render target a texture reader blits into: a GL texture wrapped
// as an engine render target with one pass, under one resource label.

#include <cstdint>

#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {
class Gfx;
}

namespace zetrender {

struct ReadbackTarget {
  uint32_t texture = 0;
  Oryol::Id pass;
  Oryol::ResourceLabel label;
};

// Creates the target on the render thread; nearest filters, repeat wrap.
void CreateReadbackTarget(Oryol::Gfx* gfx, int width, int height, ReadbackTarget* target);
// Deletes the GL texture and the labelled engine resources.
void DestroyReadbackTarget(Oryol::Gfx* gfx, ReadbackTarget* target);

}  // namespace zetrender
