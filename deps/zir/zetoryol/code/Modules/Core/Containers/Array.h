#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/Array.h
//  Ordered sequence on an elementBuffer. Add appends at the back and
//  grows when the back is full (room at the front is not used by Add).
//------------------------------------------------------------------------------
#include <initializer_list>
#include "Core/Types.h"
#include "Core/Containers/elementBuffer.h"

namespace Oryol {

template<class TYPE> class Array {
public:
    Array() : growMin(ORYOL_CONTAINER_DEFAULT_MIN_GROW), growMax(ORYOL_CONTAINER_DEFAULT_MAX_GROW) {}
    Array(std::initializer_list<TYPE> l) : Array() {
        this->Reserve(int(l.size()));
        for (const TYPE& elm : l) {
            this->Add(elm);
        }
    }
    Array(const Array& rhs) = default;
    Array(Array&& rhs) = default;
    Array& operator=(const Array& rhs) = default;
    Array& operator=(Array&& rhs) = default;

    void SetAllocStrategy(int minGrow, int maxGrow = ORYOL_CONTAINER_DEFAULT_MAX_GROW) {
        this->growMin = minGrow;
        this->growMax = maxGrow;
    }
    int GetMinGrow() const { return this->growMin; }
    int GetMaxGrow() const { return this->growMax; }

    int Size() const { return this->buffer.size(); }
    bool Empty() const { return this->buffer.size() == 0; }
    int Capacity() const { return this->buffer.capacity; }
    /// room at the back and at the front of the storage
    int Spare() const { return this->buffer.backSpare(); }
    int FrontSpare() const { return this->buffer.frontSpare(); }

    TYPE& operator[](int index) { return this->buffer[index]; }
    const TYPE& operator[](int index) const { return this->buffer[index]; }
    TYPE& Front() { return this->buffer.front(); }
    const TYPE& Front() const { return this->buffer.front(); }
    TYPE& Back() { return this->buffer.back(); }
    const TYPE& Back() const { return this->buffer.back(); }
    TYPE& back() { return this->buffer.back(); }
    const TYPE& back() const { return this->buffer.back(); }

    /// reallocates to exactly n places (start 0) when the capacity is smaller
    void Reserve(int n) {
        if (this->buffer.capacity < n) {
            this->buffer.alloc(n, 0);
        }
    }
    void Clear() { this->buffer.clear(); }

    /// appends at the back; returns the new element
    TYPE& Add(const TYPE& elm) {
        if (this->buffer.end == this->buffer.capacity && this->isInside(&elm)) {
            TYPE copy(elm);
            return this->Add(std::move(copy));
        }
        this->growBack();
        new(this->buffer.buf + this->buffer.end++) TYPE(elm);
        return this->buffer.back();
    }
    TYPE& Add(TYPE&& elm) {
        if (this->buffer.end == this->buffer.capacity && this->isInside(&elm)) {
            TYPE tmp(std::move(elm));
            return this->Add(std::move(tmp));
        }
        this->growBack();
        new(this->buffer.buf + this->buffer.end++) TYPE(std::move(elm));
        return this->buffer.back();
    }
    template<class... ARGS> TYPE& Emplace(ARGS&&... args) {
        this->growBack();
        new(this->buffer.buf + this->buffer.end++) TYPE(std::forward<ARGS>(args)...);
        return this->buffer.back();
    }

    /// inserts before the element at index
    void Insert(int index, const TYPE& elm) {
        if (this->isInside(&elm)) {
            // the shift or the reallocation would move the source
            TYPE copy(elm);
            this->Insert(index, std::move(copy));
            return;
        }
        this->growAny();
        this->buffer.insert(index, elm);
    }
    void Insert(int index, TYPE&& elm) {
        if (this->isInside(&elm)) {
            TYPE tmp(std::move(elm));
            this->Insert(index, std::move(tmp));
            return;
        }
        this->growAny();
        this->buffer.insert(index, std::move(elm));
    }

    /// removes the element at index, moving the shorter side
    void Erase(int index) { this->buffer.erase(index); }
    /// moves the last element into index (order not kept)
    void EraseSwap(int index) { this->buffer.eraseSwap(index); }

    /// removes and returns the last element
    TYPE PopBack() {
        TYPE val(std::move(this->buffer.back()));
        this->buffer.erase(this->Size() - 1);
        return val;
    }
    /// index of the first element equal to elm, or InvalidIndex
    int FindIndexLinear(const TYPE& elm) const {
        for (int i = 0; i < this->Size(); i++) {
            if (this->buffer[i] == elm) {
                return i;
            }
        }
        return InvalidIndex;
    }

    TYPE* begin() { return this->buffer._begin(); }
    const TYPE* begin() const { return this->buffer._begin(); }
    TYPE* end() { return this->buffer._end(); }
    const TYPE* end() const { return this->buffer._end(); }

private:
    bool isInside(const TYPE* p) const {
        return this->buffer.buf && (p >= this->buffer.buf) && (p < this->buffer.buf + this->buffer.capacity);
    }
    void growBack() {
        if (this->buffer.end == this->buffer.capacity) {
            const int grow = _priv::containerGrowStep(this->buffer.capacity, this->growMin, this->growMax);
            this->buffer.alloc(this->buffer.capacity + grow, 0);
        }
        // a container with growth 0 never grows: refuse to write past it
        o_assert(this->buffer.end < this->buffer.capacity);
    }
    void growAny() {
        if (this->buffer.size() == this->buffer.capacity) {
            const int grow = _priv::containerGrowStep(this->buffer.capacity, this->growMin, this->growMax);
            this->buffer.alloc(this->buffer.capacity + grow, 0);
        }
    }

    _priv::elementBuffer<TYPE> buffer;
    int growMin;
    int growMax;
};

} // namespace Oryol
