#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/Map.h
//  Key/value pairs kept sorted by key; equal keys are allowed, the newest
//  comes first among them. Growth puts half the new room in front.
//------------------------------------------------------------------------------
#include "Core/Types.h"
#include "Core/Containers/elementBuffer.h"
#include "Core/Containers/KeyValuePair.h"

namespace Oryol {

template<class KEY, class VALUE> class Map {
public:
    typedef KeyValuePair<KEY, VALUE> PairType;

    Map() : growMin(ORYOL_CONTAINER_DEFAULT_MIN_GROW), growMax(ORYOL_CONTAINER_DEFAULT_MAX_GROW) {}
    Map(const Map& rhs) = default;
    Map(Map&& rhs) = default;
    Map& operator=(const Map& rhs) = default;
    Map& operator=(Map&& rhs) = default;

    int Size() const { return this->buffer.size(); }
    bool Empty() const { return this->buffer.size() == 0; }
    int Capacity() const { return this->buffer.capacity; }
    int Spare() const { return this->buffer.backSpare(); }
    int FrontSpare() const { return this->buffer.frontSpare(); }

    void Reserve(int n) {
        if (this->buffer.capacity < n) {
            this->buffer.alloc(n, 0);
        }
    }
    void Clear() { this->buffer.clear(); }

    /// inserts before the first entry whose key is not less than key
    void Add(const KEY& key, const VALUE& value) {
        this->Add(PairType(key, value));
    }
    void Add(KEY&& key, VALUE&& value) {
        this->Add(PairType(std::move(key), std::move(value)));
    }
    void Add(PairType&& kvp) {
        this->grow();
        const int index = this->lowerBound(kvp.key);
        this->buffer.insert(index, std::move(kvp));
    }
    void Add(const PairType& kvp) {
        PairType copy(kvp);
        this->Add(std::move(copy));
    }

    /// value of the first entry with that key (which must exist)
    VALUE& operator[](const KEY& key) {
        PairType* kvp = this->find(key);
        o_assert((kvp != this->buffer._end()) && (key == kvp->key));
        return kvp->value;
    }
    const VALUE& operator[](const KEY& key) const {
        const PairType* kvp = const_cast<Map*>(this)->find(key);
        o_assert((kvp != this->buffer._end()) && (key == kvp->key));
        return kvp->value;
    }

    /// index of the first entry with that key, or InvalidIndex
    int FindIndex(const KEY& key) const {
        const int index = this->lowerBound(key);
        if ((index < this->Size()) && (this->buffer[index].key == key)) {
            return index;
        }
        return InvalidIndex;
    }
    bool Contains(const KEY& key) const { return InvalidIndex != this->FindIndex(key); }

    /// removes every entry with that key
    void Erase(const KEY& key) {
        const int index = this->FindIndex(key);
        if (InvalidIndex != index) {
            while ((index < this->Size()) && (this->buffer[index].key == key)) {
                this->buffer.erase(index);
            }
        }
    }
    void EraseIndex(int index) { this->buffer.erase(index); }

    const KEY& KeyAtIndex(int index) const { return this->buffer[index].key; }
    VALUE& ValueAtIndex(int index) { return this->buffer[index].value; }
    const VALUE& ValueAtIndex(int index) const { return this->buffer[index].value; }

    PairType* begin() { return this->buffer._begin(); }
    const PairType* begin() const { return this->buffer._begin(); }
    PairType* end() { return this->buffer._end(); }
    const PairType* end() const { return this->buffer._end(); }

private:
    /// first index whose key is not less than key
    int lowerBound(const KEY& key) const {
        return _priv::sortedLowerBound(this->buffer, key, [](const PairType& kvp) -> const KEY& { return kvp.key; });
    }
    PairType* find(const KEY& key) {
        if (!this->buffer.buf) {
            return nullptr;
        }
        return this->buffer._begin() + this->lowerBound(key);
    }
    void grow() {
        if (this->buffer.size() == this->buffer.capacity) {
            const int grow = _priv::containerGrowStep(this->buffer.capacity, this->growMin, this->growMax);
            this->buffer.alloc(this->buffer.capacity + grow, grow / 2);
        }
    }

    _priv::elementBuffer<PairType> buffer;
    int growMin;
    int growMax;
};

} // namespace Oryol
