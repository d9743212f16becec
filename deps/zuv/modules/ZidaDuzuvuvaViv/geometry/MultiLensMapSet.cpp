/*
 * Computes, for each pixel of a panorama or cube face, where to sample a fisheye image and how
 * strongly a lens contributes there. MultiLensMapSet is first given lenses by setOffset or
 * setLenses and sizes by setSizes; the build methods then read that state, allocate a float array
 * and hand it to keep, which owns it. Panorama maps come from getFisheyeLensMap, which turns a
 * pixel into a direction, rotates it into the lens frame and projects it through the lens
 * polynomial. Weight maps depend on the azimuth and overlap in ramps so that neighbouring lenses
 * can be blended. Returned pointers die when the maps are freed.
 */
#include "ZidaDuzuvuvaViv/geometry/MultiLensMapSet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/private/Bands.h"
#include "ZidaDuzuvuvaViv/geometry/private/LensPolynomial.h"
#include "ZidaDuzuvuvaViv/geometry/private/OffsetText.h"

namespace kor {
namespace {

constexpr float kPi = 3.14159265358979f;

// The layout value matters later in getFisheyeLensMap: 1 means the lens has an image to itself, 2
// means it occupies one half of an image shared with another lens.
FisheyeLens makeLens(float cx, float cy, float radius, int refWidth, int refHeight, int lensType, int layout) {
  FisheyeLens lens;
  lens.cx = cx;
  lens.cy = cy;
  lens.radius = radius;
  lens.refWidth = refWidth;
  lens.refHeight = refHeight;
  lens.lensType = lensType;
  lens.fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  lens.param0 = 2048;
  lens.param1 = 1024;
  lens.layout = layout;
  return lens;
}

// Weight of a window: ramps of `ramp` degrees below lo and above hi.
inline float windowWeight(float a, float lo, float hi, float ramp) {
  // With lo 182, hi 238 and ramp 4, an angle of 180 gives 0.5, 200 gives 1 and 239 gives 0.75.
  // Angles are not wrapped here, so a window with its ramps has to lie within 0 to 360.
  if (a > lo - ramp && a <= lo) return (a - (lo - ramp)) / ramp;
  if (a > lo && a <= hi) return 1.0f;
  if (a > hi && a < hi + ramp) return 1.0f - (a - hi) / ramp;
  return 0.0f;
}

}  // namespace

// Writes two floats per region pixel, row by row, so out must hold 2 * width * height floats of
// the region, or of the panorama when a region side is 0. The pair (0, 0) stands for a direction
// the lens does not cover.
void getFisheyeLensMap(float* out, const FisheyeLens& lens, const RotationEntry& angles, int imageWidth,
                       int imageHeight, int panoWidth, int panoHeight, int regionX, int regionY, int regionWidth,
                       int regionHeight, float extraZDegrees, float fovDegrees, int mode) {
  const float fov = fovDegrees != 0.0f ? fovDegrees : static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lens.lensType));
  const detail::LensPolynomial poly(lens.lensType);
  // Scales the polynomial so that a ray at half the field of view lands exactly on the lens
  // radius.
  const float k = lens.radius / poly(fov * 0.5f);
  if (regionWidth == 0 || regionHeight == 0) {
    regionX = 0;
    regionY = 0;
    regionWidth = panoWidth;
    regionHeight = panoHeight;
  }
  const float sx = static_cast<float>(imageWidth) / static_cast<float>(lens.refWidth);
  const float sy = static_cast<float>(imageHeight) / static_cast<float>(lens.refHeight);
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateY(angles.aboutY + 90.0f, R);
  rotateZ(angles.aboutZ, R);
  rotateX(angles.aboutX, R);
  rotateZ(extraZDegrees, R);
  // Mode 1 divides by size - 1, so the last column and row reach the full 360 and 180 degrees.
  // Otherwise the last column stops one step short of the first column's direction.
  const float wd = static_cast<float>(mode == 1 ? panoWidth - 1 : panoWidth);
  const float hd = static_cast<float>(mode == 1 ? panoHeight - 1 : panoHeight);
  const int half = imageWidth / 2;
  const float iw = static_cast<float>(imageWidth), ih = static_cast<float>(imageHeight);
  // The azimuth depends on the column only.
  std::vector<float> cosPhi(static_cast<size_t>(std::max(regionWidth, 0))), sinPhi(cosPhi.size());
  for (int x = regionX; x < regionX + regionWidth; ++x) {
    const float phi = 2 * kPi - static_cast<float>(x) * 2 * kPi / wd;
    cosPhi[x - regionX] = std::cos(phi);
    sinPhi[x - regionX] = std::sin(phi);
  }
  // Each band writes only its own rows of out and merely reads the shared tables, so no locking is
  // needed. The lambda captures locals by reference and therefore relies on the bands being
  // finished when runBandsAsync returns.
  detail::runBandsAsync(regionHeight, 6, [&](int begin, int end) {
    for (int y = regionY + begin; y < regionY + end; ++y) {
      const float theta = static_cast<float>(y) * kPi / hd;
      const float st = std::sin(theta), ct = std::cos(theta);
      for (int x = regionX; x < regionX + regionWidth; ++x) {
        float* e = out + 2 * (static_cast<size_t>(y - regionY) * regionWidth + (x - regionX));
        const float d[3] = {cosPhi[x - regionX] * st, sinPhi[x - regionX] * st, ct};
        const float vx = R[0] * d[0] + R[1] * d[1] + R[2] * d[2];
        const float vy = R[3] * d[0] + R[4] * d[1] + R[5] * d[2];
        const float vz = R[6] * d[0] + R[7] * d[1] + R[8] * d[2];
        const float n = std::sqrt(vx * vx + vy * vy + vz * vz);
        const float t = std::acos(vz / n) * 180.0f / kPi;
        // Written as a negated range test so that a NaN angle, for which both comparisons are
        // false, also ends up as (0, 0).
        if (!(t <= fov * 0.5f && t >= 0.0f)) {
          e[0] = 0.0f;
          e[1] = 0.0f;
          continue;
        }
        const float a = std::atan2(vy / n, vx / n);
        // The distance from the lens centre depends only on the angle t off the optical axis,
        // while a gives the direction around it. The result is in reference pixels until sx and sy
        // scale it to the real image.
        const float r = poly(t) * k;
        const float u = (std::cos(a) * r + lens.cx) * sx;
        const float w = (std::sin(a) * r + lens.cy) * sy;
        bool ok;
        // In a shared image a lens may only sample its own half, or it would pick up pixels of its
        // neighbour. The half is chosen by the lens centre: with refWidth 3840, a centre at 960 is
        // limited to the left half. The bound iw - 1 keeps a further column to the right of the
        // sampled one.
        if (lens.layout == 2) {
          ok = lens.cx < static_cast<float>(lens.refWidth / 2) ? (u >= 0 && u < static_cast<float>(half))
                                                               : (u >= static_cast<float>(half) && u < iw - 1);
        } else if (lens.layout == 1) {
          ok = u >= 0 && u < iw - 1;
        } else {
          continue;  // other layouts leave the entry as it was
        }
        ok = ok && w >= 0 && w < ih - 1;
        if (!ok) {
          e[0] = 0.0f;
          e[1] = 0.0f;
        } else if (mode == 1) {
          const float un = u / (iw - 1), wn = w / (ih - 1);
          // The normalised value must also stay left of the last column when it is multiplied by
          // the full width instead of width - 1. With a width of 100, u = 98.5 gives 0.99495,
          // which becomes 99.495 and is dropped.
          const bool inside = iw * un < iw - 1 && ih * wn < ih - 1;
          e[0] = inside ? un : 0.0f;
          e[1] = inside ? wn : 0.0f;
        } else {
          e[0] = u;
          e[1] = w;
        }
      }
    }
  });
}

