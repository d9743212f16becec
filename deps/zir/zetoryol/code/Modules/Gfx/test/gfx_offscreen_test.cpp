// The graphics module on an offscreen context: a textured quad rendered
// into a pass and read back against the texture, multisample resolve,
// draw states that must draw nothing, resource failures and counters.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include "Core/private/qt/platform.h"
#include "Core/Log.h"
#include "Gfx/Gfx.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/gl_impl.h"
// after the GL declarations, which must come first
#include <QOffscreenSurface>
#include <QOpenGLContext>

using namespace Oryol;

namespace {

// The position passes through unchanged, so a quad with corners at -1 and 1 fills the viewport
// whatever the size of the target.
const char* vsSource =
    "#version 330\n"
    "in vec4 position;\n"
    "in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main() { gl_Position = position; uv = texcoord0; }\n";
// The result is the texel times FSParam[0]. With a tint of all ones the target holds the texture's
// own bytes, and a 0 in the tint switches that channel off.
const char* fsSource =
    "#version 330\n"
    "uniform sampler2D tex;\n"
    "uniform vec4 FSParam[1];\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = texture(tex, uv) * FSParam[0]; }\n";

// GoogleTest builds a new fixture for each test, so pools, labels and frame counters start afresh
// every time. The helpers build the same chain throughout: shader, pipeline, quad and pass, joined
// by a draw state.
class GfxOffscreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        GfxSetup setup = GfxSetup::Offscreen(nullptr);
        // Kept small so that ResourceFailuresAndLimits can fill the pool with a few creations.
        // Render targets count as well, so a test that holds more than 8 textures at once gets
        // invalid ids.
        setup.ResourcePoolSize[GfxResourceType::Texture] = 8;
        ASSERT_TRUE(gfx.Setup(setup));
    }
    // GoogleTest calls this even when the assertion in SetUp has failed. The Gfx is not valid
    // then, and Discard is skipped.
    void TearDown() override {
        if (gfx.IsValid()) gfx.Discard();
    }

    // Registers the shader under a shared locator, so it can be looked up by name and survives the
    // destruction of its label, as LabelsDeferredDestructionAndSharedShaders checks.
    Id makeShader() {
        ShaderSetup shd(Locator("TexturedQuad"));
        // The position has three floats while the shader reads a vec4. GL fills the missing w with
        // 1, so the perspective division leaves the corners where they are.
        shd.SetInputLayout(VertexLayout({{VertexAttr::Position, VertexFormat::Float3},
                                         {VertexAttr::TexCoord0, VertexFormat::Float2}}));
        shd.SetProgramFromSources(ShaderLang::GLSL330, vsSource, fsSource);
        // The 16 bytes are the one vec4 of FSParam. The stage and slot given here are the ones
        // drawQuad passes to ApplyUniformBlock, so a change must be made in both places.
        shd.AddUniformBlock("FSParam", "fsParams", 0, 16, ShaderStage::FS, 0);
        // Slot 0 of the fragment stage is the one quadState fills through FSTexture[0].
        shd.AddTexture("tex", TextureType::Texture2D, ShaderStage::FS, 0);
        return gfx.CreateResource(shd);
    }
    /// a render target and its pass
    Id makePass(int w, int h, int samples, Id* texOut = nullptr) {
        TextureSetup rt = TextureSetup::RenderTarget2D(w, h);
        rt.SampleCount = samples;
        Id tex = gfx.CreateResource(rt);
        if (texOut) *texOut = tex;
        // The pass refers to the texture by its id alone, so callers that don't ask for texOut
        // still have a working target. Both belong to whichever resource label is current.
        return gfx.CreateResource(PassSetup::WithAttachments(tex));
    }

    /// one textured full-screen quad into pass, tinted by the colour
    void drawQuad(const Id& pass, const DrawState& ds, const float (&tint)[4]) {
        // Clearing to opaque black gives pixels the quad misses a known value, so nothing from an
        // earlier pass can pass for a result.
        gfx.BeginPass(pass, PassAction::Clear(GfxColor(0, 0, 0, 1)));
        gfx.ApplyDrawState(ds);
        // The draw state comes first because it binds the program that receives the uniforms. As
        // tint is a reference to an array, sizeof gives the full 16 bytes; a pointer parameter
        // would give only the size of a pointer.
        gfx.ApplyUniformBlock(ShaderStage::FS, 0, 0, tint, sizeof(tint));
        gfx.Draw(0);
        gfx.EndPass();
    }
    /// draws the quad untinted and reads the w x h RGBA8 result back
    std::vector<uint8_t> drawQuadAndRead(const Id& pass, const DrawState& ds, int w, int h) {
        const float white[4] = {1, 1, 1, 1};
        drawQuad(pass, ds, white);
        // Four bytes per pixel, without padding between rows: a 3x2 target needs 24 bytes.
        std::vector<uint8_t> rgba(w * h * 4, 0);
        gfx.ReadPixels(0, 0, w, h, PixelFormat::RGBA8, rgba.data(), pass);
        return rgba;
    }
    /// the draw state of a quad mesh that samples tex
    static DrawState quadState(const Id& pip, const Id& quad, const Id& tex) {
        DrawState ds;
        ds.Pipeline = pip;
        ds.Mesh[0] = quad;
        ds.FSTexture[0] = tex;
        return ds;
    }

    // Set up in SetUp and discarded in TearDown. Tests that need another Gfx create it beside this
    // one and discard it themselves.
    Gfx gfx;
};

} // namespace

