//------------------------------------------------------------------------------
//  glFactory.cc
//------------------------------------------------------------------------------
#include "Gfx/private/gl/glFactory.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glPixelStore.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/glTypes.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include <cstring>
#include <vector>

namespace Oryol {
namespace _priv {

// Turns the setups held in mesh, texture, shader, pipeline and render pass objects into GL
// objects, and releases them again. An init method reads the object's Setup, writes GL names and
// derived attributes back into the same object and returns Valid or Failed. The order of creation
// matters: a pipeline looks up its shader and a pass its textures in the pools, so those must
// exist first. Much of the work changes GL bindings directly, so the renderer is told to
// invalidate its matching state. All of it needs a current GL context, and setup must come before
// the first init.
void
glFactory::setup(const gfxPointers& ptrs) {
    o_assert(!this->valid);
    this->valid = true;
    this->pointers = ptrs;
}

// Drops the pointers, including the renderer that most destroy methods call, so resources must be
// destroyed before this. Asserts that setup ran; afterwards setup may be called again.
void
glFactory::discard() {
    o_assert(this->valid);
    this->valid = false;
    this->pointers = gfxPointers();
}

// Creates one buffer of size bytes and fills it from data. With null data, glBufferData still
// allocates the storage but leaves its contents undefined, to be written later. The caller owns
// the returned name and stores it in a mesh slot, from where destroyMesh deletes it.
GLuint
glFactory::createBuffer(GLenum type, const void* data, int size, Usage::Code usage) {
    // The element array binding belongs to the bound vertex array object, and the bind below does
    // not go through the renderer. Its mesh state is therefore invalidated before the bind and
    // again after it, so that no later draw relies on a binding that has changed.
    this->pointers.renderer->invalidateMeshState();
    GLuint buf = 0;
    glGenBuffers(1, &buf);
    glBindBuffer(type, buf);
    glBufferData(type, size, data, glTypes::asGLBufferUsage(usage));
    this->pointers.renderer->invalidateMeshState();
    return buf;
}

//------------------------------------------------------------------------------
//  meshes
//------------------------------------------------------------------------------
ResourceState::Code
glFactory::initMesh(mesh& msh, const void* data, int size) {
    o_assert(this->valid);
    // A full-screen quad brings its own vertices and indices, so data and size are ignored for it.
    if (msh.Setup.ShouldSetupFullScreenQuad()) {
        return this->initFullScreenQuad(msh);
    }
    return this->initMeshFromData(msh, data, size);
}

// Builds two triangles covering clip space from -1 to 1. Each vertex is five floats, three for
// position and two for texture coordinates, so the four vertices take 80 bytes. The layout is
// copied from the setup and not checked here, so it has to describe exactly those five floats.
ResourceState::Code
glFactory::initFullScreenQuad(mesh& msh) {
    msh.vertexBufferAttrs.NumVertices = 4;
    msh.vertexBufferAttrs.Layout = msh.Setup.Layout;
    msh.vertexBufferAttrs.BufferUsage = Usage::Immutable;
    msh.indexBufferAttrs.NumIndices = 6;
    msh.indexBufferAttrs.Type = IndexType::Index16;
    msh.indexBufferAttrs.BufferUsage = Usage::Immutable;
    msh.numPrimGroups = 1;
    msh.primGroups[0] = PrimitiveGroup(0, 6);

    // f is the v coordinate of the top edge, and 1 - f that of the bottom edge. Without the flip
    // the top gets v = 1 and the bottom v = 0; with FullScreenQuadFlipV they swap.
    const float f = msh.Setup.FullScreenQuadFlipV ? 0.0f : 1.0f;
    const float vertices[] = {
        -1.0f, 1.0f, 0.0f, 0.0f, f,
        1.0f, 1.0f, 0.0f, 1.0f, f,
        1.0f, -1.0f, 0.0f, 1.0f, 1.0f - f,
        -1.0f, -1.0f, 0.0f, 0.0f, 1.0f - f,
    };
    // Vertices run top left, top right, bottom right, bottom left. Both triangles, 0-2-1 and
    // 0-3-2, wind counter-clockwise, so they face the same way when culling is on.
    const uint16_t indices[] = {0, 2, 1, 0, 3, 2};
    msh.buffers[mesh::vb].glBuffers[0] = this->createBuffer(GL_ARRAY_BUFFER, vertices, sizeof(vertices), Usage::Immutable);
    msh.buffers[mesh::vb].numSlots = 1;
    msh.buffers[mesh::ib].glBuffers[0] = this->createBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, sizeof(indices), Usage::Immutable);
    msh.buffers[mesh::ib].numSlots = 1;
    return ResourceState::Valid;
}

// Copies the attributes from the setup, checks the data block, then creates the buffers. The
// checks come before the first createBuffer, so a Failed result leaves no GL buffer behind. With
// null data the checks are skipped and the buffers get storage only.
ResourceState::Code
glFactory::initMeshFromData(mesh& msh, const void* data, int size) {
    const MeshSetup& setup = msh.Setup;
    msh.vertexBufferAttrs.NumVertices = setup.NumVertices;
    msh.vertexBufferAttrs.Layout = setup.Layout;
    msh.vertexBufferAttrs.BufferUsage = setup.VertexUsage;
    msh.indexBufferAttrs.NumIndices = setup.NumIndices;
    msh.indexBufferAttrs.Type = setup.IndicesType;
    msh.indexBufferAttrs.BufferUsage = setup.IndexUsage;
    msh.numPrimGroups = setup.NumPrimitiveGroups();
    for (int i = 0; i < msh.numPrimGroups; i++) {
        msh.primGroups[i] = setup.PrimitiveGroup(i);
    }

    const int vbSize = msh.vertexBufferAttrs.ByteSize();
    // A mesh without indices has no index type, so its index size counts as 0 and the index check
    // below is passed over.
    const int ibSize = (IndexType::None != setup.IndicesType) ? msh.indexBufferAttrs.ByteSize() : 0;
    // data given at creation must hold what GL will read from it
    if (data) {
        // The sum is taken in 64 bits so that a large offset cannot wrap around to a small number.
        // With offset 16 and 80 bytes of vertices, a block of 96 bytes passes and one of 95 fails.
        if ((setup.NumVertices > 0) && ((setup.VertexDataOffset < 0) || (int64_t(setup.VertexDataOffset) + vbSize > size))) {
            Log::Warn("glMeshFactory: vertex data (offset %d, %d bytes) outside the %d-byte data block\n",
                      setup.VertexDataOffset, vbSize, size);
            return ResourceState::Failed;
        }
        if ((ibSize > 0) && ((setup.IndexDataOffset < 0) || (int64_t(setup.IndexDataOffset) + ibSize > size))) {
            Log::Warn("glMeshFactory: index data (offset %d, %d bytes) outside the %d-byte data block\n",
                      setup.IndexDataOffset, ibSize, size);
            return ResourceState::Failed;
        }
    }
    if (setup.NumVertices > 0) {
        mesh::buffer& vb = msh.buffers[mesh::vb];
        // Stream data gets two buffers of full size, so that one can be written while GL may still
        // read the other. Both start with the same contents.
        vb.numSlots = (Usage::Stream == setup.VertexUsage) ? 2 : 1;
        // The offset is added only to real data; null has to stay null, because createBuffer hands
        // it to GL as the request for storage without contents.
        const uint8_t* src = data ? ((const uint8_t*)data) + setup.VertexDataOffset : nullptr;
        for (int i = 0; i < vb.numSlots; i++) {
            vb.glBuffers[i] = this->createBuffer(GL_ARRAY_BUFFER, src, vbSize, setup.VertexUsage);
        }
    }
    if (IndexType::None != setup.IndicesType) {
        mesh::buffer& ib = msh.buffers[mesh::ib];
        // Counted separately from the vertex slots: a mesh may stream its vertices and keep a
        // single immutable index buffer.
        ib.numSlots = (Usage::Stream == setup.IndexUsage) ? 2 : 1;
        const uint8_t* src = data ? ((const uint8_t*)data) + setup.IndexDataOffset : nullptr;
        for (int i = 0; i < ib.numSlots; i++) {
            ib.glBuffers[i] = this->createBuffer(GL_ELEMENT_ARRAY_BUFFER, src, ibSize, setup.IndexUsage);
        }
    }
    return ResourceState::Valid;
}

// Deletes the buffers in the slots that were filled for each of the vertex and index sides, then
// clears the mesh. The renderer's mesh state goes first, since it may refer to buffers about to be
// deleted, whose names GL can hand out again.
void
glFactory::destroyMesh(mesh& msh) {
    this->pointers.renderer->invalidateMeshState();
    for (mesh::buffer& buf : msh.buffers) {
        for (int i = 0; i < buf.numSlots; i++) {
            if (buf.glBuffers[i]) {
                glDeleteBuffers(1, &buf.glBuffers[i]);
            }
        }
    }
    msh.Clear();
}

//------------------------------------------------------------------------------
//  textures
//------------------------------------------------------------------------------
ResourceState::Code
glFactory::initTexture(texture& tex, const void* data, int size) {
    o_assert(this->valid);
    const TextureSetup& setup = tex.Setup;
    // The format and type checks run before any GL object is made, so these early returns have
    // nothing to release.
    if (!glCaps::IsTextureFormatSupported(setup.ColorFormat)) {
        Log::Warn("glTextureFactory: unsupported texture format for resource '%s'\n", setup.Locator.Location().CStr());
        return ResourceState::Failed;
    }
    if ((TextureType::Texture3D == setup.Type) && !glCaps::HasFeature(glCaps::Texture3D)) {
        Log::Warn("glTextureFactory: 3D textures not supported\n");
        return ResourceState::Failed;
    }
    if ((TextureType::TextureArray == setup.Type) && !glCaps::HasFeature(glCaps::TextureArray)) {
        Log::Warn("glTextureFactory: array textures not supported\n");
        return ResourceState::Failed;
    }
    const bool isCompressed = PixelFormat::IsCompressedFormat(setup.ColorFormat);
    // Only cube maps have six images per mip level; array layers and 3D slices are uploaded
    // together in a single call.
    const int numFaces = (TextureType::TextureCube == setup.Type) ? 6 : 1;
    // pixel data must lie inside the data block GL reads from
    if (data && !setup.ShouldSetupFromNativeTexture()) {
        for (int face = 0; face < numFaces; face++) {
            // Covers just the mip levels that will be read from data. Levels beyond
            // ImageData.NumMipMaps get null pixels in the upload below.
            for (int i = 0; i < setup.NumMipMaps && i < setup.ImageData.NumMipMaps && i < GfxConfig::MaxNumTextureMipMaps; i++) {
                const int offset = setup.ImageData.Offsets[face][i];
                const int bytes = setup.ImageData.Sizes[face][i];
                // Each level halves the size and stops at 1. A 64x16 texture at level 5 gives 2 by
                // 0, which is raised to 2 by 1.
                int w = setup.Width >> i, h = setup.Height >> i, d = setup.Depth >> i;
                if (w < 1) w = 1;
                if (h < 1) h = 1;
                if (d < 1) d = 1;
                const bool layered = (TextureType::Texture3D == setup.Type) || (TextureType::TextureArray == setup.Type);
                // GL works out how much to read from the dimensions, not from the size in the
                // setup, so the needed bytes are computed here from the level's own size. For a 3D
                // texture of 8x8x4, level 1 needs two 4x4 images.
                const int64_t needed = int64_t(PixelFormat::ImagePitch(setup.ColorFormat, w, h)) * (layered ? d : 1);
                // Three separate conditions: the offset is not negative, the stated size is enough
                // for the level, and the end of the read lies within the block. The addition is in
                // 64 bits so it cannot overflow.
                if ((offset < 0) || (bytes < needed) || (int64_t(offset) + needed > size)) {
                    Log::Warn("glTextureFactory: image data of face %d, mip %d outside the %d-byte data block for resource '%s'\n",
                              face, i, size, setup.Locator.Location().CStr());
                    return ResourceState::Failed;
                }
            }
        }
    }

    // A local scope object: it lives until the function returns, so all uploads below happen
    // within it.
    glPixelStoreScope store(glPixelStoreScope::Unpack);
    // Stream textures get two GL textures, as stream meshes get two buffers; other usages fill
    // slot 0 only.
    tex.numSlots = (Usage::Stream == setup.TextureUsage) ? 2 : 1;
    const GLenum target = glTypes::asGLTextureTarget(setup.Type);

    if (setup.ShouldSetupFromNativeTexture()) {
        // Marks the textures as owned by the caller, so that destroyTexture leaves them alone.
        // Their sampler parameters and storage are not touched here either.
        tex.nativeHandles = true;
        tex.glTextures[0] = GLuint(setup.NativeHandle[0]);
        tex.glTextures[1] = GLuint(setup.NativeHandle[1]);
    }
    else {
        const GLenum internalFormat = glTypes::asGLTexImageInternalFormat(setup.ColorFormat);
        for (int slot = 0; slot < tex.numSlots; slot++) {
            // Repeated for each slot, because every pass binds a new texture on unit 0 without
            // going through the renderer.
            this->pointers.renderer->invalidateTextureState();
            GLuint glTex = 0;
            glGenTextures(1, &glTex);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(target, glTex);
            // Stored as soon as it exists, so the texture object holds the name for
            // destroyTexture.
            tex.glTextures[slot] = glTex;

            GLenum minFilter = glTypes::asGLTexFilterMode(TextureFilterMode::Code(setup.Sampler.MinFilter));
            const GLenum magFilter = glTypes::asGLTexFilterMode(TextureFilterMode::Code(setup.Sampler.MagFilter));
            // With a single level there is nothing to mip between, and a mipmap filter without the
            // further levels would leave the texture incomplete. So the level range ends at 0 and
            // the minification filter loses its mipmap part: GL_LINEAR_MIPMAP_LINEAR becomes
            // GL_LINEAR.
            if (1 == setup.NumMipMaps) {
                glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
                if ((GL_NEAREST_MIPMAP_NEAREST == minFilter) || (GL_NEAREST_MIPMAP_LINEAR == minFilter)) {
                    minFilter = GL_NEAREST;
                }
                else if ((GL_LINEAR_MIPMAP_NEAREST == minFilter) || (GL_LINEAR_MIPMAP_LINEAR == minFilter)) {
                    minFilter = GL_LINEAR;
                }
            }
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
            if (TextureType::TextureCube == setup.Type) {
                // Cube maps ignore the sampler's wrap modes and clamp, since repeating at a face
                // border would bring in texels from the opposite edge of that face.
                glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
            else {
                glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(glTypes::asGLTexWrapMode(TextureWrapMode::Code(setup.Sampler.WrapU))));
                glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(glTypes::asGLTexWrapMode(TextureWrapMode::Code(setup.Sampler.WrapV))));
                if (TextureType::Texture3D == setup.Type) {
                    // Only 3D textures have a third filtered coordinate; in an array texture it
                    // selects the layer.
                    glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(glTypes::asGLTexWrapMode(TextureWrapMode::Code(setup.Sampler.WrapW))));
                }
            }
            const bool is2D = (TextureType::Texture2D == setup.Type) || (TextureType::TextureCube == setup.Type);
            const bool is3D = (TextureType::Texture3D == setup.Type) || (TextureType::TextureArray == setup.Type);
            for (int face = 0; face < numFaces && (is2D || is3D); face++) {
                // Each cube face is an image target of its own, while parameters and binding above
                // use the cube map target.
                const GLenum imgTarget = (TextureType::TextureCube == setup.Type) ? glTypes::asGLCubeFaceTarget(face) : target;
                for (int i = 0; i < setup.NumMipMaps && i < GfxConfig::MaxNumTextureMipMaps; i++) {
                    int w = setup.Width >> i, h = setup.Height >> i;
                    if (w < 1) w = 1;
                    if (h < 1) h = 1;
                    const void* pixels = nullptr;
                    int pixelSize = 0;
                    if (data && (i < setup.ImageData.NumMipMaps)) {
                        // Offsets are relative to the start of data and were checked above for the
                        // levels read here.
                        pixels = ((const uint8_t*)data) + setup.ImageData.Offsets[face][i];
                        pixelSize = setup.ImageData.Sizes[face][i];
                    }
                    if (is2D) {
                        if (isCompressed) {
                            // Compressed uploads state their byte size to GL, whereas the
                            // uncompressed ones below derive it from dimensions, format and type.
                            glCompressedTexImage2D(imgTarget, i, internalFormat, w, h, 0, pixelSize, pixels);
                        }
                        else {
                            glTexImage2D(imgTarget, i, GLint(internalFormat), w, h, 0,
                                         glTypes::asGLTexImageFormat(setup.ColorFormat),
                                         glTypes::asGLTexImageType(setup.ColorFormat), pixels);
                        }
                    }
                    else {
                        int d = setup.Depth >> i;
                        if (d < 1) d = 1;
                        if (isCompressed) {
                            glCompressedTexImage3D(imgTarget, i, internalFormat, w, h, d, 0, pixelSize, pixels);
                        }
                        else {
                            glTexImage3D(imgTarget, i, GLint(internalFormat), w, h, d, 0,
                                         glTypes::asGLTexImageFormat(setup.ColorFormat),
                                         glTypes::asGLTexImageType(setup.ColorFormat), pixels);
                        }
                    }
                }
            }
        }
    }

    if (setup.IsRenderTarget) {
        // A sample count above 1 without the feature falls back to a target with a single sample.
        const bool msaa = (setup.SampleCount > 1) && glCaps::HasFeature(glCaps::MSAARenderTargets);
        // glCaps leaves MultisampledRenderToTexture off, so this stays false and multisampling
        // goes through the renderbuffer below.
        tex.glMSAATexture = msaa && (TextureType::Texture2D == setup.Type) && glCaps::HasFeature(glCaps::MultisampledRenderToTexture);
        if (msaa && !tex.glMSAATexture) {
            // Rendering goes into this multisampled renderbuffer; the texture created above keeps
            // one sample per pixel and receives the resolved image, for which initRenderPass sets
            // up framebuffers.
            glGenRenderbuffers(1, &tex.glMSAARenderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, tex.glMSAARenderbuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, setup.SampleCount,
                                             glTypes::asGLTexImageInternalFormat(setup.ColorFormat), setup.Width, setup.Height);
        }
        if (setup.HasDepth()) {
            glGenRenderbuffers(1, &tex.glDepthRenderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, tex.glDepthRenderbuffer);
            const GLenum depthFormat = glTypes::asGLRenderbufferFormat(setup.DepthFormat);
            // The depth buffer must have the same sample count as the colour buffer, otherwise the
            // framebuffer is incomplete.
            if (msaa) {
                o_assert_msg(!tex.glMSAATexture, "MSAA texture only enabled for GLES3");
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, setup.SampleCount, depthFormat, setup.Width, setup.Height);
            }
            else {
                glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, setup.Width, setup.Height);
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }

    // Later steps read these attributes instead of the setup: render passes choose the way to
    // attach from Type, and the stencil attachment from DepthFormat.
    texture::attrs& attrs = tex.textureAttrs;
    attrs.Locator = setup.Locator;
    attrs.Type = setup.Type;
    attrs.ColorFormat = setup.ColorFormat;
    attrs.DepthFormat = setup.DepthFormat;
    attrs.SampleCount = setup.SampleCount;
    attrs.TextureUsage = setup.TextureUsage;
    attrs.Width = setup.Width;
    attrs.Height = setup.Height;
    attrs.Depth = setup.Depth;
    attrs.NumMipMaps = setup.NumMipMaps;
    attrs.IsRenderTarget = setup.IsRenderTarget;
    attrs.HasDepthBuffer = setup.HasDepth();
    tex.glTarget = target;
    // Needed on the native path too, which skips the loop above and its invalidation.
    this->pointers.renderer->invalidateTextureState();
    return ResourceState::Valid;
}

