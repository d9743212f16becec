/*
 * Builds lookup maps that tell, for an output pixel, which source point to read, in both
 * directions between the panorama and the cube and pyramid layouts. Each builder turns the pixel
 * into a 3D direction, applies R and finds where the result falls in the source. R thus acts from
 * output to source, so opposite maps undo each other only if one gets the transpose of the other's
 * rotation. The create functions return a zero-filled array that the caller must release with
 * delete[].
 */
#include "ZidaDuzuvuvaViv/geometry/LayoutMaps.h"

#include <cmath>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "ZidaDuzuvuvaViv/geometry/private/Bands.h"

namespace kor {
namespace {

// The rows go into locals first because each one reads the unrotated x, y and z.
inline void rotate(const float* R, float& x, float& y, float& z) {
  if (R == nullptr) return;
  const float a = R[0] * x + R[1] * y + R[2] * z;
  const float b = R[3] * x + R[4] * y + R[5] * z;
  const float c = R[6] * x + R[7] * y + R[8] * z;
  x = a;
  y = b;
  z = c;
}

inline void normalise(float& x, float& y, float& z) {
  const float n = std::sqrt(x * x + y * y + z * z);
  x /= n;
  y /= n;
  z /= n;
}

// With e at about -1, the base is the diamond A, B, C, D in the plane x = -1 and the apex K lies
// at x = 0.5. The origin O, from which directions are cast, is inside the solid.
struct Pyramid {
  float e;
  PlanePoint A, B, C, D, K, O;
  Plane abk, adk, bck, dck;
  Pyramid() {
    e = -1.0f / std::tan(0.7853982f);
    A = {e, 0, 1};
    B = {e, -1, 0};
    C = {e, 0, -1};
    D = {e, 1, 0};
    K = {0.5f, 0, 0};
    O = {0, 0, 0};
    planeFromPoints(A, B, K, abk);
    planeFromPoints(A, D, K, adk);
    planeFromPoints(B, C, K, bck);
    planeFromPoints(D, C, K, dck);
  }
};

// Built on the first call and only read afterwards; the language makes this initialisation
// thread-safe.
const Pyramid& pyramid() {
  static const Pyramid p;
  return p;
}

}  // namespace

void directionToEquirectPoint(float x, float y, float z, int panoWidth, int panoHeight, int mode, float* out) {
  const float n = std::sqrt(x * x + y * y + z * z);
  // Longitude grows towards -y: (0, 1, 0) gives atan2(-1, 0) = -pi/2, hence -0.25, which is
  // wrapped to 0.75. A zero vector yields NaN.
  float u = static_cast<float>(std::atan2(-y / n, x / n) / 6.283185307179586);
  if (u < 0.0f) u += 1.0f;
  const float v = static_cast<float>(std::acos(z / n) / 3.141592653589793);
  // Only mode 1 is normalised here, while the maps into the cube and pyramid layouts treat only
  // mode 0 as pixels. The two conventions agree for modes 0 and 1 alone.
  if (mode == 1) {
    out[0] = u;
    out[1] = v;
  } else {
    out[0] = u * static_cast<float>(panoWidth - 1);
    out[1] = v * static_cast<float>(panoHeight - 1);
  }
}

// Does not check height: out must have room for 2 * (width / 3) rows of width pairs. Pixels
// outside the six faces are left untouched.
void getCubeLayoutEquirectMap(float* out, int panoWidth, int panoHeight, int width, int height, const float* R,
                              int mode) {
  const int n = width / 3;
  if (n < 1) return;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // Face coordinates step by 2 / n: for n = 4, s runs -1, -0.5, 0, 0.5 and o runs 1, 0.5, 0,
        // -0.5.
        const float s = static_cast<float>(2 * j - n) / static_cast<float>(n);
        const float o = static_cast<float>(n - 2 * i) / static_cast<float>(n);
        float d[3];
        // Each face pins one axis to 1 or -1. The signs mirror the formulas in
        // getEquirectCubeLayoutMap, so change both together.
        switch (f) {
          case 0: d[0] = s; d[1] = 1; d[2] = o; break;
          case 1: d[0] = -s; d[1] = -1; d[2] = o; break;
          case 2: d[0] = o; d[1] = s; d[2] = 1; break;
          case 3: d[0] = -o; d[1] = s; d[2] = -1; break;
          case 4: d[0] = -1; d[1] = s; d[2] = o; break;
          default: d[0] = 1; d[1] = -s; d[2] = o; break;
        }
        rotate(R, d[0], d[1], d[2]);
        const size_t row = static_cast<size_t>(f / 3) * n + i;
        const size_t col = static_cast<size_t>(f % 3) * n + j;
        directionToEquirectPoint(d[0], d[1], d[2], panoWidth, panoHeight, mode, out + (row * width + col) * 2);
      }
    }
  }
}

