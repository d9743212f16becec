/*
 * Holds the declaration of the GL drawing front end together with the state it remembers between
 * calls. The apply methods take a render pass, a viewport, a draw state, textures and uniforms,
 * and the draw methods then take just element ranges or group indices, so what a draw uses has to
 * be applied before it. The current pass, pipeline and primary mesh are kept as plain pointers for
 * that purpose. The shadow values describe GL only while GL state is changed through this object;
 * after outside GL calls they no longer match.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gl/glRenderer.h
//  Every GL call of drawing for one Gfx object, filtered through a shadow
//  copy of the GL state it has set.
//------------------------------------------------------------------------------
#include "Gfx/GfxSetup.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/resource.h"

namespace Oryol {
namespace _priv {

class glRenderer {
public:
    glRenderer();
    ~glRenderer();

    void setup(const GfxSetup& setup, const gfxPointers& ptrs);
    void discard();
    bool isValid() const { return this->valid; }
    void resetStateCache();
    void commitFrame();

    /// attributes of the current render target
    const DisplayAttrs& renderPassAttrs() const { return this->rpAttrs; }

    void applyRenderTarget(renderPass* pass, const PassAction& action);
    void endPass();
    void applyViewPort(int x, int y, int width, int height, bool originTopLeft);
    void applyScissorRect(int x, int y, int width, int height, bool originTopLeft);
    void applyDrawState(pipeline* pip, mesh** meshes, int numMeshes);
    void applyTextures(ShaderStage::Code stage, texture** textures, int numTextures);
    void applyUniformBlock(ShaderStage::Code stage, int slot, const void* data, int byteSize);
    void draw(int baseElement, int numElements, int numInstances);
    /// draws a primitive group of the primary mesh (nothing for an unknown group)
    void drawGroup(int primGroupIndex, int numInstances);
    void updateVertices(mesh* msh, const void* data, int numBytes);
    void updateIndices(mesh* msh, const void* data, int numBytes);
    void updateTexture(texture* tex, const void* data, const ImageDataAttrs& attrs);
    void readPixels(int x, int y, int width, int height, PixelFormat::Code fmt, void* dst, renderPass* pass, int attachmentIndex);
    void blit(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
              renderPass* srcPass, renderPass* dstPass);

    void invalidateMeshState();
    void invalidateShaderState();
    void invalidateTextureState();
    void useProgram(GLuint prog);
    void bindVertexBuffer(GLuint vb);
    void bindIndexBuffer(GLuint ib);
    void bindTexture(int unit, GLenum target, GLuint tex);

    /// a draw state is applied (for tests and the facade)
    bool hasPipeline() const { return nullptr != this->curPipeline; }
    int32_t frameIndex() const { return this->frameIdx; }

private:
    void setupDepthStencilState();
    void setupBlendState();
    void setupRasterizerState();
    void applyStencilState(const StencilState& state, const StencilState& curState, GLenum face,
                           const DepthStencilState& dss, const DepthStencilState& curDss);
    mesh::buffer* obtainUpdateBuffer(mesh* msh, int type);
    void bindDefaultFramebuffer();

    bool valid = false;
    gfxPointers pointers;
    // Zero is GL's name for no vertex array object. A core profile context needs a non-zero one
    // bound before vertex attributes can be set up or drawn from.
    GLuint globalVAO = 0;
    int32_t frameIdx = 0;
    bool rpValid = false;
    DisplayAttrs rpAttrs;
    GfxSetup gfxSetup;
    renderPass* curRenderPass = nullptr;
    pipeline* curPipeline = nullptr;
    mesh* curPrimaryMesh = nullptr;

    BlendState blendState;
    DepthStencilState depthStencilState;
    RasterizerState rasterizerState;
    GLint scissorX = 0, scissorY = 0, scissorWidth = 0, scissorHeight = 0;
    GLint viewPortX = 0, viewPortY = 0, viewPortWidth = 0, viewPortHeight = 0;
    // Starts as opaque white, whereas a fresh GL context has a blend colour of all zeros, so the
    // two agree only once this colour has been sent.
    float blendColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint program = 0;
    // Sizes textureBindings, so a unit used as its index must lie in 0 to 15.
    static const int MaxTextureUnits = 16;
    GLuint textureBindings[MaxTextureUnits] = {};
    glVertexAttr glAttrs[VertexAttr::NumVertexAttrs];
    // Runs parallel to glAttrs, one buffer name per attribute slot. GL captures the bound vertex
    // buffer when an attribute pointer is set, so equal layouts over different buffers are still
    // different state.
    GLuint glAttrVBs[VertexAttr::NumVertexAttrs] = {};
};

} // namespace _priv
} // namespace Oryol
