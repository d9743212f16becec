/*
 * Bundles the fixed state of a draw pipeline in one class and the render targets of a pass in
 * another. Both are plain value types: a factory fills in the required ids, and the caller changes
 * the remaining public fields before creating the resource.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/PipelineSetup.h
//  Render states, input layouts, primitive type and shader of a pipeline;
//  and the attachments of a render pass.
//------------------------------------------------------------------------------
#include <initializer_list>
#include "Gfx/GfxTypes.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Oryol {

class PipelineSetup {
public:
    PipelineSetup() {}
    static PipelineSetup WithShader(const Id& shader);
    static PipelineSetup WithLayoutAndShader(const VertexLayout& layout, const Id& shader);

    class Locator Locator;
    class BlendState BlendState;
    float BlendColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    class DepthStencilState DepthStencilState;
    class RasterizerState RasterizerState;
    // One layout per input mesh slot, so vertex data can come from several meshes in one draw.
    VertexLayout Layouts[GfxConfig::MaxNumInputMeshes];
    PrimitiveType::Code PrimType = PrimitiveType::Triangles;
    Id Shader;
};

class PassSetup {
public:
    struct ColorAttachment {
        Id Texture;
        uint16_t MipLevel = 0;
        /// cube face, array layer or 3-D slice
        uint16_t Slice = 0;
    };

    PassSetup() {}
    // Leaving out the depth-stencil texture passes an invalid id, which stands for a pass without
    // one.
    static PassSetup WithAttachments(const Id& colorTexture, const Id& depthStencilTexture = Id::InvalidId());
    static PassSetup WithAttachments(std::initializer_list<Id> colorTextures, const Id& depthStencilTexture = Id::InvalidId());

    class Locator Locator;
    // A fixed array, so the list given to WithAttachments may hold at most
    // GfxConfig::MaxNumColorAttachments ids.
    ColorAttachment ColorAttachments[GfxConfig::MaxNumColorAttachments];
    Id DepthStencilTexture;
    PassAction DefaultAction;
};

} // namespace Oryol
