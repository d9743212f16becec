/*
 * Looks up lens rows by type, evaluates their quartic and inverts it. Every lookup goes through
 * one search on the low byte of the type, and each caller supplies its own fallback when no row
 * matches. Evaluation is a direct sum, while the inverse moves the wanted value into the constant
 * term, computes the quartic's roots in closed form and keeps the first one between the axis and
 * half the field of view. The tables are constant and nothing is cached, so calls may come in any
 * order.
 */
#include "Source/lens/LensTables.h"

#include <array>
#include <cmath>
#include <complex>

namespace ZidaDuzuvuvaViv {
namespace {

// c holds the coefficients in ascending powers, so c[0] is the constant term and c[4] belongs to
// t^4. SolveLensPolynomial divides by c[4], so a row needs a nonzero value there. fov is the full
// angle, which the solver halves.
struct LensRow {
  int type;
  double c[5];
  double fov;
};

// Types missing here (0, 5, 7, 20, 36, 43..255) have P(t) = t and fov 0.
constexpr LensRow kLensRows[] = {
    {1, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}, 220},
    {2, {-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}, 210},
    {3, {0, 0.033707, 0.00010995, -3.4202e-06, 9.3345e-09}, 170},
    {4, {0.0007, 0.0183, 8.474e-06, -5.955e-07, 1.014e-09}, 236},
    {6, {-0.0008, 0.018, -1.252e-05, -6.696e-08, -1.437e-09}, 211},
    {8, {-0.0025, 0.0169, -3.679e-05, 6.7575e-07, -4.1093e-09}, 220},
    {9, {0.0026, 0.0171, 1.219e-05, -2.7019e-07, -9.5596e-10}, 210},
    {10, {0, 0.0166, -1.1297e-05, 1.3325e-07, -2.015e-09}, 200.3},
    {11, {0, 0.0169, -1.8189e-05, 2.4828e-07, -2.6403e-09}, 214},
    {12, {-0.001, 0.0331, -1.6306e-05, 1.3047e-07, -3.2436e-09}, 200},
    {13, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}, 210},
    {14, {-0.00087373, 0.015051, -1.3445e-05, 2.2256e-07, -2.0802e-09}, 210},
    {15, {0, 0.018777, 1.3379e-05, -1.7029e-07, -3.38e-09}, 203},
    {16, {0, 0.018393, -2.1462e-05, 4.0165e-07, -3.7618e-09}, 210},
    {17, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}, 210},
    {18, {0, 0.031036, -8.0394e-06, -3.3297e-07, -2.9722e-09}, 191},
    {19, {0, 0.024134, -7.4557e-05, 2.0846e-06, -1.4576e-08}, 200},
    {21, {0, 1, -0.000198467, 4.4154e-06, -1.77966e-08}, 190},
    {22, {0, 1, 0.000268828, 1.82414e-05, -1.54088e-07}, 208},
    {23, {0, 0.020237, 1.2379e-05, -6.4541e-07, -4.954e-10}, 205},
    {24, {0, 0.0256, -7.0571e-05, 2.2326e-06, -1.7215e-08}, 196},
    {25, {-0.001, 0.0331, -1.6306e-05, 1.3047e-07, -3.2436e-09}, 200},
    {26, {-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}, 210},
    {27, {0, 0.023693, -5.9584e-05, 1.8402e-06, -1.4809e-08}, 190},
    {28, {0, 0.018777, 1.3379e-05, -1.7029e-07, -3.38e-09}, 203},
    {29, {0, 0.024029, -6.86e-05, 2.0052e-06, -1.4266e-08}, 196},
    {30, {0, 0.019269, 6.4339e-06, 9.0452e-07, -9.2109e-09}, 190},
    {31, {0, 0.10392, 1.8477e-05, 3.6264e-08, -2.2362e-08}, 200},
    {32, {0, 1, -0.001663, 4.0685e-05, -3.4541e-07}, 210},
    {33, {0, 0.024134, -7.4557e-05, 2.0846e-06, -1.4576e-08}, 200},
    {34, {0, 0.05247669, -2.57248e-05, 8.14169254e-07, -7.908613e-09}, 151},
    {35, {0, 0.09279641, -1.4925244e-05, 1.7604798e-06, -2.254106e-09}, 156.6},
    {37, {0, 0.025880234, -0.000100010007, 5.29093e-06, -4.71066e-08}, 133.774},
    {38, {0, 0.024336, -7.55532e-05, 2.13171e-06, -1.5040305e-08}, 200},
    {39, {0, 0.0236785, -5.894477e-05, 1.810191e-06, -1.4521993e-08}, 190},
    {40, {0, 0.0259398, -7.3377467e-05, 2.2925e-06, -1.7776969e-08}, 200},
    {41, {0, 0.02413266, -7.451592e-05, 2.0839511e-06, -1.4573211e-08}, 200},
    {42, {0, 0.02441343667, -7.790449897e-05, 2.184488572e-06, -1.5325733e-08}, 200},
};

