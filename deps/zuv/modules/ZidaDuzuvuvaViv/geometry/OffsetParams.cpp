/*
 * Turns a lens offset text into per-lens fields and back, and derives focal lengths, camera
 * matrices, distortion terms and relative rotations from those fields. Parsing picks one of
 * several token layouts from the lens count and the number of tokens; both text writers go through
 * write(), which also replaces the stored text. The per-lens vectors share one index, so code that
 * replaces fields through the setters has to keep their lengths in step with the lens count.
 * Circles stay stored in the pixels of the text's own image size, and the scales are applied only
 * when circles, focals or camera matrices are read. setOffset() resets those scales, so
 * setScaleForSizes() has to come after it.
 */
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/private/LensMatrix.h"
#include "ZidaDuzuvuvaViv/geometry/private/OffsetText.h"

namespace kor {
namespace {

constexpr double kDegPerRad = 57.29577951308232;

// An index outside the vector gives a zero value instead of undefined behaviour. The setters
// accept vectors of any length, so the writers lean on this when a field is shorter than the lens
// count, as does the fit for a short polynomial.
template <class T>
T at(const std::vector<T>& v, int i) {
  return i >= 0 && static_cast<size_t>(i) < v.size() ? v[i] : T();
}

// p0..p3 of the lens type's polynomial normalised to a unit linear term.
void normalisedPolynomial(int lensType, double p[4]) {
  std::vector<double> c;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, lensType);
  p[0] = 1.0;
  // The table's polynomial takes degrees. Substituting d = 57.2958 t and dividing by 57.2958 c[1]
  // leaves t + p1 t^2 + p2 t^3 + p3 t^4 with t in radians. For c[1] = 2 and c[2] = 0.01, p[1] =
  // 0.01 * 57.2958 / 2 = 0.286. c[0] is ignored, and c[1] must not be zero.
  p[1] = c[2] * kDegPerRad / c[1];
  p[2] = c[3] * kDegPerRad * kDegPerRad / c[1];
  p[3] = c[4] * kDegPerRad * kDegPerRad * kDegPerRad / c[1];
}

// Least-squares fit over angles from the axis to half the field of view. Both models start with
// theta * 1, so that common part drops out and only the rest of radius / theta is matched, by even
// powers of theta. `step` is in degrees and must be positive, or the loop would not end.
void fitDistortion(const std::vector<float>& poly, std::vector<float>& out, float fovDegrees, double step) {
  const double p1 = at(poly, 1), p2 = at(poly, 2), p3 = at(poly, 3);
  const float half = fovDegrees * 0.5f;
  std::vector<double> rows, values;
  for (double a = 0.0; a <= half; a += step) {
    const double t = a * M_PI / 180.0;
    const double t2 = t * t;
    // One row per sample: t^2, t^4, t^6 and t^8 are the factors of k1..k4.
    rows.insert(rows.end(), {t2, t2 * t2, t2 * t2 * t2, t2 * t2 * t2 * t2});
    values.push_back(p1 * t + p2 * t2 + p3 * t2 * t);
  }
  double k[4] = {0, 0, 0, 0};
  // A negative or NaN field of view yields no samples, and the four terms stay zero.
  if (!values.empty()) {
    // A and y wrap the vectors' memory without copying, so both vectors must stay alive and
    // unresized until the solve is done.
    const cv::Mat A(static_cast<int>(values.size()), 4, CV_64F, rows.data());
    const cv::Mat y(static_cast<int>(values.size()), 1, CV_64F, values.data());
    cv::Mat inv;
    // Normal equations: k = (A^T A)^-1 A^T y. With a zero field of view the only row is all zeros,
    // so the inverse and all four terms come out as zero.
    cv::invert(A.t() * A, inv, cv::DECOMP_LU);  // zeros when singular
    const cv::Mat sol = inv * A.t() * y;
    for (int i = 0; i < 4; ++i) k[i] = sol.at<double>(i);
  }
  out.clear();
  out.push_back(1.0f);
  for (double v : k) out.push_back(static_cast<float>(v));
}

}  // namespace

