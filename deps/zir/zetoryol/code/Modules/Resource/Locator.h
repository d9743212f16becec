#pragma once
//------------------------------------------------------------------------------
//  Resource/Locator.h
//  Name under which a resource may be shared: an interned name and a
//  signature. The non-shared signature never enters the registry.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Core/String/StringAtom.h"

namespace Oryol {

class Locator {
public:
    static const uint32_t DefaultSignature = 0xFFFFFFFE;
    static const uint32_t NonSharedSignature = 0xFFFFFFFF;

    Locator() : signature(NonSharedSignature) {}
    Locator(const char* name) : location(name), signature(DefaultSignature) {}
    Locator(const StringAtom& name) : location(name), signature(DefaultSignature) {}
    Locator(const StringAtom& name, uint32_t sig) : location(name), signature(sig) {}
    static Locator NonShared() { return Locator(StringAtom(), NonSharedSignature); }
    static Locator NonShared(const StringAtom& name) { return Locator(name, NonSharedSignature); }

    bool IsShared() const { return NonSharedSignature != this->signature; }
    const StringAtom& Location() const { return this->location; }
    uint32_t Signature() const { return this->signature; }

    bool operator==(const Locator& rhs) const {
        return (this->location == rhs.location) && (this->signature == rhs.signature);
    }
    bool operator!=(const Locator& rhs) const { return !(*this == rhs); }
    /// order of the registry's index (atoms of one thread)
    bool operator<(const Locator& rhs) const {
        if (this->location == rhs.location) {
            return this->signature < rhs.signature;
        }
        return this->location < rhs.location;
    }

private:
    StringAtom location;
    uint32_t signature;
};

} // namespace Oryol
