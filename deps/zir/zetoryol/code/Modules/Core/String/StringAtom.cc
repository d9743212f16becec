//------------------------------------------------------------------------------
//  StringAtom.cc
//------------------------------------------------------------------------------
#include "Core/String/StringAtom.h"
#include "Core/String/String.h"
#include "Core/String/stringAtomTable.h"
#include "Core/Assertion.h"
#include <cstring>

namespace Oryol {

using _priv::stringAtomTable;

void
StringAtom::setupFromCString(const char* str) {
    // Null and empty text share one form, the null record, so an empty atom needs no table.
    if ((nullptr == str) || (0 == str[0])) {
        this->data = nullptr;
        return;
    }
    stringAtomTable* table = stringAtomTable::threadLocalPtr();
    const int32_t hash = stringAtomTable::HashForString(str);
    // Looking up before adding keeps one record per text in a thread's table, which operator==
    // relies on.
    const _priv::stringAtomBuffer::Header* h = table->Find(hash, str);
    if (nullptr == h) {
        h = table->Add(hash, str);
    }
    this->data = h;
}

// A copy may share the record only within the thread whose table holds it. An atom copied on
// another thread is interned there again from its text, so the copy points to a different record
// with the same characters.
void
StringAtom::copyOrRehash(const _priv::stringAtomBuffer::Header* h) {
    if (nullptr == h) {
        this->data = nullptr;
    }
    else if (h->table == stringAtomTable::threadLocalPtr()) {
        this->data = h;
    }
    else {
        this->setupFromCString(h->chars);
    }
}

StringAtom::StringAtom(const char* str) : data(nullptr) {
    this->setupFromCString(str);
}

StringAtom::StringAtom(const String& str) : data(nullptr) {
    this->setupFromCString(str.CStr());
}

StringAtom::StringAtom(const StringAtom& rhs) : data(nullptr) {
    this->copyOrRehash(rhs.data);
}

StringAtom::StringAtom(StringAtom&& rhs) : data(nullptr) {
    this->copyOrRehash(rhs.data);
    rhs.data = nullptr;
}

StringAtom&
StringAtom::operator=(const StringAtom& rhs) {
    if (&rhs != this) {
        this->copyOrRehash(rhs.data);
    }
    return *this;
}

StringAtom&
StringAtom::operator=(StringAtom&& rhs) {
    // Without this test a self-move would clear the atom.
    if (&rhs != this) {
        this->copyOrRehash(rhs.data);
        rhs.data = nullptr;
    }
    return *this;
}

StringAtom&
StringAtom::operator=(const char* str) {
    this->setupFromCString(str);
    return *this;
}

StringAtom&
StringAtom::operator=(const String& str) {
    this->setupFromCString(str.CStr());
    return *this;
}

bool
StringAtom::operator==(const StringAtom& rhs) const {
    if (this->data == rhs.data) {
        return true;
    }
    if ((nullptr == this->data) || (nullptr == rhs.data)) {
        return false;
    }
    // Two different records of one table hold different texts, so no comparison is needed. Only
    // atoms of different tables go on to the hash and then the characters.
    if (this->data->table == rhs.data->table) {
        return false;
    }
    if (this->data->hash != rhs.data->hash) {
        return false;
    }
    return 0 == std::strcmp(this->data->chars, rhs.data->chars);
}

bool
StringAtom::operator==(const char* rhs) const {
    if (nullptr == this->data) {
        // The empty atom equals both a null pointer and "".
        return (nullptr == rhs) || (0 == rhs[0]);
    }
    if (nullptr == rhs) {
        return false;
    }
    return 0 == std::strcmp(this->data->chars, rhs);
}

bool
StringAtom::operator==(const String& rhs) const {
    return 0 == std::strcmp(this->CStr(), rhs.CStr());
}

bool
StringAtom::operator!=(const String& rhs) const {
    return !(*this == rhs);
}

bool
StringAtom::operator<(const StringAtom& rhs) const {
    if ((nullptr != this->data) && (nullptr != rhs.data)) {
        o_assert(this->data->table == rhs.data->table);
    }
    // The order follows record addresses, not the alphabet, so it can differ between runs and must
    // not be stored or shown. The empty atom has a null record and comes first.
    return uintptr_t(this->data) < uintptr_t(rhs.data);
}

const char*
StringAtom::CStr() const {
    return this->data ? this->data->chars : "";
}

String
StringAtom::AsString() const {
    return String(*this);
}

int
StringAtom::Length() const {
    return this->data ? this->data->length : 0;
}

int32_t
StringAtom::Hash() const {
    return this->data ? this->data->hash : 0;
}

} // namespace Oryol
