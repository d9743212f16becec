#pragma once

// Tables of the maker's lenses, keyed by lens type (only the low 8 bits of a
// type count). The lens polynomial P(t) = c0 + c1 t + c2 t^2 + c3 t^3 + c4 t^4
// gives the image radius of a ray t degrees off the lens axis; its unit does
// not matter because users divide by P(fov / 2).

#include <vector>

namespace ZidaDuzuvuvaViv {

// Clears `coefficients` and writes c0..c4. A type without a row gives 0, 1, 0, 0, 0.
void GetLensPolynomialCoefficients(std::vector<double>& coefficients, int lensType);

// Nominal field of view in degrees, 0.0 for a type without a value.
double GetLensFovDegree(int lensType);

// P(angleDegrees) for the lens type.
double EvaluateLensPolynomial(double angleDegrees, int lensType);

// The angle t in [0, fov / 2] with P(t) = value, or -1 when there is none.
double SolveLensPolynomial(float value, int lensType);

// Accessory kind of a lens type: 17 -> 1, 27 -> 2, 24 -> 3, 29 -> 4, else 0.
int LensTypeToAccessoryKind(int lensType);

}  // namespace ZidaDuzuvuvaViv