float focalFromRadius(int lensType, float radius) {
  double p[4];
  normalisedPolynomial(lensType, p);
  // Dividing by 360 halves the full angle and converts it to radians in one go: 180 degrees gives
  // 1.5708. If the higher terms were zero, a radius of 940 would then give a focal length of 940 /
  // 1.5708 = 598.4 pixels.
  const double tm = ZidaDuzuvuvaViv::GetLensFovDegree(lensType) * M_PI / 360.0;
  const double s = p[0] * tm + p[1] * tm * tm + p[2] * tm * tm * tm + p[3] * tm * tm * tm * tm;
  return radius / static_cast<float>(s);
}

void OffsetParams::setOffset(const std::string& text) {
  offset_ = text;
  parse(text);
  // Has to follow parse(), which sets the lens count. Calling parse() alone leaves both the scales
  // and the stored text as they were.
  scales_.assign(static_cast<size_t>(lensCount_), 1.0f);
}

// The first token is the lens count and the last one carries the version, alone or packed above
// the lens type. Counts are compared in 64 bits so that 12 * n cannot overflow for a huge first
// token, and a form is accepted only if the tokens cover its lenses, which also bounds the resizes
// below.
void OffsetParams::parse(const std::string& text) {
  const std::vector<std::string> tokens = detail::splitOffsetText(text);
  const int64_t n = detail::tokenToInt(tokens[0]);
  const int64_t t = static_cast<int64_t>(tokens.size());
  const int last = detail::tokenToInt(tokens.back());

  enum class Form { kTwoLens, kExtras, kPerLens, kMalformed };
  Form form = Form::kMalformed;
  // Two lenses are settled first, because 26 tokens would also satisfy 12 * 2 + 2 and be read with
  // extras.
  if (n == 2) {
    if (t >= 16) form = Form::kTwoLens;
  } else if (n >= 0 && t == 12 * n + 2) {
    form = Form::kExtras;
  } else if (n >= 0 && t >= 9 * n + 1) {
    // The minimum of 9n + 1 admits a text whose last type token also holds the version. One lens
    // in 10 tokens is such a case.
    form = Form::kPerLens;
  }

  // Earlier extras never outlive a text that does not carry them.
  extras_.clear();
  if (form == Form::kMalformed) {
    lensCount_ = 0;
    version_ = 0;
    for (auto* v : {&centerX_, &centerY_, &radius_, &rotX_, &rotY_, &rotZ_}) v->clear();
    for (auto* v : {&widths_, &heights_, &lensTypes_}) v->clear();
    return;
  }

  const int count = static_cast<int>(n);
  lensCount_ = count;
  for (auto* v : {&centerX_, &centerY_, &radius_, &rotX_, &rotY_, &rotZ_}) v->resize(count);
  for (auto* v : {&widths_, &heights_, &lensTypes_}) v->resize(count);

  // The text order is radius, centre x, centre y, then the rotations as Z, Y, X, unlike the X, Y,
  // Z order of the setters and getters. writeLens() and write() must keep the same order.
  auto readSix = [&](int i, size_t b) {
    radius_[i] = detail::tokenToFloat(tokens[b]);
    centerX_[i] = detail::tokenToFloat(tokens[b + 1]);
    centerY_[i] = detail::tokenToFloat(tokens[b + 2]);
    rotZ_[i] = detail::tokenToFloat(tokens[b + 3]);
    rotY_[i] = detail::tokenToFloat(tokens[b + 4]);
    rotX_[i] = detail::tokenToFloat(tokens[b + 5]);
  };

  switch (form) {
    case Form::kTwoLens:
      for (int i = 0; i < 2; ++i) {
        readSix(i, 1 + 6 * i);
        widths_[i] = detail::tokenToInt(tokens[13]);
        heights_[i] = detail::tokenToInt(tokens[14]);
        // Both lenses share one size and one packed number. A last token of 525 = 2 * 256 + 13
        // gives type 13 and version 2.
        lensTypes_[i] = last & 255;
      }
      version_ = last >> 8;
      break;
    case Form::kExtras:
      extras_.assign(count, Extra{0.0f, 0.0f, 0.0f});
      for (int i = 0; i < count; ++i) {
        const size_t b = 1 + 12 * static_cast<size_t>(i);
        readSix(i, b);
        widths_[i] = detail::tokenToInt(tokens[b + 6]);
        heights_[i] = detail::tokenToInt(tokens[b + 7]);
        lensTypes_[i] = detail::tokenToInt(tokens[b + 8]);
        for (int k = 0; k < 3; ++k) extras_[i][k] = detail::tokenToFloat(tokens[b + 9 + k]);
      }
      version_ = last;
      break;
    case Form::kPerLens:
      for (int i = 0; i < count; ++i) {
        const size_t b = 1 + 9 * static_cast<size_t>(i);
        readSix(i, b);
        widths_[i] = detail::tokenToInt(tokens[b + 6]);
        heights_[i] = detail::tokenToInt(tokens[b + 7]);
        lensTypes_[i] = detail::tokenToInt(tokens[b + 8]) & 255;
      }
      // With 9n + 2 tokens the version stands alone. Otherwise it is taken from the bits above the
      // low byte: for one lens in 10 tokens, the last token is the very one whose low byte was
      // read as the type.
      version_ = t == 9 * n + 2 ? last : last >> 8;
      break;
    case Form::kMalformed:
      break;
  }
}

