#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/resource.h
//  Resource records of the GL back end and their pools.
//------------------------------------------------------------------------------
#include "Gfx/GfxTypes.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"
#include "Gfx/private/gl/gl_impl.h"
#include "Resource/ResourcePool.h"
#include "Resource/resourceBase.h"

namespace Oryol {
namespace _priv {

/// resets a record to 'fresh' but keeps its Id, state and state frame
template<class RES> void keepHead(RES& res, RES fresh) {
    fresh.id = res.id;
    fresh.State = res.State;
    fresh.stateFrame = res.stateFrame;
    res = fresh;
}

/// one vertex attribute as the renderer sets it up
struct glVertexAttr {
    uint8_t index = 0;
    uint8_t enabled = 0;
    uint8_t vbIndex = 0;
    uint8_t divisor = 0;
    uint8_t stride = 0;
    uint8_t size = 0;
    uint8_t normalized = 0;
    uint32_t offset = 0;
    uint32_t type = 0;
    bool operator==(const glVertexAttr& rhs) const {
        return (index == rhs.index) && (enabled == rhs.enabled) && (vbIndex == rhs.vbIndex) &&
               (divisor == rhs.divisor) && (stride == rhs.stride) && (size == rhs.size) &&
               (normalized == rhs.normalized) && (offset == rhs.offset) && (type == rhs.type);
    }
    bool operator!=(const glVertexAttr& rhs) const { return !(*this == rhs); }
};

class mesh : public resourceBase<MeshSetup> {
public:
    struct buffer {
        int32_t updateFrameIndex = -1;
        uint8_t numSlots = 1;
        uint8_t activeSlot = 0;
        GLuint glBuffers[2] = {0, 0};
    };
    enum { vb = 0, ib = 1 };

    VertexBufferAttrs vertexBufferAttrs;
    IndexBufferAttrs indexBufferAttrs;
    int32_t numPrimGroups = 0;
    PrimitiveGroup primGroups[GfxConfig::MaxNumPrimGroups];
    buffer buffers[2];

    /// setup and GL fields back to their defaults; the slot head stays
    void Clear() { keepHead(*this, mesh()); }
};

class texture : public resourceBase<TextureSetup> {
public:
    struct attrs {
        class Locator Locator;
        TextureType::Code Type = TextureType::InvalidTextureType;
        PixelFormat::Code ColorFormat = PixelFormat::InvalidPixelFormat;
        PixelFormat::Code DepthFormat = PixelFormat::InvalidPixelFormat;
        int32_t SampleCount = 1;
        Usage::Code TextureUsage = Usage::InvalidUsage;
        int32_t Width = 0;
        int32_t Height = 0;
        int32_t Depth = 0;
        int32_t NumMipMaps = 0;
        bool IsRenderTarget = false;
        bool HasDepthBuffer = false;
    };
    attrs textureAttrs;
    bool nativeHandles = false;
    GLenum glTarget = 0;
    GLuint glDepthRenderbuffer = 0;
    GLuint glMSAARenderbuffer = 0;
    bool glMSAATexture = false;
    int32_t updateFrameIndex = -1;
    uint8_t numSlots = 1;
    uint8_t activeSlot = 0;
    GLuint glTextures[2] = {0, 0};

    /// setup and GL fields back to their defaults; the slot head stays
    void Clear() { keepHead(*this, texture()); }
};

class shader : public resourceBase<ShaderSetup> {
public:
    GLuint glProgram = 0;
    GLint uniformBlockLocations[ShaderStage::NumShaderStages][GfxConfig::MaxNumUniformBlocksPerStage];
    int samplerUnits[GfxConfig::MaxNumVertexTextures + GfxConfig::MaxNumFragmentTextures];

    shader() { this->clearTables(); }
    /// setup and GL fields back to their defaults; the slot head stays
    void Clear() { keepHead(*this, shader()); }
    /// the sampler table index of a stage's bind slot
    static int samplerIndex(ShaderStage::Code stage, int slot) {
        return (ShaderStage::VS == stage) ? slot : GfxConfig::MaxNumVertexTextures + slot;
    }
private:
    void clearTables() {
        for (auto& stage : this->uniformBlockLocations) {
            for (GLint& loc : stage) loc = -1;
        }
        for (int& unit : this->samplerUnits) unit = -1;
    }
};

class pipeline : public resourceBase<PipelineSetup> {
public:
    shader* shd = nullptr;
    glVertexAttr glAttrs[VertexAttr::NumVertexAttrs];
    GLenum glPrimType = 0;

    /// setup and GL fields back to their defaults; the slot head stays
    void Clear() { keepHead(*this, pipeline()); }
};

class renderPass : public resourceBase<PassSetup> {
public:
    texture* colorTextures[GfxConfig::MaxNumColorAttachments] = {nullptr, nullptr, nullptr, nullptr};
    texture* depthStencilTexture = nullptr;
    GLuint glFramebuffer = 0;
    GLuint glMSAAResolveFramebuffers[GfxConfig::MaxNumColorAttachments] = {0, 0, 0, 0};

    /// setup and GL fields back to their defaults; the slot head stays
    void Clear() { keepHead(*this, renderPass()); }
};

typedef ResourcePool<mesh, MeshSetup> meshPool;
typedef ResourcePool<texture, TextureSetup> texturePool;
typedef ResourcePool<shader, ShaderSetup> shaderPool;
typedef ResourcePool<pipeline, PipelineSetup> pipelinePool;
typedef ResourcePool<renderPass, PassSetup> renderPassPool;

} // namespace _priv
} // namespace Oryol
