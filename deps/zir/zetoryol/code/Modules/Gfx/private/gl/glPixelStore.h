#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gl/glPixelStore.h
//  Tightly packed client memory for one transfer: sets row length and skips
//  to 0, alignment to 1 and unbinds the pixel-buffer object of the
//  direction, then restores all of them, so state left by raw GL calls of
//  other code (a loader's row length, a bound PBO) cannot shift the rows.
//------------------------------------------------------------------------------
#include "Gfx/private/gl/gl_impl.h"

namespace Oryol {
namespace _priv {

class glPixelStoreScope {
public:
    enum Direction { Unpack, Pack };

    explicit glPixelStoreScope(Direction dir) : dir(dir) {
        const bool unpack = (Unpack == dir);
        this->names[0] = unpack ? GL_UNPACK_ALIGNMENT : GL_PACK_ALIGNMENT;
        this->names[1] = unpack ? GL_UNPACK_ROW_LENGTH : GL_PACK_ROW_LENGTH;
        this->names[2] = unpack ? GL_UNPACK_SKIP_PIXELS : GL_PACK_SKIP_PIXELS;
        this->names[3] = unpack ? GL_UNPACK_SKIP_ROWS : GL_PACK_SKIP_ROWS;
        for (int i = 0; i < 4; i++) {
            glGetIntegerv(this->names[i], &this->saved[i]);
            glPixelStorei(this->names[i], (0 == i) ? 1 : 0);
        }
        glGetIntegerv(unpack ? GL_PIXEL_UNPACK_BUFFER_BINDING : GL_PIXEL_PACK_BUFFER_BINDING, &this->savedBuffer);
        if (this->savedBuffer) {
            glBindBuffer(this->target(), 0);
        }
    }
    ~glPixelStoreScope() {
        for (int i = 0; i < 4; i++) {
            glPixelStorei(this->names[i], this->saved[i]);
        }
        if (this->savedBuffer) {
            glBindBuffer(this->target(), GLuint(this->savedBuffer));
        }
    }
    glPixelStoreScope(const glPixelStoreScope&) = delete;
    glPixelStoreScope& operator=(const glPixelStoreScope&) = delete;

private:
    GLenum target() const { return (Unpack == this->dir) ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER; }

    Direction dir;
    GLenum names[4] = {0, 0, 0, 0};
    GLint saved[4] = {4, 0, 0, 0};
    GLint savedBuffer = 0;
};

} // namespace _priv
} // namespace Oryol
