/*
 * Answers questions about a raw image from its TIFF records and writes changed answers back as
 * records. No decoded copy is kept: a getter looks its tag up afresh, so the effect of a setter is
 * seen at once. A missing tag yields a fallback value instead of an error. The stored colour
 * pattern counts from the active area's origin, so the ActiveArea record has to be in place before
 * SetMatrixRawType writes a pattern.
 */
#include "dng/private/negative.h"

#include <algorithm>
#include <cmath>

namespace zuv {
namespace dng_detail {

namespace {

// Colours of rows 0 and 1 by raw type.
const uint8_t kLayouts[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};

}  // namespace

bool Negative::HasMosaic() const {
  const TiffRecord* p = ifd.Find(kPhotometric);
  // Both the photometric value for a colour filter array and the pattern itself are required,
  // which lets MatrixRawType use the pattern record without a null check.
  return p && p->Number(0) == 32803 && ifd.Find(kCfaPattern);
}

std::array<uint32_t, 4> Negative::ActiveArea(int rows, int cols) const {
  std::array<uint32_t, 4> a = {0, 0, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols)};
  if (const TiffRecord* r = ifd.Find(kActiveArea); r && r->count == 4) {
    const std::array<double, 4> v = {r->Number(0), r->Number(1), r->Number(2), r->Number(3)};
    // An area that is empty or reaches outside the image is ignored as a whole and the full image
    // stands. Comparing as doubles, before ToU32 clamps, is what makes negative and NaN entries
    // fail here.
    if (v[0] >= 0 && v[1] >= 0 && v[0] < v[2] && v[1] < v[3] && v[2] <= rows && v[3] <= cols) {
      for (int i = 0; i < 4; ++i) a[i] = ToU32(v[i]);
    }
  }
  return a;
}

int Negative::MatrixRawType(bool* bayer) const {
  *bayer = true;
  if (!HasMosaic()) return 4;
  const TiffRecord* p = ifd.Find(kCfaPattern);
  if (p->count < 4) {
    *bayer = false;
    return 4;
  }
  // The tag is relative to the active area's origin: the matrix's (0, 0)
  // is the site (-top, -left) of the repeating cell.
  const std::array<uint32_t, 4> a = ActiveArea(1 << 30, 1 << 30);
  // Only the parity of the origin matters for a 2 x 2 cell. The image size is not known here,
  // hence the huge bounds passed above.
  const int r = a[0] & 1, c = a[1] & 1;
  // XOR with the parity shifts the cell. With origin (1, 1) and the tag 0 1 1 2, site (0, 0) reads
  // entry 3, and the cell becomes 2 1 1 0, which is layout 2.
  auto at = [&](int row, int col) { return static_cast<uint8_t>(ToInteger(p->Number(((row ^ r) & 1) * 2 + ((col ^ c) & 1)), 0, 255)); };
  const uint8_t cell[4] = {at(0, 0), at(0, 1), at(1, 0), at(1, 1)};
  for (int t = 0; t < 4; ++t) {
    if (std::equal(cell, cell + 4, kLayouts[t])) return t;
  }
  *bayer = false;
  return 4;
}

void Negative::SetMatrixRawType(int rawType) {
  if (rawType < 0 || rawType > 3) return;
  const std::array<uint32_t, 4> a = ActiveArea(1 << 30, 1 << 30);
  const int r = a[0] & 1, c = a[1] & 1;
  std::vector<double> tag(4);
  for (int row = 0; row < 2; ++row) {
    // XOR undoes itself, so MatrixRawType reads rawType back as long as the active area's origin
    // keeps its parity.
    for (int col = 0; col < 2; ++col) tag[((row ^ r) & 1) * 2 + ((col ^ c) & 1)] = kLayouts[rawType][row * 2 + col];
  }
  ifd.Put(MakeRecord(kCfaRepeatPatternDim, kTiffShort, {2, 2}));
  ifd.Put(MakeRecord(kCfaPattern, kTiffByte, tag));
}

double Negative::Black() const {
  const TiffRecord* r = ifd.Find(kBlackLevel);
  return r ? r->Number(0) : 0;
}

double Negative::White() const {
  const TiffRecord* r = ifd.Find(kWhiteLevel);
  if (r) return r->Number(0);
  const TiffRecord* bits = ifd.Find(kBitsPerSample);
  const double b = bits ? bits->Number(0) : 16;
  // The largest sample the bit depth can hold: 12 bits give 4095. The cap keeps the power bounded
  // when the depth is absurd.
  return std::pow(2.0, std::min(32.0, b)) - 1;
}

void Negative::SetBlack(double black, int planes) {
  ifd.Put(MakeRecord(kBlackLevelRepeatDim, kTiffShort, {1, 1}));
  const bool whole = black == std::floor(black) && black >= 0 && black < 4294967296.0;
  ifd.Put(MakeRecord(kBlackLevel, whole ? kTiffLong : kTiffRational, std::vector<double>(std::max(1, planes), black)));
}

void Negative::SetWhite(double white, int planes) {
  ifd.Put(MakeRecord(kWhiteLevel, kTiffLong, std::vector<double>(std::max(1, planes), white)));
}

std::array<double, 3> Negative::Neutral() const {
  std::array<double, 3> n = {1, 1, 1};
  const TiffRecord* r = ifd.Find(kAsShotNeutral);
  if (!r || r->count < 3) return n;
  for (int i = 0; i < 3; ++i) {
    const double v = r->Number(i);
    // One unusable entry discards all three, and the negated comparison also catches NaN.
    if (!(v > 0) || !std::isfinite(v)) return {1, 1, 1};
    n[i] = v;
  }
  return n;
}

void Negative::SetNeutral(const std::array<double, 3>& neutral) {
  ifd.Put(MakeRecord(kAsShotNeutral, kTiffRational, {neutral[0], neutral[1], neutral[2]}));
}

bool Negative::HasProfile() const {
  const TiffRecord* r = ifd.Find(kColorMatrix1);
  return r && r->count >= 9;
}

std::array<double, 9> Negative::ColorMatrix1() const {
  std::array<double, 9> m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!HasProfile()) return m;
  const TiffRecord* r = ifd.Find(kColorMatrix1);
  for (int i = 0; i < 9; ++i) m[i] = r->Number(i);
  return m;
}

