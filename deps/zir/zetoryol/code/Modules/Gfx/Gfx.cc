//------------------------------------------------------------------------------
//  Gfx.cc
//------------------------------------------------------------------------------
#include "Gfx/Gfx.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Gfx/private/gfxResourceContainer.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/displayMgr.h"

namespace Oryol {

using namespace _priv;

// Turns resource ids into GL-side objects and passes the work to a display manager, a renderer and
// a resource container, which live together in this one heap block. Setup allocates it and Discard
// deletes it, so a non-null pointer to it is also the sign that the module is set up. Within a
// frame, a pass is begun, draw states and uniform data are applied, draws are issued and the pass
// is ended. The commit then finishes the frame in the renderer, optionally presents, destroys what
// was put off and zeroes the counters.
struct Gfx::state {
    GfxSetup gfxSetup;
    GfxFrameInfo frameInfo;
    RunLoop::Id runLoopId = 0;
    // Tells Discard whether a callback was registered. The flag is tested instead of the id,
    // because Setup can succeed without a run loop and then leaves the id at 0.
    bool runLoopAdded = false;
    // C++ destroys members in reverse order of declaration, so the display manager outlives the
    // renderer and the container when the state is deleted. Keep it declared before them.
    displayMgr displayManager;
    glRenderer renderer;
    gfxResourceContainer resourceContainer;
    gfxPointers pointers;
};

Gfx::Gfx() {}

// An explicit Discard beforehand is fine, since it nulls the pointer tested here. If a run loop
// callback was registered, the application context must still exist at this point, because Discard
// removes the callback through it.
Gfx::~Gfx() {
    if (this->st) {
        this->Discard();
    }
}

// Builds the state, wires the back-end objects to each other, then brings up the display, the
// renderer and the container in that order. A second call needs a Discard first. After a false
// return the object is as it was before the call, so Setup may be tried again.
bool
Gfx::Setup(const GfxSetup& setup) {
    o_assert(nullptr == this->st);
    this->st = new state();
    this->st->gfxSetup = setup;
    // The context pointer is copied here, before any of the set-up calls run. A later
    // SetAppContext changes only the facade's own pointer, not these two.
    this->st->displayManager.appContext = this->appContext;
    this->st->resourceContainer.appContext = this->appContext;
    // The table holds addresses inside the state itself. They hold until Discard because the state
    // is a single allocation that is not moved.
    gfxPointers& ptrs = this->st->pointers;
    ptrs.renderer = &this->st->renderer;
    ptrs.displayMgr = &this->st->displayManager;
    ptrs.resContainer = &this->st->resourceContainer;
    ptrs.meshPool = &this->st->resourceContainer.meshPool;
    ptrs.shaderPool = &this->st->resourceContainer.shaderPool;
    ptrs.texturePool = &this->st->resourceContainer.texturePool;
    ptrs.pipelinePool = &this->st->resourceContainer.pipelinePool;
    ptrs.renderPassPool = &this->st->resourceContainer.renderPassPool;
    // The display comes first because it makes the GL context current, and the renderer and
    // container set up after it work with GL.
    if (!this->st->displayManager.SetupDisplay(setup, ptrs)) {
        // no display: the module stays unset and its caller fails this render
        delete this->st;
        this->st = nullptr;
        return false;
    }
    this->st->renderer.setup(setup, ptrs);
    this->st->resourceContainer.setup(setup, ptrs);
    // The context and its core are optional. Without a valid core, Setup still succeeds, but no
    // callback is added to process system events before each run loop turn.
    if (this->appContext && this->appContext->core() && this->appContext->core()->IsValid()) {
        // The lambda captures the facade's address and reads its state on each call. The Gfx
        // object must therefore stay where it is, and the callback must be removed before the
        // state is deleted.
        this->st->runLoopId = this->appContext->core()->PreRunLoop()->Add([this] {
            this->st->displayManager.ProcessSystemEvents();
        });
        this->st->runLoopAdded = true;
    }
    this->st->frameInfo = GfxFrameInfo();
    return true;
}

// Tears down in an order that keeps the GL context alive until the GL objects are gone: resources
// first, then the renderer and container, and the display last. It asserts that Setup succeeded,
// so calling it twice in a row is an error.
void
Gfx::Discard() {
    o_assert(this->st);
    // Carries out the destruction that DestroyResources had put off and no commit has reached yet,
    // before everything that remains is destroyed by label.
    this->st->resourceContainer.GarbageCollect();
    this->st->resourceContainer.Destroy(ResourceLabel(ResourceLabel::All));
    // Removal goes through the facade's current context, so the context set at Setup must still be
    // the one set here.
    if (this->st->runLoopAdded) {
        this->appContext->core()->PreRunLoop()->Remove(this->st->runLoopId);
    }
    this->st->renderer.discard();
    this->st->resourceContainer.discard();
    this->st->displayManager.DiscardDisplay();
    delete this->st;
    this->st = nullptr;
}

bool Gfx::IsValid() const { return nullptr != this->st; }

const GfxSetup&
Gfx::GetGfxSetup() const {
    o_assert(this->st);
    return this->st->gfxSetup;
}

// The handler is registered with the display manager, which is created anew by each Setup.
// Subscriptions therefore have to be made again after a Discard and Setup.
uint32_t
Gfx::Subscribe(EventHandler handler) {
    o_assert(this->st);
    return this->st->displayManager.Subscribe(handler);
}

void
Gfx::Unsubscribe(uint32_t id) {
    o_assert(this->st);
    this->st->displayManager.Unsubscribe(id);
}

const class DisplayAttrs&
Gfx::DisplayAttrs() const {
    o_assert(this->st);
    return this->st->displayManager.GetDisplayAttrs();
}

const class DisplayAttrs&
Gfx::PassAttrs() const {
    o_assert(this->st);
    return this->st->renderer.renderPassAttrs();
}

// Returns a reference to the live counters, which the commit sets back to zero. Read or copy them
// before CommitFrame to get the figures of the finished frame.
const GfxFrameInfo&
Gfx::FrameInfo() const {
    o_assert(this->st);
    return this->st->frameInfo;
}

// Maps the public feature codes to the capability flags in glCaps; a few codes have a fixed answer
// instead. It does not touch the module state, and a code without a case of its own gives false.
bool
Gfx::QueryFeature(GfxFeature::Code feature) const {
    switch (feature) {
        case GfxFeature::TextureCompressionDXT: return glCaps::HasFeature(glCaps::TextureCompressionDXT);
        case GfxFeature::TextureCompressionPVRTC: return glCaps::HasFeature(glCaps::TextureCompressionPVRTC);
        case GfxFeature::TextureCompressionATC: return glCaps::HasFeature(glCaps::TextureCompressionATC);
        case GfxFeature::TextureCompressionETC2: return glCaps::HasFeature(glCaps::TextureCompressionETC2);
        case GfxFeature::TextureFloat: return glCaps::HasFeature(glCaps::TextureFloat);
        case GfxFeature::TextureHalfFloat: return glCaps::HasFeature(glCaps::TextureHalfFloat);
        case GfxFeature::Instancing: return glCaps::HasFeature(glCaps::Instancing);
        case GfxFeature::Reserved7: return true;
        case GfxFeature::Reserved8: return false;
        case GfxFeature::MSAARenderTargets: return glCaps::HasFeature(glCaps::MSAARenderTargets);
        case GfxFeature::Reserved10: return glCaps::HasFeature(glCaps::PackedDepthStencil);
        case GfxFeature::MultipleRenderTarget: return glCaps::HasFeature(glCaps::MultipleRenderTarget);
        case GfxFeature::Texture3D: return glCaps::HasFeature(glCaps::Texture3D);
        case GfxFeature::TextureArray: return glCaps::HasFeature(glCaps::TextureArray);
        case GfxFeature::Reserved14: return true;
        default: return false;
    }
}

//------------------------------------------------------------------------------
//  resources
//------------------------------------------------------------------------------
Id Gfx::CreateResource(const MeshSetup& setup, const void* data, int size) {
    // The container does the creation for all five overloads; the setup type alone picks the kind
    // of resource.
    o_assert(this->st);
    return this->st->resourceContainer.Create(setup, data, size);
}
Id Gfx::CreateResource(const TextureSetup& setup, const void* data, int size) {
    o_assert(this->st);
    return this->st->resourceContainer.Create(setup, data, size);
}
Id Gfx::CreateResource(const ShaderSetup& setup) {
    o_assert(this->st);
    return this->st->resourceContainer.Create(setup);
}
Id Gfx::CreateResource(const PipelineSetup& setup) {
    o_assert(this->st);
    return this->st->resourceContainer.Create(setup);
}
Id Gfx::CreateResource(const PassSetup& setup) {
    o_assert(this->st);
    return this->st->resourceContainer.Create(setup);
}
Id Gfx::LoadResource(const Ptr<ResourceLoader>& loader) {
    o_assert(this->st);
    return this->st->resourceContainer.LoadResource(loader);
}
// The pointer leads into the module state, so it must not be kept beyond Discard.
_priv::gfxResourceContainer* Gfx::resource() const {
    o_assert(this->st);
    return &this->st->resourceContainer;
}
Id Gfx::LookupResource(const Locator& loc) const {
    o_assert(this->st);
    return this->st->resourceContainer.Lookup(loc);
}
ResourceLabel Gfx::PushResourceLabel() {
    o_assert(this->st);
    return this->st->resourceContainer.PushLabel();
}
void Gfx::PushResourceLabel(ResourceLabel label) {
    o_assert(this->st);
    this->st->resourceContainer.PushLabel(label);
}
ResourceLabel Gfx::PopResourceLabel() {
    o_assert(this->st);
    return this->st->resourceContainer.PopLabel();
}
// Only queues the destruction. The GarbageCollect call in commit, or the one in Discard, finishes
// it, so draws already issued in this frame are submitted first.
void Gfx::DestroyResources(ResourceLabel label) {
    o_assert(this->st);
    this->st->resourceContainer.DestroyDeferred(label);
}
int Gfx::QueryFreeSlots(GfxResourceType::Code type) const {
    o_assert(this->st);
    return this->st->resourceContainer.QueryFreeSlots(type);
}
ResourceInfo Gfx::QueryResourceInfo(const Id& id) const {
    o_assert(this->st);
    return this->st->resourceContainer.QueryResourceInfo(id);
}
ResourcePoolInfo Gfx::QueryPoolInfo(GfxResourceType::Code type) const {
    o_assert(this->st);
    return this->st->resourceContainer.QueryPoolInfo(type);
}

// Reports failure through the log and the returned struct rather than by assertion. An unusable id
// gives the default Type; an id of the right kind that does not resolve gives its Type with all GL
// names left at 0.
ResourceNativeInfo
Gfx::QueryResourceNativeInfo(const Id& id) const {
    o_assert(this->st);
    ResourceNativeInfo info;
    if (!id.IsValid() || ((id.Type != GfxResourceType::Texture) && (id.Type != GfxResourceType::RenderPass))) {
        Log::Warn("Gfx::QueryResourceNativeInfo(): not a texture or pass id\n");
        return info;
    }
    // Set before the lookup, which is why a caller cannot take a valid Type alone as proof that
    // the resource was found.
    info.Type = GfxResourceType::Code(id.Type);
    if (id.Type == GfxResourceType::Texture) {
        const texture* tex = this->st->resourceContainer.lookupTexture(id);
        if (!tex) {
            Log::Warn("Gfx::QueryResourceNativeInfo(): texture is not valid\n");
            return info;
        }
        // A texture can own several GL textures, and this is the one active at the time of the
        // call. Query again rather than storing the name.
        info.TextureName = tex->glTextures[tex->activeSlot];
        return info;
    }
    const renderPass* pass = this->st->resourceContainer.lookupRenderPass(id);
    if (!pass) {
        Log::Warn("Gfx::QueryResourceNativeInfo(): pass is not valid\n");
        return info;
    }
    info.Framebuffer = pass->glFramebuffer;
    // Attachment 0 decides for the whole pass. With a renderbuffer of 7 and no MSAA texture the
    // result is true; if an MSAA texture exists as well, or there is no renderbuffer, it is false.
    info.IsMSAA = pass->colorTextures[0] && (0 != pass->colorTextures[0]->glMSAARenderbuffer) && !pass->colorTextures[0]->glMSAATexture;
    // Color attachments are packed from index 0, so the first null ends the scan. With textures at
    // 0 and 1 only, NumAttachments ends as 2.
    for (int i = 0; i < GfxConfig::MaxNumColorAttachments && pass->colorTextures[i]; i++) {
        const texture* tex = pass->colorTextures[i];
        info.Attachments[i].Texture = tex->glTextures[tex->activeSlot];
        if (info.IsMSAA) {
            info.Attachments[i].ResolveFramebuffer = pass->glMSAAResolveFramebuffers[i];
        }
        info.NumAttachments = i + 1;
    }
    return info;
}

// Returns a copy of the setup, or a default-constructed one if the id does not resolve. Unlike
// QueryResourceNativeInfo, it asserts on an id of another type.
TextureSetup
Gfx::QueryTextureSetup(const Id& id) const {
    o_assert(this->st);
    o_assert(id.Type == GfxResourceType::Texture);
    const texture* tex = this->st->resourceContainer.lookupTexture(id);
    return tex ? tex->Setup : TextureSetup();
}

//------------------------------------------------------------------------------
//  passes and drawing
//------------------------------------------------------------------------------
void
Gfx::BeginPass() {
    // The state check and the pass count are left to GetGfxSetup and the overload called here;
    // counting here as well would count the pass twice.
    this->BeginPass(this->GetGfxSetup().DefaultPassAction);
}

void
Gfx::BeginPass(const PassAction& action) {
    o_assert(this->st);
    this->st->frameInfo.NumPasses++;
    // A null pass selects the display as render target.
    this->st->renderer.applyRenderTarget(nullptr, action);
}

// Uses the pass's own default action. If the id does not resolve, rendering goes to the display
// with the default action from the module setup, so the following draws still have a target.
void
Gfx::BeginPass(const Id& pass) {
    o_assert(this->st);
    renderPass* rp = this->st->resourceContainer.lookupRenderPass(pass);
    this->st->frameInfo.NumPasses++;
    if (rp) {
        this->st->renderer.applyRenderTarget(rp, rp->Setup.DefaultAction);
    }
    else {
        this->st->renderer.applyRenderTarget(nullptr, this->st->gfxSetup.DefaultPassAction);
    }
}

void
Gfx::BeginPass(const Id& pass, const PassAction& action) {
    o_assert(this->st);
    this->st->frameInfo.NumPasses++;
    // A pass that does not resolve becomes null and so selects the display, but the caller's
    // action is kept.
    this->st->renderer.applyRenderTarget(this->st->resourceContainer.lookupRenderPass(pass), action);
}

void
Gfx::EndPass() {
    o_assert(this->st);
    this->st->renderer.endPass();
}

void
Gfx::ApplyViewPort(int x, int y, int width, int height, bool originTopLeft) {
    o_assert(this->st);
    this->st->frameInfo.NumApplyViewPort++;
    this->st->renderer.applyViewPort(x, y, width, height, originTopLeft);
}

void
Gfx::ApplyScissorRect(int x, int y, int width, int height, bool originTopLeft) {
    o_assert(this->st);
    this->st->frameInfo.NumApplyScissorRect++;
    this->st->renderer.applyScissorRect(x, y, width, height, originTopLeft);
}

// Resolves the ids of a draw state and binds them in two steps: pipeline and meshes first, then
// textures, which are bound only if the renderer ends up with a pipeline.
void
Gfx::ApplyDrawState(const DrawState& ds) {
    o_assert(this->st);
    this->st->frameInfo.NumApplyDrawState++;
    gfxResourceContainer& res = this->st->resourceContainer;
    glRenderer& renderer = this->st->renderer;
    pipeline* pip = res.lookupPipeline(ds.Pipeline);
    mesh* meshes[GfxConfig::MaxNumInputMeshes] = {};
    int numMeshes = 0;
    // The scan stops at the first invalid id, so meshes must be packed from slot 0. With valid ids
    // in slots 0 and 2 only, numMeshes is 1 and slot 2 is ignored.
    for (; numMeshes < GfxConfig::MaxNumInputMeshes && ds.Mesh[numMeshes].IsValid(); numMeshes++) {
        meshes[numMeshes] = res.lookupMesh(ds.Mesh[numMeshes]);
    }
    // every non-empty layout of the pipeline needs its mesh
    if (pip) {
        // Dropping the pipeline prevents a draw that would read vertex data from a slot with no
        // mesh. For example, with layouts 0 and 1 filled but one mesh given, i = 1 is not below
        // numMeshes = 1, so the pipeline becomes null.
        for (int i = 0; i < GfxConfig::MaxNumInputMeshes; i++) {
            if (!pip->Setup.Layouts[i].Empty() && (i >= numMeshes)) {
                pip = nullptr;
                break;
            }
        }
    }
    // Called even with a null pipeline, so that the renderer learns of the failed state;
    // hasPipeline then reflects the outcome.
    renderer.applyDrawState(pip, meshes, numMeshes);
    if (!renderer.hasPipeline()) {
        return;
    }
    // One array serves both stages, sized for the larger fragment limit. Entries left over from
    // the vertex stage do no harm, because the renderer is also given the count for the current
    // stage.
    texture* textures[GfxConfig::MaxNumFragmentTextures] = {};
    int numTextures = 0;
    for (; numTextures < GfxConfig::MaxNumVertexTextures && ds.VSTexture[numTextures].IsValid(); numTextures++) {
        textures[numTextures] = res.lookupTexture(ds.VSTexture[numTextures]);
    }
    if (numTextures > 0) {
        renderer.applyTextures(ShaderStage::VS, textures, numTextures);
    }
    numTextures = 0;
    for (; numTextures < GfxConfig::MaxNumFragmentTextures && ds.FSTexture[numTextures].IsValid(); numTextures++) {
        textures[numTextures] = res.lookupTexture(ds.FSTexture[numTextures]);
    }
    if (numTextures > 0) {
        renderer.applyTextures(ShaderStage::FS, textures, numTextures);
    }
}

void
Gfx::ApplyUniformBlock(ShaderStage::Code stage, int slot, uint32_t layoutHash, const void* data, int byteSize) {
    o_assert(this->st);
    this->st->frameInfo.NumApplyUniformBlock++;
    this->st->renderer.applyUniformBlock(stage, slot, data, byteSize);
}

// The call is counted even if the id does not resolve, in which case the data is dropped without a
// message. UpdateIndices and UpdateTexture behave the same way.
void
Gfx::UpdateVertices(const Id& id, const void* data, int numBytes) {
    o_assert(this->st);
    this->st->frameInfo.NumUpdateVertices++;
    if (mesh* msh = this->st->resourceContainer.lookupMesh(id)) {
        this->st->renderer.updateVertices(msh, data, numBytes);
    }
}

void
Gfx::UpdateIndices(const Id& id, const void* data, int numBytes) {
    o_assert(this->st);
    this->st->frameInfo.NumUpdateIndices++;
    if (mesh* msh = this->st->resourceContainer.lookupMesh(id)) {
        this->st->renderer.updateIndices(msh, data, numBytes);
    }
}

void
Gfx::UpdateTexture(const Id& id, const void* data, const ImageDataAttrs& attrs) {
    o_assert(this->st);
    this->st->frameInfo.NumUpdateTextures++;
    if (texture* tex = this->st->resourceContainer.lookupTexture(id)) {
        this->st->renderer.updateTexture(tex, data, attrs);
    }
}

void
Gfx::Draw(int primGroupIndex, int numInstances) {
    o_assert(this->st);
    this->st->frameInfo.NumDraw++;
    this->st->renderer.drawGroup(primGroupIndex, numInstances);
}

// Draws an explicit element range instead of a group looked up by index. A group with BaseElement
// 6 and NumElements 12 becomes draw(6, 12, 1) for one instance.
void
Gfx::Draw(const PrimitiveGroup& primGroup, int numInstances) {
    o_assert(this->st);
    this->st->frameInfo.NumDraw++;
    this->st->renderer.draw(primGroup.BaseElement, primGroup.NumElements, numInstances);
}

// Shared end of frame for both public commit calls. Garbage is collected after the frame is
// committed, so resources released during the frame last until its work has been handed over.
// Skipping the present still collects garbage and resets the counters.
void
Gfx::commit(bool present) {
    o_assert(this->st);
    this->st->renderer.commitFrame();
    if (present) {
        this->st->displayManager.Present();
    }
    this->st->resourceContainer.GarbageCollect();
    this->st->frameInfo = GfxFrameInfo();
}

void Gfx::CommitFrame() { this->commit(true); }
void Gfx::CommitFrameWithoutPresent() { this->commit(false); }

void
Gfx::ResetStateCache() {
    o_assert(this->st);
    this->st->renderer.resetStateCache();
}

// The pass id is resolved here, and one that does not resolve reaches the renderer as null, the
// value that stands for the display.
void
Gfx::ReadPixels(int x, int y, int width, int height, PixelFormat::Code fmt, void* dst, const Id& pass, int attachmentIndex) {
    o_assert(this->st);
    this->st->renderer.readPixels(x, y, width, height, fmt, dst, this->st->resourceContainer.lookupRenderPass(pass), attachmentIndex);
}

// Copies between two rectangles given by their corners, not by width and height. One side may be
// the display, expressed by an id that does not resolve to a pass; at least one must resolve.
void
Gfx::Blit(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
          const Id& srcPass, const Id& dstPass) {
    o_assert(this->st);
    renderPass* src = this->st->resourceContainer.lookupRenderPass(srcPass);
    renderPass* dst = this->st->resourceContainer.lookupRenderPass(dstPass);
    if (!src && !dst) {
        // both stand for the display: nothing to copy
        Log::Warn("Gfx::Blit(): neither pass is valid, skipped\n");
        return;
    }
    this->st->renderer.blit(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, src, dst);
}

} // namespace Oryol