// Texture and target have the same size, so each pixel centre falls on a texel centre and the
// bytes can be compared exactly. Both the upload and the read-back count rows from the bottom in
// GL, so no row has to be flipped.
TEST_F(GfxOffscreenTest, TexturedQuadReadBackMatchesTheTexture) {
    // 3x3 RGB8: rows of 9 bytes, not a multiple of 4
    const int w = 3, h = 3;
    std::vector<uint8_t> pixels(w * h * 3);
    // The 27 values run from 20 to 20 + 26 * 8 = 228. They are all different and none is 0 or 255,
    // so a swapped channel, a shifted row or a bare clear colour shows up.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(20 + i * 8);
    TextureSetup texSetup = TextureSetup::FromPixelData2D(w, h, 1, PixelFormat::RGB8);
    texSetup.ImageData.Offsets[0][0] = 0;
    texSetup.ImageData.Sizes[0][0] = int(pixels.size());
    const Id tex = gfx.CreateResource(texSetup, pixels.data(), int(pixels.size()));
    ASSERT_EQ(gfx.QueryResourceInfo(tex).State, ResourceState::Valid);

    const Id quad = gfx.CreateResource(MeshSetup::FullScreenQuad());
    const Id shd = makeShader();
    ASSERT_EQ(gfx.QueryResourceInfo(shd).State, ResourceState::Valid);
    // The layout comes from the same setup as the mesh, which keeps the vertex data and the
    // pipeline in agreement.
    const Id pip = gfx.CreateResource(PipelineSetup::WithLayoutAndShader(
        MeshSetup::FullScreenQuad().Layout, shd));
    const Id pass = makePass(w, h, 1);
    ASSERT_EQ(gfx.QueryResourceInfo(pass).State, ResourceState::Valid);

    const DrawState ds = quadState(pip, quad, tex);
    const std::vector<uint8_t> rgba = drawQuadAndRead(pass, ds, w, h);
    for (int i = 0; i < w * h; i++) {
        EXPECT_EQ(rgba[i * 4 + 0], pixels[i * 3 + 0]) << "pixel " << i;
        EXPECT_EQ(rgba[i * 4 + 1], pixels[i * 3 + 1]) << "pixel " << i;
        EXPECT_EQ(rgba[i * 4 + 2], pixels[i * 3 + 2]) << "pixel " << i;
        // A format without alpha samples it as 1, and the tint's 1 leaves that as 255.
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
    // the uniform block reaches the program: green switched off
    const float noGreen[4] = {1, 0, 1, 1};
    drawQuad(pass, ds, noGreen);
    // Reading RGB8 tests row packing on the way out too. With GL's default alignment of 4 the
    // 9-byte rows would start 12 bytes apart, and the last would end at byte 33 of a 27-byte
    // buffer.
    std::vector<uint8_t> rgb(w * h * 3, 0);
    gfx.ReadPixels(0, 0, w, h, PixelFormat::RGB8, rgb.data(), pass);
    for (int i = 0; i < w * h; i++) {
        EXPECT_EQ(rgb[i * 3 + 0], pixels[i * 3 + 0]);
        EXPECT_EQ(rgb[i * 3 + 1], 0);
    }
    // The two drawQuad calls each add one pass, one draw state and one draw. The counts add up
    // until CommitFrame starts a new frame, so they must be read before it.
    const GfxFrameInfo info = gfx.FrameInfo();
    EXPECT_EQ(info.NumPasses, 2);
    EXPECT_EQ(info.NumApplyDrawState, 2);
    EXPECT_EQ(info.NumDraw, 2);
    gfx.CommitFrame();
    EXPECT_EQ(gfx.FrameInfo().NumDraw, 0);
}

// Each broken draw state gets a blue clear and two draw calls. A white texture would turn red to
// 255 if anything were drawn, so red 0 with blue 255 means that the clear ran and the draws did
// not.
TEST_F(GfxOffscreenTest, DrawStatesWithMissingResourcesDrawNothing) {
    const Id quad = gfx.CreateResource(MeshSetup::FullScreenQuad());
    const Id shd = makeShader();
    const Id pip = gfx.CreateResource(PipelineSetup::WithLayoutAndShader(MeshSetup::FullScreenQuad().Layout, shd));
    const Id pass = makePass(4, 4, 1);
    const uint8_t white[4] = {255, 255, 255, 255};
    TextureSetup texSetup = TextureSetup::FromPixelData2D(1, 1, 1, PixelFormat::RGBA8);
    texSetup.ImageData.Sizes[0][0] = 4;
    const Id tex = gfx.CreateResource(texSetup, white, 4);

    struct Case { const char* what; DrawState ds; };
    DrawState noPipeline;
    noPipeline.Mesh[0] = quad;
    noPipeline.FSTexture[0] = tex;
    DrawState staleMesh;
    staleMesh.Pipeline = pip;
    // This id is made up by hand and was not returned by CreateResource, so it stands for a handle
    // whose resource is gone. The texture id below does the same for a texture slot.
    staleMesh.Mesh[0] = Id(12345, 0, GfxResourceType::Mesh);
    staleMesh.FSTexture[0] = tex;
    DrawState badTexture;
    badTexture.Pipeline = pip;
    badTexture.Mesh[0] = quad;
    badTexture.FSTexture[0] = Id(999, 3, GfxResourceType::Texture);
    const Case cases[] = {{"no pipeline", noPipeline}, {"stale mesh", staleMesh}, {"bad texture", badTexture}};
    for (const Case& c : cases) {
        gfx.BeginPass(pass, PassAction::Clear(GfxColor(0, 0, 1, 1)));
        gfx.ApplyDrawState(c.ds);
        // Both overloads are tried, one with a group index and one with an explicit range, since
        // each has to notice that the last draw state was refused.
        gfx.Draw(0);
        gfx.Draw(PrimitiveGroup(0, 6));
        gfx.EndPass();
        uint8_t px[4] = {};
        // One pixel is enough, because the full-screen quad would cover all of the 4x4 target.
        gfx.ReadPixels(1, 1, 1, 1, PixelFormat::RGBA8, px, pass);
        EXPECT_EQ(px[0], 0) << c.what;
        EXPECT_EQ(px[2], 255) << c.what;
        gfx.CommitFrame();
    }
    // an unknown primitive group draws nothing either
    DrawState good;
    // Built from the same resources as the refused states, so the only thing wrong in the next
    // pass is the group index.
    good.Pipeline = pip;
    good.Mesh[0] = quad;
    good.FSTexture[0] = tex;
    const float one[4] = {1, 1, 1, 1};
    gfx.BeginPass(pass, PassAction::Clear(GfxColor(0, 0, 1, 1)));
    gfx.ApplyDrawState(good);
    gfx.ApplyUniformBlock(ShaderStage::FS, 0, 0, one, sizeof(one));
    gfx.Draw(3);
    gfx.EndPass();
    uint8_t px[4] = {};
    gfx.ReadPixels(0, 0, 1, 1, PixelFormat::RGBA8, px, pass);
    EXPECT_EQ(px[0], 0);
    // The control case: the same state with a group that exists turns red to 255. Without it the
    // zeros above could just as well come from a set-up that can't draw at all.
    gfx.BeginPass(pass, PassAction::Clear(GfxColor(0, 0, 1, 1)));
    gfx.ApplyDrawState(good);
    gfx.ApplyUniformBlock(ShaderStage::FS, 0, 0, one, sizeof(one));
    gfx.Draw(0);
    gfx.EndPass();
    gfx.ReadPixels(0, 0, 1, 1, PixelFormat::RGBA8, px, pass);
    EXPECT_EQ(px[0], 255);
}

// GL cannot read pixels straight from a multisampled framebuffer, so ReadPixels depends on the
// samples having been resolved into a single-sampled one first. A clear without any draw is enough
// to follow a colour through that step.
TEST_F(GfxOffscreenTest, MultisampledPassIsResolvedForReadBack) {
    Id tex;
    const Id pass = makePass(8, 4, 4, &tex);
    ASSERT_EQ(gfx.QueryResourceInfo(pass).State, ResourceState::Valid);
    const ResourceNativeInfo native = gfx.QueryResourceNativeInfo(pass);
    EXPECT_TRUE(native.IsMSAA);
    EXPECT_EQ(native.NumAttachments, 1);
    // Zero is GL's name for the default framebuffer, so any other value means that a separate
    // resolve target was made.
    EXPECT_NE(native.Attachments[0].ResolveFramebuffer, 0u);
    gfx.BeginPass(pass, PassAction::Clear(GfxColor(1, 0.5f, 0, 1)));
    gfx.EndPass();
    std::vector<uint8_t> px(8 * 4 * 4);
    gfx.ReadPixels(0, 0, 8, 4, PixelFormat::RGBA8, px.data(), pass);
    for (int i = 0; i < 8 * 4; i++) {
        ASSERT_EQ(px[i * 4 + 0], 255);
        // 0.5 * 255 is 127.5, which a driver may round to 127 or 128, hence the tolerance of 1.
        ASSERT_NEAR(px[i * 4 + 1], 128, 1);
        ASSERT_EQ(px[i * 4 + 2], 0);
    }
}

TEST_F(GfxOffscreenTest, ResourceFailuresAndLimits) {
    // the texture pool holds 8: the 9th creation fails instead of corrupting it
    std::vector<Id> textures;
    for (int i = 0; i < 8; i++) textures.push_back(gfx.CreateResource(TextureSetup::Empty2D(2, 2, 1, PixelFormat::RGBA8, Usage::Dynamic)));
    for (const Id& id : textures) EXPECT_EQ(gfx.QueryResourceInfo(id).State, ResourceState::Valid);
    // A full pool gives back an invalid id, whose state reads as InvalidState. That differs from
    // the failures further down, which have an id and report Failed.
    const Id ninth = gfx.CreateResource(TextureSetup::Empty2D(2, 2, 1, PixelFormat::RGBA8, Usage::Dynamic));
    EXPECT_FALSE(ninth.IsValid());
    EXPECT_EQ(gfx.QueryResourceInfo(ninth).State, ResourceState::InvalidState);
    EXPECT_EQ(gfx.QueryFreeSlots(GfxResourceType::Texture), 0);
    // The textures were created without a pushed label, so they carry the default one. Destruction
    // waits for the end of the frame, and the slots are free only after CommitFrame.
    gfx.DestroyResources(ResourceLabel(ResourceLabel::Default));
    gfx.CommitFrame();
    EXPECT_EQ(gfx.QueryFreeSlots(GfxResourceType::Texture), 8);

    // a colour attachment that cannot be rendered into: the pass fails
    const Id depthAsColor = gfx.CreateResource(TextureSetup::RenderTarget2D(4, 4, PixelFormat::DEPTH));
    // The depth texture must be valid by itself, so that the failure below can only come from its
    // use as a colour attachment.
    ASSERT_EQ(gfx.QueryResourceInfo(depthAsColor).State, ResourceState::Valid);
    const Id badPass = gfx.CreateResource(PassSetup::WithAttachments(depthAsColor));
    EXPECT_EQ(gfx.QueryResourceInfo(badPass).State, ResourceState::Failed);

    // data blocks too small for what GL would read
    MeshSetup meshSetup = MeshSetup::FromData();
    meshSetup.Layout.Add(VertexAttr::Position, VertexFormat::Float3);
    meshSetup.NumVertices = 4;
    meshSetup.AddPrimitiveGroup(PrimitiveGroup(0, 4));
    float verts[12] = {};
    // Four vertices of three floats need 48 bytes, so 40 is too few. The next line passes the same
    // array at its full 48 bytes to show that the setup is otherwise good.
    EXPECT_EQ(gfx.QueryResourceInfo(gfx.CreateResource(meshSetup, verts, 40)).State, ResourceState::Failed);
    EXPECT_EQ(gfx.QueryResourceInfo(gfx.CreateResource(meshSetup, verts, sizeof(verts))).State, ResourceState::Valid);
    TextureSetup texSetup = TextureSetup::FromPixelData2D(4, 4, 1, PixelFormat::RGBA8);
    // 4 * 4 texels of 4 bytes make 64. The creation below hands over only 32, so the declared
    // image would reach past the end of the data.
    texSetup.ImageData.Sizes[0][0] = 64;
    uint8_t texels[64] = {};
    EXPECT_EQ(gfx.QueryResourceInfo(gfx.CreateResource(texSetup, texels, 32)).State, ResourceState::Failed);

    // unsupported formats and broken shaders fail, they do not abort
    EXPECT_EQ(gfx.QueryResourceInfo(gfx.CreateResource(TextureSetup::Empty2D(4, 4, 1, PixelFormat::PVRTC_RGBA_4BPP, Usage::Immutable))).State,
              ResourceState::Failed);
    ShaderSetup broken(Locator("Broken"));
    // The vertex source is the working one, which leaves the fragment shader as the only cause of
    // the failure.
    broken.SetProgramFromSources(ShaderLang::GLSL330, vsSource, "#version 330\nvoid main() { syntax error }\n");
    EXPECT_EQ(gfx.QueryResourceInfo(gfx.CreateResource(broken)).State, ResourceState::Failed);
    // the shared locator returns the failed one again, creating nothing
    EXPECT_EQ(gfx.LookupResource(Locator("Broken")), gfx.CreateResource(broken));
}

TEST_F(GfxOffscreenTest, TopLeftViewPortsAndBlits) {
    const uint8_t white[4] = {255, 255, 255, 255};
    TextureSetup texSetup = TextureSetup::FromPixelData2D(1, 1, 1, PixelFormat::RGBA8);
    texSetup.ImageData.Sizes[0][0] = 4;
    DrawState ds;
    ds.FSTexture[0] = gfx.CreateResource(texSetup, white, 4);
    ds.Mesh[0] = gfx.CreateResource(MeshSetup::FullScreenQuad());
    ds.Pipeline = gfx.CreateResource(PipelineSetup::WithLayoutAndShader(MeshSetup::FullScreenQuad().Layout, makeShader()));
    const Id a = makePass(4, 4, 1);
    const Id b = makePass(4, 4, 1);
    const float one[4] = {1, 1, 1, 1};
    // The viewport has to be set after BeginPass, which sets one covering the whole pass.
    gfx.BeginPass(a, PassAction::Clear(GfxColor(0, 0, 0, 1)));
    // the top row, measured from the top of the pass
    gfx.ApplyViewPort(0, 0, 2, 1, true);
    // The quad is squeezed into the 2x1 viewport. Measured from the top of a pass 4 high, y = 0
    // with height 1 becomes row 4 - 0 - 1 = 3 in GL, so just the pixels (0, 3) and (1, 3) turn
    // white.
    gfx.ApplyDrawState(ds);
    gfx.ApplyUniformBlock(ShaderStage::FS, 0, 0, one, sizeof(one));
    gfx.Draw(0);
    gfx.EndPass();
    uint8_t px[4 * 4 * 4] = {};
    gfx.ReadPixels(0, 0, 4, 4, PixelFormat::RGBA8, px, a);
    // Returns the red byte of a pixel: at(1, 3) reads px[(3 * 4 + 1) * 4] = px[52]. It captures px
    // by reference, so after the second ReadPixels the same lambda looks at pass b.
    auto at = [&](int x, int y) { return px[(y * 4 + x) * 4]; };
    // read-back rows start at the bottom: row 3 is the top
    EXPECT_EQ(at(0, 3), 255);
    EXPECT_EQ(at(1, 3), 255);
    EXPECT_EQ(at(2, 3), 0);
    EXPECT_EQ(at(0, 0), 0);

    // Pass b is cleared to black first, so white pixels in it can only have come from the blit.
    gfx.BeginPass(b, PassAction::Clear(GfxColor(0, 0, 0, 1)));
    gfx.EndPass();
    gfx.Blit(0, 0, 4, 4, 0, 0, 4, 4, a, b);
    // Wipes the pixels of pass a, which would otherwise satisfy the checks below if the second
    // read wrote nothing.
    std::memset(px, 0, sizeof(px));
    gfx.ReadPixels(0, 0, 4, 4, PixelFormat::RGBA8, px, b);
    EXPECT_EQ(at(1, 3), 255);
    EXPECT_EQ(at(3, 0), 0);
    // both passes unknown: nothing to copy, no abort
    gfx.Blit(0, 0, 4, 4, 0, 0, 4, 4, Id::InvalidId(), Id::InvalidId());
}

TEST_F(GfxOffscreenTest, LabelsDeferredDestructionAndSharedShaders) {
    const ResourceLabel first = gfx.PushResourceLabel();
    const Id sharedShd = makeShader();
    // A non-shared locator can't be found again by lookup, and its resource goes with its label.
    // The shared shader above is the counterpart on both points.
    ShaderSetup plainSetup(Locator::NonShared());
    plainSetup.SetProgramFromSources(ShaderLang::GLSL330, vsSource, fsSource);
    const Id plainShd = gfx.CreateResource(plainSetup);
    const Id rt = gfx.CreateResource(TextureSetup::RenderTarget2D(4, 4, PixelFormat::RGBA8, PixelFormat::DEPTHSTENCIL));
    EXPECT_EQ(gfx.PopResourceLabel(), first);
    // Pushed only to see the next value. Label values count up from 0 in each Gfx, and popping
    // does not give a value back.
    const ResourceLabel second = gfx.PushResourceLabel();
    gfx.PopResourceLabel();
    EXPECT_EQ(first.Value, 0);
    EXPECT_EQ(second.Value, 1);

    // The label covers all three resources above, but they fare differently: the render target and
    // the plain shader go at CommitFrame, while the shared shader stays.
    gfx.DestroyResources(first);
    // unregistered at once, destroyed only at the end of the frame
    EXPECT_EQ(gfx.QueryResourceInfo(rt).State, ResourceState::Valid);
    EXPECT_FALSE(gfx.LookupResource(Locator::NonShared()).IsValid());
    EXPECT_EQ(gfx.LookupResource(Locator("TexturedQuad")), sharedShd);
    gfx.CommitFrame();
    EXPECT_EQ(gfx.QueryResourceInfo(rt).State, ResourceState::InvalidState);
    EXPECT_EQ(gfx.QueryResourceInfo(plainShd).State, ResourceState::InvalidState);
    // a shared shader outlives its label
    EXPECT_EQ(gfx.QueryResourceInfo(sharedShd).State, ResourceState::Valid);
    // Asking about a destroyed id must be harmless and must not return the old GL name, which GL
    // is free to give to another texture.
    const ResourceNativeInfo stale = gfx.QueryResourceNativeInfo(rt);
    EXPECT_EQ(stale.TextureName, 0u);
}

TEST_F(GfxOffscreenTest, TransfersIgnorePixelStoreStateLeftByRawCalls) {
    // a 3x2 dynamic texture updated and read back while raw GL code left a
    // row length, skips, an alignment and bound pixel-buffer objects behind
    const int w = 3, h = 2;
    std::vector<uint8_t> pixels(w * h * 4);
    // The 24 bytes run from 10 to 10 + 23 * 9 = 217 and are all different, so any shift in the
    // transfer changes the comparison.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(10 + i * 9);
    const Id tex = gfx.CreateResource(TextureSetup::Empty2D(w, h, 1, PixelFormat::RGBA8, Usage::Dynamic));
    Id rtTex;
    const Id pass = makePass(w, h, 1, &rtTex);
    const Id quad = gfx.CreateResource(MeshSetup::FullScreenQuad());
    const Id pip = gfx.CreateResource(PipelineSetup::WithLayoutAndShader(MeshSetup::FullScreenQuad().Layout, makeShader()));

    GLuint pbos[2] = {0, 0};
    glGenBuffers(2, pbos);
    std::vector<uint8_t> junk(4096, 0xEE);
    // While an unpack buffer is bound, GL takes the data pointer of an upload as an offset into
    // that buffer. An upload that left it bound would not read the caller's pixels.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbos[0]);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(junk.size()), junk.data(), GL_STREAM_DRAW);
    // The same holds for reading: with a pack buffer bound, the pixels would go there and the
    // caller's vector would keep its zeros.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbos[1]);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(junk.size()), nullptr, GL_STREAM_READ);
    // A row length of 7 would put rows 28 bytes apart instead of the 12 bytes of three RGBA8
    // pixels.
    for (GLenum name : {GL_UNPACK_ROW_LENGTH, GL_PACK_ROW_LENGTH}) glPixelStorei(name, 7);
    for (GLenum name : {GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS}) glPixelStorei(name, 1);
    // With an alignment of 8 the 12-byte rows would be padded to 16.
    for (GLenum name : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) glPixelStorei(name, 8);

    ImageDataAttrs attrs;
    attrs.NumFaces = 1;
    attrs.NumMipMaps = 1;
    attrs.Offsets[0][0] = 0;
    attrs.Sizes[0][0] = int(pixels.size());
    gfx.UpdateTexture(tex, pixels.data(), attrs);
    const DrawState ds = quadState(pip, quad, tex);
    // The upload and the read-back both run with the foreign state in place, so this one
    // comparison covers both directions.
    const std::vector<uint8_t> rgba = drawQuadAndRead(pass, ds, w, h);
    EXPECT_EQ(rgba, pixels);

    // the caller's state is back as it left it
    GLint value = 0;
    // The check takes samples from the unpack and the pack side, and both buffer bindings, rather
    // than every value set above.
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 7);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), pbos[0]);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), pbos[1]);

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(2, pbos);
    // Zero for lengths and skips and 4 for the alignments are GL's initial values. The raw state
    // is put back by hand because the transfers restore whatever they find.
    for (GLenum name : {GL_UNPACK_ROW_LENGTH, GL_PACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                        GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS}) glPixelStorei(name, 0);
    for (GLenum name : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) glPixelStorei(name, 4);
    gfx.CommitFrame();
}

