//------------------------------------------------------------------------------
//  MeshBuilder.cc
//------------------------------------------------------------------------------
#include "Assets/Gfx/MeshBuilder.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Core/Assertion.h"
#include "Core/Log.h"

namespace Oryol {

namespace {

// Packs the vertices and indices of a mesh into one byte block that travels with its MeshSetup.
// Begin fixes the editable settings in a setup and allocates the block, the Vertex methods locate
// a component through vertexDest and let Convert encode the floats, Triangle writes indices behind
// the vertices, and Build moves the block out. Begin and Build must alternate, because inBegin
// guards both of them as well as the checked writes. The three raw pointers into the block are
// non-null only in between.
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Copies through memcpy, so dst need not be aligned for T, and returns the address behind the
// value so that calls can be chained.
template<class T> uint8_t* put(uint8_t* dst, T value) {
    std::memcpy(dst, &value, sizeof(T));
    return dst + sizeof(T);
}

/// clamp and truncate toward zero
template<class T> uint8_t* putTrunc(uint8_t* dst, const float* v, int n, float lo, float hi) {
    for (int i = 0; i < n; i++) {
        // The clamp has to come before the cast, because converting a float outside T's range is
        // undefined. For int16_t, 40000 becomes 32767.
        dst = put<T>(dst, T(clampf(v[i], lo, hi)));
    }
    return dst;
}

/// clamp, scale and round half away from zero
template<class T> uint8_t* putNorm(uint8_t* dst, const float* v, int n, float lo, float hi, float scale) {
    for (int i = 0; i < n; i++) {
        // With scale 32767, 0.5 gives 16383.5 and is stored as 16384. An input of -2 is clamped to
        // -1 first and gives -32767, so -32768 is not produced.
        dst = put<T>(dst, T(std::round(clampf(v[i], lo, hi) * scale)));
    }
    return dst;
}

} // namespace

MeshBuilder::MeshBuilder() {
    this->meshSetupAndData.Setup = MeshSetup::FromData(Usage::Immutable, Usage::Immutable);
}

MeshBuilder&
MeshBuilder::Begin() {
    o_assert(!this->inBegin);
    o_assert(this->NumVertices > 0);
    o_assert(!this->Layout.Empty());
    o_assert(this->NumIndices >= 0);
    this->inBegin = true;

    MeshSetup& setup = this->meshSetupAndData.Setup;
    // Takes a snapshot of the public fields: a field changed after this point has no effect before
    // the next Begin.
    setup = MeshSetup::FromData(this->VertexUsage, this->IndexUsage);
    setup.Layout = this->Layout;
    setup.NumVertices = int32_t(this->NumVertices);
    setup.NumIndices = this->NumIndices;
    setup.IndicesType = this->IndexType;
    for (const auto& group : this->PrimitiveGroups) {
        setup.AddPrimitiveGroup(group);
    }
    // Rounds up to a multiple of 4 so that the indices behind the vertices start on a 4-byte
    // boundary: 18 bytes become 20, 60 stay 60.
    const int vertexBytes = ((this->Layout.ByteSize() * int(this->NumVertices)) + 3) & ~3;
    const int indexBytes = Oryol::IndexType::ByteSize(this->IndexType) * this->NumIndices;
    setup.VertexDataOffset = 0;
    if (indexBytes > 0) {
        setup.IndexDataOffset = vertexBytes;
    }
    // Both parts share one allocation. Three 20-byte vertices with three 16-bit indices put
    // indexPointer 60 and endPointer 66 bytes behind vertexPointer; without indices the last two
    // are equal.
    this->vertexPointer = this->meshSetupAndData.Data.Add(vertexBytes + indexBytes);
    this->indexPointer = this->vertexPointer + vertexBytes;
    this->endPointer = this->indexPointer + indexBytes;
    return *this;
}

SetupAndData<MeshSetup>
MeshBuilder::Build() {
    o_assert(this->inBegin);
    this->inBegin = false;
    SetupAndData<MeshSetup> result(this->meshSetupAndData.Setup, std::move(this->meshSetupAndData.Data));
    // The block now belongs to the result, so the builder drops its pointers into it. The public
    // fields keep their values, and another Begin builds a mesh of the same shape.
    this->vertexPointer = this->indexPointer = this->endPointer = nullptr;
    this->meshSetupAndData.Setup = MeshSetup::FromData(Usage::Immutable, Usage::Immutable);
    this->meshSetupAndData.Data.Clear();
    return result;
}

// fmt is set only when the result is non-null, so callers must test the pointer before they read
// it.
uint8_t*
MeshBuilder::vertexDest(uint32_t vertexIndex, VertexAttr::Code attr, VertexFormat::Code* fmt) const {
    if (!this->inBegin) {
        Log::Error("MeshBuilder: vertex write outside Begin/Build\n");
        return nullptr;
    }
    // check against the shape fixed at Begin, not the editable settings
    const MeshSetup& setup = this->meshSetupAndData.Setup;
    const VertexLayout& layout = setup.Layout;
    if (vertexIndex >= uint32_t(setup.NumVertices)) {
        Log::Error("MeshBuilder: vertex %u out of range (%d vertices)\n", vertexIndex, setup.NumVertices);
        return nullptr;
    }
    // The range test on attr stands first, so that the layout is asked only about valid attribute
    // codes.
    if (attr < 0 || attr >= VertexAttr::NumVertexAttrs || !layout.Contains(attr)) {
        Log::Error("MeshBuilder: the layout has no attribute %d\n", int(attr));
        return nullptr;
    }
    const int comp = layout.ComponentIndexByVertexAttr(attr);
    *fmt = VertexFormat::Code(layout.ComponentAt(comp).Format);
    // With a Float3 position and a Float2 texture coordinate the stride is 20 bytes, and the
    // texture coordinate of vertex 2 lies at 2 * 20 + 12 = 52.
    return this->vertexPointer + vertexIndex * layout.ByteSize() + layout.ComponentByteOffset(comp);
}

// Picks the encoding from the component count first and the format second. The size of the
// destination is not known here, so the caller must provide room for the whole format.
uint8_t*
MeshBuilder::Convert(uint8_t* dst, VertexFormat::Code fmt, int n, const float* v) {
    switch (n) {
        case 1:
            return put<float>(dst, v[0]);
        case 2:
            switch (fmt) {
                case VertexFormat::Float2: put<float>(dst, v[0]); return put<float>(dst + 4, v[1]);
                case VertexFormat::Short2: return putTrunc<int16_t>(dst, v, 2, -32768.0f, 32767.0f);
                case VertexFormat::Short2N: return putNorm<int16_t>(dst, v, 2, -1.0f, 1.0f, 32767.0f);
                default: return nullptr;
            }
        case 3:
            if (fmt == VertexFormat::Float3) {
                for (int i = 0; i < 3; i++) {
                    dst = put<float>(dst, v[i]);
                }
                return dst;
            } else {
                // Float3 is the only format with exactly three components here. For the others w
                // is filled with 0 and the four-component case decides, including whether the
                // format is rejected.
                const float v4[4] = {v[0], v[1], v[2], 0.0f};
                return Convert(dst, fmt, 4, v4);
            }
        case 4:
            switch (fmt) {
                case VertexFormat::Float4:
                    for (int i = 0; i < 4; i++) {
                        dst = put<float>(dst, v[i]);
                    }
                    return dst;
                case VertexFormat::Byte4: return putTrunc<int8_t>(dst, v, 4, -128.0f, 127.0f);
                case VertexFormat::Byte4N: return putNorm<int8_t>(dst, v, 4, -1.0f, 1.0f, 127.0f);
                case VertexFormat::UByte4: return putTrunc<uint8_t>(dst, v, 4, 0.0f, 255.0f);
                case VertexFormat::UByte4N: return putNorm<uint8_t>(dst, v, 4, 0.0f, 1.0f, 255.0f);
                case VertexFormat::Short4: return putTrunc<int16_t>(dst, v, 4, -32768.0f, 32767.0f);
                case VertexFormat::Short4N: return putNorm<int16_t>(dst, v, 4, -1.0f, 1.0f, 32767.0f);
                case VertexFormat::Int10_2N: {
                    // The clamp keeps each field within its bits, so none spills into its
                    // neighbour: x fills the low 10 bits, y and z the next 10 each, w the top 2.
                    // The input 0.5 gives 511.5 and is stored as 512.
                    const uint32_t x = uint32_t(std::round(clampf(v[0], 0.0f, 1.0f) * 1023.0f));
                    const uint32_t y = uint32_t(std::round(clampf(v[1], 0.0f, 1.0f) * 1023.0f));
                    const uint32_t z = uint32_t(std::round(clampf(v[2], 0.0f, 1.0f) * 1023.0f));
                    const uint32_t w = uint32_t(std::round(clampf(v[3], 0.0f, 1.0f) * 3.0f));
                    return put<uint32_t>(dst, x | (y << 10) | (z << 20) | (w << 30));
                }
                default: return nullptr;
            }
        default:
            return nullptr;
    }
}

MeshBuilder&
MeshBuilder::Vertex1(uint32_t vertexIndex, VertexAttr::Code attr, float x) {
    VertexFormat::Code fmt;
    if (uint8_t* dst = this->vertexDest(vertexIndex, attr, &fmt)) {
        Convert(dst, fmt, 1, &x);
    }
    return *this;
}

// Like its siblings, it returns the builder after a refused write too, so a chain of calls carries
// on with the next one.
MeshBuilder&
MeshBuilder::Vertex(uint32_t vertexIndex, VertexAttr::Code attr, float x, float y) {
    VertexFormat::Code fmt;
    if (uint8_t* dst = this->vertexDest(vertexIndex, attr, &fmt)) {
        const float v[2] = {x, y};
        Convert(dst, fmt, 2, v);
    }
    return *this;
}

MeshBuilder&
MeshBuilder::Vertex3(uint32_t vertexIndex, VertexAttr::Code attr, float x, float y, float z) {
    VertexFormat::Code fmt;
    if (uint8_t* dst = this->vertexDest(vertexIndex, attr, &fmt)) {
        const float v[3] = {x, y, z};
        Convert(dst, fmt, 3, v);
    }
    return *this;
}

MeshBuilder&
MeshBuilder::Vertex4(uint32_t vertexIndex, VertexAttr::Code attr, float x, float y, float z, float w) {
    VertexFormat::Code fmt;
    if (uint8_t* dst = this->vertexDest(vertexIndex, attr, &fmt)) {
        const float v[4] = {x, y, z, w};
        Convert(dst, fmt, 4, v);
    }
    return *this;
}

MeshBuilder&
MeshBuilder::Triangle(uint32_t triangleIndex, uint32_t i0, uint32_t i1, uint32_t i2) {
    if (!this->inBegin) {
        Log::Error("MeshBuilder: index write outside Begin/Build\n");
        return *this;
    }
    const MeshSetup& setup = this->meshSetupAndData.Setup;
    // Widened to 64 bits because the product can wrap in 32: triangle 1431655766 times 3 would
    // come out as 2 and pass the range check.
    const uint64_t first = uint64_t(triangleIndex) * 3;
    // The whole triangle must fit. With 6 indices, triangle 1 ends at 3 + 3 = 6 and is accepted,
    // while triangle 2 would end at 9.
    if (first + 3 > uint64_t(setup.NumIndices)) {
        Log::Error("MeshBuilder: triangle %u out of range (%d indices)\n", triangleIndex, setup.NumIndices);
        return *this;
    }
    const uint32_t idx[3] = {i0, i1, i2};
    switch (setup.IndicesType) {
        case Oryol::IndexType::Index16: {
            // All three indices are tested before the first is written, so a refused triangle
            // leaves no partial data.
            if (i0 > 0xFFFF || i1 > 0xFFFF || i2 > 0xFFFF) {
                Log::Error("MeshBuilder: index of triangle %u does not fit 16 bits\n", triangleIndex);
                return *this;
            }
            uint8_t* dst = this->indexPointer + first * 2;
            for (uint32_t i : idx) {
                dst = put<uint16_t>(dst, uint16_t(i));
            }
            break;
        }
        case Oryol::IndexType::Index32: {
            uint8_t* dst = this->indexPointer + first * 4;
            for (uint32_t i : idx) {
                dst = put<uint32_t>(dst, i);
            }
            break;
        }
        default:
            // Reached when NumIndices is above 0 but the index type is neither 16 nor 32 bits
            // wide; with NumIndices 0 the range check has already refused.
            Log::Error("MeshBuilder: triangle written to a mesh without indices\n");
            break;
    }
    return *this;
}

} // namespace Oryol
