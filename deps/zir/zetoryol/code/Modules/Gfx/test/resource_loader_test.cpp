// Asynchronous creation through loaders: a Pending slot that no draw may
// use, one step per frame from the Core's post run loop, sharing by
// locator, failure, and cancellation when the resource's label is
// destroyed or the module is discarded.
#include <gtest/gtest.h>
#include "Core/AppContext.h"
#include "Core/Core.h"
#include "Gfx/Gfx.h"
#include "Gfx/private/gfxResourceContainer.h"

using namespace Oryol;

namespace {

/// what a test loader did
struct LoaderLog {
    // Stays 0 when LoadResource finds the locator already in use and answers with the existing
    // resource.
    int starts = 0;
    int continues = 0;
    int cancels = 0;
};

/// loads a 2x2 RGBA8 texture (or a quad mesh) after a number of frames
class TestLoader : public ResourceLoader {
public:
    // frames counts the Continue calls up to and including the one that finishes: with 3, two
    // calls answer Pending and the third ends the load.
    TestLoader(Gfx* gfx, const char* name, int frames, bool fail, bool mesh, LoaderLog* log)
    : gfx(gfx), loc(name), frames(frames), fail(fail), mesh(mesh), log(log) {}

    // The method has the same name as its return type and hides it inside the class, so the type
    // has to be written as class Locator, here and at the field below.
    class Locator Locator() const override { return this->loc; }
    // Allocates the slot without any data and keeps its id for Continue. The setup carries the
    // locator, so the resource can be looked up while it is still Pending.
    Id Start() override {
        this->log->starts++;
        if (this->mesh) {
            MeshSetup setup = MeshSetup::FromFile(this->loc);
            this->id = this->gfx->resource()->allocAsync(setup);
        }
        else {
            this->id = this->gfx->resource()->allocAsync(TextureSetup::FromFile(this->loc));
        }
        return this->id;
    }
    ResourceState::Code Continue() override {
        this->log->continues++;
        if (--this->frames > 0) {
            return ResourceState::Pending;
        }
        // A failing loader waits out the same countdown, so success and failure are reached on the
        // same frame.
        if (this->fail) {
            return this->gfx->resource()->failedToLoad(this->id);
        }
        if (this->mesh) {
            MeshSetup setup = MeshSetup::FullScreenQuad();
            // This setup is built afresh and not taken from the one in Start, so the locator has
            // to be filled in again. A full-screen quad needs no vertex data, hence the null
            // pointer and size 0.
            setup.Locator = this->loc;
            return this->gfx->resource()->initAsync(this->id, setup, nullptr, 0);
        }
        // 2 x 2 pixels of 4 bytes each make the 16 bytes. Offset and size of face 0, mip 0 below
        // tell initAsync where the image lies in this block.
        static const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        TextureSetup setup = TextureSetup::FromPixelData2D(2, 2, 1, PixelFormat::RGBA8);
        setup.Locator = this->loc;
        setup.ImageData.Offsets[0][0] = 0;
        setup.ImageData.Sizes[0][0] = int(sizeof(pixels));
        return this->gfx->resource()->initAsync(this->id, setup, pixels, int(sizeof(pixels)));
    }
    // Only counts the call; the loader does not touch its slot here.
    void Cancel() override { this->log->cancels++; }

private:
    Gfx* gfx;
    class Locator loc;
    int frames;
    bool fail;
    bool mesh;
    LoaderLog* log;
    Id id;
};

class ResourceLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The core is set up first because its post run loop drives the loaders, and Gfx gets its
        // AppContext before its own Setup. The context receives the new Gfx together with the
        // function that deletes it, so the gfx member is just a borrowed pointer.
        ctx.platformData = new PlatformData();
        ctx.core()->Setup();
        ctx.setGfx(new Gfx(), [](Gfx* g) { delete g; });
        gfx = ctx.gfx();
        gfx->SetAppContext(&ctx);
        ASSERT_TRUE(gfx->Setup(GfxSetup::Offscreen(nullptr)));
    }
    void TearDown() override {
        // A test may have discarded Gfx itself, as DiscardCancelsPendingLoaders does. The core
        // goes last, being what Gfx runs on.
        if (gfx->IsValid()) gfx->Discard();
        ctx.core()->Discard();
    }
    // One run of the loop stands for one frame and gives each pending loader one Continue.
    void frame() { ctx.core()->PostRunLoop()->Run(); }
    Id load(const char* name, int frames, LoaderLog* log, bool fail = false, bool mesh = false) {
        return gfx->LoadResource(Ptr<ResourceLoader>(new TestLoader(gfx, name, frames, fail, mesh, log)));
    }
    int pending() const { return gfx->resource()->NumPendingLoaders(); }

    AppContext ctx;
    Gfx* gfx = nullptr;
};

} // namespace