// Returns a pointer into the constant table, or null when the type has no row. The mask also works
// for negative types: -244 has the low byte 12 and finds row 12.
const LensRow* FindRow(int lensType) {
  const int type = lensType & 0xFF;
  for (const LensRow& row : kLensRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

using Complex = std::complex<double>;

// Principal cube root; the real root for a real non-negative value.
Complex CubeRoot(Complex c) {
  // Zero must take this branch, because its logarithm is not finite. A negative real value goes
  // through the logarithm and gives a complex root: -8 becomes about 1 + 1.732i, not -2.
  if (c.imag() == 0.0 && c.real() >= 0.0) return Complex(std::cbrt(c.real()), 0.0);
  return std::exp(std::log(c) / 3.0);
}

}  // namespace

void GetLensPolynomialCoefficients(std::vector<double>& coefficients, int lensType) {
  // Resizes as well as clears, so the indexed writes below are in range whatever size the caller
  // passed.
  coefficients.assign(5, 0.0);
  const LensRow* row = FindRow(lensType);
  if (row == nullptr) {
    coefficients[1] = 1.0;
    return;
  }
  for (int i = 0; i < 5; ++i) coefficients[i] = row->c[i];
}

double GetLensFovDegree(int lensType) {
  const LensRow* row = FindRow(lensType);
  return row != nullptr ? row->fov : 0.0;
}

// For type 3 at t = 10 the terms are 0.33707 + 0.010995 - 0.0034202 + 0.000093345, about 0.344738.
double EvaluateLensPolynomial(double t, int lensType) {
  const LensRow* row = FindRow(lensType);
  static constexpr double kIdentity[5] = {0, 1, 0, 0, 0};
  const double* c = row != nullptr ? row->c : kIdentity;
  const double x2 = t * t;
  const double x3 = x2 * t;
  const double x4 = x3 * t;
  return (((c[1] * t + c[0]) + c[2] * x2) + c[3] * x3) + c[4] * x4;
}

// Closed-form roots of a x^4 + b x^3 + c x^2 + d x + e, tried in a fixed
// order; the first real part inside [lo, hi] (tolerance 1e-4) wins.
double SolveLensPolynomial(float value, int lensType) {
  std::vector<double> k;
  GetLensPolynomialCoefficients(k, lensType);
  // The names follow descending powers, the reverse of the table. Subtracting the value from the
  // constant term turns P(t) = value into a search for roots.
  const double a = k[4], b = k[3], c = k[2], d = k[1], e = k[0] - static_cast<double>(value);
  const double lo = 0.0;
  const double hi = static_cast<double>(static_cast<float>(GetLensFovDegree(lensType)) * 0.5f);

  // These reduce the quartic to the cubic y^3 = 3 o y + 2 w. Its solutions have the form q + o /
  // q, where q^3 is w + s or w - s, since the product of those two is o^3.
  const double delta0 = c * c - 3.0 * b * d + 12.0 * a * e;
  const double delta1 = 2.0 * c * c * c - 9.0 * b * c * d + 27.0 * b * b * e + 27.0 * a * d * d - 72.0 * a * c * e;
  const double w = delta1 / 54.0;
  const double o = delta0 / 9.0;

  // A negative discriminant makes s purely imaginary, so the cube root has to be taken in complex
  // numbers even if the final angle is real.
  const double disc = w * w - o * o * o;
  const Complex s = disc >= 0.0 ? Complex(std::sqrt(disc), 0.0) : Complex(0.0, std::sqrt(-disc));
  const Complex c1 = w - s;
  const Complex c2 = w + s;
  // Taking the larger of the two avoids the one where w and s nearly cancel and digits are lost.
  const Complex cc = std::norm(c2) > std::norm(c1) ? c2 : c1;
  const Complex q = CubeRoot(cc);

  const Complex omega(-0.5, std::sqrt(3.0) / 2.0);
  Complex y[2], sqrtU[2];
  for (int i = 0; i < 2; ++i) {
    const Complex wk = i == 0 ? Complex(1.0, 0.0) : omega;
    // omega has length 1, so its conjugate is its inverse and each y stays of the form r + o / r.
    const Complex wkInv = i == 0 ? Complex(1.0, 0.0) : std::conj(omega);
    // q is zero only when w and o both vanish; the term is then 0 instead of a division by zero.
    const Complex term = std::norm(q) == 0.0 ? Complex(0.0, 0.0) : wkInv * o / q;
    y[i] = wk * q + term;
    sqrtU[i] = std::sqrt(b * b - (8.0 / 3.0) * a * c + 4.0 * a * y[i]);
  }
  // su divides in the next step, so the candidate farther from zero is used. If su is still zero,
  // both candidates were.
  const int kSel = std::norm(sqrtU[1]) > std::norm(sqrtU[0]) ? 1 : 0;
  const Complex su = sqrtU[kSel];
  Complex v, t;
  if (su != Complex(0.0, 0.0)) {
    v = 2.0 * b * b - (16.0 / 3.0) * a * c - 4.0 * a * y[kSel];
    t = (8.0 * a * b * c - 16.0 * a * a * d - 2.0 * b * b * b) / su;
  } else {
    v = b * b - (8.0 / 3.0) * a * c;
    t = 0.0;
  }

  static constexpr int kSigns[5][2] = {{1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (const auto& sg : kSigns) {
    const double s1 = sg[0], s2 = sg[1];
    // s2 multiplies both su and t because t was computed by dividing by su; using different signs
    // would give values that are not roots. s1 independently picks the sign of the outer square
    // root.
    const Complex x = (-b + s2 * su + s1 * std::sqrt(v + s2 * t)) / (4.0 * a);
    const double p = x.real();
    // The imaginary part is not checked. An accepted root is not clamped either: with hi = 85, a
    // root of 85.00005 is returned as it is. The lowest result is just above -0.0001, so -1 stays
    // distinct.
    if ((p > lo || std::fabs(p - lo) < 0.0001) && (p < hi || std::fabs(p - hi) < 0.0001)) return p;
  }
  return -1.0;
}

int LensTypeToAccessoryKind(int lensType) {
  // The kind cannot be derived from the row: types 13 and 17 have equal coefficients and fov, yet
  // only 17 has a kind.
  switch (lensType & 0xFF) {
    case 17: return 1;
    case 27: return 2;
    case 24: return 3;
    case 29: return 4;
    default: return 0;
  }
}

}  // namespace ZidaDuzuvuvaViv