// The code is the TIFF value minus 1, except that the last two trade places: 7 gives 7 and 8 gives
// 6. Values outside 1 to 8 count as upright.
int AdobeFromTiffOrientation(int tiff) {
  switch (tiff) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 7;
    case 8: return 6;
    default: return 0;
  }
}

int TiffFromAdobeOrientation(int adobe) {
  // Searching the forward mapping keeps the two directions from drifting apart; a code without a
  // match becomes 1.
  for (int tiff = 1; tiff <= 8; ++tiff) {
    if (AdobeFromTiffOrientation(tiff) == adobe) return tiff;
  }
  return 1;
}

int Negative::Orientation() const {
  const TiffRecord* r = ifd.Find(kOrientation);
  return r ? AdobeFromTiffOrientation(ToInt(r->Number(0))) : 0;
}

void Negative::SetOrientation(int code) {
  ifd.Put(MakeRecord(kOrientation, kTiffShort, {static_cast<double>(TiffFromAdobeOrientation(code))}));
}

uint32_t Negative::Iso() const {
  const TiffRecord* r = exif.Find(kIsoSpeed);
  if (!r) r = ifd.Find(kIsoSpeed);
  return r ? ToU32(r->Number(0)) : 0;
}

double Negative::ExposureTime() const {
  const TiffRecord* r = exif.Find(kExposureTime);
  if (!r) r = ifd.Find(kExposureTime);
  return r ? r->Number(0) : 0;
}

std::string Negative::UserComment() const {
  const TiffRecord* r = exif.Find(kUserComment);
  if (!r) return "";
  std::string s(r->bytes.begin(), r->bytes.end());
  // Exif puts an eight-byte character code before the text; a shorter value cannot hold one and is
  // used whole.
  if (s.size() >= 8) {
    const std::string charset = s.substr(0, 8);
    s = s.substr(8);
    if (charset.compare(0, 7, "UNICODE") == 0) {
      // UCS-2 in the file's order: keep the ASCII characters.
      std::string ascii;
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        // Taking whichever byte of the pair is non-zero avoids having to know the byte order: 41
        // 00 and 00 41 both give "A".
        const char c = s[i] ? s[i] : s[i + 1];
        if (c) ascii.push_back(c);
      }
      s = ascii;
    }
  }
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

void Negative::SetGeometry(int rows, int cols) {
  const double r = rows, c = cols;
  ifd.Put(MakeRecord(kActiveArea, kTiffLong, {0, 0, r, c}));
  ifd.Put(MakeRecord(kDefaultCropOrigin, kTiffLong, {0, 0}));
  // Sizes are stored width first, while ActiveArea above is stored rows first.
  ifd.Put(MakeRecord(kDefaultCropSize, kTiffLong, {c, r}));
  for (uint16_t tag : {kOriginalDefaultFinalSize, kOriginalBestQualityFinalSize, kOriginalDefaultCropSize}) {
    ifd.Put(MakeRecord(tag, tag == kOriginalDefaultCropSize ? kTiffRational : kTiffLong, {c, r}));
  }
}

}  // namespace dng_detail
}  // namespace zuv
