#pragma once
//------------------------------------------------------------------------------
//  Core/String/stringAtomTable.h
//  Per-thread table of interned texts: 1024 sorted buckets, no lock.
//------------------------------------------------------------------------------
#include <cstdint>
#include <cstring>
#include "Core/Containers/Set.h"
#include "Core/String/stringAtomBuffer.h"

namespace Oryol {
namespace _priv {

class stringAtomTable {
public:
    /// the calling thread's table, created on first use, never destroyed
    static stringAtomTable* threadLocalPtr();

    /// the header of an interned text, or nullptr
    const stringAtomBuffer::Header* Find(int32_t hash, const char* str) const;
    /// interns a text (which must not be present) and returns its header
    const stringAtomBuffer::Header* Add(int32_t hash, const char* str);

    /// hash of a non-empty text
    static int32_t HashForString(const char* str);

    static const int numBuckets = 1024;

    struct Entry {
        Entry() : header(nullptr) {}
        explicit Entry(const stringAtomBuffer::Header* h) : header(h) {}
        bool operator==(const Entry& rhs) const {
            return (this->header->hash == rhs.header->hash) &&
                   (0 == std::strcmp(this->header->chars, rhs.header->chars));
        }
        bool operator<(const Entry& rhs) const {
            return std::strcmp(this->header->chars, rhs.header->chars) < 0;
        }
        const stringAtomBuffer::Header* header;
    };

private:
    /// all tables of the process, linked for their whole life
    stringAtomTable* nextTable = nullptr;
    stringAtomBuffer buffer;
    Set<Entry> table[numBuckets];
};

} // namespace _priv
} // namespace Oryol
