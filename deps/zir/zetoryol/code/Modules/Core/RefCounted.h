#pragma once
//------------------------------------------------------------------------------
//  Core/RefCounted.h
//  Base of objects held by Oryol::Ptr (intrusive reference count).
//------------------------------------------------------------------------------
#include <atomic>
#include <cstdint>

namespace Oryol {

class RefCounted {
public:
    RefCounted() : refCount(0) {}
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    /// runs the destructor and frees the object
    virtual void destroy() { delete this; }
    virtual ~RefCounted() {}

    void addRef() { refCount.fetch_add(1); }
    void release() {
        if (refCount.fetch_sub(1) == 1) {
            this->destroy();
        }
    }
    int32_t GetRefCount() const { return refCount.load(); }

private:
    std::atomic<int32_t> refCount;
};

} // namespace Oryol
