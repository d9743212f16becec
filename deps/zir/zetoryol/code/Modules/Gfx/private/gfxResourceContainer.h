#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gfxResourceContainer.h
//  Ids, pools, labels and the registry of one Gfx object's resources;
//  creation through the GL factory, destruction at once or deferred.
//------------------------------------------------------------------------------
#include "Core/Containers/Array.h"
#include "Core/RunLoop.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/gl/glFactory.h"
#include "Gfx/private/resource.h"
#include "Resource/ResourceLabel.h"
#include "Resource/ResourceRegistry.h"

namespace Oryol {

class AppContext;

namespace _priv {

class gfxResourceContainer {
public:
    gfxResourceContainer() {}
    ~gfxResourceContainer();

    void setup(const GfxSetup& setup, const gfxPointers& ptrs);
    void discard();
    bool IsValid() const { return this->valid; }

    ResourceLabel PushLabel();
    void PushLabel(ResourceLabel label);
    ResourceLabel PopLabel();
    ResourceLabel PeekLabel() const;

    Id Create(const MeshSetup& setup, const void* data, int size);
    Id Create(const TextureSetup& setup, const void* data, int size);
    Id Create(const ShaderSetup& setup);
    Id Create(const PipelineSetup& setup);
    Id Create(const PassSetup& setup);

    Id Lookup(const Locator& loc) const;
    mesh* lookupMesh(const Id& id) { return this->meshPool.Lookup(id); }
    texture* lookupTexture(const Id& id) { return this->texturePool.Lookup(id); }
    shader* lookupShader(const Id& id) { return this->shaderPool.Lookup(id); }
    pipeline* lookupPipeline(const Id& id) { return this->pipelinePool.Lookup(id); }
    renderPass* lookupRenderPass(const Id& id) { return this->renderPassPool.Lookup(id); }

    /// destroys the label's resources at once
    void Destroy(ResourceLabel label);
    /// unregisters the label's resources now, destroys them in GarbageCollect
    void DestroyDeferred(ResourceLabel label);
    void GarbageCollect();

    int QueryFreeSlots(GfxResourceType::Code type) const;
    ResourceInfo QueryResourceInfo(const Id& id) const;
    ResourcePoolInfo QueryPoolInfo(GfxResourceType::Code type) const;

    /// per-frame update (post run loop)
    void update();

    AppContext* appContext = nullptr;

    _priv::meshPool meshPool;
    _priv::shaderPool shaderPool;
    _priv::texturePool texturePool;
    _priv::pipelinePool pipelinePool;
    _priv::renderPassPool renderPassPool;

private:
    template<class POOL, class SETUP, class INIT> Id createResource(POOL& pool, const SETUP& setup, INIT init);
    void destroyResource(const Id& id);

    Array<ResourceLabel> labelStack;
    ResourceRegistry registry;
    int32_t curLabelCount = 0;
    bool valid = false;
    gfxPointers pointers;
    glFactory factory;
    RunLoop::Id runLoopId = 0;
    bool runLoopAdded = false;
    Array<Id> destroyQueue;
};

} // namespace _priv
} // namespace Oryol
