//------------------------------------------------------------------------------
//  StringBuilder.cc
//------------------------------------------------------------------------------
#include "Core/String/StringBuilder.h"
#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"
#include <cstdio>
#include <cstring>

namespace Oryol {

namespace {

/// whether c (not NUL) is one of the characters of set
inline bool inSet(char c, const char* set) {
    // strchr also finds the terminator of set, so without the first test NUL would count as a
    // member.
    return (c != 0) && (nullptr != std::strchr(set, c));
}

} // anonymous namespace

// No memory is taken until something needs room; the other constructors delegate here so that
// ensureRoom starts from a null buffer and zero sizes.
StringBuilder::StringBuilder() : buffer(nullptr), capacity(0), size(0) {}

StringBuilder::StringBuilder(const char* str) : StringBuilder() {
    this->Append(str);
}

StringBuilder::StringBuilder(const char* str, int startIndex, int endIndex) : StringBuilder() {
    this->Append(str, startIndex, endIndex);
}

StringBuilder::StringBuilder(const String& str) : StringBuilder() {
    this->Append(str);
}

StringBuilder::StringBuilder(const String& str, int startIndex, int endIndex) : StringBuilder() {
    this->Append(str, startIndex, endIndex);
}

StringBuilder::StringBuilder(std::initializer_list<String> list) : StringBuilder() {
    this->Append(list);
}

StringBuilder::StringBuilder(char sep, std::initializer_list<String> list) : StringBuilder() {
    this->Append(sep, list);
}

StringBuilder::~StringBuilder() {
    if (this->buffer) {
        Memory::Free(this->buffer);
    }
    this->buffer = nullptr;
    this->capacity = this->size = 0;
}

void StringBuilder::Set(const char* str) { this->Clear(); this->Append(str); }
void StringBuilder::Set(const char* str, int s, int e) { this->Clear(); this->Append(str, s, e); }
void StringBuilder::Set(const String& str) { this->Clear(); this->Append(str); }
void StringBuilder::Set(const String& str, int s, int e) { this->Clear(); this->Append(str, s, e); }
void StringBuilder::Set(std::initializer_list<String> list) { this->Clear(); this->Append(list); }
void StringBuilder::Set(char sep, std::initializer_list<String> list) { this->Clear(); this->Append(sep, list); }

void
StringBuilder::Clear() {
    this->size = 0;
    if (this->buffer) {
        // The buffer is kept for reuse, and the terminator makes it read as an empty C string,
        // which strstr and the tokenizers depend on.
        this->buffer[0] = 0;
    }
}

void
StringBuilder::Reserve(int numBytes) {
    // numBytes is room beyond the present content, not a total capacity.
    this->ensureRoom(numBytes);
}

// Makes room for numBytes more characters and the terminator. It may replace the buffer, so
// pointers into the old one are invalid afterwards and callers compute their write position after
// the call.
void
StringBuilder::ensureRoom(int numBytes) {
    const int needed = numBytes + 1;
    if ((this->size + needed) < this->capacity) {
        return;
    }
    // Grows by at least 128 bytes so that short appends rarely allocate. A first append of 5 needs
    // 6 and gives a capacity of 128; a further 130 needs 131, 5 + 131 does not fit, and the
    // capacity becomes 128 + 131 = 259.
    const int newCapacity = this->capacity + (needed > 128 ? needed : 128);
    char* newBuffer = (char*) Memory::Alloc(newCapacity);
    if (this->buffer) {
        // content plus terminator, bounded by the new capacity
        o_assert((this->size + 1) <= newCapacity);
        Memory::Copy(this->buffer, newBuffer, this->size + 1);
        Memory::Free(this->buffer);
    }
    else {
        newBuffer[0] = 0;
    }
    this->buffer = newBuffer;
    this->capacity = newCapacity;
}

String
StringBuilder::GetString() const {
    if ((nullptr == this->buffer) || (0 == this->size)) {
        return String();
    }
    return String(this->buffer, 0, this->size);
}

String
StringBuilder::GetSubString(int startIndex, int endIndex) const {
    if (nullptr == this->buffer) {
        return String();
    }
    if (EndOfString == endIndex) {
        endIndex = this->size;
    }
    // Once a buffer exists the range must hold at least one character; an empty range fails here
    // instead of giving an empty string.
    o_assert((startIndex >= 0) && (startIndex < endIndex));
    o_assert(endIndex <= this->size);
    return String(this->buffer, startIndex, endIndex);
}

void
StringBuilder::appendRange(const char* ptr, int numBytes) {
    this->ensureRoom(numBytes);
    o_assert(this->buffer);
    // numBytes must lie inside the text: strncpy would fill up with zeros behind an early NUL,
    // while size would still grow by the full count.
    std::strncpy(this->buffer + this->size, ptr, size_t(numBytes));
    this->size += numBytes;
    this->buffer[this->size] = 0;
}

void
StringBuilder::Append(char c) {
    this->ensureRoom(1);
    this->buffer[this->size++] = c;
    this->buffer[this->size] = 0;
}

void
StringBuilder::Append(const char* str) {
    if (str) {
        this->Append(str, 0, EndOfString);
    }
}

void
StringBuilder::Append(const char* ptr, int startIndex, int endIndex) {
    // The source must not lie in this builder's own content, because ensureRoom may free that
    // memory before the copy is made.
    o_assert(ptr && ((ptr < this->buffer) || (ptr >= (this->buffer+this->size))));
    if (EndOfString == endIndex) {
        endIndex = int(std::strlen(ptr));
    }
    o_assert(endIndex >= startIndex);
    const int numBytes = endIndex - startIndex;
    if (numBytes > 0) {
        this->appendRange(ptr + startIndex, numBytes);
    }
}

void
StringBuilder::Append(const String& str) {
    this->Append(str.CStr(), 0, str.Length());
}

void
StringBuilder::Append(const String& str, int startIndex, int endIndex) {
    const int strLen = str.Length();
    if (EndOfString == endIndex) {
        endIndex = strLen;
    }
    o_assert((startIndex >= 0) && (startIndex < endIndex));
    o_assert(endIndex <= strLen);
    this->Append(str.CStr(), startIndex, endIndex);
}

void
StringBuilder::Append(std::initializer_list<String> list) {
    for (const String& str : list) {
        this->Append(str);
    }
}

void
StringBuilder::Append(const Array<String>& list) {
    for (const String& str : list) {
        this->Append(str);
    }
}

void
StringBuilder::Append(char sep, std::initializer_list<String> list) {
    // Without this return PopBack would remove the last character of the earlier content, or fail
    // its assertion on an empty builder.
    if (list.size() == 0) {
        return;
    }
    for (const String& str : list) {
        this->Append(str);
        this->Append(sep);
    }
    // Each string was followed by sep, so the last one is surplus: ',' with "a" and "b" builds
    // "a,b," and ends as "a,b".
    this->PopBack();
}

void
StringBuilder::Append(char sep, const Array<String>& list) {
    if (list.Empty()) {
        return;
    }
    for (const String& str : list) {
        this->Append(str);
        this->Append(sep);
    }
    this->PopBack();
}

bool
StringBuilder::Format(int maxLength, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    bool res = this->FormatVAList(maxLength, fmt, args);
    va_end(args);
    return res;
}

bool
StringBuilder::FormatVAList(int maxLength, const char* fmt, va_list args) {
    // Cleared before formatting, so after a failure the builder is empty; AppendFormatVAList alone
    // keeps the earlier content.
    this->Clear();
    return this->AppendFormatVAList(maxLength, fmt, args);
}

bool
StringBuilder::AppendFormat(int maxLength, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    bool res = this->AppendFormatVAList(maxLength, fmt, args);
    va_end(args);
    return res;
}

bool
StringBuilder::AppendFormatVAList(int maxLength, const char* fmt, va_list args) {
    o_assert(fmt && (maxLength > 0));
    this->ensureRoom(maxLength);
    const int len = std::vsnprintf(this->buffer + this->size, size_t(maxLength), fmt, args);
    // vsnprintf returns the length the full text would need, or a negative value on error. At most
    // maxLength - 2 characters are accepted: with maxLength 10 a text of 8 is kept and one of 9
    // returns false.
    if ((len >= 0) && (len < (maxLength - 1))) {
        this->size += len;
        return true;
    }
    // Cuts off what vsnprintf wrote in part, so a failed call leaves the content as it was.
    this->buffer[this->size] = 0;
    return false;
}

// Replaces matchLen bytes at occur by substLen bytes of subst, moving the rest of the text to fit.
// In "a-b", replacing "-" by "++" gives diff 1, moves the one-byte tail from index 2 to 3 and sets
// size to 4: "a++b". The result points at the inserted text in the current buffer, so callers must
// go on from it and not from the old occur.
char*
StringBuilder::substituteCommon(char* occur, int matchLen, int substLen, const char* subst) {
    o_assert((occur >= this->buffer) && (occur < (this->buffer+this->size)));
    const int diff = substLen - matchLen;
    if (diff > 0) {
        // Only growth can replace the buffer, so occur is kept as an offset and rebuilt
        // afterwards.
        const int offset = int(occur - this->buffer);
        this->ensureRoom(diff);
        occur = this->buffer + offset;
    }
    char* tail = occur + matchLen;
    const int tailLen = int((this->buffer + this->size) - tail);
    // Source and target overlap when the tail is longer than the shift, which calls for Move and
    // not Copy. It has to run before subst is written, or a longer subst would overwrite the start
    // of the tail.
    Memory::Move(tail, occur + substLen, tailLen);
    this->size += diff;
    this->buffer[this->size] = 0;
    for (int i = 0; (i < substLen) && subst[i]; i++) {
        occur[i] = subst[i];
    }
    return occur;
}

int
StringBuilder::SubstituteAll(const char* match, const char* subst) {
    o_assert(match && subst);
    // strstr finds an empty match at every position, so the loop below would keep inserting.
    o_assert(match[0] != 0);
    if (nullptr == this->buffer) {
        return 0;
    }
    const int matchLen = int(std::strlen(match));
    const int substLen = int(std::strlen(subst));
    int count = 0;
    char* occur = std::strstr(this->buffer, match);
    while (occur) {
        occur = this->substituteCommon(occur, matchLen, substLen, subst);
        count++;
        // continue behind the inserted text, which may contain the match
        occur = std::strstr(occur + substLen, match);
    }
    return count;
}

bool
StringBuilder::SubstituteFirst(const char* match, const char* subst) {
    o_assert(match && subst);
    o_assert(match[0] != 0);
    if (nullptr == this->buffer) {
        return false;
    }
    char* occur = std::strstr(this->buffer, match);
    if (occur) {
        this->substituteCommon(occur, int(std::strlen(match)), int(std::strlen(subst)), subst);
        return true;
    }
    return false;
}

void
StringBuilder::SubstituteRange(int startIndex, int endIndex, const char* subst) {
    o_assert(this->buffer);
    o_assert(subst);
    o_assert(startIndex < this->size);
    if (EndOfString == endIndex) {
        endIndex = this->size;
    }
    o_assert(endIndex <= this->size);
    // The range is given by position, end exclusive: 1 to 3 of "abcd" with "X" gives "aXd". Equal
    // indices insert without removing anything.
    this->substituteCommon(this->buffer + startIndex, endIndex - startIndex, int(std::strlen(subst)), subst);
}

//------------------------------------------------------------------------------
//  find family
//------------------------------------------------------------------------------
namespace {

/// first position in [startIndex, endIndex) whose character is (inDelims)
/// or is not (!inDelims) one of delims
int findFirst(const char* str, int startIndex, int endIndex, const char* delims, bool inDelims) {
    o_assert(0 != delims);
    o_assert(str);
    o_assert((EndOfString == endIndex) || (endIndex >= startIndex));
    const int len = int(std::strlen(str));
    if (startIndex >= len) {
        return EndOfString;
    }
    // strcspn counts the leading characters that are not delimiters, strspn those that are, so the
    // run ends at the wanted character. For "ab/cd" from 1 with "/" the run is 1 and the result 2,
    // counted from the start of str.
    const size_t run = inDelims ? std::strcspn(str + startIndex, delims) : std::strspn(str + startIndex, delims);
    const int pos = startIndex + int(run);
    // The scan ignores endIndex and may reach the terminator, so both limits are tested
    // afterwards.
    if (((EndOfString != endIndex) && (pos >= endIndex)) || (pos >= len)) {
        return EndOfString;
    }
    return pos;
}

/// the same from the back; the result counts from startIndex
int findLast(const char* str, int startIndex, int endIndex, const char* delims, bool inDelims) {
    o_assert(0 != delims);
    o_assert(str);
    o_assert((EndOfString == endIndex) || (endIndex >= startIndex));
    const int len = int(std::strlen(str));
    if ((EndOfString == endIndex) || (endIndex > len)) {
        endIndex = len;
    }
    for (int pos = endIndex - 1; pos >= startIndex; pos--) {
        if (inSet(str[pos], delims) == inDelims) {
            // In "a/b/c" from 2, the slash at index 3 gives 1; a caller adds startIndex to get the
            // position in str.
            return pos - startIndex;
        }
    }
    return EndOfString;
}

} // anonymous namespace

int
StringBuilder::FindFirstOf(const char* str, int startIndex, int endIndex, const char* delims) {
    return findFirst(str, startIndex, endIndex, delims, true);
}

int
StringBuilder::FindFirstNotOf(const char* str, int startIndex, int endIndex, const char* delims) {
    return findFirst(str, startIndex, endIndex, delims, false);
}

int
StringBuilder::FindLastOf(const char* str, int startIndex, int endIndex, const char* delims) {
    return findLast(str, startIndex, endIndex, delims, true);
}

int
StringBuilder::FindLastNotOf(const char* str, int startIndex, int endIndex, const char* delims) {
    return findLast(str, startIndex, endIndex, delims, false);
}

int
StringBuilder::FindSubString(const char* str, int startIndex, int endIndex, const char* subStr) {
    o_assert(0 != subStr);
    o_assert(str);
    o_assert((EndOfString == endIndex) || (endIndex >= startIndex));
    const int len = int(std::strlen(str));
    if (startIndex > len) {
        return EndOfString;
    }
    const char* found = std::strstr(str + startIndex, subStr);
    if (found) {
        const int pos = int(found - str);
        // Only the start of the match is held against endIndex: "bc" in "abcd" with an end of 2 is
        // found at 1 although it reaches index 2.
        if ((EndOfString == endIndex) || (pos < endIndex)) {
            return pos;
        }
    }
    return EndOfString;
}

bool
StringBuilder::Contains(const char* str, const char* subStr) {
    o_assert(str && subStr);
    return nullptr != std::strstr(str, subStr);
}

int
StringBuilder::findInContent(FindFunc find, int startIndex, int endIndex, const char* delims) const {
    o_assert(0 != delims);
    o_assert((EndOfString == endIndex) || (endIndex >= startIndex));
    o_assert(startIndex < this->size);
    if (nullptr == this->buffer) {
        return EndOfString;
    }
    return find(this->buffer, startIndex, endIndex, delims);
}

int
StringBuilder::FindFirstOf(int startIndex, int endIndex, const char* delims) const {
    // The static and member functions share this name; the FindFunc parameter type picks the
    // static one.
    return this->findInContent(&StringBuilder::FindFirstOf, startIndex, endIndex, delims);
}

int
StringBuilder::FindFirstNotOf(int startIndex, int endIndex, const char* delims) const {
    return this->findInContent(&StringBuilder::FindFirstNotOf, startIndex, endIndex, delims);
}

int
StringBuilder::FindLastOf(int startIndex, int endIndex, const char* delims) const {
    return this->findInContent(&StringBuilder::FindLastOf, startIndex, endIndex, delims);
}

int
StringBuilder::FindLastNotOf(int startIndex, int endIndex, const char* delims) const {
    return this->findInContent(&StringBuilder::FindLastNotOf, startIndex, endIndex, delims);
}

int
StringBuilder::FindSubString(int startIndex, int endIndex, const char* subStr) const {
    o_assert(0 != subStr);
    o_assert((EndOfString == endIndex) || (endIndex >= startIndex));
    // an empty builder that never held text has nothing to search
    if (nullptr == this->buffer) {
        return EndOfString;
    }
    o_assert(startIndex < this->size);
    return FindSubString(this->buffer, startIndex, endIndex, subStr);
}

bool
StringBuilder::Contains(const char* str) const {
    o_assert(str);
    // Needed because FindSubString asserts that startIndex lies below size, which 0 does not once
    // a used builder has been cleared.
    if (0 == this->size) {
        return false;
    }
    return EndOfString != this->FindSubString(0, EndOfString, str);
}

//------------------------------------------------------------------------------
//  tokenizers
//------------------------------------------------------------------------------
int
StringBuilder::Tokenize(const char* delims, Array<String>& outTokens) {
    o_assert(nullptr != delims);
    outTokens.Clear();
    if (this->buffer) {
        char* ctx = nullptr;
        // strtok_r overwrites delimiters with NUL in the buffer itself, so each token is copied
        // into a String and the content is cleared at the end. Runs of delimiters give no empty
        // tokens: "a,,b" yields two.
        char* token = strtok_r(this->buffer, delims, &ctx);
        while (token) {
            outTokens.Add(String(token));
            token = strtok_r(nullptr, delims, &ctx);
        }
    }
    this->Clear();
    return outTokens.Size();
}

int
StringBuilder::Tokenize(const char* delims, char fence, Array<String>& outTokens) {
    o_assert(nullptr != delims);
    outTokens.Clear();
    if (this->buffer) {
        const char* p = this->buffer;
        const char* end = this->buffer + std::strlen(this->buffer);
        while (p < end) {
            // skip delimiters
            while ((p < end) && inSet(*p, delims)) {
                p++;
            }
            if (p >= end) {
                break;
            }
            // A fence counts only at the start of a token. With a space as delimiter and ' as
            // fence, a 'b c' d gives a, b c and d; two adjacent fences give an empty token.
            if (*p == fence) {
                const char* close = (const char*) std::memchr(p + 1, fence, size_t(end - (p + 1)));
                if (close) {
                    outTokens.Add(String(p + 1, 0, int(close - (p + 1))));
                    p = close + 1;
                    continue;
                }
                // No closing fence: the opening one is skipped and the rest is split as ordinary
                // text.
                p++;
            }
            // token up to the next delimiter
            const char* q = p;
            while ((q < end) && !inSet(*q, delims)) {
                q++;
            }
            if (q > p) {
                outTokens.Add(String(p, 0, int(q - p)));
            }
            if (q >= end) {
                break;
            }
            p = q + 1;
        }
    }
    this->Clear();
    return outTokens.Size();
}

//------------------------------------------------------------------------------
void
StringBuilder::Truncate(int index) {
    // Can only shorten: index must be below the present size, so truncating to the full length, or
    // truncating an empty builder, fails the assertion.
    o_assert((index >= 0) && (index < this->size));
    this->size = index;
    this->buffer[this->size] = 0;
}

char
StringBuilder::At(int index) const {
    o_assert((index >= 0) && (index < this->size));
    return this->buffer[index];
}

char
StringBuilder::Back() const {
    o_assert(this->size > 0);
    return this->buffer[this->size - 1];
}

char
StringBuilder::PopBack() {
    o_assert(this->size > 0);
    char c = this->buffer[--this->size];
    this->buffer[this->size] = 0;
    return c;
}

} // namespace Oryol
