//------------------------------------------------------------------------------
//  glRenderer.cc
//------------------------------------------------------------------------------
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glPixelStore.h"
#include "Gfx/private/gl/glTypes.h"
#include "Gfx/private/displayMgr.h"
#include "Core/Assertion.h"
#include <cmath>

namespace Oryol {
namespace _priv {

glRenderer::glRenderer() {}

// The destructor makes no GL calls. discard must have run before it, while the GL context still
// exists.
glRenderer::~glRenderer() {
    o_assert(!this->valid);
}

// Brings GL and the cached records to one known starting point. Later methods skip GL calls for
// values that match a record, so the records have to describe the real GL state from here on.
void
glRenderer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
    o_assert(!this->valid);
    this->valid = true;
    this->pointers = ptrs;
    this->gfxSetup = setup;
    this->frameIdx = 0;
    // One vertex array object serves all meshes, since a core profile context needs one for
    // attributes and draws. It must be bound before invalidateMeshState, because the index buffer
    // binding and the enabled attribute arrays are stored in it.
    glGenVertexArrays(1, &this->globalVAO);
    glBindVertexArray(this->globalVAO);
    glEnable(GL_PROGRAM_POINT_SIZE);
    this->setupDepthStencilState();
    this->setupBlendState();
    this->setupRasterizerState();
    this->invalidateMeshState();
}

// The mesh state goes first, because unbinding the index buffer and disabling arrays act on the
// vertex array object deleted further down. Pass, pipeline and mesh pointers are dropped without
// deleting their records.
void
glRenderer::discard() {
    o_assert(this->valid);
    this->invalidateMeshState();
    glUseProgram(0);
    this->program = 0;
    this->invalidateTextureState();
    this->curRenderPass = nullptr;
    this->curPipeline = nullptr;
    this->curPrimaryMesh = nullptr;
    if (this->globalVAO) {
        glDeleteVertexArrays(1, &this->globalVAO);
        this->globalVAO = 0;
    }
    this->pointers = gfxPointers();
    this->valid = false;
}

// The record becomes a default-constructed DepthStencilState, and the GL calls must spell out
// those same defaults. If the two differed, applyDrawState would see no change for a pipeline with
// default values and leave other state in GL.
void
glRenderer::setupDepthStencilState() {
    this->depthStencilState = DepthStencilState();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0xFFFFFFFF);
}

void
glRenderer::setupBlendState() {
    this->blendState = BlendState();
    glDisable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (float& c : this->blendColor) c = 1.0f;
    glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
}

// Clockwise front faces and disabled polygon offset are set here alone. applyDrawState has no code
// for either, so raw GL changes to them last until resetStateCache.
void
glRenderer::setupRasterizerState() {
    this->rasterizerState = RasterizerState();
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DITHER);
    glEnable(GL_MULTISAMPLE);
}

// For use after other code has called GL directly. Depth, stencil, blend and rasterizer state go
// back to defaults, while viewport and scissor box are read from GL. curPipeline is kept although
// its program, buffers and textures are unbound, so applyDrawState and applyTextures have to run
// again before a draw.
void
glRenderer::resetStateCache() {
    this->setupDepthStencilState();
    this->setupBlendState();
    this->setupRasterizerState();
    this->invalidateMeshState();
    // raw GL calls may have enabled attribute arrays the cache never saw
    for (int i = 0; i < VertexAttr::NumVertexAttrs; i++) {
        glDisableVertexAttribArray(GLuint(i));
    }
    glUseProgram(0);
    this->program = 0;
    // and bound textures: unbind every target on every unit the cache tracks
    for (int unit = 0; unit < MaxTextureUnits; unit++) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        for (GLenum target : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY}) {
            glBindTexture(target, 0);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    this->invalidateTextureState();
    // the viewport and scissor box as GL has them now
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, box);
    this->viewPortX = box[0];
    this->viewPortY = box[1];
    this->viewPortWidth = box[2];
    this->viewPortHeight = box[3];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    this->scissorX = box[0];
    this->scissorY = box[1];
    this->scissorWidth = box[2];
    this->scissorHeight = box[3];
}

