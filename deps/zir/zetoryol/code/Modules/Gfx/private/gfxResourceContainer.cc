//------------------------------------------------------------------------------
//  gfxResourceContainer.cc
//------------------------------------------------------------------------------
#include "Gfx/private/gfxResourceContainer.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Core/Log.h"

namespace Oryol {
namespace _priv {

// The container must be discarded first; the destructor releases nothing by itself.
gfxResourceContainer::~gfxResourceContainer() {
    o_assert(!this->valid);
}

// Brings up the pools, then the factory, the run-loop hook and the registry. The default label
// goes on the stack last, so PeekLabel() has a label to return even when the user has pushed none.
void
gfxResourceContainer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
    o_assert(!this->IsValid());
    this->pointers = ptrs;
    this->destroyQueue.Reserve(128);
    this->pendingLoaders.Reserve(128);
    this->pendingLoaderIds.Reserve(128);
    this->meshPool.Setup(GfxResourceType::Mesh, setup.ResourcePoolSize[GfxResourceType::Mesh]);
    this->shaderPool.Setup(GfxResourceType::Shader, setup.ResourcePoolSize[GfxResourceType::Shader]);
    this->texturePool.Setup(GfxResourceType::Texture, setup.ResourcePoolSize[GfxResourceType::Texture]);
    this->pipelinePool.Setup(GfxResourceType::Pipeline, setup.ResourcePoolSize[GfxResourceType::Pipeline]);
    this->renderPassPool.Setup(GfxResourceType::RenderPass, setup.ResourcePoolSize[GfxResourceType::RenderPass]);
    this->factory.setup(ptrs);
    // The hook needs an app context with a valid core. Without one no callback is added, and
    // runLoopAdded tells discard() whether there is one to remove.
    if (this->appContext && this->appContext->core() && this->appContext->core()->IsValid()) {
        this->runLoopId = this->appContext->core()->PostRunLoop()->Add([this] { this->update(); });
        this->runLoopAdded = true;
    }
    this->labelStack.Reserve(setup.ResourceLabelStackCapacity);
    this->registry.Setup(setup.ResourceRegistryCapacity);
    this->valid = true;
    this->PushLabel(ResourceLabel(ResourceLabel::Default));
}

// Undoes setup(). The run-loop callback goes first, because it captures this and would otherwise
// step loaders in a container being torn down. Loaders are cancelled while the registry, pools and
// factory still work, since Cancel may call back into them.
void
gfxResourceContainer::discard() {
    o_assert(this->IsValid());
    if (this->runLoopAdded) {
        this->appContext->core()->PostRunLoop()->Remove(this->runLoopId);
        this->runLoopAdded = false;
    }
    while (!this->pendingLoaders.Empty()) {
        // Both arrays are popped before Cancel runs, so they still match entry for entry if Cancel
        // reaches the container. The local Ptr keeps the loader alive until the call returns.
        Ptr<ResourceLoader> loader = this->pendingLoaders.PopBack();
        this->pendingLoaderIds.PopBack();
        loader->Cancel();
    }
    // Takes off the default label pushed by setup(), which assumes that each later push has been
    // matched by a pop.
    this->PopLabel();
    this->registry.Discard();
    this->valid = false;
    this->renderPassPool.Discard();
    this->pipelinePool.Discard();
    this->texturePool.Discard();
    this->shaderPool.Discard();
    this->meshPool.Discard();
    this->factory.discard();
    this->pointers = gfxPointers();
}

// Each call takes the next counter value, so resources created until the matching PopLabel() form
// a group that Destroy() can remove as a whole.
ResourceLabel
gfxResourceContainer::PushLabel() {
    ResourceLabel label(this->curLabelCount++);
    this->labelStack.Add(label);
    return label;
}

void
gfxResourceContainer::PushLabel(ResourceLabel label) {
    this->labelStack.Add(label);
}

ResourceLabel
gfxResourceContainer::PopLabel() {
    return this->labelStack.PopBack();
}

ResourceLabel
gfxResourceContainer::PeekLabel() const {
    return this->labelStack.Back();
}

// Shared first half of sync and async creation: takes a slot, registers the id under the locator
// and the label on top of the stack, then stores the setup with the given state. The label is
// fixed here, so later pushes don't move the resource to another group.
template<class POOL, class SETUP> Id
gfxResourceContainer::allocResource(POOL& pool, const SETUP& setup, ResourceState::Code state) {
    const Id id = pool.AllocId();
    if (!id.IsValid()) {
        // pool full: the creation fails, nothing is registered
        return id;
    }
    this->registry.Add(setup.Locator, id, this->PeekLabel());
    pool.Assign(id, setup, state);
    return id;
}

// Creates a resource in one go. If the registry already knows the locator, the existing id is
// returned and the new setup and data are ignored. A valid id is no proof of success: when init
// fails, the id stays registered with state Failed, so callers must query the state.
template<class POOL, class SETUP, class INIT> Id
gfxResourceContainer::createResource(POOL& pool, const SETUP& setup, INIT init) {
    o_assert(this->valid);
    Id id = this->registry.Lookup(setup.Locator);
    if (id.IsValid()) {
        return id;
    }
    id = this->allocResource(pool, setup, ResourceState::Setup);
    if (!id.IsValid()) {
        return id;
    }
    const ResourceState::Code newState = init(*pool.Get(id));
    // Synchronous init has to finish here, so Pending is not an accepted result.
    o_assert((newState == ResourceState::Valid) || (newState == ResourceState::Failed));
    pool.UpdateState(id, newState);
    return id;
}

// Second half of async creation, run once the loader has its data. The id was handed out earlier,
// so the resource may be gone by now; InvalidState then tells the loader so, and init is not run.
template<class POOL, class SETUP, class INIT> ResourceState::Code
gfxResourceContainer::initPending(POOL& pool, const Id& id, const SETUP& setup, INIT init) {
    o_assert(this->valid);
    if (nullptr == pool.Get(id)) {
        // destroyed while its loader was still working
        Log::Warn("gfxResourceContainer::initAsync(): resource destroyed before initAsync (type: %d, slot: %d!)\n",
                  int(id.Type), int(id.SlotIndex));
        return ResourceState::InvalidState;
    }
    // Assigns again, because the setup built from the loaded data replaces the one given to
    // allocAsync().
    auto& res = pool.Assign(id, setup, ResourceState::Pending);
    const ResourceState::Code newState = init(res);
    o_assert((newState == ResourceState::Valid) || (newState == ResourceState::Failed));
    pool.UpdateState(id, newState);
    return newState;
}

Id
gfxResourceContainer::Create(const MeshSetup& setup, const void* data, int size) {
    // The lambda captures just the pointer and size, which is enough because createResource() runs
    // it before returning.
    return this->createResource(this->meshPool, setup, [this, data, size](mesh& res) {
        return this->factory.initMesh(res, data, size);
    });
}

Id
gfxResourceContainer::Create(const TextureSetup& setup, const void* data, int size) {
    return this->createResource(this->texturePool, setup, [this, data, size](texture& res) {
        return this->factory.initTexture(res, data, size);
    });
}

Id
gfxResourceContainer::Create(const ShaderSetup& setup) {
    // Only the resource is passed on, since the pool was already given the setup by Assign().
    return this->createResource(this->shaderPool, setup, [this](shader& res) {
        return this->factory.initShader(res);
    });
}

Id
gfxResourceContainer::Create(const PipelineSetup& setup) {
    return this->createResource(this->pipelinePool, setup, [this](pipeline& res) {
        return this->factory.initPipeline(res);
    });
}

Id
gfxResourceContainer::Create(const PassSetup& setup) {
    return this->createResource(this->renderPassPool, setup, [this](renderPass& res) {
        return this->factory.initRenderPass(res);
    });
}

// Registers and starts a loader and returns the id of the resource it will fill. If the locator is
// already known, that id is returned and the loader is never started.
Id
gfxResourceContainer::LoadResource(const Ptr<ResourceLoader>& loader) {
    o_assert(this->valid && loader);
    const Id existing = this->registry.Lookup(loader->Locator());
    if (existing.IsValid()) {
        return existing;
    }
    // The two arrays run in parallel: entry i of pendingLoaderIds belongs to loader i. The loader
    // is added before Start() so it is already tracked during that call, with an invalid id as
    // placeholder until the real one is known.
    this->pendingLoaders.Add(loader);
    this->pendingLoaderIds.Add(Id::InvalidId());
    const Id id = loader->Start();
    // Start may have run the container's own steps: find the loader again
    const int index = this->pendingLoaders.FindIndexLinear(loader);
    // The loader may already have been removed during Start(); then there is no entry to update
    // and the id is just returned.
    if (InvalidIndex != index) {
        this->pendingLoaderIds[index] = id;
    }
    return id;
}

// Reserves a mesh id in state Pending. The loader later passes it to initAsync() with the data, or
// to failedToLoad(). The id is invalid when the pool is full.
Id
gfxResourceContainer::allocAsync(const MeshSetup& setup) {
    o_assert(this->valid);
    return this->allocResource(this->meshPool, setup, ResourceState::Pending);
}

Id
gfxResourceContainer::allocAsync(const TextureSetup& setup) {
    o_assert(this->valid);
    return this->allocResource(this->texturePool, setup, ResourceState::Pending);
}

ResourceState::Code
gfxResourceContainer::initAsync(const Id& id, const MeshSetup& setup, const void* data, int size) {
    return this->initPending(this->meshPool, id, setup, [this, data, size](mesh& res) {
        return this->factory.initMesh(res, data, size);
    });
}

ResourceState::Code
gfxResourceContainer::initAsync(const Id& id, const TextureSetup& setup, const void* data, int size) {
    return this->initPending(this->texturePool, id, setup, [this, data, size](texture& res) {
        return this->factory.initTexture(res, data, size);
    });
}

// Ends an async creation without data. Only meshes and textures are handled, matching the two
// allocAsync() overloads. InvalidState means the resource was destroyed in the meantime.
ResourceState::Code
gfxResourceContainer::failedToLoad(const Id& id) {
    o_assert(this->valid);
    switch (id.Type) {
        case GfxResourceType::Mesh:
            if (nullptr == this->meshPool.Get(id)) {
                return ResourceState::InvalidState;
            }
            this->meshPool.UpdateState(id, ResourceState::Failed);
            return ResourceState::Failed;
        case GfxResourceType::Texture:
            if (nullptr == this->texturePool.Get(id)) {
                return ResourceState::InvalidState;
            }
            this->texturePool.UpdateState(id, ResourceState::Failed);
            return ResourceState::Failed;
        default:
            o_error("Invalid resource type for async creation!\n");
            return ResourceState::InvalidState;
    }
}

// Cancels the pending loaders whose ids are in the list. It walks from the end, so erasing entry i
// leaves the entries still to be visited at their places.
void
gfxResourceContainer::cancelLoaders(const Array<Id>& ids) {
    if (this->pendingLoaders.Empty() || ids.Empty()) {
        return;
    }
    for (int i = this->pendingLoaders.Size() - 1; i >= 0; i--) {
        // Cancel may have removed further loaders. If there were four, and cancelling number 3
        // leaves only one, then 2 and 1 are skipped and 0 is still checked.
        if (i >= this->pendingLoaders.Size()) {
            continue;
        }
        if (InvalidIndex == ids.FindIndexLinear(this->pendingLoaderIds[i])) {
            continue;
        }
        // drop first: Cancel may reach the container again
        Ptr<ResourceLoader> loader = this->pendingLoaders[i];
        this->pendingLoaders.Erase(i);
        this->pendingLoaderIds.Erase(i);
        loader->Cancel();
    }
}

Id
gfxResourceContainer::Lookup(const Locator& loc) const {
    return this->registry.Lookup(loc);
}

// The factory releases its part while the resource still sits in its slot; Unassign() then gives
// the slot back, so the order matters. When Lookup() finds nothing, the factory step is skipped
// but Unassign() still runs.
void
gfxResourceContainer::destroyResource(const Id& id) {
    switch (id.Type) {
        case GfxResourceType::Texture:
            if (texture* res = this->texturePool.Lookup(id)) this->factory.destroyTexture(*res);
            this->texturePool.Unassign(id);
            break;
        case GfxResourceType::Mesh:
            if (mesh* res = this->meshPool.Lookup(id)) this->factory.destroyMesh(*res);
            this->meshPool.Unassign(id);
            break;
        case GfxResourceType::Shader:
            if (shader* res = this->shaderPool.Lookup(id)) this->factory.destroyShader(*res);
            this->shaderPool.Unassign(id);
            break;
        case GfxResourceType::Pipeline:
            if (pipeline* res = this->pipelinePool.Lookup(id)) this->factory.destroyPipeline(*res);
            this->pipelinePool.Unassign(id);
            break;
        case GfxResourceType::RenderPass:
            if (renderPass* res = this->renderPassPool.Lookup(id)) this->factory.destroyRenderPass(*res);
            this->renderPassPool.Unassign(id);
            break;
        default:
            o_assert(false);
            break;
    }
}

// Destroys a whole label group at once. The ids leave the registry first, so their locators can't
// return them any more, and loaders are cancelled before the resources they would fill disappear.
void
gfxResourceContainer::Destroy(ResourceLabel label) {
    Array<Id> ids = this->registry.Remove(label);
    this->cancelLoaders(ids);
    for (const Id& id : ids) {
        this->destroyResource(id);
    }
}

// Like Destroy(), but the resources live on until GarbageCollect(). Their locators are released at
// once, so creating with the same locator in between makes a new resource, while the old one still
// occupies its slot.
void
gfxResourceContainer::DestroyDeferred(ResourceLabel label) {
    Array<Id> ids = this->registry.Remove(label);
    this->cancelLoaders(ids);
    for (const Id& id : ids) {
        this->destroyQueue.Add(id);
    }
}

// Carries out the queued destruction and then lets the factory do its own collection.
void
gfxResourceContainer::GarbageCollect() {
    for (const Id& id : this->destroyQueue) {
        this->destroyResource(id);
    }
    this->destroyQueue.Clear();
    this->factory.GarbageCollect();
}

int
gfxResourceContainer::QueryFreeSlots(GfxResourceType::Code type) const {
    switch (type) {
        case GfxResourceType::Texture: return this->texturePool.GetNumFreeSlots();
        case GfxResourceType::Mesh: return this->meshPool.GetNumFreeSlots();
        case GfxResourceType::Shader: return this->shaderPool.GetNumFreeSlots();
        case GfxResourceType::Pipeline: return this->pipelinePool.GetNumFreeSlots();
        case GfxResourceType::RenderPass: return this->renderPassPool.GetNumFreeSlots();
        // An unknown type is a caller error here and asserts.
        default: o_assert(false); return 0;
    }
}

// Unlike the per-type queries, an id of unknown type, such as an invalid one, doesn't assert but
// gives a default ResourceInfo.
ResourceInfo
gfxResourceContainer::QueryResourceInfo(const Id& id) const {
    switch (id.Type) {
        case GfxResourceType::Texture: return this->texturePool.QueryResourceInfo(id);
        case GfxResourceType::Mesh: return this->meshPool.QueryResourceInfo(id);
        case GfxResourceType::Shader: return this->shaderPool.QueryResourceInfo(id);
        case GfxResourceType::Pipeline: return this->pipelinePool.QueryResourceInfo(id);
        case GfxResourceType::RenderPass: return this->renderPassPool.QueryResourceInfo(id);
        default: return ResourceInfo();
    }
}

ResourcePoolInfo
gfxResourceContainer::QueryPoolInfo(GfxResourceType::Code type) const {
    switch (type) {
        case GfxResourceType::Texture: return this->texturePool.QueryPoolInfo();
        case GfxResourceType::Mesh: return this->meshPool.QueryPoolInfo();
        case GfxResourceType::Shader: return this->shaderPool.QueryPoolInfo();
        case GfxResourceType::Pipeline: return this->pipelinePool.QueryPoolInfo();
        case GfxResourceType::RenderPass: return this->renderPassPool.QueryPoolInfo();
        default: o_assert(false); return ResourcePoolInfo();
    }
}

// Advances the pools, then gives each pending loader one step. setup() hooks it into the post run
// loop when there is a core.
void
gfxResourceContainer::update() {
    // the render-pass pool's counter does not advance
    this->meshPool.Update();
    this->shaderPool.Update();
    this->texturePool.Update();
    this->pipelinePool.Update();

    // last to first; a loader's step may add, cancel or finish loaders, so
    // each one is found again by pointer around its step
    if (this->pendingLoaders.Empty()) {
        return;
    }
    // The copied Ptrs keep every loader alive during the walk, even if it is dropped from the
    // pending list. Loaders added by a step are not in the copy and get their first Continue() on
    // the next update.
    const Array<Ptr<ResourceLoader>> loaders = this->pendingLoaders;
    for (int i = loaders.Size() - 1; i >= 0; i--) {
        const Ptr<ResourceLoader>& loader = loaders[i];
        // Skips a loader that an earlier step in this walk has removed. With A, B and C pending,
        // if C's step cancels B, then B is passed over and A still gets its step.
        if (InvalidIndex == this->pendingLoaders.FindIndexLinear(loader)) {
            continue;
        }
        const ResourceState::Code state = loader->Continue();
        // Every state but Pending ends the loader, including InvalidState for a resource destroyed
        // meanwhile.
        if (ResourceState::Pending != state) {
            const int index = this->pendingLoaders.FindIndexLinear(loader);
            if (InvalidIndex != index) {
                // The loader and its id are erased at the same index to keep the two arrays
                // matched.
                this->pendingLoaders.Erase(index);
                this->pendingLoaderIds.Erase(index);
            }
        }
    }
}

} // namespace _priv
} // namespace Oryol
