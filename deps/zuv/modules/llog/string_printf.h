#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// printf-style formatting into std::string.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const std::string& SStringPrintf(std::string* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringAppendF(std::string* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringAppendV(std::string* dst, const char* format, va_list ap);
// Formats with `v` as the arguments of up to 32 %s conversions; more than
// 32 strings end the process.
std::string StringPrintfVector(const char* format, const std::vector<std::string>& v);

constexpr int kStringPrintfVectorMaxArgs = 32;