// The buffer targets are unbound without looking at the old records. Arrays are disabled only
// where the record says enabled, which is why resetStateCache adds a loop over all of them.
void
glRenderer::invalidateMeshState() {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    this->vertexBuffer = 0;
    this->indexBuffer = 0;
    for (int i = 0; i < VertexAttr::NumVertexAttrs; i++) {
        if (this->glAttrs[i].enabled) {
            glDisableVertexAttribArray(this->glAttrs[i].index);
        }
        this->glAttrs[i] = glVertexAttr();
        this->glAttrVBs[i] = 0;
    }
}

void
glRenderer::invalidateShaderState() {
    glUseProgram(0);
    this->program = 0;
}

// Clears the records and leaves the GL bindings alone. The next bindTexture with a nonzero name
// then reaches GL on any unit, which matters when GL gives the name of a deleted texture to a new
// one.
void
glRenderer::invalidateTextureState() {
    for (GLuint& t : this->textureBindings) t = 0;
}

void
glRenderer::useProgram(GLuint prog) {
    if (prog != this->program) {
        this->program = prog;
        glUseProgram(prog);
    }
}

void
glRenderer::bindVertexBuffer(GLuint vb) {
    if (vb != this->vertexBuffer) {
        this->vertexBuffer = vb;
        glBindBuffer(GL_ARRAY_BUFFER, vb);
    }
}

void
glRenderer::bindIndexBuffer(GLuint ib) {
    if (ib != this->indexBuffer) {
        this->indexBuffer = ib;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
    }
}

// The record keeps one name per unit and not the target. That is enough to spot a change, because
// a GL texture name belongs to the target of its first bind.
void
glRenderer::bindTexture(int unit, GLenum target, GLuint tex) {
    o_assert((unit >= 0) && (unit < MaxTextureUnits));
    if (tex != this->textureBindings[unit]) {
        this->textureBindings[unit] = tex;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(target, tex);
    }
}

void
glRenderer::bindDefaultFramebuffer() {
    this->pointers.displayMgr->glBindDefaultFramebuffer();
}

// Advancing frameIdx is what allows each buffer and texture to be updated once more. With
// curPipeline cleared, nothing draws until applyDrawState is called again.
void
glRenderer::commitFrame() {
    this->frameIdx++;
    this->curRenderPass = nullptr;
    this->curPipeline = nullptr;
    this->curPrimaryMesh = nullptr;
    this->rpValid = false;
}

//------------------------------------------------------------------------------
//  passes
//------------------------------------------------------------------------------
namespace {
DisplayAttrs passAttrs(const renderPass* pass) {
    DisplayAttrs attrs;
    const texture* tex = pass->colorTextures[0];
    if (tex) {
        attrs.WindowWidth = attrs.FramebufferWidth = tex->textureAttrs.Width;
        attrs.WindowHeight = attrs.FramebufferHeight = tex->textureAttrs.Height;
        attrs.ColorPixelFormat = tex->textureAttrs.ColorFormat;
        attrs.DepthPixelFormat = tex->textureAttrs.DepthFormat;
        attrs.SampleCount = tex->textureAttrs.SampleCount;
    }
    attrs.Windowed = false;
    attrs.SwapInterval = 1;
    attrs.DevicePixelRatio = 1.0;
    return attrs;
}
// True for a pass whose samples sit in a renderbuffer and need a resolve blit. A null pass, which
// stands for the default framebuffer, gives false.
bool isMSAAPass(const renderPass* pass) {
    const texture* tex = pass ? pass->colorTextures[0] : nullptr;
    return tex && (0 != tex->glMSAARenderbuffer) && !tex->glMSAATexture;
}
} // anonymous namespace