void
glFactory::destroyTexture(texture& tex) {
    this->pointers.renderer->invalidateTextureState();
    // Wrapped textures belong to whoever supplied them. The renderbuffers further down were made
    // by initTexture in any case, so they are deleted for both kinds.
    if (!tex.nativeHandles) {
        for (int i = 0; i < 2; i++) {
            if (tex.glTextures[i]) {
                glDeleteTextures(1, &tex.glTextures[i]);
            }
        }
    }
    if (tex.glMSAARenderbuffer) {
        glDeleteRenderbuffers(1, &tex.glMSAARenderbuffer);
    }
    if (tex.glDepthRenderbuffer) {
        glDeleteRenderbuffers(1, &tex.glDepthRenderbuffer);
    }
    tex.Clear();
}

//------------------------------------------------------------------------------
//  shaders
//------------------------------------------------------------------------------
namespace {
// Returns the compiled shader, or 0 after logging the compiler's message and deleting the shader
// object. The caller owns a non-zero result and treats 0 as a missing stage.
GLuint compileShader(ShaderStage::Code stage, const String& source) {
    GLuint glShader = glCreateShader(glTypes::asGLShaderType(stage));
    const GLchar* src = source.CStr();
    // Passing the length means GL does not have to look for a terminating zero.
    const GLint len = GLint(source.Length());
    glShaderSource(glShader, 1, &src, &len);
    glCompileShader(glShader);
    GLint status = 0;
    glGetShaderiv(glShader, GL_COMPILE_STATUS, &status);
    if (!status) {
        GLint logLength = 0;
        glGetShaderiv(glShader, GL_INFO_LOG_LENGTH, &logLength);
        // Holds at least one zero, so the log call below prints an empty text if the driver
        // reports no message.
        std::vector<GLchar> log(size_t(logLength > 0 ? logLength : 1), 0);
        if (logLength > 0) {
            glGetShaderInfoLog(glShader, logLength, &logLength, log.data());
        }
        Log::Warn("Could not compile shader\n%s", log.data());
        glDeleteShader(glShader);
        glShader = 0;
    }
    return glShader;
}
} // anonymous namespace

