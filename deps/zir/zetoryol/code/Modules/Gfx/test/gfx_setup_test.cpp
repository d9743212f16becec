// Setup records: defaults, factories and their preconditions.
#include <gtest/gtest.h>
#include "Gfx/GfxSetup.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"

using namespace Oryol;

// With nothing changed in the setup, FromSetup makes the framebuffer as large as the window,
// 640x400. The numbers are pinned, so a new default in GfxSetup has to be entered here as well.
TEST(GfxSetupTest, DefaultDisplay) {
    const GfxSetup setup;
    const DisplayAttrs attrs = DisplayAttrs::FromSetup(setup);
    EXPECT_EQ(attrs.WindowWidth, 640);
    EXPECT_EQ(attrs.WindowHeight, 400);
    EXPECT_EQ(attrs.FramebufferWidth, 640);
    EXPECT_EQ(attrs.FramebufferHeight, 400);
    EXPECT_EQ(attrs.ColorPixelFormat, PixelFormat::RGBA8);
    EXPECT_EQ(attrs.DepthPixelFormat, PixelFormat::DEPTHSTENCIL);
    EXPECT_EQ(attrs.SampleCount, 1);
    EXPECT_EQ(attrs.DevicePixelRatio, 1.0);
    EXPECT_STREQ(attrs.WindowTitle.CStr(), "Oryol");
    for (int size : setup.ResourcePoolSize) EXPECT_EQ(size, 128);
    EXPECT_EQ(setup.ResourceRegistryCapacity, 256);
    // 0x10F is also what a plain PassAction holds in gfx_types_test.cpp: the clear bits of four
    // colour attachments (0xF) plus the depth-stencil clear bit (0x100).
    EXPECT_EQ(setup.DefaultPassAction.Flags, 0x10F);
}

TEST(GfxSetupTest, Factories) {
    const GfxSetup off = GfxSetup::Offscreen(nullptr);
    EXPECT_EQ(off.Width, 2);
    EXPECT_EQ(off.Height, 2);
    EXPECT_TRUE(off.Windowed);
    EXPECT_TRUE(off.IsOffscreen());
    EXPECT_TRUE(off.Title.IsEmpty());
    const GfxSetup msaa = GfxSetup::WindowMSAA4(320, 200, "player");
    EXPECT_EQ(msaa.SampleCount, 4);
    EXPECT_TRUE(msaa.Windowed);
    EXPECT_STREQ(msaa.Title.CStr(), "player");
    // Windowed is what sets this factory apart from WindowMSAA4 above, so the flag must come out
    // the other way round.
    EXPECT_FALSE(GfxSetup::FullscreenMSAA4(1, 1, "x").Windowed);
}

