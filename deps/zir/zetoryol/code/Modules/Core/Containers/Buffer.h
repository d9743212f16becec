#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/Buffer.h
//  Plain growable byte buffer; grows to exactly the size needed.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Oryol {

class Buffer {
public:
    Buffer() : size(0), capacity(0), data(nullptr) {}
    Buffer(Buffer&& rhs) : size(rhs.size), capacity(rhs.capacity), data(rhs.data) {
        rhs.size = rhs.capacity = 0;
        rhs.data = nullptr;
    }
    Buffer& operator=(Buffer&& rhs) {
        if (&rhs != this) {
            this->destroy();
            this->size = rhs.size;
            this->capacity = rhs.capacity;
            this->data = rhs.data;
            rhs.size = rhs.capacity = 0;
            rhs.data = nullptr;
        }
        return *this;
    }
    ~Buffer() { this->destroy(); }

    int Size() const { return this->size; }
    bool Empty() const { return this->size == 0; }
    int Capacity() const { return this->capacity; }

    /// reserves numBytes after the content and returns a pointer to them
    uint8_t* Add(int numBytes) {
        o_assert(numBytes >= 0);
        if ((this->size + numBytes) > this->capacity) {
            const int newCapacity = this->size + numBytes;
            uint8_t* newData = (uint8_t*) Memory::Alloc(newCapacity);
            if (this->data) {
                if (this->size > 0) {
                    Memory::Copy(this->data, newData, this->size);
                }
                Memory::Free(this->data);
            }
            this->data = newData;
            this->capacity = newCapacity;
        }
        uint8_t* ptr = this->data + this->size;
        this->size += numBytes;
        return ptr;
    }
    /// appends a copy of numBytes bytes
    void Add(const void* bytes, int numBytes) {
        if (numBytes > 0) {
            uint8_t* dst = this->Add(numBytes);
            Memory::Copy(bytes, dst, numBytes);
        }
    }
    /// empties the content, storage stays
    void Clear() { this->size = 0; }

    uint8_t* Data() {
        o_assert(this->data);
        return this->data;
    }
    const uint8_t* Data() const {
        o_assert(this->data);
        return this->data;
    }

private:
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    void destroy() {
        if (this->data) {
            Memory::Free(this->data);
        }
        this->data = nullptr;
        this->size = this->capacity = 0;
    }

    int size;
    int capacity;
    uint8_t* data;
};

} // namespace Oryol
