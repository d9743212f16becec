/*
 * Rewrites lens offset texts so that they match an image that was resized, cropped, rearranged or
 * turned, or whose lens rotations were redistributed. Each conversion parses the text into a
 * Lenses object, edits its lists and serialises it again with write. When a conversion does not
 * apply, because of the lens count, the aspect ratio, the angle or an unknown code, the source
 * text is returned unchanged, and callers get no other sign of it. The ByType functions map
 * numeric codes to these conversions with fixed sizes.
 */
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"

#include <cmath>
#include <limits>
#include <utility>

#include <opencv2/calib3d.hpp>

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "ZidaDuzuvuvaViv/geometry/private/LensMatrix.h"

namespace kor {
namespace {

// The lists a conversion works on, read from and written back to a set.
struct Lenses {
  // The lists below are working copies of what params holds. Edits to them reach the text only
  // through write, whereas version and lens types are changed on params directly and must be set
  // before write is called.
  OffsetParams params;
  int n = 0;
  std::vector<int> w, h;
  std::vector<float> cx, cy, r;
  std::vector<float> rx, ry, rz;

  explicit Lenses(const std::string& text) {
    params.setOffset(text);
    params.getLensCount(n);
    params.getImageSizes(w, h);
    params.getLensCircles(cx, cy, r);
    params.getRotations(rx, ry, rz);
  }
  std::string write() {
    params.setImageSizes(w, h);
    params.setLensCircles(cx, cy, r);
    params.setRotations(rx, ry, rz);
    std::string out;
    params.toString(out);
    return out;
  }
  // Rotations are stored as three angles, so matrix work is a round trip: rotation builds the
  // matrix and setRotation splits the result back into angles.
  cv::Mat rotation(int i) const { return detail::lensRotation(rx[i], ry[i], rz[i]); }
  void setRotation(int i, const cv::Mat& R) { detail::lensAngles(R, rx[i], ry[i], rz[i]); }
};

cv::Mat turnZ(cv::Mat R, float degrees) {
  // Copying a cv::Mat shares its pixels, so without the clone the in-place turn would also change
  // the caller's matrix. The clone is also continuous, which access through a single float pointer
  // depends on.
  R = R.clone();
  precise::rotateZ(degrees, R.ptr<float>());
  return R;
}

cv::Mat rz(float degrees) { return turnZ(cv::Mat::eye(3, 3, CV_32F), degrees); }

float heightShift(int w0, int h) {
  return 24.0f * static_cast<float>(w0) / 1152.0f + 0.5f - static_cast<float>(h);
}

// Sizes that would no longer fit an int once doubled refuse the conversion.
bool canDouble(const std::vector<int>& sizes) {
  // Reads two entries, so callers must have established that there are two lenses.
  for (int i = 0; i < 2; ++i) {
    if (sizes[i] > std::numeric_limits<int>::max() / 2 || sizes[i] < std::numeric_limits<int>::min() / 2) return false;
  }
  return true;
}

// The vertical shift is computed from the new height and the width of lens 0. For 3840 x 1920 the
// height becomes 960 and the shift 80 + 0.5 - 960 = -879.5, moving a centre at 960 to 80.5.
void halveHeight(Lenses& l) {
  for (int i = 0; i < 2; ++i) {
    l.h[i] /= 2;
    l.cy[i] = heightShift(l.w[0], l.h[i]) + l.cy[i];
  }
}

bool doubleHeight(Lenses& l) {
  if (!canDouble(l.h)) return false;
  for (int i = 0; i < 2; ++i) {
    l.h[i] *= 2;
    // Uses the height from before the doubling, the same value halveHeight used after halving, so
    // the two undo each other for even heights.
    l.cy[i] = l.cy[i] - heightShift(l.w[0], l.h[i] / 2);
  }
  return true;
}

// Stacks the right half under the left one. Lens 1 is moved with the old sizes, so this must
// precede the size change: in 3840 x 1920 a centre at (2880, 960) becomes (960, 2880) in 1920 x
// 3840.
bool toTopBottom(Lenses& l) {
  if (!canDouble(l.h)) return false;
  l.cx[1] = static_cast<float>(l.cx[1] - 0.5 * l.w[1]);
  l.cy[1] = l.cy[1] + static_cast<float>(l.h[1]);
  for (int i = 0; i < 2; ++i) {
    l.w[i] = static_cast<int>(0.5 * l.w[i]);
    l.h[i] *= 2;
  }
  return true;
}

bool toSideBySide(Lenses& l) {
  if (!canDouble(l.w)) return false;
  for (int i = 0; i < 2; ++i) {
    l.w[i] *= 2;
    l.h[i] = static_cast<int>(0.5 * l.h[i]);
  }
  // The reverse of toTopBottom, but here the sizes have already been updated, so half the new
  // width and the new height are the right offsets.
  l.cx[1] = static_cast<float>(l.cx[1] + 0.5 * l.w[1]);
  l.cy[1] = l.cy[1] - static_cast<float>(l.h[1]);
  return true;
}

void rescaleTwo(Lenses& l, float s, int width, int height) {
  for (int i = 0; i < 2; ++i) {
    l.w[i] = width;
    l.h[i] = height;
    l.cx[i] *= s;
    l.cy[i] *= s;
    l.r[i] *= s;
  }
}

// Applies fn to a two-lens text; texts with fewer lenses come back unchanged.
template <class Fn>
void twoLens(const std::string& src, std::string& out, Fn fn) {
  Lenses l(src);
  if (l.n < 2) {
    out = src;
    return;
  }
  // A refused edit may leave l partly changed; returning the source text discards that.
  if (!fn(l)) {
    out = src;
    return;
  }
  out = l.write();
}

// Scales both radii and gives both lenses the new type. The type list is grown to two entries if
// it is shorter, and cut to two when there are exactly two lenses.
bool accessory(Lenses& l, float factor, int lensType) {
  l.r[0] *= factor;
  l.r[1] *= factor;
  std::vector<int> types;
  l.params.getLensTypes(types);
  types.resize(std::max<size_t>(types.size(), 2));
  types[0] = lensType;
  types[1] = lensType;
  if (l.n == 2) types.resize(2);
  l.params.setLensTypes(types);
  return true;
}

// Moves a lens centre about the centre of its w x h image by the 2x2 part of M.
void turnCentre(const cv::Mat& M, int t, float& cx, float& cy, int& w, int& h) {
  const float hw = static_cast<float>(w / 2);
  const float hh = static_cast<float>(h / 2);
  const float dxc = cx - hw;
  const float dyc = cy - hh;
  const float m00 = M.at<float>(0, 0), m01 = M.at<float>(0, 1), m10 = M.at<float>(1, 0), m11 = M.at<float>(1, 1);
  // A half turn or no turn keeps the image size. After a quarter turn width and height trade
  // places, so the centre is rebuilt around the new middle: the centre (2000, 1500) of a 4000 x
  // 3000 image becomes (1500, 2000) in 3000 x 4000.
  if (t % 180 == 0) {
    cx = dyc * m01 + dxc * m00 + hw;
    cy = dyc * m11 + dxc * m10 + hh;
  } else {
    cx = dyc * m01 + dxc * m00 + hh;
    cy = dyc * m11 + dxc * m10 + hw;
    std::swap(w, h);
  }
}

bool validQuarterTurn(float angle, int& t) {
  // Checked before the cast, because converting a NaN or an out-of-range float to int is
  // undefined.
  if (!std::isfinite(angle) || std::fabs(angle) > 1e6f) return false;
  // The fraction is cut off before the comparison, so 90.7 counts as 90. 270 and -180 are refused,
  // although they equal accepted turns.
  t = static_cast<int>(angle);
  return t == 0 || t == 90 || t == 180 || t == -90;
}

// The default rotations of the offset's version; false when the offset or
// the defaults have fewer than two lenses.
bool twoLensDefaults(Lenses& l, std::vector<float>& dx, std::vector<float>& dy, std::vector<float>& dz) {
  int version = 0;
  l.params.getVersion(version);
  // A negative version turns into a very large unsigned one and thus gets empty defaults, which
  // makes the function return false.
  defaultLensRotations(dx, dy, dz, static_cast<uint32_t>(version));
  return l.n >= 2 && dx.size() >= 2;
}

// Lens 1's rotation relative to lens 0 turned half about Z.
cv::Mat relativeRotation(const Lenses& l) { return l.rotation(1) * turnZ(l.rotation(0), 180.0f).t(); }

}  // namespace

void halveOffsetHeight(const std::string& src, std::string& out) {
  twoLens(src, out, [](Lenses& l) { halveHeight(l); return true; });
}

void doubleOffsetHeight(const std::string& src, std::string& out) {
  twoLens(src, out, [](Lenses& l) { return doubleHeight(l); });
}

void sideBySideToTopBottom(const std::string& src, std::string& out) {
  twoLens(src, out, [](Lenses& l) { return toTopBottom(l); });
}

void topBottomToSideBySide(const std::string& src, std::string& out) {
  twoLens(src, out, [](Lenses& l) { return toSideBySide(l); });
}

void convertOffsetByType(const std::string& src, std::string& out, uint32_t code) {
  struct Accessory { uint32_t code; float factor; int type; };
  static constexpr Accessory kAccessories[] = {
      {4, 1.016f, 17}, {5, 0.907f, 27}, {6, 1.025f, 24}, {7, 0.995f, 29},
      {22, 1.0048f, 38}, {23, 0.90933f, 39}, {24, 1.034982f, 40}, {27, 1.0084876f, 42}};
  switch (code) {
    case 0:
      // Fits the lenses to 3840 x 1920 by the ratio of heights, then halves the height, so the
      // text ends up describing 3840 x 960. A zero height is refused because it is the divisor.
      twoLens(src, out, [](Lenses& l) {
        if (l.h[0] == 0) return false;
        rescaleTwo(l, 1920.0f / static_cast<float>(l.h[0]), 3840, 1920);
        halveHeight(l);
        return true;
      });
      return;
    case 1:
      // Counterpart of code 0: the lenses are fitted to 3840 x 960 and the height is then doubled
      // to 1920.
      twoLens(src, out, [](Lenses& l) {
        if (l.h[0] == 0) return false;
        rescaleTwo(l, 960.0f / static_cast<float>(l.h[0]), 3840, 960);
        return doubleHeight(l);
      });
      return;
    case 2: case 12: case 14: case 20: case 25:
      sideBySideToTopBottom(src, out);
      return;
    case 3: case 13: case 15: case 21: case 26:
      topBottomToSideBySide(src, out);
      return;
    // The codes in this and the next three lines form pairs: 9 undoes 8 and 11 undoes 10, with 16
    // to 19 repeating them. Code 8 cuts 1520 to 1504, moving centres by -8, and code 9 moves them
    // back by +8.
    case 8: case 16: convertOffset(src, out, 1520, 1520, 1504, 1504, 1504, 1504, 0, 0); return;
    case 9: case 17: convertOffset(src, out, 1504, 1504, 1520, 1520, 1520, 1520, 0, 0); return;
    case 10: case 18: convertOffset(src, out, 3040, 3040, 2880, 2880, 2880, 2880, 0, 0); return;
    case 11: case 19: convertOffset(src, out, 2880, 2880, 3040, 3040, 3040, 3040, 0, 0); return;
    default:
      // Reached for codes without a case of their own. Those in the table change radius and lens
      // type; the rest copy the text.
      for (const Accessory& a : kAccessories) {
        if (a.code == code) {
          twoLens(src, out, [&a](Lenses& l) { return accessory(l, a.factor, a.type); });
          return;
        }
      }
      out = src;
      return;
  }
}

// Works in three steps per lens: scale to the reference size rw x rh, take a centred crop of cw x
// ch moved by the shifts, then scale the crop to ow x oh. Missing shift entries count as zero and
// surplus ones are dropped.
void convertOffsetWithShifts(const std::string& src, std::string& out, int rw, int rh, int cw, int ch, int ow,
                             int oh, std::vector<float> shiftX, std::vector<float> shiftY) {
  // Crop and output must have the same aspect ratio, since one factor serves both axes. The cross
  // products are compared in 64 bits to avoid overflow and rounding.
  if (static_cast<int64_t>(ch) * ow != static_cast<int64_t>(cw) * oh || cw == 0) {
    out = src;
    return;
  }
  Lenses l(src);
  const int n = l.n;
  shiftX.resize(n, 0.0f);
  shiftY.resize(n, 0.0f);
  // Two lenses share one wide image, so the width is halved and lens 1 is measured from the start
  // of its own half. The block after the loop reverses this for the new width.
  if (n == 2) {
    l.w[0] /= 2;
    l.w[1] /= 2;
    l.cx[1] -= static_cast<float>(l.w[0]);
  }
  for (int i = 0; i < n; ++i) {
    const int w = l.w[i], h = l.h[i];
    // One lens with a different aspect ratio cancels the whole conversion, including the lenses
    // already handled.
    if (static_cast<int64_t>(w) * rh != static_cast<int64_t>(h) * rw || w == 0) {
      out = src;
      return;
    }
    float k = static_cast<float>(rw) / static_cast<float>(w);
    l.cx[i] *= k;
    l.cy[i] *= k;
    l.r[i] *= k;
    // From 2000 x 1500 with reference 4000 x 3000, crop 3840 x 2880 and output 3200 x 2400, a
    // centre x of 1000 becomes 2000, then 1920 after the margin of 80, then 1600, again the
    // middle. A positive shift moves the centre up by that amount before the last scaling.
    l.cx[i] -= static_cast<float>(rw - cw) * 0.5f - shiftX[i];
    l.cy[i] -= static_cast<float>(rh - ch) * 0.5f - shiftY[i];
    k = static_cast<float>(ow) / static_cast<float>(cw);
    l.cx[i] *= k;
    l.cy[i] *= k;
    l.r[i] *= k;
    l.w[i] = ow;
    l.h[i] = oh;
  }
  if (n == 2) {
    if (!canDouble(l.w)) {
      out = src;
      return;
    }
    // Has to come before the doubling, while w[0] is still the width of one half.
    l.cx[1] += static_cast<float>(l.w[0]);
    l.w[0] *= 2;
    l.w[1] *= 2;
  }
  out = l.write();
}

void convertOffset(const std::string& src, std::string& out, int rw, int rh, int cw, int ch, int ow, int oh,
                   float shiftX, float shiftY) {
  // This parse serves only to learn the lens count, so that each lens receives the same shift.
  OffsetParams p;
  p.parse(src);
  int n = 0;
  p.getLensCount(n);
  convertOffsetWithShifts(src, out, rw, rh, cw, ch, ow, oh, std::vector<float>(n, shiftX),
                          std::vector<float>(n, shiftY));
}

void convertWideOffsetByType(const std::string& src, std::string& out, uint32_t code) {
  struct Row { int rw, rh, cw, ch, ow, oh; };
  static constexpr Row kRows[] = {
      {4000, 3000, 3840, 2880, 3840, 2880}, {3840, 2880, 4000, 3000, 4000, 3000},
      {4000, 3000, 3840, 2160, 3840, 2160}, {3840, 2160, 4000, 3000, 4000, 3000},
      {4000, 3000, 3840, 1920, 3840, 1920}, {3840, 1920, 4000, 3000, 4000, 3000},
      {4000, 3000, 3840, 2880, 3200, 2400}, {3840, 2880, 4000, 3000, 4000, 3000},
      {4000, 3000, 3840, 2880, 1920, 1440}, {3840, 2880, 4000, 3000, 4000, 3000},
      {5280, 3956, 5280, 2972, 5280, 2972}, {5280, 3956, 5024, 3380, 5024, 3380},
      {5280, 3956, 5280, 3940, 5280, 3940}, {5280, 3956, 5280, 2972, 5280, 2972},
      {5280, 3956, 5248, 2972, 5248, 2972}, {5280, 3956, 5248, 2970, 5248, 2970},
      {5280, 3956, 5248, 3950, 5248, 3950}};
  // The code indexes the table directly, so this limit must follow the number of rows.
  if (code > 16) {
    out = src;
    return;
  }
  const Row& r = kRows[code];
  if (code <= 9) {
    // The horizontal shift alternates between neighbouring lenses, and its sign flips with the
    // parity of the code, so that an odd code reverses the even one before it: code 0 moves lens 0
    // by -80 + 4 and code 1 by +80 - 4.
    const float first = code % 2 == 0 ? 4.0f : -4.0f;
    std::vector<float> xs;
    for (int i = 0; i < 6; ++i) xs.push_back(i % 2 == 0 ? first : -first);
    convertOffsetWithShifts(src, out, r.rw, r.rh, r.cw, r.ch, r.ow, r.oh, xs, {});
  } else if (code == 12 || code == 13) {
    // The shift is vertical here. For code 12 the margin is 8, so centres move by -8 - 4 = -12.
    convertOffsetWithShifts(src, out, r.rw, r.rh, r.cw, r.ch, r.ow, r.oh, std::vector<float>(8, 0.0f),
                            std::vector<float>(8, -4.0f));
  } else {
    convertOffset(src, out, r.rw, r.rh, r.cw, r.ch, r.ow, r.oh, 0.0f, 0.0f);
  }
}

// Handles texts with exactly one lens circle and returns others unchanged. The image centre is
// always turned, whereas the rotation angles and the version, which becomes 5, change only on
// request.
void alignOffsetForWideAngle(const std::string& src, std::string& out, float angle, int setVersion,
                             int updateRotations) {
  int t = 0;
  if (!validQuarterTurn(angle, t)) {
    out = src;
    return;
  }
  Lenses l(src);
  if (l.r.size() != 1) {
    out = src;
    return;
  }
  // The transpose of a rotation is its inverse, so M turns the opposite way to t. The same matrix
  // serves the angles and the centre, which keeps both in step.
  const cv::Mat M = rz(static_cast<float>(t)).t();
  if (updateRotations) l.setRotation(0, M * l.rotation(0));
  turnCentre(M, t, l.cx[0], l.cy[0], l.w[0], l.h[0]);
  if (setVersion) l.params.setVersion(5);
  out = l.write();
}

// Resets lenses to the default angles of their version while carrying over how the first two are
// turned against each other.
void rebaseLensRotations(const std::string& src, std::string& out, int mode) {
  Lenses l(src);
  std::vector<float> dx, dy, dz;
  if (!twoLensDefaults(l, dx, dy, dz)) {
    out = src;
    return;
  }
  // Must be taken before the loop overwrites the measured angles it is derived from.
  const cv::Mat c = relativeRotation(l);
  for (int i = 0; i < l.n && static_cast<size_t>(i) < dx.size(); ++i) {
    l.rx[i] = dx[i];
    l.ry[i] = dy[i];
    l.rz[i] = dz[i];
  }
  // Mode 0 leaves lens 0 at its default and rebuilds lens 1 from c; mode 1 leaves lens 1 at its
  // default and derives lens 0 from the transpose of c. With another mode both keep the defaults
  // and c goes unused.
  if (mode == 1) {
    l.setRotation(0, c.t() * turnZ(l.rotation(1), 180.0f));
  } else if (mode == 0) {
    l.setRotation(1, c * turnZ(l.rotation(0), 180.0f));
  }
  out = l.write();
}

// Splits the deviation from the defaults between both lenses. Rebasing with mode 0 first gathers
// it in lens 1, from which half is then taken away.
void balanceLensRotations(const std::string& src, std::string& out) {
  std::string rebased;
  rebaseLensRotations(src, rebased, 0);
  Lenses l(rebased);
  std::vector<float> dx, dy, dz;
  if (!twoLensDefaults(l, dx, dy, dz)) {
    out = src;
    return;
  }
  const cv::Mat b = l.rotation(1);
  const cv::Mat c = relativeRotation(l);
  const cv::Mat d = detail::lensRotation(dx[1], dy[1], dz[1]);
  // The turn from lens 1's default to its actual rotation. As a Rodrigues vector its length is the
  // angle, so halving the vector halves the turn about the same axis: a deviation of 2 degrees
  // leaves 1.
  const cv::Mat e = b * d.t();
  cv::Mat vec, half;
  cv::Rodrigues(e, vec);
  cv::Rodrigues(vec * 0.5, half);
  half.convertTo(half, CV_32F);
  const cv::Mat b2 = half * d;
  // Lens 0 follows from the halved lens 1 and c, so the relative rotation is the same as before.
  // Turning by 180 degrees twice is the identity, which is why turnZ also undoes itself.
  const cv::Mat a2 = turnZ(c.t() * b2, 180.0f);
  l.setRotation(0, a2);
  l.setRotation(1, b2);
  out = l.write();
}

// Turns the two halves of a side-by-side image by quarter turns in opposite directions and can
// exchange the lenses as well. Exactly two lenses are required.
void alignTwoLensOffset(const std::string& src, std::string& out, float angle, int swap) {
  int t = 0;
  Lenses l(src);
  if (!validQuarterTurn(angle, t) || l.n != 2) {
    out = src;
    return;
  }
  cv::Mat r[2] = {l.rotation(0), l.rotation(1)};
  if (swap) {
    for (cv::Mat& m : r) {
      precise::rotateZ(180.0f, m.ptr<float>());
      precise::rotateY(180.0f, m.ptr<float>());
    }
  }
  const cv::Mat m0 = rz(static_cast<float>(t)).t();
  const cv::Mat m1 = rz(static_cast<float>(-t)).t();
  l.setRotation(0, m0 * r[0]);
  l.setRotation(1, m1 * r[1]);
  // Each lens is turned about the middle of its own half, so lens 1 is first expressed relative to
  // that half. A quarter turn swaps the sides of the half, so its width is read again afterwards.
  l.w[0] /= 2;
  l.w[1] /= 2;
  l.cx[1] -= static_cast<float>(l.w[0]);
  turnCentre(m0, t, l.cx[0], l.cy[0], l.w[0], l.h[0]);
  turnCentre(m1, t, l.cx[1], l.cy[1], l.w[1], l.h[1]);
  if (!canDouble(l.w)) {
    out = src;
    return;
  }
  const int halfWidth = l.w[0];
  l.cx[1] += static_cast<float>(l.w[0]);
  l.w[0] *= 2;
  l.w[1] *= 2;
  // Each centre moves to the other half before the entries trade places. With a half width of
  // 1920, centres 950 and 2890 become 2870 and 970, and after the exchange lens 0 is at 970 and
  // lens 1 at 2870, so lens 0 remains on the left.
  if (swap) {
    l.cx[1] -= static_cast<float>(halfWidth);
    l.cx[0] += static_cast<float>(halfWidth);
    for (auto* v : {&l.ry, &l.rz, &l.rx, &l.cx, &l.cy, &l.r}) std::swap((*v)[0], (*v)[1]);
  }
  out = l.write();
}

}  // namespace kor
