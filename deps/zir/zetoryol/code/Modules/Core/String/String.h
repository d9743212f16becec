/*
 * Stores text in one heap block, a small header of count and length followed by the characters,
 * and shares that block between copies. Construction and assignment from text go through create,
 * which allocates with alloc; copies only raise the count and moves take the pointers over. When
 * release() drops the last reference, destroy frees the block. Comparisons use strcmp order, with
 * short cuts for two strings that share a block. The count is atomic, but a String object's own
 * pointers are not, so one thread must not change an object while another uses it.
 */
#pragma once
//------------------------------------------------------------------------------
//  Core/String/String.h
//  Immutable, reference-counted 8-bit string. Copies share one heap block;
//  the empty string owns no block.
//------------------------------------------------------------------------------
#include <atomic>
#include <cstdint>
#include <cstring>
#include "Core/Types.h"

namespace Oryol {

class StringAtom;

class String {
public:
    String();
    String(const char* str);
    /// substring [startIndex, endIndex); endIndex EndOfString means the text's end
    String(const char* str, int startIndex, int endIndex);
    String(const String& rhs, int startIndex, int endIndex);
    String(const StringAtom& atom);
    String(const String& rhs);
    String(String&& rhs);
    ~String();

    String& operator=(const String& rhs);
    String& operator=(String&& rhs);
    String& operator=(const char* str);
    String& operator=(const StringAtom& atom);

    void MoveAssign(String& rhs);
    void Assign(const char* str, int startIndex, int endIndex);
    void Assign(const String& rhs, int startIndex, int endIndex);

    int Length() const;
    const char* CStr() const;
    const char* AsCStr() const { return this->CStr(); }
    bool IsEmpty() const;
    bool IsValid() const;
    char First() const;
    char Last() const;
    /// reference count of the shared block, 0 when empty
    int32_t RefCount() const;
    StringAtom ToStringAtom() const;
    void Clear() { this->release(); }

    bool operator==(const String& rhs) const;
    bool operator!=(const String& rhs) const;
    bool operator<(const String& rhs) const;
    bool operator>(const String& rhs) const;
    bool operator<=(const String& rhs) const;
    bool operator>=(const String& rhs) const;

    bool operator==(const char* s) const;
    bool operator!=(const char* s) const;
    bool operator<(const char* s) const;
    bool operator>(const char* s) const;
    bool operator<=(const char* s) const;
    bool operator>=(const char* s) const;

    bool operator==(const StringAtom& s) const;
    bool operator!=(const StringAtom& s) const;
    bool operator<(const StringAtom& s) const;
    bool operator>(const StringAtom& s) const;
    bool operator<=(const StringAtom& s) const;
    bool operator>=(const StringAtom& s) const;

private:
    // Sits at the start of the block; length excludes the terminator.
    struct StringData {
        std::atomic<int32_t> refCount;
        int32_t length;
    };
    // alloc places the text 8 bytes behind the block's start and adds 9 to the length, so a change
    // of the header needs a change there.
    static_assert(sizeof(StringData) == 8, "string block header must be 8 bytes");

    void create(const char* ptr, int len);
    void alloc(int len);
    void addRef();
    void release();
    void destroy();
    int compare(const char* s) const { return std::strcmp(this->CStr(), s); }

    // Null together with chars for the empty string; otherwise chars points 8 bytes behind data.
    StringData* data;
    const char* chars;
};

bool operator==(const char* s0, const String& s1);
bool operator!=(const char* s0, const String& s1);
bool operator<(const char* s0, const String& s1);
bool operator>(const char* s0, const String& s1);
bool operator<=(const char* s0, const String& s1);
bool operator>=(const char* s0, const String& s1);

} // namespace Oryol
