/*
 * Sets the fixed array sizes and loop bounds that draw states, pass attachments and the binding
 * code share.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/GfxConfig.h
//  Compile-time limits of the graphics module.
//------------------------------------------------------------------------------

namespace Oryol {

class GfxConfig {
public:
    static const int MaxNumPrimGroups = 8;
    static const int MaxNumTextureMipMaps = 12;
    static const int MaxNumTextureFaces = 6;
    static const int MaxNumVertexLayoutComponents = 16;
    static const int MaxNumInputMeshes = 4;
    static const int MaxNumColorAttachments = 4;
    static const int MaxNumUniformBlocksPerStage = 4;
    static const int MaxNumVertexTextures = 8;
    // Must not drop below MaxNumVertexTextures, because ApplyDrawState gathers the textures of
    // both stages in an array of this size; now 8 fit into 16.
    static const int MaxNumFragmentTextures = 16;
    static const int NumShaderLangs = 5;
};

} // namespace Oryol
