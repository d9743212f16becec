#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/elementBuffer.h
//  Storage of all engine containers: a heap array with spare room at both
//  ends. Elements are moved, never copied bitwise, when the storage is
//  reallocated. Places below start and from end on are raw memory.
//------------------------------------------------------------------------------
#include <new>
#include <utility>
#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Oryol {
namespace _priv {

template<class TYPE> class elementBuffer {
public:
    elementBuffer() : buf(nullptr), capacity(0), start(0), end(0) {}
    ~elementBuffer() { this->destroy(); }
    // copies and moves go through copyFrom / moveFrom, so the containers
    // built on it keep the compiler's own copy and move operations
    elementBuffer(const elementBuffer& rhs) : elementBuffer() { this->copyFrom(rhs); }
    elementBuffer(elementBuffer&& rhs) : elementBuffer() { this->moveFrom(rhs); }
    elementBuffer& operator=(const elementBuffer& rhs) {
        this->copyFrom(rhs);
        return *this;
    }
    elementBuffer& operator=(elementBuffer&& rhs) {
        this->moveFrom(rhs);
        return *this;
    }

    /// copies the other's elements into fresh storage of exactly their count
    void copyFrom(const elementBuffer& rhs) {
        if (&rhs == this) {
            return;
        }
        this->destroy();
        const int num = rhs.size();
        if (num > 0) {
            this->buf = (TYPE*) Memory::Alloc(int(sizeof(TYPE)) * num);
            for (int i = 0; i < num; i++) {
                new(this->buf + i) TYPE(rhs.buf[rhs.start + i]);
            }
            this->capacity = num;
            this->start = 0;
            this->end = num;
        }
    }
    /// takes the other's storage over
    void moveFrom(elementBuffer& rhs) {
        if (&rhs == this) {
            return;
        }
        this->destroy();
        this->buf = rhs.buf;
        this->capacity = rhs.capacity;
        this->start = rhs.start;
        this->end = rhs.end;
        rhs.buf = nullptr;
        rhs.capacity = rhs.start = rhs.end = 0;
    }

    int size() const { return this->end - this->start; }
    int frontSpare() const { return this->start; }
    int backSpare() const { return this->capacity - this->end; }

    TYPE& operator[](int index) { return this->buf[this->start + index]; }
    const TYPE& operator[](int index) const { return this->buf[this->start + index]; }

    TYPE& back() {
        o_assert((this->start != this->end) && this->buf);
        return this->buf[this->end - 1];
    }
    const TYPE& back() const {
        o_assert((this->start != this->end) && this->buf);
        return this->buf[this->end - 1];
    }
    TYPE& front() {
        o_assert((this->start != this->end) && this->buf);
        return this->buf[this->start];
    }
    const TYPE& front() const {
        o_assert((this->start != this->end) && this->buf);
        return this->buf[this->start];
    }

    TYPE* _begin() { return this->buf ? this->buf + this->start : nullptr; }
    const TYPE* _begin() const { return this->buf ? this->buf + this->start : nullptr; }
    TYPE* _end() { return this->buf ? this->buf + this->end : nullptr; }
    const TYPE* _end() const { return this->buf ? this->buf + this->end : nullptr; }

    /// reallocates to newCapacity places, the live elements from newStart on
    void alloc(int newCapacity, int newStart) {
        if (newCapacity == this->capacity) {
            return;
        }
        const int num = this->size();
        o_assert((newStart + num) <= newCapacity);
        TYPE* newBuf = (TYPE*) Memory::Alloc(int(sizeof(TYPE)) * newCapacity);
        if (this->buf) {
            for (int i = 0; i < num; i++) {
                TYPE* src = this->buf + this->start + i;
                new(newBuf + newStart + i) TYPE(std::move(*src));
                src->~TYPE();
            }
            Memory::Free(this->buf);
        }
        this->buf = newBuf;
        this->capacity = newCapacity;
        this->start = newStart;
        this->end = newStart + num;
    }

    /// destroys the live elements, storage and start stay
    void clear() {
        for (int i = this->start; i < this->end; i++) {
            this->buf[i].~TYPE();
        }
        this->end = this->start;
    }
    /// destroys the live elements and frees the storage
    void destroy() {
        this->clear();
        if (this->buf) {
            Memory::Free(this->buf);
        }
        this->buf = nullptr;
        this->capacity = this->start = this->end = 0;
    }

    /// Prepares a place for an insertion before index. Sets 'live' when the
    /// returned place holds a (moved-from) live element, which the caller
    /// assigns into; otherwise the caller constructs into raw memory.
    TYPE* prepareInsert(int index, bool& live) {
        const int num = this->size();
        o_assert((index >= 0) && (index <= num));
        if (index == num) {
            if (this->end < this->capacity) {
                live = false;
                return this->buf + this->end++;
            }
            else if (this->start > 0) {
                return this->moveFront(index, live);
            }
        }
        else if (index == 0) {
            if (this->start > 0) {
                live = false;
                return this->buf + --this->start;
            }
            else if (this->end < this->capacity) {
                return this->moveBack(index, live);
            }
        }
        else {
            const int backRoom = this->capacity - this->end;
            const int frontRoom = this->start;
            if (backRoom >= frontRoom) {
                if (backRoom > 0) {
                    return this->moveBack(index, live);
                }
                else if (frontRoom > 0) {
                    return this->moveFront(index, live);
                }
            }
            else {
                return this->moveFront(index, live);
            }
        }
        o_assert(false);
        return nullptr;
    }

    /// inserts a value before index (room must exist)
    template<class VALUE> void insert(int index, VALUE&& value) {
        bool live = false;
        TYPE* place = this->prepareInsert(index, live);
        if (live) {
            *place = std::forward<VALUE>(value);
        }
        else {
            new(place) TYPE(std::forward<VALUE>(value));
        }
    }

    /// removes the element at index, moving the shorter side
    void erase(int index) {
        const int num = this->size();
        o_assert((index >= 0) && (index < num));
        if (index == num - 1) {
            this->buf[--this->end].~TYPE();
        }
        else if (index == 0) {
            this->buf[this->start++].~TYPE();
        }
        else if (index >= num / 2) {
            for (int i = this->start + index; i < this->end - 1; i++) {
                this->buf[i] = std::move(this->buf[i + 1]);
            }
            this->buf[--this->end].~TYPE();
        }
        else {
            for (int i = this->start + index; i > this->start; i--) {
                this->buf[i] = std::move(this->buf[i - 1]);
            }
            this->buf[this->start++].~TYPE();
        }
    }

    /// moves the last element into index and shortens by one
    void eraseSwap(int index) {
        const int num = this->size();
        o_assert((index >= 0) && (index < num));
        if (index != num - 1) {
            this->buf[this->start + index] = std::move(this->buf[this->end - 1]);
        }
        this->buf[--this->end].~TYPE();
    }

    /// moves the live elements down to place 0 (no reallocation)
    void moveToFront() {
        if (this->start == 0) {
            return;
        }
        const int num = this->size();
        for (int i = 0; i < num; i++) {
            TYPE* src = this->buf + this->start + i;
            new(this->buf + i) TYPE(std::move(*src));
            src->~TYPE();
        }
        this->start = 0;
        this->end = num;
    }

    TYPE* buf;
    int capacity;
    int start;
    int end;

private:
    /// moves elements from index on one place up; room at the back required
    TYPE* moveBack(int index, bool& live) {
        TYPE* last = this->buf + this->end - 1;
        new(last + 1) TYPE(std::move(*last));
        for (TYPE* p = last; p > this->buf + this->start + index; p--) {
            *p = std::move(*(p - 1));
        }
        this->end++;
        live = true;
        return this->buf + this->start + index;
    }
    /// moves elements before index one place down; room at the front required
    TYPE* moveFront(int index, bool& live) {
        TYPE* first = this->buf + this->start;
        new(first - 1) TYPE(std::move(*first));
        for (TYPE* p = first; p < this->buf + this->start + index - 1; p++) {
            *p = std::move(*(p + 1));
        }
        this->start--;
        live = true;
        // the place before the old element at index
        return this->buf + this->start + index;
    }
};

/// first index of a buffer sorted by keyOf(element) whose key is not less
/// than key
template<class TYPE, class KEY, class KEYOF>
int sortedLowerBound(const elementBuffer<TYPE>& buffer, const KEY& key, KEYOF keyOf) {
    int lo = 0;
    int hi = buffer.size();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (keyOf(buffer[mid]) < key) {
            lo = mid + 1;
        }
        else {
            hi = mid;
        }
    }
    return lo;
}

/// growth step of the containers
inline int containerGrowStep(int capacity, int growMin, int growMax) {
    const int half = capacity / 2;
    if (half < growMin) {
        return growMin;
    }
    return half < growMax ? half : growMax;
}

} // namespace _priv
} // namespace Oryol
