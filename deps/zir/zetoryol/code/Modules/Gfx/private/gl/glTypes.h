#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gl/glTypes.h
//  Engine enumerations to GL values. Codes outside a table are fatal.
//------------------------------------------------------------------------------
#include "Gfx/GfxTypes.h"
#include "Gfx/private/gl/gl_impl.h"

namespace Oryol {
namespace _priv {

class glTypes {
public:
    static GLenum asGLTexImageInternalFormat(PixelFormat::Code c);
    static GLenum asGLTexImageFormat(PixelFormat::Code c);
    static GLenum asGLTexImageType(PixelFormat::Code c);
    static GLenum asGLRenderbufferFormat(PixelFormat::Code c);
    static GLenum asGLTextureTarget(TextureType::Code c);
    static GLenum asGLBufferUsage(Usage::Code c);
    static GLenum asGLIndexType(IndexType::Code c);
    static GLenum asGLPrimitiveType(PrimitiveType::Code c);
    static GLenum asGLPrimitiveMode(PrimitiveType::Code c);
    static GLenum asGLShaderType(ShaderStage::Code c);
    static GLenum asGLTexFilterMode(TextureFilterMode::Code c);
    static GLenum asGLTexWrapMode(TextureWrapMode::Code c);
    static GLenum asGLCubeFaceTarget(int faceIndex);
    static GLenum asGLCompareFunc(CompareFunc::Code c);
    static GLenum asGLStencilOp(StencilOp::Code c);
    static GLenum asGLBlendFactor(BlendFactor::Code c);
    static GLenum asGLBlendOp(BlendOperation::Code c);
    static GLenum asGLFace(Face::Code c);
    /// components, GL type and normalisation of a vertex format
    static void asGLVertexFormat(VertexFormat::Code c, GLint& size, GLenum& type, GLboolean& normalized);
    /// channels of a pixel format in a read-back
    static int numReadChannels(PixelFormat::Code c);
};

} // namespace _priv
} // namespace Oryol