void OffsetParams::writeLens(std::string& out, int i, bool withExtras) const {
  detail::appendf(out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", at(radius_, i), at(centerX_, i), at(centerY_, i),
                  at(rotZ_, i), at(rotY_, i), at(rotX_, i));
  if (withExtras) {
    const Extra e = at(extras_, i);
    detail::appendf(out, "%d_%d_%d_%0.3f_%0.3f_%0.3f_", at(widths_, i), at(heights_, i), at(lensTypes_, i), e[0], e[1],
                    e[2]);
  } else {
    detail::appendf(out, "%d_%d_%d_", at(widths_, i), at(heights_, i), at(lensTypes_, i));
  }
}

int OffsetParams::toString(std::string& out) { return write(out, std::vector<bool>(), false); }

int OffsetParams::toStringForLenses(std::string& out, const std::vector<bool>& mask) { return write(out, mask, true); }

// Writes the selected lenses and leaves the result in offset_ as well as `out`. A mask whose
// length differs from the lens count is ignored, so every lens is written.
int OffsetParams::write(std::string& out, const std::vector<bool>& mask, bool forLenses) {
  const int n = std::max(lensCount_, 0);
  const bool useMask = mask.size() == static_cast<size_t>(n);
  auto selected = [&](int i) { return !useMask || mask[i]; };
  unsigned m = 0;
  for (int i = 0; i < n; ++i) m += selected(i) ? 1 : 0;
  // The shift is done unsigned because shifting a negative version left as a signed value may be
  // undefined. Version 2 and type 13 pack to 525.
  const int packed = static_cast<int>(static_cast<unsigned>(version_) << 8) | at(lensTypes_, 0);

  offset_.clear();
  detail::appendf(offset_, "%u_", m);
  // Packed form, which drops extras and takes size and type from lens 0. Selecting one lens of a
  // pair gives 1 + 6 + 3 = 10 tokens, which parse() reads as a one-lens text. A single lens
  // written through toStringForLenses() takes the other branch and gets its version as a separate
  // token.
  if (n == 2 || (n == 1 && !forLenses)) {
    for (int i = 0; i < n; ++i) {
      if (!selected(i)) continue;
      detail::appendf(offset_, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", at(radius_, i), at(centerX_, i),
                      at(centerY_, i), at(rotZ_, i), at(rotY_, i), at(rotX_, i));
    }
    detail::appendf(offset_, "%d_%d_%d", at(widths_, 0), at(heights_, 0), packed);
  } else {
    // Extras are written only when there is one entry per lens, since parse() recognises them by
    // the total token count.
    const bool withExtras = extras_.size() == static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) {
      if (selected(i)) writeLens(offset_, i, withExtras);
    }
    detail::appendf(offset_, "%d", version_);
  }
  out = offset_;
  return 1;
}

void OffsetParams::setImageSizes(const std::vector<int>& widths, const std::vector<int>& heights) {
  widths_ = widths;
  heights_ = heights;
}

int OffsetParams::getImageSizes(std::vector<int>& widths, std::vector<int>& heights) const {
  widths = widths_;
  heights = heights_;
  return 1;
}

int OffsetParams::getImageSize(int& width, int& height, int index) const {
  width = widths_[index];
  height = heights_[index];
  return 1;
}

void OffsetParams::setLensCircles(const std::vector<float>& cx, const std::vector<float>& cy,
                                  const std::vector<float>& radius) {
  centerX_ = cx;
  centerY_ = cy;
  radius_ = radius;
}