float* createCubeLayoutEquirectMap(int panoWidth, int panoHeight, int width, int height, const float* R, int mode) {
  float* out = new float[static_cast<size_t>(width) * height * 2]();
  // Two rows of faces must fit: 300 x 200 passes with n = 100, whereas 300 x 199 returns the map
  // still filled with zeros.
  if (2 * (width / 3) <= height) getCubeLayoutEquirectMap(out, panoWidth, panoHeight, width, height, R, mode);
  return out;
}

void getEquirectCubeLayoutMap(float* out, int cubeWidth, int cubeHeight, int width, int height, const float* R,
                              int mode) {
  for (int i = 0; i < height; ++i) {
    const float theta = static_cast<float>((i + 0.5) * 3.141592653589793 / (height - 1));
    for (int j = 0; j < width; ++j) {
      // phi falls as j grows, matching the -y in directionToEquirectPoint.
      const float phi =
          static_cast<float>(6.2831854820251465 - (j + 0.5) * 6.2831854820251465 / (width - 1));
      float X = std::cos(phi) * std::sin(theta), Y = std::sin(phi) * std::sin(theta), Z = std::cos(theta);
      rotate(R, X, Y, Z);
      normalise(X, Y, Z);
      float u, v;
      const float ax = std::fabs(X), ay = std::fabs(Y), az = std::fabs(Z);
      // The axis with the largest magnitude picks the face and becomes the divisor, so the ratios
      // stay within -1 to 1. Ties go to Y, then Z.
      if (ay >= ax && ay >= az) {
        // Face 0 covers u from 0 to 1/3 and v from 0 to 1/2: X / Y = 0.5 with Z = 0 gives u = 1.5
        // / 6 = 0.25 and v = 0.25.
        if (Y > 0) { u = (X / Y + 1) / 6; v = (1 - Z / Y) / 4; }
        else { u = (X / Y + 3) / 6; v = (Z / Y + 1) / 4; }
      } else if (az >= ax && az >= ay) {
        if (Z > 0) { u = (Y / Z + 5) / 6; v = (1 - X / Z) / 4; }
        else { u = (1 - Y / Z) / 6; v = (3 - X / Z) / 4; }
      } else {
        if (X >= 0) { u = (5 - Y / X) / 6; v = (3 - Z / X) / 4; }
        else { u = (3 - Y / X) / 6; v = (3 + Z / X) / 4; }
      }
      float* e = out + (static_cast<size_t>(i) * width + j) * 2;
      if (mode == 0) {
        e[0] = u * static_cast<float>(cubeWidth - 1);
        e[1] = v * static_cast<float>(cubeHeight - 1);
      } else {
        e[0] = u;
        e[1] = v;
      }
    }
  }
}

float* createEquirectCubeLayoutMap(int cubeWidth, int cubeHeight, int width, int height, const float* R, int mode) {
  float* out = new float[static_cast<size_t>(width) * height * 2]();
  getEquirectCubeLayoutMap(out, cubeWidth, cubeHeight, width, height, R, mode);
  return out;
}

