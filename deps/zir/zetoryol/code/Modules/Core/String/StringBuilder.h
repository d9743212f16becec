#pragma once
//------------------------------------------------------------------------------
//  Core/String/StringBuilder.h
//  Mutable, growable 8-bit text buffer for building, searching,
//  substituting and splitting; the result is taken out as a String.
//------------------------------------------------------------------------------
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include "Core/Types.h"
#include "Core/String/String.h"
#include "Core/Containers/Array.h"

namespace Oryol {

class StringBuilder {
public:
    StringBuilder();
    StringBuilder(const char* str);
    StringBuilder(const char* str, int startIndex, int endIndex);
    StringBuilder(const String& str);
    StringBuilder(const String& str, int startIndex, int endIndex);
    StringBuilder(std::initializer_list<String> list);
    StringBuilder(char sep, std::initializer_list<String> list);
    ~StringBuilder();

    void Set(const char* str);
    void Set(const char* str, int startIndex, int endIndex);
    void Set(const String& str);
    void Set(const String& str, int startIndex, int endIndex);
    void Set(std::initializer_list<String> list);
    void Set(char sep, std::initializer_list<String> list);

    void Clear();
    void Reserve(int numBytes);
    int Length() const { return this->size; }
    int Capacity() const { return this->capacity; }
    const char* CStr() const { return this->buffer ? this->buffer : ""; }
    String GetString() const;
    String GetSubString(int startIndex, int endIndex) const;

    void Append(char c);
    void Append(const char* str);
    void Append(const char* str, int startIndex, int endIndex);
    void Append(const String& str);
    void Append(const String& str, int startIndex, int endIndex);
    void Append(std::initializer_list<String> list);
    void Append(const Array<String>& list);
    /// each string followed by the separator, then the last separator removed
    void Append(char sep, std::initializer_list<String> list);
    void Append(char sep, const Array<String>& list);

    /// clears, then AppendFormat
    bool Format(int maxLength, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    bool FormatVAList(int maxLength, const char* fmt, va_list args);
    /// formats at most maxLength bytes after the content; false (content
    /// unchanged) when the text did not fit
    bool AppendFormat(int maxLength, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    bool AppendFormatVAList(int maxLength, const char* fmt, va_list args);

    /// replaces every occurrence, returns the count
    int SubstituteAll(const char* match, const char* subst);
    /// replaces the first occurrence
    bool SubstituteFirst(const char* match, const char* subst);
    /// replaces [startIndex, endIndex) by subst
    void SubstituteRange(int startIndex, int endIndex, const char* subst);

    int FindFirstOf(int startIndex, int endIndex, const char* delims) const;
    int FindFirstNotOf(int startIndex, int endIndex, const char* delims) const;
    int FindLastOf(int startIndex, int endIndex, const char* delims) const;
    int FindLastNotOf(int startIndex, int endIndex, const char* delims) const;
    int FindSubString(int startIndex, int endIndex, const char* subStr) const;
    bool Contains(const char* subStr) const;

    static int FindFirstOf(const char* str, int startIndex, int endIndex, const char* delims);
    static int FindFirstNotOf(const char* str, int startIndex, int endIndex, const char* delims);
    static int FindLastOf(const char* str, int startIndex, int endIndex, const char* delims);
    static int FindLastNotOf(const char* str, int startIndex, int endIndex, const char* delims);
    static int FindSubString(const char* str, int startIndex, int endIndex, const char* subStr);
    static bool Contains(const char* str, const char* subStr);

    /// splits at runs of delimiters (consumes the content)
    int Tokenize(const char* delims, Array<String>& outTokens);
    /// splits at delimiters; text between two fence characters is one token
    int Tokenize(const char* delims, char fence, Array<String>& outTokens);

    void Truncate(int index);
    char At(int index) const;
    char Back() const;
    char PopBack();

private:
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    void ensureRoom(int numBytes);
    void appendRange(const char* ptr, int numBytes);
    char* substituteCommon(char* occur, int matchLen, int substLen, const char* subst);
    /// checks the range, then runs one of the static finders over the content
    using FindFunc = int (*)(const char* str, int startIndex, int endIndex, const char* delims);
    int findInContent(FindFunc find, int startIndex, int endIndex, const char* delims) const;

    char* buffer;
    int capacity;
    int size;
};

} // namespace Oryol
