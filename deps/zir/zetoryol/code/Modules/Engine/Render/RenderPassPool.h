#pragma once
//------------------------------------------------------------------------------
//  Engine/Render/RenderPassPool.h
//  Keeps released offscreen passes (colour texture, optional depth, the
//  pass) for reuse, keyed by size, depth, sample count and wrap mode.
//  Obtain hands out a matching idle pass or creates one; Release puts it
//  back; when the idle list is full, Obtain evicts the oldest entry.
//------------------------------------------------------------------------------
#include <cstdint>
#include <list>
#include "Gfx/GfxTypes.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/TextureSetup.h"
#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {

class AppContext;
class Gfx;

struct PooledPass {
    Id pass;
    TextureSetup textureSetup;
    PassSetup passSetup;
    ResourceLabel label;
};

class RenderPassPool {
public:
    RenderPassPool(AppContext* appContext, uint64_t capacity);
    ~RenderPassPool();

    PooledPass Obtain(int width, int height, bool withDepth, bool multisample,
                      TextureWrapMode::Code wrapMode);
    void Release(const PooledPass& pass);
    void Clear();
    /// idle entries
    size_t Size() const { return this->idle.size(); }

    Gfx* gfx() const;

private:
    RenderPassPool(const RenderPassPool&) = delete;
    RenderPassPool& operator=(const RenderPassPool&) = delete;

    AppContext* appContext_;
    uint64_t capacity;
    std::list<PooledPass> idle;
};

} // namespace Oryol
