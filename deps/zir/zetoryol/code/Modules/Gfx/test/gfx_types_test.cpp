// Graphics types: pixel format tables and pitches, attribute and format
// names, packed state defaults, pass actions and vertex layouts.
#include <gtest/gtest.h>
#include "Gfx/GfxTypes.h"

using namespace Oryol;

TEST(GfxTypesTest, PixelFormatSizesAndBits) {
    EXPECT_EQ(PixelFormat::ByteSize(PixelFormat::RG8), 2);
    EXPECT_EQ(PixelFormat::ByteSize(PixelFormat::RG16), 4);
    EXPECT_EQ(PixelFormat::ByteSize(PixelFormat::RGBA32F), 16);
    EXPECT_EQ(PixelFormat::NumBits(PixelFormat::RG16, PixelChannel::Green), 16);
    EXPECT_EQ(PixelFormat::NumBits(PixelFormat::RGB8, PixelChannel::Alpha), 0);
    EXPECT_EQ(PixelFormat::NumBits(PixelFormat::DEPTHSTENCIL, PixelChannel::Stencil), 8);
    EXPECT_EQ(PixelFormat::NumBits(PixelFormat::DEPTHSTENCIL, PixelChannel::Depth), 24);
    EXPECT_EQ(PixelFormat::NumBits(PixelFormat::R5G6B5, PixelChannel::Green), 6);
    // A block-compressed format has no bits per channel, so NumBits answers 0, while ByteSize,
    // which has no per-pixel answer to give, asserts.
    EXPECT_EQ(PixelFormat::NumBits(PixelFormat::DXT1, PixelChannel::Red), 0);
    EXPECT_DEATH(PixelFormat::ByteSize(PixelFormat::DXT5), "cannot get byte size for compressed format");
}

TEST(GfxTypesTest, PixelFormatClasses) {
    int rtColor = 0, compressed = 0;
    // The cast below relies on the codes being contiguous from 0 to NumPixelFormats - 1. The
    // predicates are added up as 0 or 1, so a new format that is compressed or can be rendered to
    // changes the totals checked after the loop.
    for (int i = 0; i < PixelFormat::NumPixelFormats; i++) {
        const auto c = PixelFormat::Code(i);
        rtColor += PixelFormat::IsValidRenderTargetColorFormat(c);
        compressed += PixelFormat::IsCompressedFormat(c);
        // Two bools that differ mean exactly one is true: a format is either a colour or a depth
        // format for textures, never both or neither.
        EXPECT_NE(PixelFormat::IsValidTextureColorFormat(c), PixelFormat::IsValidTextureDepthFormat(c)) << i;
    }
    EXPECT_EQ(rtColor, 4);
    EXPECT_EQ(compressed, 9);
    EXPECT_TRUE(PixelFormat::IsDepthOnlyFormat(PixelFormat::DEPTH));
    EXPECT_TRUE(PixelFormat::IsETC2Format(PixelFormat::ETC2_SRGB8));
}

TEST(GfxTypesTest, Pitches) {
    struct Case { PixelFormat::Code fmt; int w, h, row, image; };
    // Compressed rows count whole 4x4 blocks: DXT5 at width 5 needs two blocks of 16 bytes, so 32,
    // and DXT1 at 8x8 has two block rows of 2 * 8 bytes, so 32 for the image. The PVRTC row is two
    // 8-byte blocks long even at width 4. A height of 0 still counts as one row, and RGB8 rows are
    // not padded: 3 pixels give 9 bytes.
    const Case cases[] = {
        {PixelFormat::DXT1, 1, 1, 8, 8},
        {PixelFormat::DXT5, 5, 4, 32, 32},
        {PixelFormat::PVRTC_RGBA_4BPP, 4, 4, 16, 16},
        {PixelFormat::RGBA8, 10, 2, 40, 80},
        {PixelFormat::DXT1, 8, 8, 16, 32},
        {PixelFormat::RGBA8, 4, 0, 16, 16},
        {PixelFormat::RGB8, 3, 3, 9, 27},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelFormat::RowPitch(c.fmt, c.w), c.row) << c.fmt << " " << c.w;
        EXPECT_EQ(PixelFormat::ImagePitch(c.fmt, c.w, c.h), c.image) << c.fmt << " " << c.w << "x" << c.h;
    }
}

TEST(GfxTypesTest, NamesAndSizes) {
    // The match is exact, so the capital letter makes the name unknown. Unknown names and null
    // both give InvalidVertexAttr and do not assert.
    EXPECT_EQ(VertexAttr::FromString("Normal"), VertexAttr::InvalidVertexAttr);
    EXPECT_EQ(VertexAttr::FromString(nullptr), VertexAttr::InvalidVertexAttr);
    EXPECT_EQ(VertexAttr::FromString("texcoord3"), VertexAttr::TexCoord3);
    EXPECT_STREQ(VertexAttr::ToString(VertexAttr::Code(7)), "binormal");
    EXPECT_STREQ(VertexFormat::ToString(VertexFormat::UByte4N), "Ubyte4N");
    EXPECT_STREQ(VertexFormat::ToString(VertexFormat::UByte4), "UByte4");
    EXPECT_EQ(VertexFormat::ByteSize(VertexFormat::Short4N), 8);
    EXPECT_STREQ(PrimitiveType::ToString(PrimitiveType::TriangleStrip), "TriangleStrip");
    EXPECT_EQ(IndexType::ByteSize(IndexType::Index32), 4);
    IndexBufferAttrs ib;
    ib.NumIndices = 6;
    ib.Type = IndexType::Index16;
    EXPECT_EQ(ib.ByteSize(), 12);
    EXPECT_DEATH(VertexFormat::ByteSize(VertexFormat::Code(13)), "called with invalid format");
    // FromString may answer InvalidVertexAttr, but that code must not be passed back to ToString.
    EXPECT_DEATH(VertexAttr::ToString(VertexAttr::InvalidVertexAttr), "invalid value");
}

