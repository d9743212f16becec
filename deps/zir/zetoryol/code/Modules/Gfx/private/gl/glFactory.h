/*
 * Declares how the GL backend creates and destroys meshes, textures, shaders, pipelines and render
 * passes. Each public init has a destroy for the same record type, and both take the record by
 * reference, so it stays the caller's. Mesh and texture data come in as a pointer with a size.
 * setup brings in the shared pointers, and isValid reports a flag that starts out false.
 */
#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gl/glFactory.h
//  Turns the setup stored in a resource record into GL objects and deletes
//  them again. Each init answers Valid or Failed.
//------------------------------------------------------------------------------
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/resource.h"

namespace Oryol {
namespace _priv {

class glFactory {
public:
    void setup(const gfxPointers& ptrs);
    void discard();
    bool isValid() const { return this->valid; }
    void GarbageCollect() {}

    ResourceState::Code initMesh(mesh& msh, const void* data, int size);
    ResourceState::Code initTexture(texture& tex, const void* data, int size);
    ResourceState::Code initShader(shader& shd);
    ResourceState::Code initPipeline(pipeline& pip);
    ResourceState::Code initRenderPass(renderPass& rp);

    void destroyMesh(mesh& msh);
    void destroyTexture(texture& tex);
    void destroyShader(shader& shd);
    void destroyPipeline(pipeline& pip);
    void destroyRenderPass(renderPass& rp);

private:
    GLuint createBuffer(GLenum type, const void* data, int size, Usage::Code usage);
    ResourceState::Code initFullScreenQuad(mesh& msh);
    ResourceState::Code initMeshFromData(mesh& msh, const void* data, int size);
    void attachFramebufferTextures(renderPass& rp);
    static void checkFramebufferCompleteness(bool& complete);

    bool valid = false;
    gfxPointers pointers;
};

} // namespace _priv
} // namespace Oryol
