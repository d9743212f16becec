//------------------------------------------------------------------------------
//  RenderPassPool.cc
//------------------------------------------------------------------------------
#include "Engine/Render/RenderPassPool.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Gfx/Gfx.h"

namespace Oryol {

// Recycles offscreen render passes through an idle list, so that a released target can serve a
// later request of the same shape. Obtain takes a match off the list or creates a pass, Release
// appends to the list, and Clear, which the destructor also runs, destroys what is idle. Passes
// that are handed out are not tracked, so one that is not released is not destroyed here. A
// capacity of 0 counts as 1, which guarantees a front entry whenever Obtain evicts.
RenderPassPool::RenderPassPool(AppContext* appContext, uint64_t capacity_)
: appContext_(appContext), capacity(capacity_ > 0 ? capacity_ : 1) {}

RenderPassPool::~RenderPassPool() {
    this->Clear();
}

Gfx*
RenderPassPool::gfx() const {
    o_assert(this->appContext_);
    return this->appContext_->gfx();
}

PooledPass
RenderPassPool::Obtain(int width, int height, bool withDepth, bool multisample, TextureWrapMode::Code wrapMode) {
    Gfx* g = this->gfx();
    o_assert(g);
    const PixelFormat::Code depthFormat = withDepth ? PixelFormat::DEPTH : PixelFormat::InvalidPixelFormat;
    // Without driver support a multisample request falls back to 1 sample and can then match
    // single-sample entries.
    const int sampleCount = (multisample && g->QueryFeature(GfxFeature::MSAARenderTargets)) ? 4 : 1;

    for (auto it = this->idle.begin(); it != this->idle.end(); ++it) {
        const TextureSetup& t = it->textureSetup;
        if (t.Width == width && t.Height == height && t.DepthFormat == depthFormat &&
            t.SampleCount == sampleCount && t.Sampler.WrapU == wrapMode && t.Sampler.WrapV == wrapMode) {
            // Copied first, because erase destroys the list node.
            PooledPass found = *it;
            this->idle.erase(it);
            return found;
        }
    }
    // Reached only on a miss, and removes one entry. Release does not check the capacity: with
    // capacity 2 and three idle passes, the next miss leaves two.
    if (this->idle.size() >= this->capacity) {
        const PooledPass& oldest = this->idle.front();
        if (oldest.label != ResourceLabel(ResourceLabel::Invalid)) {
            g->DestroyResources(oldest.label);
        }
        this->idle.pop_front();
    }

    PooledPass result;
    // One label covers both texture and pass, so a single DestroyResources call frees the pair.
    g->PushResourceLabel();
    TextureSetup texSetup = TextureSetup::RenderTarget2D(width, height, PixelFormat::RGBA8, depthFormat);
    texSetup.Sampler.MinFilter = TextureFilterMode::Linear;
    texSetup.Sampler.MagFilter = TextureFilterMode::Linear;
    texSetup.Sampler.WrapU = wrapMode;
    texSetup.Sampler.WrapV = wrapMode;
    texSetup.SampleCount = sampleCount;
    const Id tex = g->CreateResource(texSetup);
    // The depth buffer was requested through the texture's DepthFormat, so the same id serves as
    // both attachments.
    const PassSetup passSetup = PassSetup::WithAttachments(tex, withDepth ? tex : Id::InvalidId());
    result.pass = g->CreateResource(passSetup);
    result.label = g->PopResourceLabel();
    result.textureSetup = texSetup;
    result.passSetup = passSetup;
    return result;
}

void
RenderPassPool::Release(const PooledPass& pass) {
    this->idle.push_back(pass);
}

void
RenderPassPool::Clear() {
    for (const auto& entry : this->idle) {
        if (entry.label != ResourceLabel(ResourceLabel::Invalid)) {
            Gfx* g = this->gfx();
            // Once the Gfx is gone or discarded, the entries are just dropped.
            if (g && g->IsValid()) {
                g->DestroyResources(entry.label);
            }
        }
    }
    this->idle.clear();
}

} // namespace Oryol
