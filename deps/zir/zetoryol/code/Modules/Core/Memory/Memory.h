#pragma once
//------------------------------------------------------------------------------
//  Core/Memory/Memory.h
//  Thin wrappers of the C library's memory functions.
//------------------------------------------------------------------------------
#include <cstdlib>
#include <cstring>
#include <cstdint>

namespace Oryol {

class Memory {
public:
    static void* Alloc(int numBytes) {
        return std::malloc(size_t(numBytes));
    }
    static void* ReAlloc(void* p, int numBytes) {
        return std::realloc(p, size_t(numBytes));
    }
    static void Free(void* p) {
        std::free(p);
    }
    static void Fill(void* p, int numBytes, uint8_t value) {
        std::memset(p, value, size_t(numBytes));
    }
    /// copies non-overlapping bytes, source first
    static void Copy(const void* from, void* to, int numBytes) {
        std::memcpy(to, from, size_t(numBytes));
    }
    /// copies possibly overlapping bytes, source first
    static void Move(const void* from, void* to, int numBytes) {
        std::memmove(to, from, size_t(numBytes));
    }
    static void Clear(void* p, int numBytes) {
        std::memset(p, 0, size_t(numBytes));
    }
};

} // namespace Oryol