// Starts a pass, with null meaning the default framebuffer. rpAttrs is stored before anything else
// uses it, because the full-size viewport here and the top-left conversion in applyViewPort and
// applyScissorRect take their size from it.
void
glRenderer::applyRenderTarget(renderPass* pass, const PassAction& action) {
    o_assert(this->valid);
    if (pass) {
        this->rpAttrs = passAttrs(pass);
        glBindFramebuffer(GL_FRAMEBUFFER, pass->glFramebuffer);
        GLenum drawBuffers[GfxConfig::MaxNumColorAttachments];
        int num = 0;
        // Attachments have to be filled without gaps, since the loop stops at the first empty
        // slot. With textures in slots 0 and 1, num ends at 2.
        for (; num < GfxConfig::MaxNumColorAttachments && pass->colorTextures[num]; num++) {
            drawBuffers[num] = GLenum(GL_COLOR_ATTACHMENT0 + num);
        }
        if (num > 0) {
            glDrawBuffers(num, drawBuffers);
        }
    }
    else {
        this->rpAttrs = this->pointers.displayMgr->GetDisplayAttrs();
        this->bindDefaultFramebuffer();
    }
    this->curRenderPass = pass;
    this->rpValid = true;

    const int w = this->rpAttrs.FramebufferWidth;
    const int h = this->rpAttrs.FramebufferHeight;
    if ((this->viewPortX != 0) || (this->viewPortY != 0) || (this->viewPortWidth != w) || (this->viewPortHeight != h)) {
        this->viewPortX = 0;
        this->viewPortY = 0;
        this->viewPortWidth = w;
        this->viewPortHeight = h;
        glViewport(0, 0, w, h);
    }
    // write masks and scissor must allow the clear
    if (this->rasterizerState.ScissorTestEnabled) {
        // The record changes together with GL, so the next applyDrawState sees the difference and
        // turns the scissor test back on if its pipeline wants it.
        this->rasterizerState.ScissorTestEnabled = false;
        glDisable(GL_SCISSOR_TEST);
    }
    if (this->blendState.ColorWriteMask != PixelChannel::RGBA) {
        this->blendState.ColorWriteMask = PixelChannel::RGBA;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (!this->depthStencilState.DepthWriteEnabled) {
        this->depthStencilState.DepthWriteEnabled = true;
        glDepthMask(GL_TRUE);
    }
    if (this->depthStencilState.StencilWriteMask != 0xFF) {
        this->depthStencilState.StencilWriteMask = 0xFF;
        glStencilMask(0xFF);
    }

    if (pass) {
        for (int i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
            // The color clear flags are consecutive bits: attachment 2 is tested with ClearC0
            // shifted left by 2.
            if (pass->colorTextures[i] && (action.Flags & (PassAction::ClearC0 << i))) {
                glClearBufferfv(GL_COLOR, i, &action.Color[i].r);
            }
        }
        if (pass->depthStencilTexture && (action.Flags & PassAction::ClearDS)) {
            glClearBufferfi(GL_DEPTH_STENCIL, 0, action.Depth, action.Stencil);
        }
    }
    else {
        GLbitfield bits = 0;
        if (action.Flags & PassAction::ClearC0) {
            const GfxColor& c = action.Color[0];
            glClearColor(c.r, c.g, c.b, c.a);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (action.Flags & PassAction::ClearDS) {
            glClearDepth(action.Depth);
            glClearStencil(action.Stencil);
            bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        if (0 != bits) {
            glClear(bits);
        }
    }
}

// Ends the pass. For multisampled renderbuffers it first blits color attachment i into attachment
// 0 of the i-th resolve framebuffer, using equal rectangles because a multisample blit cannot
// scale. readPixels and blit read those framebuffers, so they see the pass as of its last endPass.
void
glRenderer::endPass() {
    renderPass* pass = this->curRenderPass;
    if (this->rpValid && isMSAAPass(pass)) {
        const texture* tex0 = pass->colorTextures[0];
        const int w = tex0->textureAttrs.Width;
        const int h = tex0->textureAttrs.Height;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, pass->glFramebuffer);
        for (int i = 0; i < GfxConfig::MaxNumColorAttachments && pass->colorTextures[i]; i++) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass->glMSAAResolveFramebuffers[i]);
            glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + i));
            const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &drawBuffer);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    this->bindDefaultFramebuffer();
    this->curRenderPass = nullptr;
    this->rpValid = false;
}