// The caller owns the returned array and must release it with delete[]. The size follows the same
// whole-panorama rule as getFisheyeLensMap, so both must change together.
float* createFisheyeLensMap(const FisheyeLens& lens, const RotationEntry& angles, int imageWidth, int imageHeight,
                            int panoWidth, int panoHeight, int regionX, int regionY, int regionWidth,
                            int regionHeight, float extraZDegrees, float fovDegrees, int mode) {
  const bool whole = regionWidth == 0 || regionHeight == 0;
  const size_t n = static_cast<size_t>(whole ? panoWidth : regionWidth) * (whole ? panoHeight : regionHeight);
  // The trailing parentheses zero the array, which matters because layouts other than 1 and 2
  // leave covered entries unwritten.
  float* out = new float[n * 2]();
  getFisheyeLensMap(out, lens, angles, imageWidth, imageHeight, panoWidth, panoHeight, regionX, regionY, regionWidth,
                    regionHeight, extraZDegrees, fovDegrees, mode);
  return out;
}

// Replaces the lenses but leaves maps built earlier in place, still describing the previous lenses
// until they are freed.
void MultiLensMapSet::setOffset(const std::string& text) {
  const std::vector<std::string> tokens = detail::splitOffsetText(text);
  const int64_t n = detail::tokenToInt(tokens[0]);
  const int64_t t = static_cast<int64_t>(tokens.size());
  // Two lenses need 1 + 2 * 6 + 3 = 16 tokens, because size and lens type are stored once at the
  // end. Other counts carry nine tokens per lens, so six lenses need 55. Extra tokens are ignored.
  const bool fits = n == 2 ? t >= 16 : (n >= 0 && t >= 9 * n + 1);
  const int count = fits ? static_cast<int>(n) : 0;
  lenses_.assign(count, FisheyeLens());
  rotations_.assign(count, RotationEntry());
  for (int i = 0; i < count; ++i) {
    // Each lens block begins with radius, centre x, centre y, then the Z, Y and X angles. For two
    // lenses the blocks start at tokens 1 and 7 and share the size at 13; otherwise the size
    // follows the angles inside the block.
    const size_t b = count == 2 ? 1 + 6 * static_cast<size_t>(i) : 1 + 9 * static_cast<size_t>(i);
    const size_t sizeAt = count == 2 ? 13 : b + 6;
    lenses_[i] = makeLens(detail::tokenToFloat(tokens[b + 1]), detail::tokenToFloat(tokens[b + 2]),
                          detail::tokenToFloat(tokens[b]), detail::tokenToInt(tokens[sizeAt]),
                          detail::tokenToInt(tokens[sizeAt + 1]), detail::tokenToInt(tokens[sizeAt + 2]),
                          count == 2 ? 2 : 1);
    rotations_[i].aboutZ = detail::tokenToFloat(tokens[b + 3]);
    rotations_[i].aboutY = detail::tokenToFloat(tokens[b + 4]);
    rotations_[i].aboutX = detail::tokenToFloat(tokens[b + 5]);
  }
}

