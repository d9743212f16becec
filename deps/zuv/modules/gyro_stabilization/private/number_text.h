// Numbers in offset texts, independent of the process locale.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kor {
namespace detail {

inline const char* skipLeadingSpace(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) ++p;
    return p;
}

// Like atof in the C locale: leading space and sign, trailing text ignored,
// 0 for no number.
inline double textToDouble(const std::string& s, size_t* used = nullptr)
{
    const char* begin = s.data();
    const char* end = begin + s.size();
    const char* p = skipLeadingSpace(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::invalid_argument) {
        if (used) *used = 0;
        return 0;
    }
    if (used) *used = static_cast<size_t>(r.ptr - begin);
    if (r.ec == std::errc::result_out_of_range) v = std::numeric_limits<double>::infinity();
    return negative ? -v : v;
}

inline int64_t clampToInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483648LL;
    return static_cast<int64_t>(v);
}

// Like atoi: leading space and sign, digits, the rest ignored; clamped to
// the 32-bit range.
inline int64_t textToInt(const std::string& s)
{
    const char* begin = s.data();
    const char* end = begin + s.size();
    const char* p = skipLeadingSpace(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL) v = 2147483648LL;
    }
    v = negative ? -v : v;
    return v > 2147483647LL ? 2147483647LL : v;
}

// printf's %.<digits>f.
inline void appendFixed(std::string& out, double v, int digits)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    out.append(buf, r.ptr);
}

// printf's %.<digits>g.
inline void appendGeneral(std::string& out, double v, int digits)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    out.append(buf, r.ptr);
}

}  // namespace detail
}  // namespace kor