TEST(GfxTypesTest, PackedStateDefaultsAndBitPositions) {
    // The whole default word is pinned, so moving a field or changing a default shows up here. In
    // this value bits 41 to 43 hold 1, the default MRTCount, and bits 27 to 30 hold 0xF, the full
    // colour write mask.
    EXPECT_EQ(BlendState().Hash, 0x34078004002ull);
    EXPECT_EQ(StencilState().Hash, 0x7000);
    EXPECT_EQ(RasterizerState().Hash, 0x94);
    EXPECT_EQ(SamplerState().Hash, 21);
    const DepthStencilState ds;
    // The two lowest 16-bit groups each hold a default StencilState, the same 0x7000 as above.
    EXPECT_EQ(ds.Hash & 0xFFFF, 0x7000u);
    EXPECT_EQ((ds.Hash >> 16) & 0xFFFF, 0x7000u);
    // Five bits are compared at once, so bits 32 to 36 must hold nothing besides the Always code.
    EXPECT_EQ((ds.Hash >> 32) & 0x1F, uint64_t(CompareFunc::Always));
    EXPECT_EQ((ds.Hash >> 39) & 0xFF, 0xFFu);
    EXPECT_EQ((ds.Hash >> 48) & 0xFF, 0xFFu);
    EXPECT_EQ(ds.Hash >> 56, 0u);
    BlendState bs;
    bs.MRTCount = 3;
    EXPECT_EQ((bs.Hash >> 41) & 7, 3u);
    bs.ColorWriteMask = PixelChannel::Red;
    EXPECT_EQ((bs.Hash >> 27) & 0xF, 8u);
    RasterizerState rs;
    rs.SampleCount = 4;
    // The default word 0x94 has 1 in this field (0x94 >> 7), and the assignment must replace it,
    // not add to it.
    EXPECT_EQ((rs.Hash >> 7) & 0xF, 4u);
    SamplerState ss;
    ss.MinFilter = TextureFilterMode::LinearMipmapLinear;
    EXPECT_EQ((ss.Hash >> 9) & 7, 5u);
}

TEST(GfxTypesTest, PassActions) {
    // Bits 0 to 3 clear the colour attachments and bits 4 to 7 load them; bit 8 clears
    // depth-stencil and bit 9 loads it. With neither bit set, the content is not cared for.
    EXPECT_EQ(PassAction().Flags, 0x10F);
    EXPECT_EQ(PassAction::Load().Flags, 0x2F0);
    EXPECT_EQ(PassAction::DontCare().Flags, 0);
    PassAction keep = PassAction::Load();
    keep.ClearColor(2, GfxColor(1, 0, 0, 1));
    // Clearing attachment 2 takes out its load bit 0x40 and sets its clear bit 0x04: 0x2F0 becomes
    // 0x2B4.
    EXPECT_EQ(keep.Flags, 0x2B4);
    EXPECT_EQ(keep.Color[2].r, 1.0f);
    keep.DontCareColor(2).ClearDepthStencil(0.5f, 3);
    // Dropping 0x04 leaves 0x2B0, then depth-stencil goes from load (0x200) to clear (0x100),
    // giving 0x1B0.
    EXPECT_EQ(keep.Flags, 0x1B0);
    keep.LoadDepthStencil().LoadColor(0);
    EXPECT_EQ(keep.Flags, 0x2B0);
    // Two colours are listed, yet all four attachments are cleared; those past the list keep the
    // default colour with alpha 1.
    PassAction two = PassAction::Clear({GfxColor(1, 1, 1, 1), GfxColor(0.5f, 0, 0, 1)}, 0.25f, 9);
    EXPECT_EQ(two.Color[1].r, 0.5f);
    EXPECT_EQ(two.Color[2].a, 1.0f);
    EXPECT_EQ(two.Depth, 0.25f);
    EXPECT_EQ(two.Flags, 0x10F);
}

TEST(GfxTypesTest, VertexLayouts) {
    VertexLayout l;
    EXPECT_TRUE(l.Empty());
    l.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
    EXPECT_EQ(l.ByteSize(), 20);
    EXPECT_EQ(l.ComponentByteOffset(0), 0);
    // Components are packed in the order of the Add calls: the Float3 position takes bytes 0 to
    // 11, so the texture coordinate starts at 12.
    EXPECT_EQ(l.ComponentByteOffset(1), 12);
    EXPECT_EQ(l.ComponentIndexByVertexAttr(VertexAttr::TexCoord0), 1);
    EXPECT_FALSE(l.Contains(VertexAttr::Normal));
    VertexLayout inst({{VertexAttr::Instance0, VertexFormat::Float4}});
    inst.EnableInstancing();
    EXPECT_EQ(inst.StepFunction, VertexStepFunction::PerInstance);
    // Clear also puts the step function back to PerVertex, so a reused layout has to enable
    // instancing again.
    inst.Clear();
    EXPECT_TRUE(inst.Empty());
    EXPECT_EQ(inst.StepFunction, VertexStepFunction::PerVertex);
    // A layout holds an attribute once at most; adding Position a second time asserts even in
    // another format.
    EXPECT_DEATH(l.Add(VertexAttr::Position, VertexFormat::Float), "attrCompIndices");
}
