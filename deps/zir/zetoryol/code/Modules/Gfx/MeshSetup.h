/*
 * Describes a mesh before it exists. A static factory picks the source and returns the setup by
 * value, and the caller can then adjust the public fields and append primitive groups. When the
 * mesh is created, the ShouldSetup queries tell which source was picked, and the Locator is the
 * key it is registered under.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/MeshSetup.h
//  How to create a mesh: from file, from data, empty, or a full-screen quad.
//------------------------------------------------------------------------------
#include "Gfx/GfxTypes.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Oryol {

class MeshSetup {
public:
    MeshSetup() {}

    static MeshSetup FromFile(const class Locator& loc, Id placeholder = Id::InvalidId());
    static MeshSetup FromData(Usage::Code vertexUsage = Usage::Immutable, Usage::Code indexUsage = Usage::Immutable);
    static MeshSetup FromData(const MeshSetup& blueprint);
    // The defaults describe a mesh without indices: type None, zero indices and an invalid index
    // usage. For an indexed mesh pass all three, since each one left out keeps its no-index
    // default.
    static MeshSetup Empty(int numVertices, Usage::Code vertexUsage,
                           IndexType::Code indexType = IndexType::None, int numIndices = 0,
                           Usage::Code indexUsage = Usage::InvalidUsage);
    static MeshSetup FullScreenQuad(bool flipV = false);

    bool ShouldSetupFromFile() const { return this->setupFromFile; }
    bool ShouldSetupFromData() const { return this->setupFromData; }
    bool ShouldSetupEmpty() const { return this->setupEmpty; }
    bool ShouldSetupFullScreenQuad() const { return this->setupFullScreenQuad; }

    void AddPrimitiveGroup(const class PrimitiveGroup& group);
    int NumPrimitiveGroups() const { return this->numPrimGroups; }
    const class PrimitiveGroup& PrimitiveGroup(int index) const;

    Usage::Code VertexUsage = Usage::InvalidUsage;
    Usage::Code IndexUsage = Usage::InvalidUsage;
    VertexLayout Layout;
    int32_t NumVertices = 0;
    int32_t NumIndices = 0;
    IndexType::Code IndicesType = IndexType::None;
    bool FullScreenQuadFlipV = false;
    class Locator Locator;
    Id Placeholder;
    int32_t VertexDataOffset = 0;
    int32_t IndexDataOffset = 0;

private:
    // Number of used entries at the front of the fixed primGroups array, so it must stay within
    // GfxConfig::MaxNumPrimGroups.
    int32_t numPrimGroups = 0;
    class PrimitiveGroup primGroups[GfxConfig::MaxNumPrimGroups];
    // All four flags start false, so a default-constructed setup answers no to every ShouldSetup
    // query.
    bool setupFromFile = false;
    bool setupFromData = false;
    bool setupEmpty = false;
    bool setupFullScreenQuad = false;
};

} // namespace Oryol