TEST_F(GfxOffscreenTest, WrapsOfNativeTexturesLeaveTheGLTextureAlone) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // A generated name becomes a texture object only once it is bound. Without this glIsTexture
    // would be false at the end, whatever the wrap did.
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 4, 2, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The raw bind and unbind went past the renderer's record of GL state, so that record is reset
    // before the renderer is used again.
    gfx.ResetStateCache();

    // A label of its own lets the wrap be destroyed without touching anything else.
    const ResourceLabel label = gfx.PushResourceLabel();
    const Id wrap = gfx.CreateResource(TextureSetup::FromNativeTexture(4, 2, 1, TextureType::Texture2D, PixelFormat::L8,
                                                                       Usage::Dynamic, intptr_t(name)));
    gfx.PopResourceLabel();
    ASSERT_EQ(gfx.QueryResourceInfo(wrap).State, ResourceState::Valid);
    EXPECT_EQ(gfx.QueryResourceNativeInfo(wrap).TextureName, name);
    gfx.DestroyResources(label);
    gfx.CommitFrame();
    EXPECT_EQ(gfx.QueryResourceInfo(wrap).State, ResourceState::InvalidState);
    // Destroying the wrap frees its pool slot but not the GL texture. That still belongs to
    // whoever created it, here the test, which deletes it next.
    EXPECT_TRUE(glIsTexture(name));
    glDeleteTextures(1, &name);
}

