/*
 * Gives callers a graphics interface whose running state hides behind one opaque pointer, so the
 * private renderer and display headers stay out of their includes. Resources are held as Id values
 * and resolved again when a call uses them, so callers keep no pointers to GL-side objects.
 * DrawState carries such ids into ApplyDrawState, GfxFrameInfo collects counts until the commit,
 * and ResourceNativeInfo hands out raw GL names. An application context, if used, has to be set
 * before Setup, which passes it on to the back end.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/Gfx.h
//  The graphics facade of one application context: set-up, resources,
//  passes, draw states, uniform blocks, draws, read-back and blits. Every
//  call runs on the thread whose GL context the display made current.
//
//      Gfx gfx;
//      gfx.SetAppContext(ctx);
//      gfx.Setup(GfxSetup::Offscreen(nullptr));
//      Id tex = gfx.CreateResource(TextureSetup::RenderTarget2D(256, 128));
//      ...
//      gfx.BeginPass(pass); gfx.ApplyDrawState(ds); gfx.Draw(); gfx.EndPass();
//      gfx.CommitFrame();
//------------------------------------------------------------------------------
#include <functional>
#include <initializer_list>
#include "Gfx/GfxEvent.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"
#include "Core/Ptr.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"
#include "Resource/ResourceLabel.h"
#include "Resource/ResourceLoader.h"
#include "Resource/ResourceState.h"

namespace Oryol {

class AppContext;
namespace _priv { class gfxResourceContainer; }

/// per-frame call counters
struct GfxFrameInfo {
    // These count calls, not successful work: a pass that falls back to the display or an update
    // with an unresolved id is included.
    int32_t NumPasses = 0;
    int32_t NumApplyViewPort = 0;
    int32_t NumApplyScissorRect = 0;
    int32_t NumApplyDrawState = 0;
    int32_t NumApplyUniformBlock = 0;
    int32_t NumUpdateVertices = 0;
    int32_t NumUpdateIndices = 0;
    int32_t NumUpdateTextures = 0;
    int32_t NumDraw = 0;
};

/// what ApplyDrawState binds
struct DrawState {
    Id Pipeline;
    // Fill from index 0 without gaps, since binding stops at the first invalid id. The same holds
    // for both texture arrays, each of which is scanned on its own.
    Id Mesh[GfxConfig::MaxNumInputMeshes];
    Id VSTexture[GfxConfig::MaxNumVertexTextures];
    Id FSTexture[GfxConfig::MaxNumFragmentTextures];
};

/// GL names of a texture or pass
struct ResourceNativeInfo {
    // Stays at InvalidResourceType if the id was unusable from the start.
    GfxResourceType::Code Type = GfxResourceType::InvalidResourceType;
    struct {
        uint32_t Texture = 0;
        // Filled only when IsMSAA is true; otherwise it remains 0.
        uint32_t ResolveFramebuffer = 0;
    } Attachments[GfxConfig::MaxNumColorAttachments];
    uint32_t Framebuffer = 0;
    int32_t NumAttachments = 0;
    bool IsMSAA = false;
    // Used for texture ids only. For a pass, the names are in Framebuffer and in the first
    // NumAttachments entries of Attachments.
    uint32_t TextureName = 0;
};

class Gfx {
public:
    Gfx();
    ~Gfx();

    // Call this before Setup and leave the context unchanged until Discard, which uses it to
    // remove the run loop callback.
    void SetAppContext(AppContext* ctx) { this->appContext = ctx; }
    AppContext* GetAppContext() const { return this->appContext; }

    /// sets the module up; false when no display could be made
    bool Setup(const GfxSetup& setup);
    void Discard();
    bool IsValid() const;
    const GfxSetup& GetGfxSetup() const;
    bool QuitRequested() const { return false; }

    typedef std::function<void(const GfxEvent&)> EventHandler;
    uint32_t Subscribe(EventHandler handler);
    void Unsubscribe(uint32_t id);
    // The method has the same name as its return type and hides it inside this class, so the class
    // keyword is needed to name the type.
    const class DisplayAttrs& DisplayAttrs() const;
    const class DisplayAttrs& PassAttrs() const;
    const GfxFrameInfo& FrameInfo() const;
    bool QueryFeature(GfxFeature::Code feature) const;

    Id CreateResource(const MeshSetup& setup, const void* data = nullptr, int size = 0);
    Id CreateResource(const TextureSetup& setup, const void* data = nullptr, int size = 0);
    Id CreateResource(const ShaderSetup& setup);
    Id CreateResource(const PipelineSetup& setup);
    Id CreateResource(const PassSetup& setup);
    /// asynchronous creation: the loader continues once per frame
    Id LoadResource(const Ptr<ResourceLoader>& loader);
    Id LookupResource(const Locator& loc) const;
    // Labels are kept as a stack in the container, so match each push with a pop. Keep the
    // returned label to release the group later through DestroyResources.
    ResourceLabel PushResourceLabel();
    void PushResourceLabel(ResourceLabel label);
    ResourceLabel PopResourceLabel();
    /// unregisters now, destroys in CommitFrame
    void DestroyResources(ResourceLabel label);
    int QueryFreeSlots(GfxResourceType::Code type) const;
    ResourceInfo QueryResourceInfo(const Id& id) const;
    ResourcePoolInfo QueryPoolInfo(GfxResourceType::Code type) const;
    ResourceNativeInfo QueryResourceNativeInfo(const Id& id) const;
    TextureSetup QueryTextureSetup(const Id& id) const;

    void BeginPass();
    void BeginPass(const PassAction& action);
    void BeginPass(const Id& pass);
    void BeginPass(const Id& pass, const PassAction& action);
    void EndPass();
    void ApplyViewPort(int x, int y, int width, int height, bool originTopLeft = false);
    void ApplyScissorRect(int x, int y, int width, int height, bool originTopLeft = false);
    void ApplyDrawState(const DrawState& drawState);
    void ApplyUniformBlock(ShaderStage::Code stage, int slot, uint32_t layoutHash, const void* data, int byteSize);
    // T must provide the stage, slot and layout hash as static members. The object's bytes are
    // passed as they lie in memory, padding included, so its layout must match what the shader
    // expects. A block of one 64-byte matrix and one 16-byte vector gives a byteSize of 80.
    template<class T> void ApplyUniformBlock(const T& ub) {
        this->ApplyUniformBlock(T::_bindShaderStage, T::_bindSlotIndex, T::_layoutHash, &ub, sizeof(ub));
    }
    void UpdateVertices(const Id& id, const void* data, int numBytes);
    void UpdateIndices(const Id& id, const void* data, int numBytes);
    void UpdateTexture(const Id& id, const void* data, const ImageDataAttrs& attrs);
    void Draw(int primGroupIndex = 0, int numInstances = 1);
    void Draw(const PrimitiveGroup& primGroup, int numInstances = 1);
    void CommitFrame();
    void CommitFrameWithoutPresent();
    void ResetStateCache();
    void ReadPixels(int x, int y, int width, int height, PixelFormat::Code fmt, void* dst,
                    const Id& pass = Id::InvalidId(), int attachmentIndex = 0);
    void Blit(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
              const Id& srcPass, const Id& dstPass);

    struct state;
    /// the module state (for the engine's own back end)
    state* privState() const { return this->st; }
    /// the resource container (for loaders' allocAsync, initAsync, failedToLoad)
    _priv::gfxResourceContainer* resource() const;

private:
    // Copying is ruled out because two objects would delete the same state, and the run loop
    // callback holds the address of the original.
    Gfx(const Gfx&) = delete;
    Gfx& operator=(const Gfx&) = delete;
    void commit(bool present);

    // Owned; null before a successful Setup and again after Discard.
    state* st = nullptr;
    // Not owned, and may be null.
    AppContext* appContext = nullptr;
};

} // namespace Oryol
