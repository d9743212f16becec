//------------------------------------------------------------------------------
//  stringAtomBuffer.cc
//------------------------------------------------------------------------------
#include "Core/String/stringAtomBuffer.h"
#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"
#include <cstring>

namespace Oryol {
namespace _priv {

stringAtomBuffer::~stringAtomBuffer() {
    for (uint8_t* chunk : this->chunks) {
        Memory::Free(chunk);
    }
    this->chunks.Clear();
    this->curPointer = nullptr;
}

void
stringAtomBuffer::allocChunk() {
    uint8_t* newChunk = (uint8_t*) Memory::Alloc(chunkSize);
    this->chunks.Add(newChunk);
    this->curPointer = newChunk;
}

const stringAtomBuffer::Header*
stringAtomBuffer::AddString(const stringAtomTable* table, int32_t hash, const char* str) {
    o_assert(nullptr != table);
    o_assert(nullptr != str);

    const int len = int(std::strlen(str));
    const int requiredSize = int(sizeof(Header)) + len + 1;
    o_assert(requiredSize < this->chunkSize);

    if (this->chunks.Empty()) {
        this->allocChunk();
    }
    else if ((this->curPointer + requiredSize) >= (this->chunks.Back() + chunkSize)) {
        this->allocChunk();
    }

    Header* head = (Header*) this->curPointer;
    head->table = table;
    head->hash = hash;
    head->length = len;
    char* chars = (char*) (this->curPointer + sizeof(Header));
    head->chars = chars;
    Memory::Copy(str, chars, len + 1);

    // next header on a 16-byte boundary
    uintptr_t next = uintptr_t(this->curPointer) + uintptr_t(requiredSize);
    next = (next + 15) & ~uintptr_t(15);
    this->curPointer = (uint8_t*) next;
    return head;
}

} // namespace _priv
} // namespace Oryol