// GL counts y from the bottom edge, so a top-left origin is flipped with the height of the current
// pass. In a 600 pixel high framebuffer, y 10 with height 100 becomes 600 - 10 - 100 = 490. The
// comparison with the record uses the flipped value.
void
glRenderer::applyViewPort(int x, int y, int width, int height, bool originTopLeft) {
    if (originTopLeft) {
        y = this->rpAttrs.FramebufferHeight - y - height;
    }
    if ((x == this->viewPortX) && (y == this->viewPortY) && (width == this->viewPortWidth) && (height == this->viewPortHeight)) {
        return;
    }
    this->viewPortX = x;
    this->viewPortY = y;
    this->viewPortWidth = width;
    this->viewPortHeight = height;
    glViewport(x, y, width, height);
}

// Sets the rectangle but not the scissor test, which applyRenderTarget turns off and a pipeline
// with ScissorTestEnabled turns on. A rectangle survives a change of pass and is not flipped again
// for a new height.
void
glRenderer::applyScissorRect(int x, int y, int width, int height, bool originTopLeft) {
    if (originTopLeft) {
        y = this->rpAttrs.FramebufferHeight - y - height;
    }
    if ((x == this->scissorX) && (y == this->scissorY) && (width == this->scissorWidth) && (height == this->scissorHeight)) {
        return;
    }
    this->scissorX = x;
    this->scissorY = y;
    this->scissorWidth = width;
    this->scissorHeight = height;
    glScissor(x, y, width, height);
}

//------------------------------------------------------------------------------
//  draw state
//------------------------------------------------------------------------------
void
glRenderer::applyStencilState(const StencilState& state, const StencilState& curState, GLenum face,
                              const DepthStencilState& dss, const DepthStencilState& curDss) {
    // GL takes function, reference and read mask in one call, so a change of any one sends all
    // three.
    if ((state.CmpFunc != curState.CmpFunc) || (dss.StencilReadMask != curDss.StencilReadMask) ||
        (dss.StencilRef != curDss.StencilRef)) {
        glStencilFuncSeparate(face, glTypes::asGLCompareFunc(CompareFunc::Code(state.CmpFunc)),
                              GLint(dss.StencilRef), GLuint(dss.StencilReadMask));
    }
    if ((state.FailOp != curState.FailOp) || (state.DepthFailOp != curState.DepthFailOp) || (state.PassOp != curState.PassOp)) {
        glStencilOpSeparate(face, glTypes::asGLStencilOp(StencilOp::Code(state.FailOp)),
                            glTypes::asGLStencilOp(StencilOp::Code(state.DepthFailOp)),
                            glTypes::asGLStencilOp(StencilOp::Code(state.PassOp)));
    }
    if (dss.StencilWriteMask != curDss.StencilWriteMask) {
        glStencilMaskSeparate(face, GLuint(dss.StencilWriteMask));
    }
}

