// The mesh builder: block layout and padding, format conversions, 16- and
// 32-bit indices, refused out-of-range writes and builder reuse.
#include <gtest/gtest.h>
#include <cstring>
#include "Assets/Gfx/MeshBuilder.h"

using namespace Oryol;

namespace {

// Judges MeshBuilder by the setup and bytes it produces. Conversions calls the static Convert on a
// local buffer, while the other tests, apart from the death test, go through Begin and Build and
// inspect the result, using at to read typed values at byte offsets. single leaves NumIndices at
// 0, so tests that need indices set the count and the index type before Begin. The death test
// matches the text of the failed assertion.
template<class T> T at(const SetupAndData<MeshSetup>& m, int offset) {
    T v;
    std::memcpy(&v, m.Data.Data() + offset, sizeof(T));
    return v;
}

/// a builder with one component of the given format at offset 0
MeshBuilder single(VertexFormat::Code fmt, int numVertices = 1) {
    MeshBuilder b;
    b.NumVertices = numVertices;
    b.Layout = VertexLayout({{VertexAttr::Position, fmt}});
    return b;
}

} // namespace

TEST(MeshBuilder, LayoutAndPadding) {
    struct Case { VertexLayout layout; int numVertices; int expectIndexOffset; };
    const Case cases[] = {
        // 20-byte vertices: 60 bytes, already aligned
        {VertexLayout({{VertexAttr::Position, VertexFormat::Float3}, {VertexAttr::TexCoord0, VertexFormat::Float2}}), 3, 60},
        // 8-byte vertices x 3 = 24
        {VertexLayout({{VertexAttr::Position, VertexFormat::Short4}}), 3, 24},
    };
    for (const Case& c : cases) {
        MeshBuilder b;
        b.NumVertices = c.numVertices;
        b.NumIndices = 3;
        b.IndexType = IndexType::Index16;
        b.Layout = c.layout;
        b.PrimitiveGroups.Add(PrimitiveGroup(0, 3));
        // No vertex or index is written, since Begin alone settles the offsets and sizes.
        b.Begin();
        auto m = b.Build();
        EXPECT_EQ(m.Setup.IndexDataOffset, c.expectIndexOffset);
        // The 6 extra bytes are three 16-bit indices.
        EXPECT_EQ(m.Data.Size(), c.expectIndexOffset + 6);
        EXPECT_EQ(m.Setup.NumPrimitiveGroups(), 1);
        EXPECT_TRUE(m.Setup.ShouldSetupFromData());
    }
    // no indices: only the padded vertices, IndexDataOffset stays 0
    MeshBuilder b = single(VertexFormat::Float2, 3);
    b.Begin();
    auto m = b.Build();
    EXPECT_EQ(m.Data.Size(), 24);
    EXPECT_EQ(m.Setup.IndexDataOffset, 0);
}

TEST(MeshBuilder, Conversions) {
    uint8_t buf[16];
    struct Case2 { VertexFormat::Code fmt; float x; int16_t expect; };
    // Truncation and rounding differ in these values: 1.5 and -1.5 give 1 and -1 in Short2, where
    // rounding away from zero would give 2 and -2.
    const Case2 shorts[] = {
        {VertexFormat::Short2, 1.5f, 1}, {VertexFormat::Short2, -1.5f, -1},
        {VertexFormat::Short2, 40000.0f, 32767}, {VertexFormat::Short2N, 0.5f, 16384},
        {VertexFormat::Short2N, -2.0f, -32767},
    };
    for (const Case2& c : shorts) {
        const float v[2] = {c.x, 0.0f};
        // Both formats take two 16-bit values, so the returned address lies 4 bytes on. Only the
        // first value is compared below.
        ASSERT_EQ(MeshBuilder::Convert(buf, c.fmt, 2, v), buf + 4);
        int16_t s;
        std::memcpy(&s, buf, 2);
        EXPECT_EQ(s, c.expect) << c.x;
    }
    // three components into UByte4 store w = 0
    const float rgb[3] = {1.0f, 300.0f, 7.9f};
    // The non-zero fill makes the check on buf[3] meaningful: a 0 there shows that w was really
    // written.
    std::memset(buf, 0xAB, sizeof(buf));
    ASSERT_EQ(MeshBuilder::Convert(buf, VertexFormat::UByte4, 3, rgb), buf + 4);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 255);
    EXPECT_EQ(buf[2], 7);
    EXPECT_EQ(buf[3], 0);
    // two components into Float4: nothing written
    std::memset(buf, 0xAB, sizeof(buf));
    EXPECT_EQ(MeshBuilder::Convert(buf, VertexFormat::Float4, 2, rgb), nullptr);
    EXPECT_EQ(buf[0], 0xAB);
    // rgb holds only three floats, but Convert rejects Float2 for four components before it reads
    // any value.
    EXPECT_EQ(MeshBuilder::Convert(buf, VertexFormat::Float2, 4, rgb), nullptr);
    // normalized bytes and the packed 10-10-10-2 word
    const float n4[4] = {0.5f, -0.5f, 1.0f, 0.0f};
    MeshBuilder::Convert(buf, VertexFormat::Byte4N, 4, n4);
    // 0.5 * 127 = 63.5 rounds away from zero to 64, and the negative value mirrors it.
    EXPECT_EQ(int8_t(buf[0]), 64);
    EXPECT_EQ(int8_t(buf[1]), -64);
    MeshBuilder::Convert(buf, VertexFormat::UByte4N, 4, n4);
    EXPECT_EQ(buf[0], 128);
    // The range of UByte4N starts at 0, so -0.5 is clamped to 0.
    EXPECT_EQ(buf[1], 0);
    const float p[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    MeshBuilder::Convert(buf, VertexFormat::Int10_2N, 4, p);
    uint32_t word;
    std::memcpy(&word, buf, 4);
    EXPECT_EQ(word, 1023u | (512u << 10) | (0u << 20) | (3u << 30));
}