// Compiles both stages, links them and then assigns the uniform locations and sampler units. A
// failed stage does not stop the function at once: the link is still attempted, and the single
// check after it handles compile and link failures together, deleting the program.
ResourceState::Code
glFactory::initShader(shader& shd) {
    o_assert(this->valid);
    this->pointers.renderer->invalidateShaderState();
    const ShaderSetup& setup = shd.Setup;
    const GLuint vs = compileShader(ShaderStage::VS, setup.VertexShaderSource(ShaderLang::GLSL330));
    const GLuint fs = compileShader(ShaderStage::FS, setup.FragmentShaderSource(ShaderLang::GLSL330));
    const GLuint prog = glCreateProgram();
    if (vs) glAttachShader(prog, vs);
    if (fs) glAttachShader(prog, fs);
    // Attribute locations have to be set before linking, as glBindAttribLocation only takes effect
    // at the next link. Using the VertexAttr code as location lets initPipeline set up attributes
    // by the same number without asking the program.
    for (int i = 0; i < VertexAttr::NumVertexAttrs; i++) {
        if (setup.InputLayout().Contains(VertexAttr::Code(i))) {
            glBindAttribLocation(prog, GLuint(i), VertexAttr::ToString(VertexAttr::Code(i)));
        }
    }
    glLinkProgram(prog);
    // The program is linked, so the stages are no longer needed on their own. GL only marks an
    // attached shader for deletion and frees it together with the program.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    // GL links a program that lacks a stage; without both stages it cannot draw
    if (!linked || !vs || !fs) {
        Log::Warn("Failed to link program '%s'\n", setup.Locator.Location().CStr());
        glDeleteProgram(prog);
        this->pointers.renderer->invalidateShaderState();
        return ResourceState::Failed;
    }
    shd.glProgram = prog;
    // glUniform1i below writes to the program in use, so this one must be current before the
    // sampler units are set.
    this->pointers.renderer->useProgram(prog);
    for (int i = 0; i < setup.NumUniformBlocks(); i++) {
        const ShaderStage::Code stage = setup.UniformBlockBindStage(i);
        const int slot = setup.UniformBlockBindSlot(i);
        const GLint loc = glGetUniformLocation(prog, setup.UniformBlockName(i).CStr());
        if (-1 == loc) {
            Log::Warn("Uniform '%s' not found on shader, will be ignored!\n", setup.UniformBlockName(i).CStr());
        }
        else {
            // Blocks are addressed by bind stage and slot from here on. One that the linker
            // dropped as unused only causes the warning above, and the shader stays valid.
            shd.uniformBlockLocations[stage][slot] = loc;
        }
    }
    // Units are handed out in order to the samplers that were found, over both stages together. If
    // the second of three textures is missing, the first gets unit 0 and the third unit 1.
    int unit = 0;
    for (int i = 0; i < setup.NumTextures(); i++) {
        const char* name = setup.TexName(i).CStr();
        const GLint loc = glGetUniformLocation(prog, name);
        if (-1 != loc) {
            shd.samplerUnits[shader::samplerIndex(setup.TexBindStage(i), setup.TexBindSlot(i))] = unit;
            glUniform1i(loc, unit);
            unit++;
        }
        else if (!((0 == std::strncmp(name, "samplerImage", 12)) && std::strstr(name, "_sub"))) {
            Log::Warn("Sampler uniform '%s' not found on shader, will be ignored!\n", name);
        }
    }
    this->pointers.renderer->invalidateShaderState();
    return ResourceState::Valid;
}

