#pragma once

// The single-precision lens polynomial of one lens type, with its
// coefficients fetched and narrowed once so that per-pixel loops do not go
// back to the lens tables.

#include <vector>

#include "Source/lens/LensTables.h"

namespace kor {
namespace detail {

class LensPolynomial {
 public:
  explicit LensPolynomial(int lensType) {
    std::vector<double> c;
    ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, lensType);
    for (int i = 0; i < 5; ++i) c_[i] = static_cast<float>(c[i]);
  }

  // ((((c1 t + c0) + c2 t^2) + c3 t^3) + c4 t^4), powers by repeated multiplication.
  float operator()(float t) const {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float t4 = t3 * t;
    return (((c_[1] * t + c_[0]) + c_[2] * t2) + c_[3] * t3) + c_[4] * t4;
  }

 private:
  float c_[5];
};

}  // namespace detail
}  // namespace kor