// Compares each group of state with its record and sends GL the changes. A null pipeline, a null
// mesh or an empty mesh list clears curPipeline, which turns applyTextures, applyUniformBlock,
// draw and drawGroup into no-ops until a later call succeeds. These checks come before any GL
// call.
void
glRenderer::applyDrawState(pipeline* pip, mesh** meshes, int numMeshes) {
    o_assert(this->valid);
    if (nullptr == pip) {
        this->curPipeline = nullptr;
        return;
    }
    for (int i = 0; i < numMeshes; i++) {
        if (nullptr == meshes[i]) {
            this->curPipeline = nullptr;
            return;
        }
    }
    if (numMeshes < 1) {
        this->curPipeline = nullptr;
        return;
    }
    this->curPipeline = pip;
    const PipelineSetup& setup = pip->Setup;

    // depth and stencil
    const DepthStencilState& dss = setup.DepthStencilState;
    DepthStencilState& cur = this->depthStencilState;
    if (dss != cur) {
        if ((dss.Hash >> 32) != (cur.Hash >> 32)) {
            if (dss.DepthCmpFunc != cur.DepthCmpFunc) {
                glDepthFunc(glTypes::asGLCompareFunc(CompareFunc::Code(dss.DepthCmpFunc)));
            }
            if (dss.DepthWriteEnabled != cur.DepthWriteEnabled) {
                glDepthMask(dss.DepthWriteEnabled ? GL_TRUE : GL_FALSE);
            }
            if (dss.StencilEnabled != cur.StencilEnabled) {
                if (dss.StencilEnabled) glEnable(GL_STENCIL_TEST);
                else glDisable(GL_STENCIL_TEST);
            }
        }
        // Both faces share the masks and the reference, so a change there has to reach front and
        // back. Going from reference 1 to 2 with equal face hashes still calls applyStencilState
        // twice.
        const bool maskOrRefChanged = (dss.StencilReadMask != cur.StencilReadMask) ||
                                      (dss.StencilWriteMask != cur.StencilWriteMask) || (dss.StencilRef != cur.StencilRef);
        if ((dss.StencilFrontHash != cur.StencilFrontHash) || maskOrRefChanged) {
            this->applyStencilState(dss.StencilFront(), cur.StencilFront(), GL_FRONT, dss, cur);
        }
        if ((dss.StencilBackHash != cur.StencilBackHash) || maskOrRefChanged) {
            this->applyStencilState(dss.StencilBack(), cur.StencilBack(), GL_BACK, dss, cur);
        }
        // Copied only after both faces are done, because applyStencilState compares against the
        // old values.
        cur = dss;
    }

    // blending
    const BlendState& bs = setup.BlendState;
    BlendState& curBs = this->blendState;
    if (bs != curBs) {
        if (bs.BlendEnabled != curBs.BlendEnabled) {
            if (bs.BlendEnabled) glEnable(GL_BLEND);
            else glDisable(GL_BLEND);
        }
        if ((bs.SrcFactorRGB != curBs.SrcFactorRGB) || (bs.DstFactorRGB != curBs.DstFactorRGB) ||
            (bs.SrcFactorAlpha != curBs.SrcFactorAlpha) || (bs.DstFactorAlpha != curBs.DstFactorAlpha)) {
            glBlendFuncSeparate(glTypes::asGLBlendFactor(BlendFactor::Code(bs.SrcFactorRGB)),
                                glTypes::asGLBlendFactor(BlendFactor::Code(bs.DstFactorRGB)),
                                glTypes::asGLBlendFactor(BlendFactor::Code(bs.SrcFactorAlpha)),
                                glTypes::asGLBlendFactor(BlendFactor::Code(bs.DstFactorAlpha)));
        }
        if ((bs.OpRGB != curBs.OpRGB) || (bs.OpAlpha != curBs.OpAlpha)) {
            glBlendEquationSeparate(glTypes::asGLBlendOp(BlendOperation::Code(bs.OpRGB)),
                                    glTypes::asGLBlendOp(BlendOperation::Code(bs.OpAlpha)));
        }
        if (bs.ColorWriteMask != curBs.ColorWriteMask) {
            glColorMask((bs.ColorWriteMask & PixelChannel::Red) != 0, (bs.ColorWriteMask & PixelChannel::Green) != 0,
                        (bs.ColorWriteMask & PixelChannel::Blue) != 0, (bs.ColorWriteMask & PixelChannel::Alpha) != 0);
        }
        curBs = bs;
    }
    const float* bc = setup.BlendColor;
    if ((bc[0] != this->blendColor[0]) || (bc[1] != this->blendColor[1]) ||
        (bc[2] != this->blendColor[2]) || (bc[3] != this->blendColor[3])) {
        for (int i = 0; i < 4; i++) this->blendColor[i] = bc[i];
        glBlendColor(bc[0], bc[1], bc[2], bc[3]);
    }

    // rasterizer
    const RasterizerState& rs = setup.RasterizerState;
    RasterizerState& curRs = this->rasterizerState;
    if (rs != curRs) {
        if (rs.CullFaceEnabled != curRs.CullFaceEnabled) {
            if (rs.CullFaceEnabled) glEnable(GL_CULL_FACE);
            else glDisable(GL_CULL_FACE);
        }
        if (rs.CullFace != curRs.CullFace) {
            glCullFace(glTypes::asGLFace(Face::Code(rs.CullFace)));
        }
        if (rs.ScissorTestEnabled != curRs.ScissorTestEnabled) {
            if (rs.ScissorTestEnabled) glEnable(GL_SCISSOR_TEST);
            else glDisable(GL_SCISSOR_TEST);
        }
        if (rs.DitherEnabled != curRs.DitherEnabled) {
            if (rs.DitherEnabled) glEnable(GL_DITHER);
            else glDisable(GL_DITHER);
        }
        if (rs.SampleCount != curRs.SampleCount) {
            if (rs.SampleCount > 1) glEnable(GL_MULTISAMPLE);
            else glDisable(GL_MULTISAMPLE);
        }
        curRs = rs;
    }

    // program, index buffer, vertex attributes
    o_assert(pip->shd);
    this->useProgram(pip->shd->glProgram);
    // Indices and primitive groups come from the first mesh alone; further meshes can only supply
    // vertex data. activeSlot picks the buffer written last.
    this->curPrimaryMesh = meshes[0];
    const mesh::buffer& ib = meshes[0]->buffers[mesh::ib];
    this->bindIndexBuffer(ib.glBuffers[ib.activeSlot]);
    for (int attrIndex = 0; attrIndex < VertexAttr::NumVertexAttrs; attrIndex++) {
        const glVertexAttr& attr = pip->glAttrs[attrIndex];
        glVertexAttr& curAttr = this->glAttrs[attrIndex];
        GLuint vb = 0;
        if (attr.enabled) {
            // vbIndex counts into meshes: with two meshes passed, a value of 2 is out of range and
            // the draw is dropped. Attributes handled before this point are already in GL and in
            // the records, so a later call can continue from there.
            if (attr.vbIndex >= numMeshes) {
                // the pipeline reads a mesh slot the draw state does not fill
                this->curPipeline = nullptr;
                return;
            }
            const mesh::buffer& vbuf = meshes[attr.vbIndex]->buffers[mesh::vb];
            vb = vbuf.glBuffers[vbuf.activeSlot];
        }
        // The buffer is compared as well as the layout. After updateVertices on a two-slot mesh
        // the layout is unchanged, but activeSlot names the other buffer.
        if ((vb != this->glAttrVBs[attrIndex]) || (attr != curAttr)) {
            if (attr.enabled) {
                this->glAttrVBs[attrIndex] = vb;
                // glVertexAttribPointer captures the buffer bound at the time of the call, so the
                // bind has to come first. Its last argument is then a byte offset.
                this->bindVertexBuffer(vb);
                glVertexAttribPointer(attr.index, attr.size, attr.type, attr.normalized, attr.stride,
                                      (const GLvoid*)(uintptr_t)attr.offset);
                if (!curAttr.enabled) {
                    glEnableVertexAttribArray(attr.index);
                }
            }
            else if (curAttr.enabled) {
                glDisableVertexAttribArray(curAttr.index);
            }
            if ((attr.divisor != curAttr.divisor) && glCaps::HasFeature(glCaps::Instancing)) {
                glVertexAttribDivisor(attr.index, attr.divisor);
            }
            curAttr = attr;
        }
    }
}

