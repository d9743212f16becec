/*
 * Packs bytes three at a time into a 24-bit group and writes it as four 6-bit digits; decoding
 * rebuilds the group and cuts it back into bytes. The encoder indexes kAlphabet while the decoder
 * uses the ranges in DigitValue, so the two must stay exact inverses.
 */
#include "knifebase/Base64.h"

#include <cstdint>

namespace knife {
namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const void* bytes, size_t count) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  std::string out;
  // Each started group of three takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((count + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const size_t left = count - i;
  if (left > 0) {
    // Missing bytes count as zero bits: "a" is 0x610000, whose first two digits are 24 and 16,
    // "YQ".
    uint32_t group = in[i] << 16;
    if (left == 2) group |= in[i + 1] << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    if (left == 2) {
      out += kAlphabet[(group >> 6) & 63];
      out += '=';
    } else {
      out += "==";
    }
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  uint32_t group = 0;
  int digits = 0;
  for (char c : text) {
    const int value = DigitValue(c);
    if (value < 0) break;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++digits == 4) {
      out += static_cast<char>((group >> 16) & 0xff);
      out += static_cast<char>((group >> 8) & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
      digits = 0;
    }
  }
  // Two digits carry 12 bits, the low 4 being filler: "YQ" is 1552, and 1552 >> 4 is 97, "a". A
  // single leftover digit is less than a byte and is dropped.
  if (digits == 2) {
    out += static_cast<char>((group >> 4) & 0xff);
  } else if (digits == 3) {
    out += static_cast<char>((group >> 10) & 0xff);
    out += static_cast<char>((group >> 2) & 0xff);
  }
  return out;
}

}  // namespace knife
