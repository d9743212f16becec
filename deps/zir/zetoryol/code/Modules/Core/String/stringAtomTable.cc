//------------------------------------------------------------------------------
//  stringAtomTable.cc
//------------------------------------------------------------------------------
#include "Core/String/stringAtomTable.h"
#include "Core/Assertion.h"
#include <atomic>
#include <new>

namespace Oryol {
namespace _priv {

namespace {
thread_local stringAtomTable* threadTable = nullptr;
// keeps every table reachable after its thread has ended (lock-free push)
std::atomic<stringAtomTable*> allTables{nullptr};
}

stringAtomTable*
stringAtomTable::threadLocalPtr() {
    if (nullptr == threadTable) {
        // lives for the rest of the process: atoms of this thread stay valid
        // on every thread after it has ended
        stringAtomTable* table = new stringAtomTable();
        table->nextTable = allTables.load();
        while (!allTables.compare_exchange_weak(table->nextTable, table)) {
        }
        threadTable = table;
    }
    return threadTable;
}

int32_t
stringAtomTable::HashForString(const char* str) {
    uint32_t h = 0;
    for (const char* p = str; *p; p++) {
        h += uint32_t(int32_t(int8_t(*p)));
        h *= 1025u;
        h ^= (h >> 6);
    }
    h *= 9u;
    h ^= (h >> 11);
    h *= 32769u;
    return int32_t(h);
}

const stringAtomBuffer::Header*
stringAtomTable::Find(int32_t hash, const char* str) const {
    stringAtomBuffer::Header dummy;
    dummy.table = this;
    dummy.hash = hash;
    dummy.length = int32_t(std::strlen(str));
    dummy.chars = str;
    Entry key(&dummy);
    const Set<Entry>& bucket = this->table[uint32_t(hash) & (numBuckets - 1)];
    const Entry* ptr = bucket.Find(key);
    if (nullptr == ptr) {
        return nullptr;
    }
    o_assert(nullptr != ptr->header);
    return ptr->header;
}

const stringAtomBuffer::Header*
stringAtomTable::Add(int32_t hash, const char* str) {
    const stringAtomBuffer::Header* newHeader = this->buffer.AddString(this, hash, str);
    o_assert(nullptr != newHeader);
    this->table[uint32_t(hash) & (numBuckets - 1)].Add(Entry(newHeader));
    return newHeader;
}

} // namespace _priv
} // namespace Oryol