// Runs after applyDrawState, as the sampler units come from the current pipeline's shader. All
// textures are checked before the first bind, and a null one drops the whole draw.
void
glRenderer::applyTextures(ShaderStage::Code stage, texture** textures, int numTextures) {
    if (nullptr == this->curPipeline) {
        return;
    }
    for (int i = 0; i < numTextures; i++) {
        if (nullptr == textures[i]) {
            this->curPipeline = nullptr;
            return;
        }
    }
    const shader* shd = this->curPipeline->shd;
    for (int i = 0; i < numTextures; i++) {
        const int unit = shd->samplerUnits[shader::samplerIndex(stage, i)];
        if (unit < 0) {
            continue;
        }
        const texture* tex = textures[i];
        this->bindTexture(unit, tex->glTarget, tex->glTextures[tex->activeSlot]);
    }
}

// Uploads the block as an array of four-float vectors, so 64 bytes give a count of 4. The division
// drops a remainder, so byteSize has to be a multiple of 16. The values go into the program that
// applyDrawState made current.
void
glRenderer::applyUniformBlock(ShaderStage::Code stage, int slot, const void* data, int byteSize) {
    if (nullptr == this->curPipeline) {
        return;
    }
    o_assert((slot >= 0) && (slot < GfxConfig::MaxNumUniformBlocksPerStage));
    const GLint loc = this->curPipeline->shd->uniformBlockLocations[stage][slot];
    if (-1 == loc) {
        return;
    }
    glUniform4fv(loc, byteSize / 16, (const GLfloat*)data);
}

