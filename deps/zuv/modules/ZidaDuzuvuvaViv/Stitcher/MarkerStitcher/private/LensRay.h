#pragma once

// The lens ray model of the parameter fit, written once for any number type
// (double, or Ceres' dual numbers for automatic differentiation): a lens
// pixel becomes a unit ray in the rig frame through the circle, the lens
// polynomial and the lens rotation. The polynomial is inverted in closed form
// on a small complex type of our own, so derivatives pass through every step.

#include <algorithm>
#include <cmath>
#include <vector>

#include "Source/lens/LensTables.h"

namespace kor {
namespace lensray {

using std::atan2;
using std::cos;
using std::exp;
using std::log;
using std::sin;
using std::sqrt;

inline double scalarPart(double v) { return v; }
template <typename J>
double scalarPart(const J& v) {
  return v.a;
}

// Angle reduced by whole turns, keeping its sign (the derivative is 1).
template <typename T>
T reduceDegrees(const T& angle) {
  const double turns = std::trunc(scalarPart(angle) / 360.0);
  return angle - T(turns * 360.0);
}

template <typename T>
struct Complex {
  T re, im;
  Complex() : re(0.0), im(0.0) {}
  Complex(const T& r, const T& i) : re(r), im(i) {}
  explicit Complex(const T& r) : re(r), im(0.0) {}
};

template <typename T>
Complex<T> operator+(const Complex<T>& a, const Complex<T>& b) { return {a.re + b.re, a.im + b.im}; }
template <typename T>
Complex<T> operator-(const Complex<T>& a, const Complex<T>& b) { return {a.re - b.re, a.im - b.im}; }
template <typename T>
Complex<T> operator*(const Complex<T>& a, const Complex<T>& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <typename T>
Complex<T> operator*(const T& s, const Complex<T>& a) { return {s * a.re, s * a.im}; }
template <typename T>
Complex<T> operator/(const Complex<T>& a, const Complex<T>& b) {
  const T d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
template <typename T>
T norm(const Complex<T>& a) { return a.re * a.re + a.im * a.im; }
template <typename T>
bool isZero(const Complex<T>& a) { return scalarPart(a.re) == 0.0 && scalarPart(a.im) == 0.0; }

// Principal square root (the branch of std::sqrt), in the form without
// cancellation so derivatives stay finite near the real axis.
template <typename T>
Complex<T> csqrt(const Complex<T>& z) {
  if (isZero(z)) return Complex<T>();
  if (scalarPart(z.im) == 0.0) {
    if (scalarPart(z.re) >= 0.0) return Complex<T>(sqrt(z.re), T(0.0));
    return Complex<T>(T(0.0), sqrt(-z.re));
  }
  const bool negative = scalarPart(z.re) < 0.0;
  const T absRe = negative ? -z.re : z.re;
  const T t = sqrt((absRe + sqrt(norm(z))) * 0.5);
  if (!negative) return {t, z.im / (t * 2.0)};
  const T absIm = scalarPart(z.im) < 0.0 ? -z.im : z.im;
  return {absIm / (t * 2.0), scalarPart(z.im) < 0.0 ? -t : t};
}

// Principal cube root; the real root of a non-negative real value.
template <typename T>
Complex<T> ccbrt(const Complex<T>& z) {
  if (scalarPart(z.im) == 0.0 && scalarPart(z.re) >= 0.0) {
    if (scalarPart(z.re) == 0.0) return Complex<T>();
    return Complex<T>(exp(log(z.re) / 3.0), T(0.0));
  }
  const T logAbs = log(norm(z)) * 0.5;
  const T arg = atan2(z.im, z.re);
  const T m = exp(logAbs / 3.0);
  return {m * cos(arg / 3.0), m * sin(arg / 3.0)};
}

// Angle theta (degrees) with P(theta) = value: the real part of the first
// closed-form root whose real part lies in [0, fov / 2], else 0.
template <typename T>
T solveLensPolynomial(const T& value, int lensType) {
  using C = Complex<T>;
  std::vector<double> k;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(k, lensType);
  const double a = k[4], b = k[3], c = k[2], d = k[1];
  const T e = T(k[0]) - value;
  const double hi = ZidaDuzuvuvaViv::GetLensFovDegree(lensType) / 2.0;

  const T delta0 = T(c * c - 3.0 * b * d) + 12.0 * a * e;
  const T delta1 = T(2.0 * c * c * c - 9.0 * b * c * d + 27.0 * a * d * d) + (27.0 * b * b - 72.0 * a * c) * e;
  const T w = delta1 / 54.0;
  const T o = delta0 / 9.0;
  const T disc = w * w - o * o * o;
  const C s = scalarPart(disc) >= 0.0 ? C(sqrt(disc), T(0.0)) : C(T(0.0), sqrt(-disc));
  const C c1 = C(w) - s;
  const C c2 = C(w) + s;
  const C cc = scalarPart(norm(c2)) > scalarPart(norm(c1)) ? c2 : c1;
  const C q = ccbrt(cc);

  const C one(T(1.0), T(0.0));
  const C omega(T(-0.5), T(std::sqrt(3.0) / 2.0));
  const C omegaConj(T(-0.5), T(-std::sqrt(3.0) / 2.0));
  C y[2], sqrtU[2];
  for (int i = 0; i < 2; ++i) {
    const C wk = i == 0 ? one : omega;
    const C wkInv = i == 0 ? one : omegaConj;
    const C term = scalarPart(norm(q)) == 0.0 ? C() : (wkInv * C(o)) / q;
    y[i] = wk * q + term;
    sqrtU[i] = csqrt(C(T(b * b - (8.0 / 3.0) * a * c)) + T(4.0 * a) * y[i]);
  }
  const int sel = scalarPart(norm(sqrtU[1])) > scalarPart(norm(sqrtU[0])) ? 1 : 0;
  const C su = sqrtU[sel];
  C v, t;
  if (!isZero(su)) {
    v = C(T(2.0 * b * b - (16.0 / 3.0) * a * c)) - T(4.0 * a) * y[sel];
    t = C(T(8.0 * a * b * c - 16.0 * a * a * d - 2.0 * b * b * b)) / su;
  } else {
    v = C(T(b * b - (8.0 / 3.0) * a * c));
    t = C();
  }
  static constexpr int kSigns[5][2] = {{1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (const auto& sg : kSigns) {
    const T s1(static_cast<double>(sg[0])), s2(static_cast<double>(sg[1]));
    const C x = (C(T(-b)) + s2 * su + s1 * csqrt(v + s2 * t)) / C(T(4.0 * a));
    const double p = scalarPart(x.re);
    if (p >= 0.0 && p <= hi) return x.re;
  }
  return T(0.0);
}

// out = R * v for a row-major 3 x 3 matrix.
template <typename T>
void multiply(const T R[9], const T v[3], T out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = R[3 * i] * v[0] + R[3 * i + 1] * v[1] + R[3 * i + 2] * v[2];
}

// M = M * R(axis, angle in degrees); axis 0 X, 1 Y, 2 Z.
template <typename T>
void rotateOnRight(T M[9], int axis, const T& angleDegrees) {
  const T a = reduceDegrees(angleDegrees) * (M_PI / 180.0);
  const T c = cos(a), s = sin(a);
  const T zero(0.0), one(1.0);
  T R[9];
  if (axis == 0) {
    const T r[9] = {one, zero, zero, zero, c, -s, zero, s, c};
    std::copy(r, r + 9, R);
  } else if (axis == 1) {
    const T r[9] = {c, zero, s, zero, one, zero, -s, zero, c};
    std::copy(r, r + 9, R);
  } else {
    const T r[9] = {c, -s, zero, s, c, zero, zero, zero, one};
    std::copy(r, r + 9, R);
  }
  T out[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[3 * i + j] = M[3 * i] * R[j] + M[3 * i + 1] * R[3 + j] + M[3 * i + 2] * R[6 + j];
  }
  std::copy(out, out + 9, M);
}

// Unit ray in the rig frame of lens pixel (px, py): centre, radius and
// rotation (about X, Y, Z in degrees) of the lens, its lens type and field of
// view, and the extra turn about Z (degrees).
template <typename T>
void pixelToRay(double px, double py, const T center[2], const T& radius, const T rotation[3], int lensType,
                double fovDegrees, double extraZ, T ray[3]) {
  const T dx = T(px) - center[0], dy = T(py) - center[1];
  const T rho = sqrt(dx * dx + dy * dy);
  const T phi = atan2(dy, dx);
  const T scaled = rho * ZidaDuzuvuvaViv::EvaluateLensPolynomial(fovDegrees / 2.0, lensType) / radius;
  const T theta = solveLensPolynomial(scaled, lensType) * (M_PI / 180.0);
  const T u[3] = {cos(phi) * sin(theta), sin(phi) * sin(theta), cos(theta)};
  T Q[9] = {T(1.0), T(0.0), T(0.0), T(0.0), T(1.0), T(0.0), T(0.0), T(0.0), T(1.0)};
  rotateOnRight(Q, 1, rotation[1] + 90.0);
  rotateOnRight(Q, 2, rotation[2]);
  rotateOnRight(Q, 0, rotation[0]);
  rotateOnRight(Q, 2, T(extraZ));
  // ray = Q^T u
  for (int i = 0; i < 3; ++i) ray[i] = Q[i] * u[0] + Q[3 + i] * u[1] + Q[6 + i] * u[2];
}

}  // namespace lensray
}  // namespace kor