TEST_F(ResourceLoaderTest, LoadersContinueOncePerFrameUntilDone) {
    struct Case { bool mesh; bool fail; ResourceState::Code result; };
    const Case cases[] = {
        {false, false, ResourceState::Valid},
        {true, false, ResourceState::Valid},
        {false, true, ResourceState::Failed},
        {true, true, ResourceState::Failed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case needs a name of its own, since a repeated locator would answer with the
        // resource of an earlier case.
        const std::string name = "loaded" + std::to_string(n++);
        LoaderLog log;
        const Id id = load(name.c_str(), 3, &log, c.fail, c.mesh);
        ASSERT_TRUE(id.IsValid());
        EXPECT_EQ(id.Type, c.mesh ? GfxResourceType::Mesh : GfxResourceType::Texture);
        EXPECT_EQ(log.starts, 1);
        EXPECT_EQ(pending(), 1);
        EXPECT_EQ(gfx->QueryResourceInfo(id).State, ResourceState::Pending);
        EXPECT_EQ(gfx->LookupResource(Locator(name.c_str())), id);
        // a pending resource is never drawn
        EXPECT_EQ(gfx->resource()->lookupTexture(id), nullptr);
        EXPECT_EQ(gfx->resource()->lookupMesh(id), nullptr);
        // Two frames bring the countdown from 3 to 1, so the resource is still Pending; the third
        // frame below reaches 0 and settles its state.
        frame();
        frame();
        EXPECT_EQ(log.continues, 2);
        EXPECT_EQ(gfx->QueryResourceInfo(id).State, ResourceState::Pending);
        frame();
        EXPECT_EQ(gfx->QueryResourceInfo(id).State, c.result);
        EXPECT_EQ(pending(), 0);
        // One more frame shows that a finished loader has left the list, as continues stays at 3.
        frame();
        EXPECT_EQ(log.continues, 3);
        EXPECT_EQ(log.cancels, 0);
    }
    // Two of the four cases were textures, one valid and one failed. The failed one still occupies
    // its slot.
    const ResourcePoolInfo tex = gfx->QueryPoolInfo(GfxResourceType::Texture);
    EXPECT_EQ(tex.NumSlotsByState[ResourceState::Valid], 1);
    EXPECT_EQ(tex.NumSlotsByState[ResourceState::Failed], 1);
}

TEST_F(ResourceLoaderTest, SharedLocatorAnswersTheFirstResource) {
    LoaderLog first, second;
    const Id id = load("shared", 2, &first);
    // The locator is in use although its resource is still Pending, so the second loader is
    // dropped before Start and the first id is returned.
    EXPECT_EQ(load("shared", 2, &second), id);
    EXPECT_EQ(second.starts, 0);
    EXPECT_EQ(pending(), 1);
    // a loader for a resource created at once is not started either
    TextureSetup rt = TextureSetup::RenderTarget2D(2, 2);
    rt.Locator = Locator("made");
    const Id madeShared = gfx->CreateResource(rt);
    EXPECT_EQ(load("made", 1, &second), madeShared);
    EXPECT_EQ(second.starts, 0);
}

TEST_F(ResourceLoaderTest, DestroyingTheLabelCancelsItsLoaders) {
    LoaderLog kept, gone, deferred;
    const Id keptId = load("kept", 2, &kept);
    // Resources made between push and pop belong to this label. The kept one is made outside both
    // pairs and must survive them.
    const ResourceLabel label = gfx->PushResourceLabel();
    const Id goneId = load("gone", 2, &gone);
    gfx->PopResourceLabel();
    const ResourceLabel label2 = gfx->PushResourceLabel();
    const Id deferredId = load("deferred", 2, &deferred);
    gfx->PopResourceLabel();
    ASSERT_EQ(pending(), 3);

    // Destroying through the container takes effect at once: the loader is cancelled and the id is
    // no longer known.
    gfx->resource()->Destroy(label);
    EXPECT_EQ(gone.cancels, 1);
    EXPECT_EQ(gfx->QueryResourceInfo(goneId).State, ResourceState::InvalidState);
    // Through the facade the loader is also cancelled at once, while the resource is checked only
    // after CommitFrame. Of three loaders, one remains.
    gfx->DestroyResources(label2);
    EXPECT_EQ(deferred.cancels, 1);
    EXPECT_EQ(pending(), 1);
    gfx->CommitFrame();
    EXPECT_EQ(gfx->QueryResourceInfo(deferredId).State, ResourceState::InvalidState);

    // Two frames are what the kept loader needs to finish. The cancelled ones must not be
    // continued during them.
    frame();
    frame();
    EXPECT_EQ(gone.continues, 0);
    EXPECT_EQ(deferred.continues, 0);
    EXPECT_EQ(kept.cancels, 0);
    EXPECT_EQ(gfx->QueryResourceInfo(keptId).State, ResourceState::Valid);
    EXPECT_EQ(gfx->QueryFreeSlots(GfxResourceType::Texture),
              gfx->QueryPoolInfo(GfxResourceType::Texture).NumSlots - 1);
}

TEST_F(ResourceLoaderTest, StepsOnADestroyedResourceAnswerInvalidState) {
    _priv::gfxResourceContainer* res = gfx->resource();
    const ResourceLabel label = gfx->PushResourceLabel();
    // No loader is involved: the slots are allocated directly, so that the steps below can be
    // called with ids whose resources are already destroyed, as by a loader that finishes too
    // late.
    const Id tex = res->allocAsync(TextureSetup::FromFile(Locator("late")));
    const Id msh = res->allocAsync(MeshSetup::FromFile(Locator::NonShared()));
    gfx->PopResourceLabel();
    ASSERT_EQ(gfx->QueryResourceInfo(msh).State, ResourceState::Pending);
    res->Destroy(label);
    // A stale id is answered with InvalidState, and the setup passed along is not applied to the
    // slot.
    EXPECT_EQ(res->initAsync(tex, TextureSetup::RenderTarget2D(2, 2), nullptr, 0), ResourceState::InvalidState);
    EXPECT_EQ(res->initAsync(msh, MeshSetup::FullScreenQuad(), nullptr, 0), ResourceState::InvalidState);
    EXPECT_EQ(res->failedToLoad(tex), ResourceState::InvalidState);
    EXPECT_EQ(res->failedToLoad(msh), ResourceState::InvalidState);
    // the freed slots were not touched again
    EXPECT_EQ(gfx->QueryPoolInfo(GfxResourceType::Texture).NumUsedSlots, 0);
    EXPECT_EQ(gfx->QueryPoolInfo(GfxResourceType::Mesh).NumUsedSlots, 0);
}

TEST_F(ResourceLoaderTest, OnlyMeshesAndTexturesLoadAsynchronously) {
    // the child runs the test afresh instead of forking the GL threads
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Only the type in the id matters here, so no shader has to be created.
    const Id shader(0, 0, GfxResourceType::Shader);
    EXPECT_DEATH(gfx->resource()->failedToLoad(shader), "Invalid resource type for async creation!");
}

TEST_F(ResourceLoaderTest, DiscardCancelsPendingLoaders) {
    LoaderLog log;
    // 100 frames keep the loader pending well past the single frame run here, so Discard meets it
    // unfinished and has to cancel it exactly once.
    load("unfinished", 100, &log);
    frame();
    gfx->Discard();
    EXPECT_EQ(log.cancels, 1);
    EXPECT_EQ(log.continues, 1);
}