// The renderer's shader state is invalidated first, as it may still name this program, and GL
// could give the same name to a later one.
void
glFactory::destroyShader(shader& shd) {
    this->pointers.renderer->invalidateShaderState();
    if (shd.glProgram) {
        glDeleteProgram(shd.glProgram);
    }
    shd.Clear();
}

//------------------------------------------------------------------------------
//  pipelines
//------------------------------------------------------------------------------
ResourceState::Code
glFactory::initPipeline(pipeline& pip) {
    o_assert(this->valid);
    const PipelineSetup& setup = pip.Setup;
    // Keeps the pointer into the shader pool rather than a copy, so the shader has to stay alive
    // for as long as the pipeline is used.
    pip.shd = this->pointers.shaderPool->Lookup(setup.Shader);
    if (nullptr == pip.shd) {
        Log::Warn("glPipelineFactory: the pipeline's shader is not valid\n");
        return ResourceState::Failed;
    }
    // Every attribute starts disabled but with its index set, so those that no layout supplies
    // remain disabled.
    for (int i = 0; i < VertexAttr::NumVertexAttrs; i++) {
        pip.glAttrs[i] = glVertexAttr();
        pip.glAttrs[i].index = uint8_t(i);
    }
    const VertexLayout& shaderLayout = pip.shd->Setup.InputLayout();
    // Merges the layouts of all input mesh slots into one table indexed by attribute. If two slots
    // supply the same attribute, the later slot overwrites the earlier one.
    for (int vbIndex = 0; vbIndex < GfxConfig::MaxNumInputMeshes; vbIndex++) {
        const VertexLayout& layout = setup.Layouts[vbIndex];
        for (int c = 0; c < layout.NumComponents(); c++) {
            const VertexLayout::Component& comp = layout.ComponentAt(c);
            // Mesh data may carry components that the shader does not read; leaving them disabled
            // saves GL from fetching them.
            if (!shaderLayout.Contains(VertexAttr::Code(comp.Attr))) {
                continue;
            }
            glVertexAttr& attr = pip.glAttrs[comp.Attr];
            attr.enabled = 1;
            attr.vbIndex = uint8_t(vbIndex);
            // A divisor of 0 advances the attribute per vertex; any other value n advances it once
            // every n instances.
            attr.divisor = (VertexStepFunction::PerVertex == layout.StepFunction) ? 0 : layout.StepRate;
            // Stored in 8 bits, so a layout must not exceed 255 bytes. With a float3 position
            // followed by a float2 texture coordinate, both get stride 20, and the offsets are 0
            // and 12.
            attr.stride = uint8_t(layout.ByteSize());
            attr.offset = uint32_t(layout.ComponentByteOffset(c));
            GLint size = 0;
            GLenum type = 0;
            GLboolean normalized = GL_FALSE;
            glTypes::asGLVertexFormat(VertexFormat::Code(comp.Format), size, type, normalized);
            attr.size = uint8_t(size);
            attr.type = type;
            attr.normalized = normalized;
        }
    }
    pip.glPrimType = glTypes::asGLPrimitiveType(setup.PrimType);
    return ResourceState::Valid;
}