TEST_F(GfxOffscreenTest, StreamMeshUpdatesAreSizeChecked) {
    // Room for 4 vertices of five floats, which is 80 bytes. The quad below fills that exactly,
    // and the 40 floats of tooMuch are 160 bytes, twice the room.
    MeshSetup setup = MeshSetup::Empty(4, Usage::Stream);
    setup.Layout = MeshSetup::FullScreenQuad().Layout;
    setup.AddPrimitiveGroup(PrimitiveGroup(0, 4));
    const Id msh = gfx.CreateResource(setup);
    ASSERT_EQ(gfx.QueryResourceInfo(msh).State, ResourceState::Valid);
    // Each vertex is x, y, z, u, v, in the order bottom left, bottom right, top left, top right.
    const float quad[20] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    // one update per frame, two frames in a row
    for (int frame = 0; frame < 2; frame++) {
        gfx.UpdateVertices(msh, quad, sizeof(quad));
        gfx.CommitFrame();
    }
    // too much data is refused instead of overrunning the buffer
    float tooMuch[40] = {};
    gfx.UpdateVertices(msh, tooMuch, sizeof(tooMuch));
    // The counter was reset by the last CommitFrame, so the 1 is the refused call: it counts
    // calls, not successful updates.
    EXPECT_EQ(gfx.FrameInfo().NumUpdateVertices, 1);
    // the refused update used no slot: a valid one still fits this frame
    gfx.UpdateVertices(msh, quad, sizeof(quad));
}

