#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gfxResourceContainer.h
//  Ids, pools, labels and the registry of one Gfx object's resources;
//  creation through the GL factory, destruction at once or deferred, and
//  asynchronous creation through loaders that continue once per frame.
//------------------------------------------------------------------------------
#include "Core/Containers/Array.h"
#include "Core/Ptr.h"
#include "Core/RunLoop.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/gl/glFactory.h"
#include "Gfx/private/resource.h"
#include "Resource/ResourceLabel.h"
#include "Resource/ResourceLoader.h"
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

    /// the Id shared under the loader's locator, else the Id the started loader fills
    Id LoadResource(const Ptr<ResourceLoader>& loader);
    /// loaders still working
    int NumPendingLoaders() const { return this->pendingLoaders.Size(); }

    /// steps of a mesh or texture loader: a Pending slot without GL objects,
    /// filling it through the factory, or marking it Failed
    Id allocAsync(const MeshSetup& setup);
    Id allocAsync(const TextureSetup& setup);
    ResourceState::Code initAsync(const Id& id, const MeshSetup& setup, const void* data, int size);
    ResourceState::Code initAsync(const Id& id, const TextureSetup& setup, const void* data, int size);
    ResourceState::Code failedToLoad(const Id& id);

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
    template<class POOL, class SETUP> Id allocResource(POOL& pool, const SETUP& setup, ResourceState::Code state);
    template<class POOL, class SETUP, class INIT>
    ResourceState::Code initPending(POOL& pool, const Id& id, const SETUP& setup, INIT init);
    void destroyResource(const Id& id);
    /// cancels and drops the loaders filling one of ids
    void cancelLoaders(const Array<Id>& ids);

    Array<ResourceLabel> labelStack;
    ResourceRegistry registry;
    int32_t curLabelCount = 0;
    bool valid = false;
    gfxPointers pointers;
    glFactory factory;
    RunLoop::Id runLoopId = 0;
    bool runLoopAdded = false;
    Array<Id> destroyQueue;
    Array<Ptr<ResourceLoader>> pendingLoaders;
    /// the Id each pending loader fills (same positions)
    Array<Id> pendingLoaderIds;
};

} // namespace _priv
} // namespace Oryol