// A pipeline owns no GL object, so there is nothing to delete. The mesh state is invalidated
// because the vertex attributes in use may come from this pipeline.
void
glFactory::destroyPipeline(pipeline& pip) {
    this->pointers.renderer->invalidateMeshState();
    pip.Clear();
}

//------------------------------------------------------------------------------
//  render passes
//------------------------------------------------------------------------------
void
glFactory::checkFramebufferCompleteness(bool& complete) {
    // Tests the framebuffer bound at the moment, so callers bind before calling. The flag is only
    // ever set to false, never back to true, which lets initRenderPass gather the result of
    // several checks in one variable.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (GL_FRAMEBUFFER_COMPLETE != status) {
        const char* reason = "unknown";
        switch (status) {
            case GL_FRAMEBUFFER_UNDEFINED: reason = "GL_FRAMEBUFFER_UNDEFINED"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: reason = "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: reason = "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"; break;
            case GL_FRAMEBUFFER_UNSUPPORTED: reason = "GL_FRAMEBUFFER_UNSUPPORTED"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: reason = "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"; break;
            default: break;
        }
        Log::Warn("glRenderPassFactory: framebuffer completeness check failed with '%s'\n", reason);
        complete = false;
    }
}

// Attaches the colour textures themselves to the bound framebuffer, for passes without
// multisampling. Empty attachments are skipped and keep their position, so a texture at index 2
// goes to GL_COLOR_ATTACHMENT2 even if index 1 is empty. Only slot 0 of a texture is attached.
void
glFactory::attachFramebufferTextures(renderPass& rp) {
    for (int i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
        const texture* colorTex = rp.colorTextures[i];
        if (!colorTex) {
            continue;
        }
        const PassSetup::ColorAttachment& att = rp.Setup.ColorAttachments[i];
        const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + i);
        switch (colorTex->textureAttrs.Type) {
            case TextureType::Texture2D:
                o_assert_msg(!colorTex->glMSAATexture, "current platform should not support msaa texture extension");
                glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, colorTex->glTextures[0], att.MipLevel);
                break;
            case TextureType::TextureCube:
                // For cube maps Slice is the face index.
                glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, glTypes::asGLCubeFaceTarget(att.Slice), colorTex->glTextures[0], att.MipLevel);
                break;
            case TextureType::TextureRectangle:
                glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_RECTANGLE, colorTex->glTextures[0], att.MipLevel);
                break;
            default:
                // 3D and array textures are attached one layer at a time, with Slice as the layer.
                glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, colorTex->glTextures[0], att.MipLevel, att.Slice);
                break;
        }
    }
}