// Fills a square of width x width pairs. A pixel starts on the base plane, and the corner tests
// move it to a side face; the four image corners all stand for the apex K.
void getPyramidEquirectMap(float* out, int panoWidth, int panoHeight, int width, int height, const float* R,
                           int mode) {
  const Pyramid& P = pyramid();
  const int N = width;
  const int h = N / 2;
  const float s = static_cast<float>(N - 1);
  // Makes the last corner test equal to i + j > 3 * N / 2 in integer arithmetic.
  const int lastBound = 3 * N / 2 - h;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float fi = static_cast<float>(i), fj = static_cast<float>(j);
      float X = P.e, Y = 2 * fj / s - 1, Z = 1 - 2 * fi / s;
      const Plane* face = nullptr;
      float fy = 0, fz = 0;
      if (i < h && j < h) {
        if (i < h - j) { face = &P.abk; fy = -2 * fi / s; fz = 2 * fj / s; }
      } else if (i < h) {
        if (i < j - h) { face = &P.adk; fy = 2 * fi / s; fz = 2 - 2 * fj / s; }
      } else if (j < h) {
        if (h + j < i) { face = &P.bck; fy = 2 * fi / s - 2; fz = -2 * fj / s; }
      } else {
        if (lastBound - (j - h) < i) { face = &P.dck; fy = 2 - 2 * fi / s; fz = 2 * fj / s - 2; }
      }
      // The corner gives Y and Z, and the face's plane supplies X. Pixel (0, 0) has Y = Z = 0,
      // which on abk solves to X = 0.5, the apex.
      if (face != nullptr) {
        Y = fy;
        Z = fz;
        solvePlaneX(X, Y, Z, *face);
      }
      rotate(R, X, Y, Z);
      directionToEquirectPoint(X, Y, Z, panoWidth, panoHeight, mode, out + (static_cast<size_t>(i) * N + j) * 2);
    }
  }
}

float* createPyramidEquirectMap(int panoWidth, int panoHeight, int width, int height, const float* R, int mode) {
  float* out = new float[static_cast<size_t>(width) * height * 2]();
  // The square needs width rows, so a lower image stays zero; in a taller one the extra rows stay
  // zero.
  if (width <= height) getPyramidEquirectMap(out, panoWidth, panoHeight, width, height, R, mode);
  return out;
}

void getEquirectPyramidMap(float* out, int pyramidWidth, int pyramidHeight, int width, int height, const float* R,
                           int mode) {
  const Pyramid& P = pyramid();
  // These planes pass through the origin and the pyramid's edges, dividing space into one cone per
  // face. The sign tests below depend on the point order, as swapping two points flips a plane's
  // sign.
  Plane oab, obc, odc, oad, oak, obk, ock, odk;
  planeFromPoints(P.O, P.A, P.B, oab);
  planeFromPoints(P.O, P.B, P.C, obc);
  planeFromPoints(P.O, P.D, P.C, odc);
  planeFromPoints(P.O, P.A, P.D, oad);
  planeFromPoints(P.O, P.A, P.K, oak);
  planeFromPoints(P.O, P.B, P.K, obk);
  planeFromPoints(P.O, P.C, P.K, ock);
  planeFromPoints(P.O, P.D, P.K, odk);
  for (int i = 0; i < height; ++i) {
    const float theta = static_cast<float>(i * 3.141592653589793 / height);
    for (int j = 0; j < width; ++j) {
      const float phi = 6.2831855f - static_cast<float>(j) * 6.2831855f / static_cast<float>(width);
      float X = std::cos(phi) * std::sin(theta), Y = std::sin(phi) * std::sin(theta), Z = std::cos(theta);
      rotate(R, X, Y, Z);
      normalise(X, Y, Z);
      float* e = out + (static_cast<size_t>(i) * width + j) * 2;
      auto at = [&](const Plane& p) { return evalPlane(X, Y, Z, p); };
      // The comparisons include zero, so a direction on a shared edge goes to the first matching
      // branch. The base is hit by scaling the ray to x = e; (-1, 0, 0) lands at (0.5, 0.5).
      if (at(oab) <= 0 && at(obc) <= 0 && at(odc) >= 0 && at(oad) >= 0) {
        e[0] = (Y * P.e / X + 1) / 2;
        e[1] = (1 - Z * P.e / X) / 2;
      } else if (at(oab) >= 0 && at(oak) <= 0 && at(obk) >= 0) {
        // Projecting onto the face recovers the Y and Z that getPyramidEquirectMap assigns, and
        // the next two steps invert its fy and fz. The direction (1, 0, 0) reaches the apex and
        // maps to (0, 0).
        projectRayToPlane(X, Y, Z, P.abk);
        e[0] = Z / 2;
        e[1] = -Y / 2;
      } else if (at(oad) <= 0 && at(oak) >= 0 && at(odk) <= 0) {
        projectRayToPlane(X, Y, Z, P.adk);
        e[0] = (2 - Z) / 2;
        e[1] = Y / 2;
      } else if (at(obc) >= 0 && at(obk) <= 0 && at(ock) >= 0) {
        projectRayToPlane(X, Y, Z, P.bck);
        e[0] = -Z / 2;
        e[1] = (Y + 2) / 2;
      } else if (at(odc) <= 0 && at(odk) >= 0 && at(ock) <= 0) {
        projectRayToPlane(X, Y, Z, P.dck);
        e[0] = (Z + 2) / 2;
        e[1] = (2 - Y) / 2;
      }
      if (mode == 0) {
        e[0] *= static_cast<float>(pyramidWidth - 1);
        e[1] *= static_cast<float>(pyramidHeight - 1);
      }
    }
  }
}