TEST(MeshBuilder, IndicesHonourTheIndexType) {
    for (IndexType::Code type : {IndexType::Index16, IndexType::Index32}) {
        MeshBuilder b = single(VertexFormat::Float3, 4);
        b.NumIndices = 6;
        b.IndexType = type;
        b.Begin();
        b.Triangle(0, 0, 1, 2).Triangle(1, 2, 3, 0);
        auto m = b.Build();
        const int off = m.Setup.IndexDataOffset;
        // Four 12-byte vertices put the indices at 48, so the block has 60 bytes with 16-bit and
        // 72 with 32-bit indices.
        EXPECT_EQ(m.Data.Size(), off + 6 * IndexType::ByteSize(type));
        const uint32_t expect[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; i++) {
            const uint32_t got = type == IndexType::Index16 ? at<uint16_t>(m, off + i * 2) : at<uint32_t>(m, off + i * 4);
            EXPECT_EQ(got, expect[i]) << type << " " << i;
        }
    }
    // a 32-bit index beyond 16 bits survives
    MeshBuilder b = single(VertexFormat::Float3, 1);
    b.NumIndices = 3;
    b.IndexType = IndexType::Index32;
    b.Begin();
    // Triangle compares an index with the index type, not with NumVertices, so 70000 is accepted
    // although the mesh has a single vertex.
    b.Triangle(0, 70000, 1, 2);
    auto m = b.Build();
    EXPECT_EQ(at<uint32_t>(m, m.Setup.IndexDataOffset), 70000u);
}

TEST(MeshBuilder, OutOfRangeWritesAreRefused) {
    MeshBuilder b;
    b.NumVertices = 2;
    b.NumIndices = 3;
    b.IndexType = IndexType::Index16;
    b.Layout = VertexLayout({{VertexAttr::Position, VertexFormat::Float2}});
    b.Begin();
    // Zeroing the whole block first lets the loop below notice any byte that a refused write
    // changed.
    std::memset(b.VertexPointer(), 0, b.EndPointer() - b.VertexPointer());
    b.Vertex(2, VertexAttr::Position, 9, 9);           // past the last vertex
    b.Vertex3(0, VertexAttr::Normal, 9, 9, 9);         // not in the layout
    b.Triangle(1, 0, 1, 1);                            // past NumIndices
    b.Triangle(0, 0, 1, 70000);                        // does not fit 16 bits
    b.Vertex(1, VertexAttr::Position, 3, 4);
    auto m = b.Build();
    for (int i = 0; i < m.Data.Size(); i++) {
        // Vertices are 8 bytes wide, so the one accepted write, to vertex 1, covers bytes 8 to 15.
        const bool written = i >= 8 && i < 16;
        if (!written) {
            EXPECT_EQ(m.Data.Data()[i], 0) << i;
        }
    }
    // Offset 12 is the y of vertex 1: 8 for the vertex plus 4 for x.
    EXPECT_EQ(at<float>(m, 12), 4.0f);
    // writes outside Begin/Build touch nothing
    b.Vertex(0, VertexAttr::Position, 1, 1);
    b.Triangle(0, 0, 0, 0);
}

TEST(MeshBuilder, ReuseAfterBuild) {
    MeshBuilder b = single(VertexFormat::Float4, 2);
    b.NumIndices = 3;
    b.IndexType = IndexType::Index16;
    b.Begin();
    b.Vertex4(1, VertexAttr::Position, 1, 2, 3, 4);
    auto first = b.Build();
    // Vertex 1 starts at 16, and its w lies 12 bytes further on.
    EXPECT_EQ(at<float>(first, 16 + 12), 4.0f);
    // No field is set again, because Build leaves the public settings in place.
    b.Begin();
    auto second = b.Build();
    EXPECT_EQ(second.Data.Size(), first.Data.Size());
    EXPECT_EQ(second.Setup.IndexDataOffset, first.Setup.IndexDataOffset);
    EXPECT_EQ(second.Setup.NumVertices, first.Setup.NumVertices);
    // first still owns its block here, so the second build must have received one of its own.
    EXPECT_NE(second.Data.Data(), first.Data.Data());
}

TEST(MeshBuilderDeathTest, BeginChecks) {
    MeshBuilder empty;
    // NumVertices defaults to 0 and is asserted before the empty layout, so this is the text that
    // appears.
    EXPECT_DEATH(empty.Begin(), "this->NumVertices > 0");
    MeshBuilder b = single(VertexFormat::Float3, 1);
    b.Begin();
    // The statement runs in a child process, so the failed assertion does not end the test
    // program.
    EXPECT_DEATH(b.Begin(), "!this->inBegin");
    MeshBuilder c = single(VertexFormat::Float3, 1);
    EXPECT_DEATH(c.Build(), "this->inBegin");
}