TEST(MeshSetupTest, DataOffsetsAndPrimitiveGroups) {
    // Empty leaves both data offsets at -1, meaning that no initial data comes with the setup,
    // whereas FromData starts them at 0, the beginning of the data.
    MeshSetup empty = MeshSetup::Empty(4, Usage::Stream, IndexType::Index16, 6, Usage::Dynamic);
    EXPECT_EQ(empty.VertexDataOffset, -1);
    EXPECT_EQ(empty.IndexDataOffset, -1);
    EXPECT_TRUE(empty.ShouldSetupEmpty());
    MeshSetup data = MeshSetup::FromData();
    EXPECT_EQ(data.VertexDataOffset, 0);
    EXPECT_EQ(data.IndexDataOffset, 0);
    // Eight groups fill the setup to its limit. Group i starts at element i * 3, so the last one,
    // group 7, starts at 21.
    for (int i = 0; i < 8; i++) data.AddPrimitiveGroup(PrimitiveGroup(i * 3, 3));
    EXPECT_EQ(data.NumPrimitiveGroups(), 8);
    EXPECT_EQ(data.PrimitiveGroup(7).BaseElement, 21);
    // The ninth group trips the assertion. EXPECT_DEATH runs its statement in a child process and
    // matches the text against that child's stderr, so this process goes on with eight groups in
    // data.
    EXPECT_DEATH(data.AddPrimitiveGroup(PrimitiveGroup()), "numPrimGroups < GfxConfig::MaxNumPrimGroups");
    MeshSetup quad = MeshSetup::FullScreenQuad(true);
    EXPECT_EQ(quad.Layout.ByteSize(), 20);
    EXPECT_TRUE(quad.FullScreenQuadFlipV);
    // AddPrimitiveGroup asserts on how the setup was made: the FromData setup above passes, a
    // full-screen quad and a mesh file do not.
    EXPECT_DEATH(quad.AddPrimitiveGroup(PrimitiveGroup()), "setupEmpty");
    EXPECT_DEATH(MeshSetup::FromFile("mesh.obj").AddPrimitiveGroup(PrimitiveGroup()), "setupEmpty");
    // the index is checked against the limit, not the count
    EXPECT_EQ(empty.PrimitiveGroup(5).NumElements, 0);
    // Valid indices run from 0 to 7, which makes 8 the first one to be refused.
    EXPECT_DEATH(empty.PrimitiveGroup(8), "index < GfxConfig::MaxNumPrimGroups");
    // The copy takes the vertex count of 4 from its blueprint but not the way of being set up: the
    // blueprint asks for an empty mesh, the copy for one filled from data.
    MeshSetup copy = MeshSetup::FromData(empty);
    EXPECT_TRUE(copy.ShouldSetupFromData());
    EXPECT_EQ(copy.NumVertices, 4);
}