// The shortest list decides how many lenses are taken. The layout is 1 even for two lenses, so
// each is treated as having its own image, unlike two lenses read by setOffset.
void MultiLensMapSet::setLenses(const std::vector<float>& cx, const std::vector<float>& cy,
                                const std::vector<float>& radius, const std::vector<float>& aboutX,
                                const std::vector<float>& aboutY, const std::vector<float>& aboutZ,
                                const std::vector<int>& refWidths, const std::vector<int>& refHeights,
                                const std::vector<int>& lensTypes) {
  size_t n = cx.size();
  for (size_t s : {cy.size(), radius.size(), aboutX.size(), aboutY.size(), aboutZ.size(), refWidths.size(),
                   refHeights.size(), lensTypes.size()}) {
    n = std::min(n, s);
  }
  lenses_.clear();
  rotations_.clear();
  for (size_t i = 0; i < n; ++i) {
    lenses_.push_back(makeLens(cx[i], cy[i], radius[i], refWidths[i], refHeights[i], lensTypes[i], 1));
    RotationEntry r;
    r.aboutX = aboutX[i];
    r.aboutY = aboutY[i];
    r.aboutZ = aboutZ[i];
    rotations_.push_back(r);
  }
}

void MultiLensMapSet::setSizes(const std::vector<int>& imageWidths, const std::vector<int>& imageHeights, int width,
                               int height, int flag) {
  // Maps built for the old sizes go first, which invalidates the pointers handed out by earlier
  // build calls.
  freeMaps();
  imageWidths_ = imageWidths;
  imageHeights_ = imageHeights;
  width_ = width;
  height_ = height;
  flag_ = flag;
}

bool MultiLensMapSet::hasLens(int lens) const {
  return lens >= 0 && static_cast<size_t>(lens) < lenses_.size() && static_cast<size_t>(lens) < rotations_.size();
}

// Takes ownership of an array that must come from new[], since unique_ptr<float[]> releases it
// with delete[]. The returned pointer stays valid while maps_ grows, because only the owning
// handles move.
float* MultiLensMapSet::keep(float* map) {
  maps_.emplace_back(map);
  return map;
}