// baseElement counts elements, not bytes. For an indexed mesh it becomes a byte offset into the
// index buffer, so base 6 with two-byte indices starts at byte 12; without indices it is the first
// vertex. An instance count other than 1 draws nothing unless the Instancing feature is present.
void
glRenderer::draw(int baseElement, int numElements, int numInstances) {
    if (nullptr == this->curPipeline) {
        return;
    }
    const GLenum prim = this->curPipeline->glPrimType;
    const IndexType::Code indexType = this->curPrimaryMesh->indexBufferAttrs.Type;
    if (IndexType::None != indexType) {
        const GLenum glIndexType = glTypes::asGLIndexType(indexType);
        const GLvoid* offset = (const GLvoid*)(uintptr_t)(baseElement * IndexType::ByteSize(indexType));
        if (1 == numInstances) {
            glDrawElements(prim, numElements, glIndexType, offset);
        }
        else if (glCaps::HasFeature(glCaps::Instancing)) {
            glDrawElementsInstanced(prim, numElements, glIndexType, offset, numInstances);
        }
    }
    else {
        if (1 == numInstances) {
            glDrawArrays(prim, baseElement, numElements);
        }
        else if (glCaps::HasFeature(glCaps::Instancing)) {
            glDrawArraysInstanced(prim, baseElement, numElements, numInstances);
        }
    }
}

// An index outside the first mesh's groups skips the draw. curPipeline is tested first, because
// curPrimaryMesh can be null while no draw state is set.
void
glRenderer::drawGroup(int primGroupIndex, int numInstances) {
    if ((nullptr == this->curPipeline) || (primGroupIndex < 0) || (primGroupIndex >= this->curPrimaryMesh->numPrimGroups)) {
        return;
    }
    const PrimitiveGroup& group = this->curPrimaryMesh->primGroups[primGroupIndex];
    this->draw(group.BaseElement, group.NumElements, numInstances);
}

//------------------------------------------------------------------------------
//  updates
//------------------------------------------------------------------------------
mesh::buffer*
glRenderer::obtainUpdateBuffer(mesh* msh, int type) {
    // Moves to the next slot, so with several slots the new data does not overwrite the buffer
    // that earlier draws may still be reading. With two slots activeSlot goes 0, 1, 0; with one it
    // stays at 0. The caller must use the slot chosen here.
    mesh::buffer& buf = msh->buffers[type];
    o_assert_msg(buf.updateFrameIndex != frameIdx, "Only one data update allowed per buffer and frame!\n");
    buf.activeSlot = uint8_t((buf.activeSlot + 1) % buf.numSlots);
    buf.updateFrameIndex = this->frameIdx;
    return &buf;
}

// The size check comes before obtainUpdateBuffer, so a skipped update neither changes the slot nor
// uses up the frame's one update. After a shorter update, the rest of the slot keeps what that
// slot held before.
void
glRenderer::updateVertices(mesh* msh, const void* data, int numBytes) {
    o_assert(msh && data && (numBytes > 0));
    const int capacity = msh->vertexBufferAttrs.ByteSize();
    if (numBytes > capacity) {
        Log::Warn("glRenderer::updateVertices(): %d bytes do not fit the %d-byte vertex buffer, skipped\n", numBytes, capacity);
        return;
    }
    mesh::buffer* buf = this->obtainUpdateBuffer(msh, mesh::vb);
    this->bindVertexBuffer(buf->glBuffers[buf->activeSlot]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, numBytes, data);
}

void
glRenderer::updateIndices(mesh* msh, const void* data, int numBytes) {
    o_assert(msh && data && (numBytes > 0));
    const int capacity = msh->indexBufferAttrs.ByteSize();
    if (numBytes > capacity) {
        Log::Warn("glRenderer::updateIndices(): %d bytes do not fit the %d-byte index buffer, skipped\n", numBytes, capacity);
        return;
    }
    mesh::buffer* buf = this->obtainUpdateBuffer(msh, mesh::ib);
    // This replaces the index buffer that draws use, so applyDrawState has to run again before the
    // next indexed draw.
    this->bindIndexBuffer(buf->glBuffers[buf->activeSlot]);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, numBytes, data);
}

