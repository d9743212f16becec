/*
 * Holds one counted reference to a RefCounted object through a raw pointer and gives it back when
 * the pointer is destroyed, reassigned or invalidated. Copies call addRef, moves hand the existing
 * reference over and null the source, and giving back goes through the private release(). The
 * count lives in the object, so separate Ptrs built from one raw pointer share it.
 */
#pragma once
//------------------------------------------------------------------------------
//  Core/Ptr.h
//  Intrusive smart pointer for Oryol::RefCounted objects.
//------------------------------------------------------------------------------
#include <utility>
#include <cstddef>

namespace Oryol {

template<class TYPE> class Ptr {
public:
    Ptr() : p(nullptr) {}
    Ptr(std::nullptr_t) : p(nullptr) {}
    Ptr(TYPE* rhs) : p(rhs) { if (p) p->addRef(); }
    Ptr(const Ptr& rhs) : p(rhs.p) { if (p) p->addRef(); }
    Ptr(Ptr&& rhs) : p(rhs.p) { rhs.p = nullptr; }
    template<class U> Ptr(const Ptr<U>& rhs) : p(rhs.get()) { if (p) p->addRef(); }
    ~Ptr() { release(); }

    Ptr& operator=(TYPE* rhs) {
        if (rhs != p) {
            // The new object is referenced before the old one is released, since destroying the
            // old one may drop the last other reference to the new.
            if (rhs) rhs->addRef();
            release();
            p = rhs;
        }
        return *this;
    }
    Ptr& operator=(const Ptr& rhs) { return (*this = rhs.p); }
    Ptr& operator=(Ptr&& rhs) {
        if (&rhs != this) {
            release();
            p = rhs.p;
            rhs.p = nullptr;
        }
        return *this;
    }

    bool operator==(const Ptr& rhs) const { return p == rhs.p; }
    bool operator!=(const Ptr& rhs) const { return p != rhs.p; }
    bool operator==(std::nullptr_t) const { return p == nullptr; }
    bool operator!=(std::nullptr_t) const { return p != nullptr; }
    explicit operator bool() const { return p != nullptr; }

    TYPE* operator->() const { return p; }
    TYPE& operator*() const { return *p; }
    TYPE* get() const { return p; }
    bool isValid() const { return p != nullptr; }
    void invalidate() { release(); }

private:
    void release() {
        if (p) {
            TYPE* tmp = p;
            // Cleared first, so code run by the object's destructor finds this pointer already
            // null.
            p = nullptr;
            tmp->release();
        }
    }
    TYPE* p;
};

} // namespace Oryol
