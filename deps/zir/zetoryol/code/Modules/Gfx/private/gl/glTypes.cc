//------------------------------------------------------------------------------
//  glTypes.cc
//------------------------------------------------------------------------------
#include "Gfx/private/gl/glTypes.h"
#include "Core/Assertion.h"

namespace Oryol {
namespace _priv {

// Translates the engine's enums into GL constants without keeping any state. Switch-based methods
// report an unknown value through o_error and give 0, while table-based ones assert the range and
// index an array by the enum value. The internal format, format and type methods describe one
// texture between them, so a pixel format added to one usually needs a matching entry in the
// others. The format lookup falls back on the internal format for compressed data, and
// numReadChannels is built on the format lookup.
GLenum
glTypes::asGLTexImageInternalFormat(PixelFormat::Code c) {
    switch (c) {
        case PixelFormat::RGBA8: return GL_RGBA8;
        case PixelFormat::RGB8: return GL_RGB8;
        case PixelFormat::RGBA16: return GL_RGBA16;
        case PixelFormat::RGB16: return GL_RGB16;
        case PixelFormat::RGBA4: return GL_RGBA4;
        case PixelFormat::R5G6B5: return GL_RGB5;
        case PixelFormat::R5G5B5A1: return GL_RGB5_A1;
        case PixelFormat::R10G10B10A2: return GL_RGB10_A2;
        case PixelFormat::RGBA32F: return GL_RGBA32F;
        case PixelFormat::RGBA16F: return GL_RGBA16F;
        case PixelFormat::R32F: return GL_R32F;
        case PixelFormat::R16F: return GL_R16F;
        case PixelFormat::RG8: return GL_RG8;
        case PixelFormat::RG16: return GL_RG16;
        // Single-channel formats are stored in red, since core profiles have no luminance formats.
        // A shader sampling such a texture without a swizzle gets the value in red, 0 in green and
        // blue, and 1 in alpha.
        case PixelFormat::L8: return GL_R8;
        case PixelFormat::L16: return GL_R16;
        // The RGBA variant of DXT1 keeps the one-bit alpha that the RGB variant would ignore.
        case PixelFormat::DXT1: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case PixelFormat::DXT3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case PixelFormat::DXT5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        // Both depth formats map to the same sizes in asGLRenderbufferFormat; keep the two in
        // step.
        case PixelFormat::DEPTH: return GL_DEPTH_COMPONENT16;
        case PixelFormat::DEPTHSTENCIL: return GL_DEPTH24_STENCIL8;
        case PixelFormat::PVRTC_RGB_2BPP: return GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG;
        case PixelFormat::PVRTC_RGB_4BPP: return GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG;
        case PixelFormat::PVRTC_RGBA_2BPP: return GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
        case PixelFormat::PVRTC_RGBA_4BPP: return GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
        case PixelFormat::ETC2_RGB8: return GL_COMPRESSED_RGB8_ETC2;
        case PixelFormat::ETC2_SRGB8: return GL_COMPRESSED_SRGB8_ETC2;
        default:
            o_error("glTypes::asGLTexImageFormat(): invalid param!\n");
            return 0;
    }
}

// Gives the channel layout of pixel data handed to GL, without its bit sizes: RGBA8 and RGBA32F
// both give GL_RGBA, and asGLTexImageType tells them apart.
GLenum
glTypes::asGLTexImageFormat(PixelFormat::Code c) {
    switch (c) {
        case PixelFormat::RGBA8: case PixelFormat::RGBA16: case PixelFormat::RGBA4:
        case PixelFormat::R5G5B5A1: case PixelFormat::R10G10B10A2: case PixelFormat::RGBA32F:
        case PixelFormat::RGBA16F:
            return GL_RGBA;
        case PixelFormat::RGB8: case PixelFormat::RGB16: case PixelFormat::R5G6B5:
            return GL_RGB;
        case PixelFormat::R32F: case PixelFormat::R16F: case PixelFormat::L8: case PixelFormat::L16:
            return GL_RED;
        case PixelFormat::RG8: case PixelFormat::RG16:
            return GL_RG;
        case PixelFormat::DEPTH: return GL_DEPTH_COMPONENT;
        case PixelFormat::DEPTHSTENCIL: return GL_DEPTH_STENCIL;
        default:
            // Compressed uploads are described to GL by their internal format alone, so that value
            // is passed on. DXT5, for example, gives GL_COMPRESSED_RGBA_S3TC_DXT5_EXT from both
            // methods.
            if (PixelFormat::IsCompressedFormat(c)) {
                return asGLTexImageInternalFormat(c);
            }
            o_error("glTypes::asGLTexImageFormat(): invalid param!\n");
            return 0;
    }
}

// Gives the data type of one channel, or of a whole pixel for packed formats. Compressed formats
// have no such type and end in the error branch, so ask only for uncompressed ones.
GLenum
glTypes::asGLTexImageType(PixelFormat::Code c) {
    switch (c) {
        case PixelFormat::RGBA8: case PixelFormat::RGB8: case PixelFormat::RG8: case PixelFormat::L8:
            return GL_UNSIGNED_BYTE;
        case PixelFormat::RGBA16: case PixelFormat::RGB16: case PixelFormat::RG16: case PixelFormat::L16:
        case PixelFormat::DEPTH:
            return GL_UNSIGNED_SHORT;
        // In the packed 16-bit types the first channel takes the highest bits: full red with the
        // other channels at zero is 0xF000 here.
        case PixelFormat::RGBA4: return GL_UNSIGNED_SHORT_4_4_4_4;
        case PixelFormat::R5G6B5: return GL_UNSIGNED_SHORT_5_6_5;
        case PixelFormat::R5G5B5A1: return GL_UNSIGNED_SHORT_5_5_5_1;
        // The REV layout runs the other way, with red in the lowest ten bits and alpha in the top
        // two, so opaque full red is 0xC00003FF.
        case PixelFormat::R10G10B10A2: return GL_UNSIGNED_INT_2_10_10_10_REV;
        case PixelFormat::RGBA32F: case PixelFormat::R32F: return GL_FLOAT;
        case PixelFormat::RGBA16F: case PixelFormat::R16F: return GL_HALF_FLOAT;
        // One 32-bit value per pixel, with depth in the upper 24 bits and stencil in the lower 8.
        case PixelFormat::DEPTHSTENCIL: return GL_UNSIGNED_INT_24_8;
        default:
            o_error("glTypes::asGLTexImageType(): invalid param!\n");
            return 0;
    }
}

// Covers depth formats only; a colour format is reported as an error and gives 0.
GLenum
glTypes::asGLRenderbufferFormat(PixelFormat::Code c) {
    switch (c) {
        case PixelFormat::DEPTH: return GL_DEPTH_COMPONENT16;
        case PixelFormat::DEPTHSTENCIL: return GL_DEPTH24_STENCIL8;
        default:
            o_error("glTypes::asGLRenderbufferFormat(): invalid param!\n");
            return 0;
    }
}

GLenum
glTypes::asGLTextureTarget(TextureType::Code c) {
    switch (c) {
        case TextureType::Texture2D: return GL_TEXTURE_2D;
        case TextureType::TextureCube: return GL_TEXTURE_CUBE_MAP;
        case TextureType::Texture3D: return GL_TEXTURE_3D;
        case TextureType::TextureArray: return GL_TEXTURE_2D_ARRAY;
        // External and rectangle textures have no mipmaps, and GL does not accept repeating wrap
        // modes for them.
        case TextureType::TextureExternal: return GL_TEXTURE_EXTERNAL_OES;
        case TextureType::TextureRectangle: return GL_TEXTURE_RECTANGLE;
        default:
            o_error("glTypes::asGLTextureTarget(): invalid param!\n");
            return 0;
    }
}

// The result is a hint to the driver about expected updates; GL does not forbid updating a
// GL_STATIC_DRAW buffer.
GLenum
glTypes::asGLBufferUsage(Usage::Code c) {
    switch (c) {
        case Usage::Immutable: return GL_STATIC_DRAW;
        case Usage::Dynamic: return GL_DYNAMIC_DRAW;
        case Usage::Stream: return GL_STREAM_DRAW;
        default:
            o_error("glTypes::asGLBufferUsage(): invalid param!\n");
            return 0;
    }
}

GLenum
glTypes::asGLIndexType(IndexType::Code c) {
    switch (c) {
        case IndexType::Index16: return GL_UNSIGNED_SHORT;
        case IndexType::Index32: return GL_UNSIGNED_INT;
        default:
            o_error("glTypes::asGLIndexType(): invalid param!\n");
            return 0;
    }
}

GLenum
glTypes::asGLPrimitiveType(PrimitiveType::Code c) {
    switch (c) {
        case PrimitiveType::Points: return GL_POINTS;
        case PrimitiveType::Lines: return GL_LINES;
        case PrimitiveType::LineStrip: return GL_LINE_STRIP;
        case PrimitiveType::Triangles: return GL_TRIANGLES;
        case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
        default:
            o_error("glTypes::asGLPrimitiveType(): invalid param!\n");
            return 0;
    }
}

// Reduces strips to their base primitive, the form transform feedback expects for its mode.
// TriangleStrip gives GL_TRIANGLES here but GL_TRIANGLE_STRIP from asGLPrimitiveType, so the two
// are not interchangeable.
GLenum
glTypes::asGLPrimitiveMode(PrimitiveType::Code c) {
    switch (c) {
        case PrimitiveType::Points: return GL_POINTS;
        case PrimitiveType::Lines: case PrimitiveType::LineStrip: return GL_LINES;
        case PrimitiveType::Triangles: case PrimitiveType::TriangleStrip: return GL_TRIANGLES;
        default:
            o_error("glTypes::asGLPrimitiveType(): invalid param!\n");
            return 0;
    }
}

GLenum
glTypes::asGLShaderType(ShaderStage::Code c) {
    switch (c) {
        case ShaderStage::VS: return GL_VERTEX_SHADER;
        case ShaderStage::FS: return GL_FRAGMENT_SHADER;
        default:
            o_error("glTypes::asGLShaderType(): invalid param!\n");
            return 0;
    }
}

// The four mipmap modes are valid for minification only; GL accepts just GL_NEAREST or GL_LINEAR
// as a magnification filter.
GLenum
glTypes::asGLTexFilterMode(TextureFilterMode::Code c) {
    switch (c) {
        case TextureFilterMode::Nearest: return GL_NEAREST;
        case TextureFilterMode::Linear: return GL_LINEAR;
        case TextureFilterMode::NearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
        case TextureFilterMode::NearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
        case TextureFilterMode::LinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
        case TextureFilterMode::LinearMipmapLinear: return GL_LINEAR_MIPMAP_LINEAR;
        default:
            o_error("glTypes::asGLTexFilterMode(): invalid param!\n");
            return 0;
    }
}

GLenum
glTypes::asGLTexWrapMode(TextureWrapMode::Code c) {
    switch (c) {
        case TextureWrapMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case TextureWrapMode::Repeat: return GL_REPEAT;
        case TextureWrapMode::MirroredRepeat: return GL_MIRRORED_REPEAT;
        default:
            o_error("glTypes::asGLTexWrapMode(): invalid param!\n");
            return 0;
    }
}

GLenum
glTypes::asGLCubeFaceTarget(int faceIndex) {
    // GL numbers the six face targets consecutively as +X, -X, +Y, -Y, +Z, -Z, so index 2 gives
    // +Y. An index outside 0 to 5 raises no error and gives -Z, the same as index 5.
    if ((faceIndex >= 0) && (faceIndex < 6)) {
        return GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + faceIndex);
    }
    return GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

GLenum
glTypes::asGLCompareFunc(CompareFunc::Code c) {
    // The enum value is the index, so the entries must stay in the order of the CompareFunc codes.
    // The same holds for the tables in the methods below.
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    o_assert((c >= 0) && (c < CompareFunc::NumCompareFuncs));
    return table[c];
}

GLenum
glTypes::asGLStencilOp(StencilOp::Code c) {
    // GL_INCR and GL_DECR clamp while the WRAP forms roll over: in an 8-bit stencil buffer,
    // incrementing 255 stays at 255 or becomes 0.
    static const GLenum table[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    o_assert((c >= 0) && (c < StencilOp::NumStencilOperations));
    return table[c];
}

GLenum
glTypes::asGLBlendFactor(BlendFactor::Code c) {
    // The last four factors read the constant blend colour, so their result also depends on what
    // glBlendColor was given.
    static const GLenum table[] = {
        GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
        GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
        GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA,
    };
    o_assert((c >= 0) && (c < BlendFactor::NumBlendFactors));
    return table[c];
}

GLenum
glTypes::asGLBlendOp(BlendOperation::Code c) {
    // Subtract is source minus destination, and reverse subtract the opposite. With both factors
    // at one, source 0.75 and destination 0.25 give 0.5 and -0.5, the latter stored as 0 in an
    // unsigned normalized target.
    static const GLenum table[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
    o_assert((c >= 0) && (c < BlendOperation::NumBlendOperations));
    return table[c];
}

GLenum
glTypes::asGLFace(Face::Code c) {
    static const GLenum table[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    o_assert((c >= 0) && (c < Face::NumFaceCodes));
    return table[c];
}

// Fills the arguments that glVertexAttribPointer needs. The size is a component count, not bytes:
// Short2 gives 2 although it takes four bytes. For an unknown format, size and type keep whatever
// the caller had in them.
void
glTypes::asGLVertexFormat(VertexFormat::Code c, GLint& size, GLenum& type, GLboolean& normalized) {
    // Set up front so that only the normalized formats have to override it.
    normalized = GL_FALSE;
    switch (c) {
        case VertexFormat::Float: size = 1; type = GL_FLOAT; break;
        case VertexFormat::Float2: size = 2; type = GL_FLOAT; break;
        case VertexFormat::Float3: size = 3; type = GL_FLOAT; break;
        case VertexFormat::Float4: size = 4; type = GL_FLOAT; break;
        case VertexFormat::Byte4: size = 4; type = GL_BYTE; break;
        // Normalized integers reach the shader scaled to the unit range: a byte of 127 arrives as
        // 1.0 here, but as 127.0 with Byte4.
        case VertexFormat::Byte4N: size = 4; type = GL_BYTE; normalized = GL_TRUE; break;
        case VertexFormat::UByte4: size = 4; type = GL_UNSIGNED_BYTE; break;
        case VertexFormat::UByte4N: size = 4; type = GL_UNSIGNED_BYTE; normalized = GL_TRUE; break;
        case VertexFormat::Short2: size = 2; type = GL_SHORT; break;
        case VertexFormat::Short2N: size = 2; type = GL_SHORT; normalized = GL_TRUE; break;
        case VertexFormat::Short4: size = 4; type = GL_SHORT; break;
        case VertexFormat::Short4N: size = 4; type = GL_SHORT; normalized = GL_TRUE; break;
        // GL requires a size of 4 with this packed type, although the whole attribute is one
        // 32-bit value. It is unsigned, so a ten-bit field of 1023 becomes 1.0 and no field can be
        // negative.
        case VertexFormat::Int10_2N: size = 4; type = GL_UNSIGNED_INT_2_10_10_10_REV; normalized = GL_TRUE; break;
        default:
            o_error("VertexFormat::ByteSize() called with invalid format!\n");
    }
}

// Derives the channel count from the GL format, so it says nothing about bytes: R5G6B5 counts 3
// although a pixel packs into two bytes.
int
glTypes::numReadChannels(PixelFormat::Code c) {
    switch (asGLTexImageFormat(c)) {
        case GL_RGBA: return 4;
        case GL_RGB: return 3;
        case GL_RG: return 2;
        // Covers GL_RED and both depth formats, where packed depth-stencil counts as one value.
        // Compressed formats and the 0 returned after an error also end up here.
        default: return 1;
    }
}

} // namespace _priv
} // namespace Oryol
