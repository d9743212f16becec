#pragma once
//------------------------------------------------------------------------------
//  Core/String/StringAtom.h
//  Interned string: equal texts interned on one thread share one record,
//  so atoms of one thread compare by pointer.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Core/String/stringAtomBuffer.h"

namespace Oryol {

class String;

class StringAtom {
public:
    StringAtom() : data(nullptr) {}
    StringAtom(const char* str);
    StringAtom(const String& str);
    StringAtom(const StringAtom& rhs);
    StringAtom(StringAtom&& rhs);

    StringAtom& operator=(const StringAtom& rhs);
    StringAtom& operator=(StringAtom&& rhs);
    StringAtom& operator=(const char* str);
    StringAtom& operator=(const String& str);

    bool operator==(const StringAtom& rhs) const;
    bool operator!=(const StringAtom& rhs) const { return !(*this == rhs); }
    bool operator==(const char* rhs) const;
    bool operator!=(const char* rhs) const { return !(*this == rhs); }
    bool operator==(const String& rhs) const;
    bool operator!=(const String& rhs) const;
    /// orders by record address; both atoms must come from one thread's table
    bool operator<(const StringAtom& rhs) const;

    void Clear() { this->data = nullptr; }
    bool IsValid() const { return nullptr != this->data; }
    bool Empty() const { return nullptr == this->data; }
    const char* CStr() const;
    String AsString() const;
    int Length() const;
    /// the text's hash, 0 for the empty atom
    int32_t Hash() const;
    /// the record, for identity checks
    const void* Header() const { return this->data; }

private:
    void copyOrRehash(const _priv::stringAtomBuffer::Header* h);
    void setupFromCString(const char* str);

    const _priv::stringAtomBuffer::Header* data;
};

} // namespace Oryol
