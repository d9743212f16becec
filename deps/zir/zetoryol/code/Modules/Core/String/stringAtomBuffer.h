#pragma once
//------------------------------------------------------------------------------
//  Core/String/stringAtomBuffer.h
//  Bump storage of one thread's string atoms, in 16 KiB chunks that are
//  never freed.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Core/Containers/Array.h"

namespace Oryol {
namespace _priv {

class stringAtomTable;

class stringAtomBuffer {
public:
    /// header of one interned text, followed directly by the characters
    struct Header {
        const stringAtomTable* table;
        int32_t hash;
        int32_t length;
        const char* chars;
    };

    stringAtomBuffer() : curPointer(nullptr) {}
    ~stringAtomBuffer();

    /// stores a header and its text, returns the header
    const Header* AddString(const stringAtomTable* table, int32_t hash, const char* str);

    /// bytes per chunk
    static const int chunkSize = 0x4000;

    int NumChunks() const { return this->chunks.Size(); }

private:
    void allocChunk();

    Array<uint8_t*> chunks;
    uint8_t* curPointer;
};

} // namespace _priv
} // namespace Oryol