TEST_F(GfxOffscreenTest, FeaturesAndCapabilitiesOncePerProcess) {
    EXPECT_TRUE(gfx.QueryFeature(GfxFeature::MSAARenderTargets));
    EXPECT_FALSE(gfx.QueryFeature(GfxFeature::TextureHalfFloat));
    EXPECT_TRUE(_priv::glCaps::IsTextureFormatSupported(PixelFormat::DXT5));
    EXPECT_FALSE(_priv::glCaps::IsTextureFormatSupported(PixelFormat::ETC2_RGB8));
    Gfx second;
    ASSERT_TRUE(second.Setup(GfxSetup::Offscreen(gfx.GetGfxSetup().ShareContext)));
    second.Discard();
    // Several Gfx have been set up by now, this fixture's and the second one at least, yet the
    // capabilities are gathered once for the process.
    EXPECT_EQ(_priv::glCaps::NumSetups(), 1);
}

namespace {
// Starts at -1 because GL leaves the variable alone when a query fails. Only for names that return
// a single value; GL_VIEWPORT writes four and would overrun it.
GLint glInt(GLenum name) {
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
}
} // namespace

// The renderer's shadow copy of the GL state: an identical draw state changes
// no binding (raw changes behind its back stay as they are), and after
// ResetStateCache GL holds the reset state the cache assumes, so the next
// draw state binds everything again.
TEST_F(GfxOffscreenTest, StateCacheMatchesGLAfterResetsAndRawChanges) {
    const uint8_t red[4] = {255, 0, 0, 255};
    TextureSetup texSetup = TextureSetup::FromPixelData2D(1, 1, 1, PixelFormat::RGBA8);
    texSetup.ImageData.Sizes[0][0] = 4;
    const Id tex = gfx.CreateResource(texSetup, red, 4);
    const Id quad = gfx.CreateResource(MeshSetup::FullScreenQuad());
    const Id pip = gfx.CreateResource(PipelineSetup::WithLayoutAndShader(MeshSetup::FullScreenQuad().Layout, makeShader()));
    const Id pass = makePass(4, 4, 1);
    const DrawState ds = quadState(pip, quad, tex);
    const ResourceNativeInfo texInfo = gfx.QueryResourceNativeInfo(tex);

    gfx.BeginPass(pass, PassAction::Clear(GfxColor(0, 0, 0, 1)));
    gfx.ApplyDrawState(ds);
    // Kept for comparison after the reset. Both must be non-zero, or the checks for 0 further down
    // would prove nothing.
    const GLint program = glInt(GL_CURRENT_PROGRAM), vertexBuffer = glInt(GL_ARRAY_BUFFER_BINDING);
    ASSERT_NE(program, 0);
    ASSERT_NE(vertexBuffer, 0);
    // GL reports the texture binding of the active unit only, so unit 0, where the shader's one
    // sampler reads, is selected first.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), GLint(texInfo.TextureName));
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gfx.ApplyDrawState(ds);  // the same state again: nothing to bind
    // The bindings are still 0, so the cache compared with its own record and never asked GL. Code
    // that makes raw changes therefore has to call ResetStateCache before it draws through Gfx
    // again.
    EXPECT_EQ(glInt(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(glInt(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), 0);
    gfx.EndPass();

    // raw changes, then a reset: GL reads back what the cache now assumes
    GLuint stray = 0;
    glGenTextures(1, &stray);
    // These raw settings differ from the values expected after the reset, so a state that the
    // reset forgets is caught below.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, stray);
    glUseProgram(GLuint(program));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(vertexBuffer));
    glEnableVertexAttribArray(5);
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glViewport(1, 1, 2, 2);
    gfx.ResetStateCache();
    // Switches read back as 0 or 1. The depth test is on after a reset, but with GL_ALWAYS and
    // depth writes off it neither rejects nor stores anything.
    const struct {
        GLenum name;
        GLint want;
    } reset[] = {{GL_CURRENT_PROGRAM, 0},  {GL_ARRAY_BUFFER_BINDING, 0}, {GL_DEPTH_FUNC, GL_ALWAYS},
                 {GL_DEPTH_WRITEMASK, 0},  {GL_BLEND, 0},                {GL_CULL_FACE, 0},
                 {GL_DEPTH_TEST, 1},       {GL_STENCIL_TEST, 0},         {GL_SCISSOR_TEST, 0},
                 {GL_FRONT_FACE, GL_CW},   {GL_ACTIVE_TEXTURE, GL_TEXTURE0}};
    for (const auto& r : reset) EXPECT_EQ(glInt(r.name), r.want) << std::hex << r.name;
    GLint attrEnabled = -1;
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrEnabled);
    EXPECT_EQ(attrEnabled, 0);
    // The stray texture was bound on unit 3, so that unit must be active for the query. Unit 0 is
    // selected again afterwards because the cache assumes it.
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), 0);
    glActiveTexture(GL_TEXTURE0);

    // the next pass sets its viewport and binds its state again, and draws
    const float white[4] = {1, 1, 1, 1};
    gfx.BeginPass(pass, PassAction::Clear(GfxColor(0, 0, 0, 1)));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The raw viewport of 1, 1, 2, 2 has been replaced by the full pass. The extra parentheses
    // keep the preprocessor from splitting the macro argument at the commas in the braces.
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 4, 4}));
    gfx.ApplyDrawState(ds);
    EXPECT_EQ(glInt(GL_CURRENT_PROGRAM), program);
    EXPECT_EQ(glInt(GL_ARRAY_BUFFER_BINDING), vertexBuffer);
    gfx.ApplyUniformBlock(ShaderStage::FS, 0, 0, white, sizeof(white));
    gfx.Draw(0);
    gfx.EndPass();
    uint8_t px[4 * 4 * 4] = {};
    gfx.ReadPixels(0, 0, 4, 4, PixelFormat::RGBA8, px, pass);
    // A red texel times a white tint gives 255 in each of the 16 pixels, so the whole target was
    // covered and the texture was bound again too.
    for (int i = 0; i < 16; i++) EXPECT_EQ(px[4 * i], 255) << "pixel " << i;
    gfx.CommitFrame();
    glDeleteTextures(1, &stray);
}

