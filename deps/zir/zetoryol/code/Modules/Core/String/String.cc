//------------------------------------------------------------------------------
//  String.cc
//------------------------------------------------------------------------------
#include "Core/String/String.h"
#include "Core/String/StringAtom.h"
#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"
#include <new>

namespace Oryol {

String::String() : data(nullptr), chars(nullptr) {}

String::String(const char* str) : data(nullptr), chars(nullptr) {
    if (str) {
        this->create(str, int(std::strlen(str)));
    }
}

// Both members start as null because Assign calls release(), which would otherwise work on
// indeterminate pointers.
String::String(const char* str, int startIndex, int endIndex) : data(nullptr), chars(nullptr) {
    this->Assign(str, startIndex, endIndex);
}

String::String(const String& rhs, int startIndex, int endIndex) : data(nullptr), chars(nullptr) {
    this->Assign(rhs, startIndex, endIndex);
}

String::String(const StringAtom& atom) : data(nullptr), chars(nullptr) {
    if (atom.IsValid()) {
        this->create(atom.CStr(), atom.Length());
    }
}

String::String(const String& rhs) : data(rhs.data), chars(rhs.chars) {
    if (this->data) {
        this->addRef();
    }
}

String::String(String&& rhs) : data(rhs.data), chars(rhs.chars) {
    rhs.data = nullptr;
    rhs.chars = nullptr;
}

String::~String() {
    this->release();
}

String&
String::operator=(const String& rhs) {
    // Equal blocks cover self-assignment, two strings that already share and two empty ones; in
    // each case the count is already right.
    if (rhs.data != this->data) {
        this->release();
        this->data = rhs.data;
        this->chars = rhs.chars;
        if (this->data) {
            this->addRef();
        }
    }
    return *this;
}

String&
String::operator=(String&& rhs) {
    this->MoveAssign(rhs);
    return *this;
}

void
String::MoveAssign(String& rhs) {
    // Without this test a self-move would release the block and leave the string empty.
    if (&rhs != this) {
        this->release();
        this->data = rhs.data;
        this->chars = rhs.chars;
        rhs.data = nullptr;
        rhs.chars = nullptr;
    }
}

String&
String::operator=(const char* str) {
    this->release();
    if (str) {
        this->create(str, int(std::strlen(str)));
    }
    return *this;
}

String&
String::operator=(const StringAtom& atom) {
    this->release();
    if (atom.IsValid()) {
        this->create(atom.CStr(), atom.Length());
    }
    return *this;
}

void
String::Assign(const char* str, int startIndex, int endIndex) {
    o_assert(nullptr != str);
    if (EndOfString == endIndex) {
        endIndex = int(std::strlen(str));
    }
    this->release();
    if (startIndex == endIndex) {
        // a substring of length 0 is the empty string
        return;
    }
    o_assert(startIndex < endIndex);
    // The end is exclusive: "hello" with 1 and 3 copies two bytes from offset 1 and gives "el".
    // The caller must keep the range inside the text, since create copies exactly this many bytes.
    this->create(str + startIndex, endIndex - startIndex);
}

void
String::Assign(const String& rhs, int startIndex, int endIndex) {
    if (EndOfString == endIndex) {
        endIndex = rhs.Length();
    }
    // An empty range is valid anywhere from 0 to the length, both included, and is handled here
    // because the assertion below demands startIndex < endIndex.
    if ((startIndex == endIndex) && (startIndex >= 0) && (endIndex <= rhs.Length())) {
        this->release();
        return;
    }
    o_assert((startIndex >= 0) && (startIndex < endIndex));
    o_assert(endIndex <= rhs.Length());
    // keep the source alive in case it shares this string's block
    String keep(rhs);
    this->release();
    this->create(keep.CStr() + startIndex, endIndex - startIndex);
}

int
String::Length() const {
    return this->data ? this->data->length : 0;
}

const char*
String::CStr() const {
    return this->chars ? this->chars : "";
}

bool
String::IsEmpty() const {
    // Agrees with a null test on data, since create never makes a block for text that begins with
    // NUL.
    return this->CStr()[0] == 0;
}

bool
String::IsValid() const {
    return this->CStr()[0] != 0;
}

char
String::First() const {
    return this->data ? this->chars[0] : 0;
}

char
String::Last() const {
    // A block exists only for a length of at least 1, so the index cannot be negative.
    return this->data ? this->chars[this->data->length - 1] : 0;
}

int32_t
String::RefCount() const {
    return this->data ? this->data->refCount.load() : 0;
}

StringAtom
String::ToStringAtom() const {
    return StringAtom(this->CStr());
}

void
String::create(const char* ptr, int len) {
    o_assert(0 != ptr);
    // Keeps the rule that the empty string owns no block. The old block is not released here, so a
    // caller must have called release() or start with null members.
    if ((ptr[0] == 0) || (len <= 0)) {
        this->data = nullptr;
        this->chars = nullptr;
        return;
    }
    this->alloc(len);
    char* dst = (char*)this->chars;
    Memory::Copy(ptr, dst, len);
    dst[len] = 0;
}

void
String::alloc(int len) {
    o_assert(len > 0);
    // The extra 9 bytes are the 8-byte header and the terminator: for a length of 5 the block has
    // 14 bytes, with the text at 8 to 12 and NUL at 13.
    uint8_t* block = (uint8_t*) Memory::Alloc(len + 9);
    this->data = new(block) StringData;
    this->data->refCount = 0;
    this->addRef();
    this->data->length = len;
    this->chars = (const char*)(block + 8);
}

void
String::addRef() {
    o_assert(nullptr != this->data);
    this->data->refCount.fetch_add(1);
}

void
String::release() {
    if (this->data) {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference. Being one atomic step, it lets just one of several releasing threads destroy
        // the block.
        if (this->data->refCount.fetch_sub(1) == 1) {
            this->destroy();
        }
        this->data = nullptr;
        this->chars = nullptr;
    }
}

void
String::destroy() {
    o_assert(0 != this->data);
    o_assert(0 == this->data->refCount);
    // The header was built with placement new, so its destructor is called by hand; data is also
    // the block's start address, which is what Free needs.
    this->data->~StringData();
    Memory::Free(this->data);
}

//------------------------------------------------------------------------------
bool String::operator==(const String& rhs) const {
    if (this->data == rhs.data) return true;
    // Exactly one side is empty. A block never holds empty text, so they differ without a
    // comparison.
    if ((this->data == nullptr) != (rhs.data == nullptr)) return false;
    return std::strcmp(this->CStr(), rhs.CStr()) == 0;
}
bool String::operator!=(const String& rhs) const { return !(*this == rhs); }
bool String::operator<(const String& rhs) const {
    if (this->data == rhs.data) return false;
    return std::strcmp(this->CStr(), rhs.CStr()) < 0;
}
bool String::operator>(const String& rhs) const {
    if (this->data == rhs.data) return false;
    return std::strcmp(this->CStr(), rhs.CStr()) > 0;
}
bool String::operator<=(const String& rhs) const {
    if (this->data == rhs.data) return true;
    return std::strcmp(this->CStr(), rhs.CStr()) <= 0;
}
bool String::operator>=(const String& rhs) const {
    if (this->data == rhs.data) return true;
    return std::strcmp(this->CStr(), rhs.CStr()) >= 0;
}

// Defines the member and the free operator for one comparison. The C string stays on its own side
// in each, so "a" < s tests strcmp("a", s) < 0. A null C string fails the assertion; it does not
// count as empty.
#define ORYOL_STRING_CSTR_OP(OP) \
bool String::operator OP(const char* s1) const { \
    o_assert(0 != s1); \
    return this->compare(s1) OP 0; \
} \
bool operator OP(const char* s0, const String& s1) { \
    o_assert(0 != s0); \
    return std::strcmp(s0, s1.CStr()) OP 0; \
}
ORYOL_STRING_CSTR_OP(==)
ORYOL_STRING_CSTR_OP(!=)
ORYOL_STRING_CSTR_OP(<)
ORYOL_STRING_CSTR_OP(>)
ORYOL_STRING_CSTR_OP(<=)
ORYOL_STRING_CSTR_OP(>=)

#define ORYOL_STRING_ATOM_OP(OP) \
bool String::operator OP(const StringAtom& s) const { \
    return std::strcmp(this->CStr(), s.CStr()) OP 0; \
}
ORYOL_STRING_ATOM_OP(==)
ORYOL_STRING_ATOM_OP(!=)
ORYOL_STRING_ATOM_OP(<)
ORYOL_STRING_ATOM_OP(>)
ORYOL_STRING_ATOM_OP(<=)
ORYOL_STRING_ATOM_OP(>=)

} // namespace Oryol