float* createEquirectPyramidMap(int pyramidWidth, int pyramidHeight, int width, int height, const float* R, int mode) {
  float* out = new float[static_cast<size_t>(width) * height * 2]();
  getEquirectPyramidMap(out, pyramidWidth, pyramidHeight, width, height, R, mode);
  return out;
}

void packStereoMapSideBySide(cv::Mat& map, int bands) {
  const int rows = map.rows;
  if (rows <= 0 || bands <= 0 || map.type() != CV_32FC2) return;
  const int half = rows / 2;
  // Rounding up can leave fewer bands than asked for: 5 rows in 4 bands gives per = 2 and count =
  // 3.
  const int per = (rows + bands - 1) / bands;
  const int count = (rows + per - 1) / per;
  // Bands of `per` rows; the last one ends at the last row.
  detail::runBandsOnPool(g_sharedThreadPool, count, count, [&](int band, int) {
    const int begin = band * per;
    const int end = std::min(rows, begin + per);
    for (int y = begin; y < end; ++y) {
      float* p = map.ptr<float>(y);
      for (int x = 0; x < map.cols; ++x) {
        float& u = p[2 * x];
        // Zero, negative and NaN values stay as they are, even in the lower half.
        if (!(u > 0.0f)) continue;
        // An x of 0.6 becomes 0.3 in the upper half and 0.8 in the lower. A second pass over the
        // same map would squeeze it again.
        u = static_cast<float>(y < half ? u * 0.5 : u * 0.5 + 0.5);
      }
    }
  });
}

// (a, b, c) is the cross product (q - p) x (r - p), not scaled to unit length, so evalPlane gives
// a signed value but no true distance. Collinear points give a zero normal.
void planeFromPoints(const PlanePoint& p, const PlanePoint& q, const PlanePoint& r, Plane& out) {
  out.a = p.y * (q.z - r.z) + q.y * (r.z - p.z) + r.y * (p.z - q.z);
  out.b = p.x * (r.z - q.z) + q.x * (p.z - r.z) + r.x * (q.z - p.z);
  out.c = p.x * (q.y - r.y) + q.x * (r.y - p.y) + r.x * (p.y - q.y);
  out.d = p.x * r.y * q.z - p.x * q.y * r.z + q.x * p.y * r.z - q.x * r.y * p.z - r.x * p.y * q.z + r.x * q.y * p.z;
}

float evalPlane(float x, float y, float z, const Plane& p) { return p.a * x + p.b * y + p.c * z + p.d; }
// The solved coordinate is the reference argument, and its coefficient must not be zero; the four
// side faces have a of 1 or -1.
void solvePlaneX(float& x, float y, float z, const Plane& p) { x = -(p.b * y + p.c * z + p.d) / p.a; }
void solvePlaneY(float x, float& y, float z, const Plane& p) { y = -(p.a * x + p.c * z + p.d) / p.b; }
void solvePlaneZ(float x, float y, float& z, const Plane& p) { z = -(p.a * x + p.b * y + p.d) / p.c; }

// Scales the point along its ray from the origin until it meets the plane. A ray parallel to the
// plane divides by zero, and a negative k lands behind the origin, so the face must be chosen
// first.
void projectRayToPlane(float& x, float& y, float& z, const Plane& p) {
  const float k = -p.d / (p.a * x + p.b * y + p.c * z);
  x *= k;
  y *= k;
  z *= k;
}

}  // namespace kor
