#pragma once
//------------------------------------------------------------------------------
//  Assets/Gfx/MeshBuilder.h
//  Builds the vertex and index data of a mesh in one block: fill in the
//  counts, layout and primitive groups, Begin, write every vertex and
//  index (floats are converted into each component's vertex format),
//  then Build for the MeshSetup and its data.
//
//  Writes outside NumVertices / NumIndices, to attributes the layout does
//  not carry, or of indices the index type cannot hold, are refused with
//  an error line and write nothing.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Assets/Gfx/SetupAndData.h"
#include "Core/Containers/Array.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/MeshSetup.h"

namespace Oryol {

class MeshBuilder {
public:
    MeshBuilder();

    uint32_t NumVertices = 0;
    int32_t NumIndices = 0;
    Oryol::IndexType::Code IndexType = Oryol::IndexType::None;
    VertexLayout Layout;
    Array<PrimitiveGroup> PrimitiveGroups;
    Usage::Code VertexUsage = Usage::Immutable;
    Usage::Code IndexUsage = Usage::Immutable;

    MeshBuilder& Begin();
    MeshBuilder& Vertex1(uint32_t vertexIndex, VertexAttr::Code attr, float x);
    MeshBuilder& Vertex(uint32_t vertexIndex, VertexAttr::Code attr, float x, float y);
    MeshBuilder& Vertex3(uint32_t vertexIndex, VertexAttr::Code attr, float x, float y, float z);
    MeshBuilder& Vertex4(uint32_t vertexIndex, VertexAttr::Code attr, float x, float y, float z, float w);
    /// three indices at 3 x triangleIndex, in the builder's index type
    MeshBuilder& Triangle(uint32_t triangleIndex, uint32_t i0, uint32_t i1, uint32_t i2);
    SetupAndData<MeshSetup> Build();

    /// for direct writes between Begin and Build
    uint8_t* VertexPointer() const { return this->vertexPointer; }
    uint8_t* IndexPointer() const { return this->indexPointer; }
    uint8_t* EndPointer() const { return this->endPointer; }

    /// converts n floats into the format at dst; returns the address just
    /// behind the written bytes, or null when the format takes no n-component
    /// values (nothing is written then)
    static uint8_t* Convert(uint8_t* dst, VertexFormat::Code fmt, int n, const float* v);

private:
    /// the destination of a vertex component, or null (logged) when refused
    uint8_t* vertexDest(uint32_t vertexIndex, VertexAttr::Code attr, VertexFormat::Code* fmt) const;

    SetupAndData<MeshSetup> meshSetupAndData;
    bool inBegin = false;
    uint8_t* vertexPointer = nullptr;
    uint8_t* indexPointer = nullptr;
    uint8_t* endPointer = nullptr;
};

} // namespace Oryol
