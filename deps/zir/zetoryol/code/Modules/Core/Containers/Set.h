#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/Set.h
//  Sorted values without duplicates; adding a value that is present
//  already is a fatal error.
//------------------------------------------------------------------------------
#include "Core/Types.h"
#include "Core/Containers/elementBuffer.h"

namespace Oryol {

template<class VALUE> class Set {
public:
    Set() : growMin(ORYOL_CONTAINER_DEFAULT_MIN_GROW), growMax(ORYOL_CONTAINER_DEFAULT_MAX_GROW) {}
    Set(const Set& rhs) = default;
    Set(Set&& rhs) = default;
    Set& operator=(const Set& rhs) = default;
    Set& operator=(Set&& rhs) = default;

    int Size() const { return this->buffer.size(); }
    bool Empty() const { return this->buffer.size() == 0; }
    int Capacity() const { return this->buffer.capacity; }

    void Reserve(int n) {
        if (this->buffer.capacity < n) {
            this->buffer.alloc(n, 0);
        }
    }
    void Clear() { this->buffer.clear(); }

    /// inserts at its sorted place
    void Add(const VALUE& value) {
        VALUE copy(value);
        this->Add(std::move(copy));
    }
    void Add(VALUE&& value) {
        if (this->buffer.size() == this->buffer.capacity) {
            const int grow = _priv::containerGrowStep(this->buffer.capacity, this->growMin, this->growMax);
            this->buffer.alloc(this->buffer.capacity + grow, 0);
        }
        const int index = this->lowerBound(value);
        if ((index < this->Size()) && (this->buffer[index] == value)) {
            o_error("Trying to insert duplicate element!\n");
        }
        this->buffer.insert(index, std::move(value));
    }

    /// the equal element, or nullptr
    const VALUE* Find(const VALUE& value) const {
        const int index = this->lowerBound(value);
        if ((index < this->Size()) && (this->buffer[index] == value)) {
            return &this->buffer[index];
        }
        return nullptr;
    }
    bool Contains(const VALUE& value) const { return nullptr != this->Find(value); }
    int FindIndex(const VALUE& value) const {
        const int index = this->lowerBound(value);
        if ((index < this->Size()) && (this->buffer[index] == value)) {
            return index;
        }
        return InvalidIndex;
    }
    /// removes the equal element, if any
    void Erase(const VALUE& value) {
        const int index = this->FindIndex(value);
        if (InvalidIndex != index) {
            this->buffer.erase(index);
        }
    }
    void EraseIndex(int index) { this->buffer.erase(index); }

    const VALUE& ValueAtIndex(int index) const { return this->buffer[index]; }
    const VALUE& operator[](int index) const { return this->buffer[index]; }
    const VALUE& back() const { return this->buffer.back(); }

    const VALUE* begin() const { return this->buffer._begin(); }
    const VALUE* end() const { return this->buffer._end(); }

private:
    int lowerBound(const VALUE& value) const {
        return _priv::sortedLowerBound(this->buffer, value, [](const VALUE& v) -> const VALUE& { return v; });
    }

    _priv::elementBuffer<VALUE> buffer;
    int growMin;
    int growMax;
};

} // namespace Oryol