// Allocates at least one float, so an empty size still gives a non-null pointer, and starts from
// zeros, which cubeWeight relies on for pixels it skips.
float* MultiLensMapSet::newMap(size_t floats) { return keep(new float[std::max<size_t>(floats, 1)]()); }

float* MultiLensMapSet::buildLensMap(int lens, int mode, int spread) {
  if (!hasLens(lens) || static_cast<size_t>(lens) >= imageWidths_.size() ||
      static_cast<size_t>(lens) >= imageHeights_.size()) {
    return nullptr;
  }
  const int n = static_cast<int>(lenses_.size());
  float extra = 0.0f;
  // With flag 1 and two lenses, lens 0 gets a half turn whatever spread says. Otherwise spread 1
  // distributes the lenses evenly around Z: lens 2 of 6 gets -120 degrees.
  if (flag_ == 1 && n == 2 && lens == 0) {
    extra = -180.0f;
  } else if (spread == 1) {
    extra = static_cast<float>(lens) * -360.0f / static_cast<float>(n);
  }
  return keep(createFisheyeLensMap(lenses_[lens], rotations_[lens], imageWidths_[lens], imageHeights_[lens], width_,
                                   height_, 0, 0, width_, height_, extra, 0.0f, mode));
}

// Weights a lens by two boundary directions, one for each half of the panorama, instead of by a
// window of azimuths. It needs the lens count and the map size but no image sizes.
float* MultiLensMapSet::buildRingWeight(int lens, int mode) {
  if (!hasLens(lens)) return nullptr;
  // For six lenses g is 60 and h is 60, so lens 1 uses 120 and 0 degrees. The hasLens check above
  // ensures the lens count is not zero in this division.
  const float g = 360.0f / static_cast<float>(lenses_.size());
  const float h = (180.0f - g) * 0.5f;
  const float a1 = h + static_cast<float>(lens) * g;
  const float a2 = static_cast<float>(lens) * g - h;
  float r1[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, r2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateZ(a1, r1);
  rotateZ(a2, r2);
  float* out = newMap(static_cast<size_t>(std::max(width_, 0)) * std::max(height_, 0));
  const float wd = static_cast<float>(mode == 1 ? width_ - 1 : width_);
  const float hd = static_cast<float>(mode == 1 ? height_ - 1 : height_);
  detail::runBandsAsync(height_, 6, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float theta = static_cast<float>(y) * kPi / hd;
      for (int x = 0; x < width_; ++x) {
        const float phi = 2 * kPi - static_cast<float>(x) * 2 * kPi / wd;
        const float d[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
        const float az = std::fmod(phi * 180.0f / kPi + 360.0f, 360.0f);
        const float* w = az >= 180.0f ? r1 : r2;
        const float dot = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
        // The weight falls with the angle to the negated first row of the chosen matrix: 1 up to
        // 87 degrees, 0.5 at 90 and 0 from 93 on. That puts a six-degree blend across the plane
        // perpendicular to this direction.
        const float e = std::acos(-dot) * 180.0f / kPi;
        float weight = 0.0f;
        if (e >= 0.0f && e <= 87.0f) {
          weight = 1.0f;
        } else if (e > 87.0f && e <= 93.0f) {
          weight = 1.0f - (e - 87.0f) / 6.0f;
        }
        out[static_cast<size_t>(y) * width_ + x] = weight;
      }
    }
  });
  return out;
}

// Fills the first row and copies it down, since the weight depends on the column alone. The lens
// index is not checked against the lens list; it merely shifts the azimuth by a fixed 60 degrees
// per lens.
float* MultiLensMapSet::columnWeight(int lens, int mode, float lo, float hi) {
  if (width_ <= 0 || height_ <= 0) return newMap(0);
  float* out = newMap(static_cast<size_t>(width_) * height_);
  const float wd = static_cast<float>(mode == 1 ? width_ - 1 : width_);
  for (int x = 0; x < width_; ++x) {
    // Columns run backwards in azimuth: with width 360 in mode 0, column 150 is 210 degrees for
    // lens 0 and 270 for lens 1. Adding 360 before the modulo leaves the result non-negative for
    // lens indices from 0 up.
    const float a = std::fmod((2 * kPi - static_cast<float>(x) * 2 * kPi / wd) * 180.0f / kPi +
                                  60.0f * static_cast<float>(lens) + 360.0f,
                              360.0f);
    out[x] = windowWeight(a, lo, hi, 4.0f);
  }
  for (int y = 1; y < height_; ++y) std::copy(out, out + width_, out + static_cast<size_t>(y) * width_);
  return out;
}