// Looks up the attachments, builds the framebuffer to render into and, with multisampling, one
// resolve framebuffer per colour attachment. All of them must be complete, otherwise the pass
// fails. The textures have to be in the pool already.
ResourceState::Code
glFactory::initRenderPass(renderPass& rp) {
    o_assert(this->valid);
    const PassSetup& setup = rp.Setup;
    for (int i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
        rp.colorTextures[i] = this->pointers.texturePool->Lookup(setup.ColorAttachments[i].Texture);
    }
    rp.depthStencilTexture = this->pointers.texturePool->Lookup(setup.DepthStencilTexture);
    const texture* tex0 = rp.colorTextures[0];
    if (nullptr == tex0) {
        Log::Warn("glRenderPassFactory: the first colour attachment is not a valid texture\n");
        return ResourceState::Failed;
    }
    // The first attachment decides for the whole pass, since the colour attachments of one
    // framebuffer must agree in their sample count.
    const bool msaa = (0 != tex0->glMSAARenderbuffer) && !tex0->glMSAATexture;

    GLint oldFb = 0;
    // Remembered so that creating a pass in the middle of a frame leaves the caller's framebuffer
    // bound at the end.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFb);
    glGenFramebuffers(1, &rp.glFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, rp.glFramebuffer);
    if (msaa) {
        for (int i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
            if (rp.colorTextures[i]) {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
                                          rp.colorTextures[i]->glMSAARenderbuffer);
            }
        }
    }
    else {
        this->attachFramebufferTextures(rp);
    }
    if (rp.depthStencilTexture) {
        // Depth is attached as a renderbuffer, the one initTexture made for a render target with a
        // depth format.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rp.depthStencilTexture->glDepthRenderbuffer);
        // A combined format keeps depth and stencil in one renderbuffer, which is then attached at
        // both points.
        if (PixelFormat::DEPTHSTENCIL == rp.depthStencilTexture->textureAttrs.DepthFormat) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rp.depthStencilTexture->glDepthRenderbuffer);
        }
    }
    bool complete = true;
    checkFramebufferCompleteness(complete);
    // A multisampled renderbuffer cannot be sampled, so its contents have to be copied into the
    // texture. Each attachment gets a framebuffer with its texture as the only colour target, at
    // GL_COLOR_ATTACHMENT0 whatever its index in the pass.
    if (msaa) {
        for (int i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
            const texture* colorTex = rp.colorTextures[i];
            if (!colorTex) {
                continue;
            }
            const PassSetup::ColorAttachment& att = setup.ColorAttachments[i];
            glGenFramebuffers(1, &rp.glMSAAResolveFramebuffers[i]);
            glBindFramebuffer(GL_FRAMEBUFFER, rp.glMSAAResolveFramebuffers[i]);
            switch (colorTex->textureAttrs.Type) {
                case TextureType::Texture2D:
                    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex->glTextures[0], att.MipLevel);
                    break;
                case TextureType::TextureCube:
                    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, glTypes::asGLCubeFaceTarget(att.Slice), colorTex->glTextures[0], att.MipLevel);
                    break;
                default:
                    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colorTex->glTextures[0], att.MipLevel, att.Slice);
                    break;
            }
            checkFramebufferCompleteness(complete);
        }
    }
    // Comes before the failure branch, so the previous binding is restored on both outcomes.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFb));
    this->pointers.renderer->invalidateTextureState();
    if (!complete) {
        // an incomplete framebuffer cannot be rendered into; a failed
        // resource is never destroyed, so its GL objects go now
        glDeleteFramebuffers(1, &rp.glFramebuffer);
        // Set back to 0 so that the failed pass does not keep a name GL may reuse for another
        // framebuffer.
        rp.glFramebuffer = 0;
        for (GLuint& fb : rp.glMSAAResolveFramebuffers) {
            if (fb) {
                glDeleteFramebuffers(1, &fb);
                fb = 0;
            }
        }
        return ResourceState::Failed;
    }
    return ResourceState::Valid;
}

// Deletes just the framebuffers. The attached textures belong to the texture pool and are
// destroyed on their own. Resolve framebuffers exist only for the colour attachments of
// multisampled passes, hence the test for 0.
void
glFactory::destroyRenderPass(renderPass& rp) {
    if (rp.glFramebuffer) {
        glDeleteFramebuffers(1, &rp.glFramebuffer);
    }
    for (GLuint& fb : rp.glMSAAResolveFramebuffers) {
        if (fb) {
            glDeleteFramebuffers(1, &fb);
        }
    }
    rp.Clear();
}

} // namespace _priv
} // namespace Oryol