// Falls back to 1 when the scales do not match the lens count, for instance after parse() or
// setLensCount() without setOffset().
float OffsetParams::scaleOf(int index) const {
  return scales_.size() == static_cast<size_t>(lensCount_) ? at(scales_, index) : 1.0f;
}

int OffsetParams::getLensCircles(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& radius) const {
  const int n = std::max(lensCount_, 0);
  cx.resize(n);
  cy.resize(n);
  radius.resize(n);
  for (int i = 0; i < n; ++i) {
    const float s = scaleOf(i);
    cx[i] = at(centerX_, i) * s;
    cy[i] = at(centerY_, i) * s;
    radius[i] = at(radius_, i) * s;
  }
  return 1;
}

// `index` must be valid for the stored vectors; unlike getLensCircles(), this reads them
// unchecked.
int OffsetParams::getLensCircle(float& cx, float& cy, float& radius, int index) const {
  const float s = scaleOf(index);
  cx = centerX_[index] * s;
  cy = centerY_[index] * s;
  radius = radius_[index] * s;
  return 1;
}

void OffsetParams::setRotations(const std::vector<float>& rotX, const std::vector<float>& rotY,
                                const std::vector<float>& rotZ) {
  rotX_ = rotX;
  rotY_ = rotY;
  rotZ_ = rotZ;
}

int OffsetParams::getRotations(std::vector<float>& rotX, std::vector<float>& rotY, std::vector<float>& rotZ) const {
  rotX = rotX_;
  rotY = rotY_;
  rotZ = rotZ_;
  return 1;
}

int OffsetParams::getRotation(float& rotX, float& rotY, float& rotZ, int index) const {
  rotX = rotX_[index];
  rotY = rotY_[index];
  rotZ = rotZ_[index];
  return 1;
}

// Sets the factor from the stored image size to the requested one without touching the stored
// sizes or circles. Lenses beyond the shortest vector involved keep the scale they had.
void OffsetParams::setScaleForSizes(const std::vector<int>& widths, const std::vector<int>& heights) {
  const size_t n = std::min({static_cast<size_t>(std::max(lensCount_, 0)), scales_.size(), widths_.size(),
                             heights_.size(), widths.size(), heights.size()});
  for (size_t i = 0; i < n; ++i) {
    // Cross-multiplying compares the aspect ratios exactly, and 64 bits keep the products from
    // overflowing. From 3840 x 1920, a request for 1920 x 960 gives 3686400 on both sides and
    // scale 0.5, while 1920 x 1080 gives 3686400 against 4147200 and scale 0.
    const bool sameAspect =
        static_cast<int64_t>(widths[i]) * heights_[i] == static_cast<int64_t>(heights[i]) * widths_[i];
    // A scale of 0 marks a size that does not fit: circles, focals and camera matrices read
    // afterwards come out with zero radius, centre and focal length.
    scales_[i] = sameAspect && widths_[i] != 0 ? static_cast<float>(widths[i]) / static_cast<float>(widths_[i]) : 0.0f;
  }
}

void OffsetParams::getPolynomial(std::vector<float>& out, int index) const {
  double p[4];
  normalisedPolynomial(lensTypes_[index], p);
  out.clear();
  for (double v : p) out.push_back(static_cast<float>(v));
}

void OffsetParams::getPolynomials(std::vector<std::vector<float>>& out) const {
  out.clear();
  out.resize(lensCount_);
  for (int i = 0; i < lensCount_; ++i) getPolynomial(out[i], i);
}

void OffsetParams::fitFisheyeDistortion(const std::vector<float>& poly, std::vector<float>& out, float fovDegrees) {
  // A step of 0.05 degrees takes about 1800 samples for a 180 degree lens; the coarse variant's
  // 0.5 takes 181.
  fitDistortion(poly, out, fovDegrees, 0.05);
}

void OffsetParams::fitFisheyeDistortionCoarse(const std::vector<float>& poly, std::vector<float>& out,
                                              float fovDegrees) {
  fitDistortion(poly, out, fovDegrees, 0.5);
}

void OffsetParams::getFisheyeDistortion(std::vector<float>& out, int index) const {
  std::vector<float> poly;
  getPolynomial(poly, index);
  fitFisheyeDistortion(poly, out, static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensTypes_[index])));
}

void OffsetParams::getFisheyeDistortions(std::vector<std::vector<float>>& out) const {
  out.clear();
  out.resize(lensCount_);
  for (int i = 0; i < lensCount_; ++i) getFisheyeDistortion(out[i], i);
}