TEST(TextureSetupTest, FactoriesAndNativeTextures) {
    const TextureSetup rt = TextureSetup::RenderTarget2D(256, 128, PixelFormat::RGBA8, PixelFormat::DEPTH);
    EXPECT_TRUE(rt.IsRenderTarget);
    EXPECT_TRUE(rt.HasDepth());
    // A render target clamps U and V without being told to, while W stays at Repeat.
    EXPECT_EQ(rt.Sampler.WrapU, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(rt.Sampler.WrapV, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(rt.Sampler.WrapW, TextureWrapMode::Repeat);
    EXPECT_EQ(rt.Sampler.MinFilter, TextureFilterMode::Nearest);
    const TextureSetup cube = TextureSetup::FromPixelDataCube(16, 16, 2, PixelFormat::RGBA8);
    EXPECT_EQ(cube.ImageData.NumFaces, 6);
    EXPECT_EQ(cube.ImageData.NumMipMaps, 2);
    EXPECT_TRUE(cube.ShouldSetupFromPixelData());
    // The blueprint supplies what the factory has no argument for, here the sampler. Format and
    // usage still come from the arguments.
    TextureSetup blueprint;
    blueprint.Sampler.MagFilter = TextureFilterMode::Linear;
    const TextureSetup stream = TextureSetup::Empty2D(64, 32, 1, PixelFormat::L8, Usage::Stream, blueprint);
    EXPECT_EQ(stream.Sampler.MagFilter, TextureFilterMode::Linear);
    EXPECT_EQ(stream.TextureUsage, Usage::Stream);
    EXPECT_TRUE(stream.ShouldSetupEmpty());
    // 11 mip maps are the most that pass, because the check is a strict less-than and 12 fails it
    // below. The handles 42 and 43 are merely stored in the record, so no texture of that name has
    // to exist.
    const TextureSetup native = TextureSetup::FromNativeTexture(8, 8, 11, TextureType::Texture2D, PixelFormat::RGBA8,
                                                                Usage::Immutable, 42, 43);
    EXPECT_TRUE(native.ShouldSetupFromNativeTexture());
    EXPECT_EQ(native.NativeHandle[1], 43);
    EXPECT_FALSE(native.HasDepth());
    EXPECT_DEATH(TextureSetup::FromNativeTexture(8, 8, 0, TextureType::Texture2D, PixelFormat::RGBA8, Usage::Immutable, 1),
                 "numMipMaps > 0");
    EXPECT_DEATH(TextureSetup::FromNativeTexture(8, 8, 12, TextureType::Texture2D, PixelFormat::RGBA8, Usage::Immutable, 1),
                 "numMipMaps < GfxConfig::MaxNumTextureMipMaps");
}

TEST(ShaderSetupTest, DeclarationsAndLookups) {
    ShaderSetup setup(Locator("MercatorPlaneProgram_NV12"));
    setup.SetInputLayout(VertexLayout({{VertexAttr::Position, VertexFormat::Float3}}));
    setup.SetProgramFromSources(ShaderLang::GLSL330, "#version 330\nvoid main(){}", "#version 330\nvoid main(){}");
    // Slots are counted per shader stage, so both blocks can use slot 0. A block's index is its
    // place in the order of declaration: 0 for VSParam, 1 for FSParam.
    setup.AddUniformBlock("VSParam", "vsParams", 0x1234, 128, ShaderStage::VS, 0);
    setup.AddUniformBlock("FSParam", "fsParams", 0x5678, 64, ShaderStage::FS, 0);
    setup.AddTexture("texY", TextureType::Texture2D, ShaderStage::FS, 0);
    setup.AddTexture("texUV", TextureType::Texture2D, ShaderStage::FS, 1);
    EXPECT_EQ(setup.NumUniformBlocks(), 2);
    EXPECT_EQ(setup.UniformBlockIndexByStageAndSlot(ShaderStage::FS, 0), 1);
    // A failed lookup answers -1 instead of asserting, so a caller has to test the result before
    // using it as an index.
    EXPECT_EQ(setup.UniformBlockIndexByStageAndSlot(ShaderStage::FS, 1), -1);
    EXPECT_EQ(setup.UniformBlockByteSize(0), 128);
    EXPECT_EQ(setup.TextureIndexByStageAndName(ShaderStage::FS, "texUV"), 1);
    EXPECT_EQ(setup.TextureIndexByStageAndName(ShaderStage::FS, "unknown"), -1);
    EXPECT_EQ(setup.TextureIndexByStageAndSlot(ShaderStage::VS, 0), -1);
    EXPECT_STREQ(setup.VertexShaderSource(ShaderLang::GLSL330).CStr(), "#version 330\nvoid main(){}");
    // A language without sources gives an empty string, not an assertion.
    EXPECT_TRUE(setup.VertexShaderSource(ShaderLang::GLSL100).IsEmpty());
    EXPECT_TRUE(setup.InputLayout().Contains(VertexAttr::Position));
}

TEST(PipelineAndPassSetupTest, Factories) {
    // The records only store ids, so made-up ones are enough and no Gfx module has to be running.
    const Id shader(7, 3, GfxResourceType::Shader);
    const PipelineSetup pip = PipelineSetup::WithLayoutAndShader(
        VertexLayout({{VertexAttr::Position, VertexFormat::Float2}}), shader);
    EXPECT_EQ(pip.Shader, shader);
    // Float2 is two 4-byte floats, hence 8 bytes. The given layout lands in slot 0 and slot 1
    // stays empty.
    EXPECT_EQ(pip.Layouts[0].ByteSize(), 8);
    EXPECT_TRUE(pip.Layouts[1].Empty());
    EXPECT_EQ(pip.PrimType, PrimitiveType::Triangles);
    EXPECT_EQ(pip.BlendColor[3], 1.0f);
    const Id c0(1, 0, GfxResourceType::Texture), c1(2, 1, GfxResourceType::Texture), ds(3, 2, GfxResourceType::Texture);
    // The listed textures fill the colour slots in order. Slots past the end of the list keep an
    // invalid id, which marks them as unused.
    const PassSetup pass = PassSetup::WithAttachments({c0, c1}, ds);
    EXPECT_EQ(pass.ColorAttachments[1].Texture, c1);
    EXPECT_FALSE(pass.ColorAttachments[2].Texture.IsValid());
    EXPECT_EQ(pass.DepthStencilTexture, ds);
}