// This window and the one at 150 meet at 180 degrees, where each gives 0.5. Their ramps between
// 178 and 182 add up to 1, so changing one limit means changing the other.
float* MultiLensMapSet::buildColumnWeightAt210(int lens, int mode) { return columnWeight(lens, mode, 182, 238); }
float* MultiLensMapSet::buildColumnWeightAt150(int lens, int mode) { return columnWeight(lens, mode, 122, 178); }

float* MultiLensMapSet::buildCubeFace(int lens, int face, int mode) {
  if (!hasLens(lens) || static_cast<size_t>(lens) >= imageWidths_.size() ||
      static_cast<size_t>(lens) >= imageHeights_.size()) {
    return nullptr;
  }
  const RotationEntry& r = rotations_[lens];
  // The face is square with width_ as its side, so height_ plays no part. The angles are passed in
  // X, Y, Z order.
  return keep(lenses_[lens].getCubeFaceMap({r.aboutX, r.aboutY, r.aboutZ}, imageWidths_[lens], imageHeights_[lens],
                                           width_, face, mode));
}

float* MultiLensMapSet::buildCubeFaceWithMatrix(int lens, int face, const cv::Mat& extraMatrix, int mode) {
  if (!hasLens(lens) || static_cast<size_t>(lens) >= imageWidths_.size() ||
      static_cast<size_t>(lens) >= imageHeights_.size()) {
    return nullptr;
  }
  const RotationEntry& r = rotations_[lens];
  return keep(lenses_[lens].getCubeFaceMapWithMatrix({r.aboutX, r.aboutY, r.aboutZ}, imageWidths_[lens],
                                                     imageHeights_[lens], width_, face, extraMatrix, mode));
}

// The face map is width x width: every row of it is filled, never more.
float* MultiLensMapSet::cubeWeight(int lens, int face, float lo, float hi) {
  const int n = std::max(width_, 0);
  float* out = newMap(static_cast<size_t>(n) * n);
  // An empty window means a map of zeros, which buildCubeWeight requests on purpose.
  if (lo >= hi) return out;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // Pixel positions become face coordinates from -1 up to just below 1 for s, and from 1
      // downwards for o.
      const float s = static_cast<float>((2.0 * c - n) / n);
      const float o = static_cast<float>((static_cast<double>(n) - 2.0 * r) / n);
      float X, Y;
      // Only X and Y are needed, because the azimuth ignores height. The middle column of face 4
      // gives X = -1 and Y = 0, thus 180 degrees, which is full weight for lens 0 in the 155 to
      // 205 window. An unknown face continues the pixel loop and leaves zeros.
      switch (face) {
        case 0: X = s; Y = 1; break;
        case 1: X = -s; Y = -1; break;
        case 2: X = o; Y = s; break;
        case 3: X = -o; Y = s; break;
        case 4: X = -1; Y = s; break;
        case 5: X = 1; Y = -s; break;
        default: continue;
      }
      const float a = std::fmod(std::atan2(Y, X) * 180.0f / kPi + 60.0f * static_cast<float>(lens) + 360.0f, 360.0f);
      out[static_cast<size_t>(r) * n + c] = windowWeight(a, lo, hi, 10.0f);
    }
  }
  return out;
}

float* MultiLensMapSet::buildCubeWeight(int lens, int face, int variant) {
  // With ramps of 10 degrees, windows of neighbouring lenses 60 degrees apart cross at half
  // weight: 150 for one lens is 210 for the next, and both give 0.5.
  if (variant == 0) return cubeWeight(lens, face, 155, 205);
  // Here the even lenses share the ring, so the window is 60 degrees wider to bridge steps of 120.
  // Odd lenses fall through to the empty window and get zeros.
  if (variant == 1 && lens % 2 == 0) return cubeWeight(lens, face, 125, 235);
  return cubeWeight(lens, face, 0, 0);
}

// Added to the map at 150, this gives the 125 to 235 window of variant 1, as the two ramps between
// 175 and 185 sum to 1.
float* MultiLensMapSet::buildCubeWeightAt210(int lens, int face) { return cubeWeight(lens, face, 185, 235); }
float* MultiLensMapSet::buildCubeWeightAt150(int lens, int face) { return cubeWeight(lens, face, 125, 175); }

}  // namespace kor