// Rotates through the slots as obtainUpdateBuffer does for buffers. With several slots the GL name
// changes, so applyTextures must run afterwards for shaders to sample the new image.
void
glRenderer::updateTexture(texture* tex, const void* data, const ImageDataAttrs& attrs) {
    o_assert(tex && data);
    o_assert_msg(tex->updateFrameIndex != frameIdx, "Only one data update allowed per texture and frame!\n");
    tex->activeSlot = uint8_t((tex->activeSlot + 1) % tex->numSlots);
    tex->updateFrameIndex = this->frameIdx;
    const GLuint glTex = tex->glTextures[tex->activeSlot];
    if (glTex != this->textureBindings[0]) {
        this->textureBindings[0] = glTex;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(tex->glTarget, glTex);
    }
    const PixelFormat::Code fmt = tex->textureAttrs.ColorFormat;
    const GLenum glFormat = glTypes::asGLTexImageFormat(fmt);
    const GLenum glType = glTypes::asGLTexImageType(fmt);
    // rows of any width are tightly packed in the source
    glPixelStoreScope store(glPixelStoreScope::Unpack);
    for (int i = 0; i < attrs.NumMipMaps && i < GfxConfig::MaxNumTextureMipMaps; i++) {
        // Each level halves the size down to a floor of 1. For 256 x 16, level 5 gives 8 and 0,
        // and the height becomes 1.
        int w = tex->textureAttrs.Width >> i;
        int h = tex->textureAttrs.Height >> i;
        if (w < 1) w = 1;
        if (h < 1) h = 1;
        glTexSubImage2D(tex->glTarget, i, 0, 0, w, h, glFormat, glType, ((const uint8_t*)data) + attrs.Offsets[0][i]);
    }
}

//------------------------------------------------------------------------------
//  read-back and blits
//------------------------------------------------------------------------------
void
glRenderer::readPixels(int x, int y, int width, int height, PixelFormat::Code fmt, void* dst, renderPass* pass, int attachmentIndex) {
    o_assert(dst && (width > 0) && (height > 0));
    o_assert((attachmentIndex >= 0) && (attachmentIndex < GfxConfig::MaxNumColorAttachments));
    GLint oldFb = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFb);
    if (nullptr == pass) {
        this->bindDefaultFramebuffer();
    }
    else if (isMSAAPass(pass)) {
        // glReadPixels cannot read a multisampled framebuffer, so the resolved copy is used. It
        // holds its image at attachment 0, which is why attachmentIndex picks the framebuffer and
        // no glReadBuffer call follows.
        glBindFramebuffer(GL_FRAMEBUFFER, pass->glMSAAResolveFramebuffers[attachmentIndex]);
    }
    else {
        glBindFramebuffer(GL_FRAMEBUFFER, pass->glFramebuffer);
        glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachmentIndex));
    }
    {
        // Rows land in dst without padding: three pixels of three bytes take 9 bytes, where an
        // alignment of 4 would give 12.
        glPixelStoreScope store(glPixelStoreScope::Pack);
        glReadPixels(x, y, width, height, glTypes::asGLTexImageFormat(fmt), GL_UNSIGNED_BYTE, dst);
    }
    // Puts back the framebuffer found on entry, so a read in the middle of a pass does not
    // redirect later draws. Both read and draw targets are set.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFb));
}

void
glRenderer::blit(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
                 renderPass* srcPass, renderPass* dstPass) {
    o_assert(srcPass != nullptr || dstPass != nullptr);
    GLint oldFb = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFb);
    // The default framebuffer is bound before the pass framebuffers, since a bind that covers both
    // targets would replace the read binding if it came later.
    if (nullptr == dstPass) {
        this->bindDefaultFramebuffer();
    }
    if (srcPass) {
        // A multisampled source is read from its first resolve framebuffer, so endPass must have
        // filled it.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, isMSAAPass(srcPass) ? srcPass->glMSAAResolveFramebuffers[0] : srcPass->glFramebuffer);
    }
    else {
        this->bindDefaultFramebuffer();
    }
    if (dstPass) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dstPass->glFramebuffer);
    }
    glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFb));
}

} // namespace _priv
} // namespace Oryol
