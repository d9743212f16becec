// Little-endian reads and writes of the state blocks' fields.
#pragma once

#include <cstdint>
#include <cstring>

namespace kor {
namespace detail {

// Shifting the value instead of copying its memory makes the byte order independent of the
// machine: 0x0102 gives p[0] = 0x02, p[1] = 0x01 and zeros after. p needs room for 8 bytes but no
// alignment.
inline void putU64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t getU64(const uint8_t* p)
{
    uint64_t v = 0;
    // The cast comes before the shift because a bare uint8_t promotes to int, too narrow for
    // shifts up to 56.
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
inline void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t getU32(const uint8_t* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
inline void putI32(uint8_t* p, int32_t v) { putU32(p, static_cast<uint32_t>(v)); }
inline int32_t getI32(const uint8_t* p) { return static_cast<int32_t>(getU32(p)); }
inline void putF64(uint8_t* p, double v)
{
    uint64_t bits;
    // memcpy carries the bit pattern over unchanged without breaking the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    putU64(p, bits);
}
inline double getF64(const uint8_t* p)
{
    const uint64_t bits = getU64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace detail
}  // namespace kor