namespace {

/// collects warnings while `on` (loggers stay registered for the process)
class WarnCollector : public Logger {
public:
    // Atomic because a log call may come from another thread. Since the logger stays registered,
    // clearing this flag is what silences it for later tests.
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::string text;
    // Formats into a local buffer before taking the lock, so the mutex guards only the append. A
    // message longer than 1023 characters is cut off there.
    void VPrint(Log::Level level, const char* fmt, va_list args) override {
        if (!on || level != Log::Level::Warn) return;
        char buf[1024];
        vsnprintf(buf, sizeof(buf), fmt, args);
        std::lock_guard<std::mutex> lock(mutex);
        text += buf;
    }
    // Hands over the text and leaves it empty, so each check sees only what was logged since the
    // previous call.
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        out.swap(text);
        return out;
    }
};

// The length of -1 tells GL that the text ends at its null character.
void insertMessage(GLenum type, GLuint id, GLenum severity, const char* text) {
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, type, id, severity, -1, text);
}

} // namespace

// Mesa offers GL_KHR_debug: the debug output logs the messages of the chosen
// severity and worse, driver errors included, and nothing once disabled.
TEST_F(GfxOffscreenTest, DebugOutputLogsMessagesOfTheChosenSeverity) {
    ASSERT_TRUE(_priv::glCaps::HasFeature(_priv::glCaps::DebugOutput));
    Ptr<WarnCollector> log = Ptr<WarnCollector>(new WarnCollector());
    Log::AddLogger(log);
    log->on = true;

    EXPECT_FALSE(_priv::glCaps::IsDebugOutputEnabled());
    _priv::glCaps::EnableDebugOutput(_priv::glCaps::SeverityHigh);
    EXPECT_TRUE(_priv::glCaps::IsDebugOutputEnabled());
    // With synchronous output GL calls back on the calling thread before the GL call returns. That
    // is why take() can follow an insert directly, without waiting.
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
    insertMessage(GL_DEBUG_TYPE_ERROR, 7, GL_DEBUG_SEVERITY_HIGH, "loud");
    insertMessage(GL_DEBUG_TYPE_PERFORMANCE, 8, GL_DEBUG_SEVERITY_LOW, "quiet");
    std::string text = log->take();
    EXPECT_NE(text.find("##### OpenGL Debug Message:\ntype: ERROR, id: 7, severity: HIGH\nmsg: loud\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
    // a real error of the driver arrives the same way
    glEnable(0x1234);
    // Reading the error also clears it, so it does not turn up in a later check.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    text = log->take();
    EXPECT_NE(text.find("type: ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("GL_INVALID_ENUM"), std::string::npos) << text;

    // Enabling again while already enabled only moves the threshold, here down to low.
    _priv::glCaps::EnableDebugOutput(_priv::glCaps::SeverityLow);
    insertMessage(GL_DEBUG_TYPE_PERFORMANCE, 8, GL_DEBUG_SEVERITY_LOW, "quiet");
    insertMessage(GL_DEBUG_TYPE_OTHER, 9, GL_DEBUG_SEVERITY_MEDIUM, "middle");
    // Notifications rank below low, so this one must stay out even at the widest setting used
    // here.
    insertMessage(GL_DEBUG_TYPE_OTHER, 10, GL_DEBUG_SEVERITY_NOTIFICATION, "note");
    text = log->take();
    EXPECT_NE(text.find("type: PERFORMANCE, id: 8, severity: LOW\nmsg: quiet"), std::string::npos) << text;
    EXPECT_NE(text.find("type: OTHER, id: 9, severity: MEDIUM\nmsg: middle"), std::string::npos) << text;
    EXPECT_EQ(text.find("note"), std::string::npos) << text;

    _priv::glCaps::DisableDebugOutput();
    EXPECT_FALSE(_priv::glCaps::IsDebugOutputEnabled());
    EXPECT_FALSE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
    insertMessage(GL_DEBUG_TYPE_ERROR, 11, GL_DEBUG_SEVERITY_HIGH, "after");
    EXPECT_EQ(log->take(), "");
    log->on = false;
}

// Set-up failures of an offscreen Gfx: the multisampled surfaces are all
// taken, or the context it should share with refuses. Each fails with its
// error line and leaves the Gfx invalid; the program goes on.
TEST_F(GfxOffscreenTest, SetupFailsWithoutASurfaceOrAShare) {
    // Drains the pool until it returns null. The surfaces belong to the whole process, so each one
    // taken has to go back before the test ends or later set-ups would lack them.
    std::vector<QOffscreenSurface*> taken;
    while (QOffscreenSurface* s = OffscreenSurfacePoolAcquire(true)) taken.push_back(s);
    EXPECT_EQ(int(taken.size()), OffscreenSurfacePoolMultisampled);
    GfxSetup msaaSetup = GfxSetup::Offscreen(nullptr);
    msaaSetup.SampleCount = 4;
    Gfx msaa;
    // Both streams are captured, so the check does not depend on which one the log line goes to.
    // Each capture has to be fetched before the next one starts on the same stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msaa.Setup(msaaSetup));
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Offscreen surface resource insufficient!"), std::string::npos) << log;
    EXPECT_FALSE(msaa.IsValid());
    // One surface goes back and the same setup succeeds, which shows that the shortage alone
    // caused the failure. It also leaves the list, so the loop below does not release it twice.
    OffscreenSurfacePoolRelease(taken.back());
    taken.pop_back();
    Gfx msaaLater;
    EXPECT_TRUE(msaaLater.Setup(msaaSetup));
    msaaLater.Discard();
    for (QOffscreenSurface* s : taken) OffscreenSurfacePoolRelease(s);

    // a context that was never created cannot share its objects
    QOpenGLContext notCreated;
    Gfx unshared;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(unshared.Setup(GfxSetup::Offscreen(&notCreated)));
    log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("offscreen context does not share with the requested context"), std::string::npos) << log;
    EXPECT_FALSE(unshared.IsValid());
    gfx.CommitFrame();  // the fixture's Gfx still works
}