void OffsetParams::getFocal(float& focal, int index) const {
  focal = focalFromRadius(lensTypes_[index], radius_[index]) * scaleOf(index);
}

void OffsetParams::getFocals(std::vector<float>& focals) const {
  focals.resize(lensCount_);
  for (int i = 0; i < lensCount_; ++i) getFocal(focals[i], i);
}

void OffsetParams::getCameraMatrix(cv::Mat& K, int index) const {
  const float s = scaleOf(index);
  K = cv::Mat::eye(3, 3, CV_32F);
  // Focal length is proportional to the radius, so scaling the result equals scaling the circle
  // first. Focal and centre need the same factor to describe the same resized image.
  const float f = focalFromRadius(lensTypes_[index], radius_[index]) * s;
  K.at<float>(0, 0) = f;
  K.at<float>(1, 1) = f;
  K.at<float>(0, 2) = centerX_[index] * s;
  K.at<float>(1, 2) = centerY_[index] * s;
}

void OffsetParams::getCameraMatrices(std::vector<cv::Mat>& out) const {
  out.clear();
  out.resize(lensCount_);
  for (int i = 0; i < lensCount_; ++i) getCameraMatrix(out[i], i);
}

void OffsetParams::getRotationMatrix(cv::Mat& R, int index) const {
  if (index == 0) {
    R = cv::Mat::eye(3, 3, CV_32F);
    return;
  }
  const cv::Mat r0 = detail::lensRotation(rotX_[0], rotY_[0], rotZ_[0]);
  const cv::Mat ri = detail::lensRotation(rotX_[index], rotY_[index], rotZ_[index]);
  // The transpose of a rotation is its inverse, so this undoes lens 0's rotation and then applies
  // that of lens `index`. Lens 0 itself returns early with an exact identity.
  R = ri * r0.t();
}

void OffsetParams::getRotationMatrices(std::vector<cv::Mat>& out) const {
  out.clear();
  out.resize(lensCount_);
  for (int i = 0; i < lensCount_; ++i) getRotationMatrix(out[i], i);
}

// Turns all lenses together. Each new rotation is Ri * R0^T * (R0 * g) = Ri * g, so the rotation
// between any two lenses is unchanged. The order of the three turns matters, because rotations do
// not commute.
void OffsetParams::rotateRig(float aboutX, float aboutY, float aboutZ) {
  if (lensCount_ <= 0) return;
  cv::Mat g = cv::Mat::eye(3, 3, CV_32F);
  precise::rotateY(aboutY, g.ptr<float>());
  precise::rotateZ(aboutZ, g.ptr<float>());
  precise::rotateX(aboutX, g.ptr<float>());
  const cv::Mat m = detail::lensRotation(rotX_[0], rotY_[0], rotZ_[0]) * g;
  // The new angles are collected apart because getRotationMatrix() still reads the old angles of
  // lens 0 for every later lens.
  std::vector<float> nx(lensCount_), ny(lensCount_), nz(lensCount_);
  for (int i = 0; i < lensCount_; ++i) {
    cv::Mat r;
    getRotationMatrix(r, i);
    detail::lensAngles(r * m, nx[i], ny[i], nz[i]);
  }
  rotX_ = nx;
  rotY_ = ny;
  rotZ_ = nz;
}

void OffsetParams::dump() const {
  for (int i = 0; i < lensCount_; ++i) {
    cv::Mat K, R;
    getCameraMatrix(K, i);
    getRotationMatrix(R, i);
    std::vector<float> p, k;
    getPolynomial(p, i);
    getFisheyeDistortion(k, i);
    std::cout << "Cam" << i << std::endl;
    std::cout << "K:" << std::endl << K << std::endl << std::endl;
    std::cout << "R:" << std::endl << R << std::endl << std::endl;
    std::cout << "distortion:\r\nradius = theta*(1 + " << p[1] << " * theta + " << p[2] << " * theta^2 +" << p[3]
              << " * theta^3)" << std::endl
              << std::endl;
    std::cout << "distortion:\r\nradius = theta*(1 + " << k[1] << " * theta^2 + " << k[2] << " * theta^4 + " << k[3]
              << " * theta^6 + " << k[4] << " * theta^8)" << std::endl
              << std::endl;
  }
}

}  // namespace kor
