#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/Queue.h
//  First in, first out. An empty queue starts again at place 0; a full
//  back with room at the front moves the elements down instead of growing.
//------------------------------------------------------------------------------
#include "Core/Types.h"
#include "Core/Containers/elementBuffer.h"

namespace Oryol {

template<class TYPE> class Queue {
public:
    Queue() : growMin(ORYOL_CONTAINER_DEFAULT_MIN_GROW), growMax(ORYOL_CONTAINER_DEFAULT_MAX_GROW) {}
    Queue(const Queue& rhs) = default;
    Queue& operator=(const Queue& rhs) = default;

    int Size() const { return this->buffer.size(); }
    bool Empty() const { return this->buffer.size() == 0; }
    int Capacity() const { return this->buffer.capacity; }
    int FrontSpare() const { return this->buffer.frontSpare(); }

    void Reserve(int n) {
        if (this->buffer.capacity < n) {
            this->buffer.alloc(n, 0);
        }
    }
    void Clear() { this->buffer.clear(); }

    void Enqueue(const TYPE& elm) {
        TYPE copy(elm);
        this->Enqueue(std::move(copy));
    }
    void Enqueue(TYPE&& elm) {
        if (this->buffer.size() == 0) {
            this->buffer.start = this->buffer.end = 0;
        }
        if (this->buffer.end == this->buffer.capacity) {
            if (this->buffer.start == 0) {
                const int grow = _priv::containerGrowStep(this->buffer.capacity, this->growMin, this->growMax);
                this->buffer.alloc(this->buffer.capacity + grow, 0);
            }
            else {
                this->buffer.moveToFront();
            }
        }
        o_assert(this->buffer.end < this->buffer.capacity);
        new(this->buffer.buf + this->buffer.end++) TYPE(std::move(elm));
    }
    /// returns the first element; the caller checks that the queue is not empty
    TYPE Dequeue() {
        TYPE val(std::move(this->buffer[0]));
        this->buffer.buf[this->buffer.start++].~TYPE();
        return val;
    }
    const TYPE& Front() const { return this->buffer.front(); }
    TYPE& Front() { return this->buffer.front(); }
    const TYPE& operator[](int index) const { return this->buffer[index]; }

private:
    _priv::elementBuffer<TYPE> buffer;
    int growMin;
    int growMax;
};

} // namespace Oryol
