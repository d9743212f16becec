/*
 * Builds lookup tables that tell, for each sample of a cube face or of a plane view towards -X,
 * which panorama or fisheye point to read. A sample becomes a direction, a rotation turns it, and
 * the result goes through equirectPoint to a panorama position, or through lensPoint and
 * inLensImage to a lens position. Lens tables start out zeroed and a rejected sample is skipped,
 * so (0, 0) stands for a sample the lens does not see. Builders that return a pointer leave the
 * new[] array to the caller.
 */
#include "ZidaDuzuvuvaViv/geometry/CubeMap.h"

#include <cmath>

#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/private/LensPolynomial.h"

namespace kor {
namespace {

constexpr float kPi = 3.14159265358979f;

// s and o span the face while the third axis stays at 1 or -1, so d has length sqrt(s * s + o * o
// + 1). For an unknown face d is left unset and the caller must test the result.
bool faceDirection(int face, float s, float o, float d[3]) {
  switch (face) {
    case 0: d[0] = s; d[1] = 1; d[2] = o; return true;
    case 1: d[0] = -s; d[1] = -1; d[2] = o; return true;
    case 2: d[0] = o; d[1] = s; d[2] = 1; return true;
    case 3: d[0] = -o; d[1] = s; d[2] = -1; return true;
    case 4: d[0] = -1; d[1] = s; d[2] = o; return true;
    case 5: d[0] = 1; d[1] = -s; d[2] = o; return true;
    default: return false;
  }
}

inline void rotate(const float* R, const float d[3], float out[3]) {
  out[0] = R[0] * d[0] + R[1] * d[1] + R[2] * d[2];
  out[1] = R[3] * d[0] + R[4] * d[1] + R[5] * d[2];
  out[2] = R[6] * d[0] + R[7] * d[1] + R[8] * d[2];
}

// v must have unit length, because acos reads v[2] as a cosine. Adding w keeps the fmod argument
// positive, between 1.5 w and 2.5 w. For v = (0, 1, 0) the sum is 1.75 w and the column 0.75 w.
inline void equirectPoint(const float v[3], int panoWidth, int panoHeight, float* e) {
  const float w = static_cast<float>(panoWidth), h = static_cast<float>(panoHeight);
  e[0] = std::fmod((1.0f - std::atan2(v[1], v[0]) / (2.0f * kPi)) * w + w, w);
  e[1] = std::fmod(std::acos(v[2]) * h / kPi, h);
}

// Rotation of a lens-side builder: Ry(about Y + 90) Rz(about Z) Rx(about X),
// then the optional extra Z turn and extra matrix.
void lensRotation(const LensAngles& a, float R[9], const float* extraZ, const cv::Mat* extra) {
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) R[i] = id[i];
  // Each call multiplies on the right, so the last factor acts on a direction first and this turn
  // acts last. With all angles 0 and no extras, the 90 degrees take (-1, 0, 0), the centre of face
  // 4, to the lens axis (0, 0, 1).
  rotateY(a.aboutY + 90.0f, R);
  rotateZ(a.aboutZ, R);
  rotateX(a.aboutX, R);
  if (extraZ != nullptr) rotateZ(*extraZ, R);
  if (extra != nullptr && !extra->empty()) {
    float m[9];
    // Elements are read as float, so the matrix must be CV_32F and at least 3 x 3.
    for (int i = 0; i < 9; ++i) m[i] = extra->at<float>(i / 3, i % 3);
    multiplyInPlace(R, m);
  }
}

// The lens polynomial and the scale that puts half the field of view on the
// image circle.
struct LensScale {
  // poly is declared before k and so is initialised first, which k relies on. If poly(fov / 2) is
  // 1.5 and the radius 900, k is 600 and the rim angle lands 900 pixels from the centre.
  explicit LensScale(const FisheyeLens& lens) : poly(lens.lensType), k(lens.radius / poly(lens.fov * 0.5f)) {}
  detail::LensPolynomial poly;
  float k;
};

// Lens point of direction d, or false outside the field of view.
inline bool lensPoint(const FisheyeLens& lens, const float R[9], const LensScale& k, const float d[3], float& u,
                      float& v) {
  float a[3];
  rotate(R, d, a);
  const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const float t = std::acos(a[2] / n) * 180.0f / kPi;
  // The negated form also rejects a NaN angle, such as a zero direction gives.
  if (!(t <= lens.fov * 0.5f && t >= 0.0f)) return false;
  const float phi = std::atan2(a[1] / n, a[0] / n);
  const float r = k.poly(t) * k.k;
  u = std::cos(phi) * r + lens.cx;
  v = std::sin(phi) * r + lens.cy;
  return true;
}

// Validity of a lens point in an image that may hold two lenses side by side.
bool inLensImage(int layout, float cx, float u, float v, int imageWidth, int imageHeight) {
  const int half = imageWidth / 2;
  bool ok;
  if (layout == 2) {
    // Keeps a lens out of its neighbour's half. In an image 3840 wide, cx = 960 accepts u from 0
    // to below 1920, and cx = 2880 accepts 1920 to below 3839.
    ok = cx < static_cast<float>(half) ? (u >= 0.0f && u < static_cast<float>(half))
                                       : (u >= static_cast<float>(half) && u < static_cast<float>(imageWidth - 1));
  } else if (layout == 1) {
    ok = u >= 0.0f && u < static_cast<float>(imageWidth - 1);
  } else {
    // The default layout of 0 in FisheyeLens ends here, so getSideViewMap needs 1 or 2 to store
    // any point.
    return false;
  }
  return ok && v >= 0.0f && v < static_cast<float>(imageHeight - 1);
}

// Mode-1 store of the side-view and -X builders.
void storeNormalised(float* e, float u, float v, int imageWidth, int imageHeight, bool check) {
  const float un = u / static_cast<float>(imageWidth - 1);
  const float vn = v / static_cast<float>(imageHeight - 1);
  // Tests the point again as it looks when scaled by the full size. For a width of 1000, u = 998.5
  // gives un = 0.9995, which scales to 999.5; that is not below 999, so the entry becomes (0, 0).
  if (check && !(static_cast<float>(imageWidth) * un < static_cast<float>(imageWidth - 1) &&
                 static_cast<float>(imageHeight) * vn < static_cast<float>(imageHeight - 1))) {
    e[0] = 0.0f;
    e[1] = 0.0f;
    return;
  }
  e[0] = un;
  e[1] = vn;
}

float* cubeFaceMap(const FisheyeLens& lens, const LensAngles& angles, int imageWidth, int imageHeight, int N, int face,
                   const cv::Mat* extra, int mode) {
  float* out = new float[static_cast<size_t>(N) * N * 2]();
  float R[9];
  lensRotation(angles, R, nullptr, extra);
  const LensScale k(lens);
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float s = static_cast<float>((2.0 * j - N) / N);
      const float o = static_cast<float>((static_cast<double>(N) - 2.0 * i) / N);
      float d[3], u, v;
      if (!faceDirection(face, s, o, d) || !lensPoint(lens, R, k, d, u, v)) continue;
      // layout 2 or any other: only 2 splits the image
      const int layout = lens.layout == 2 ? 2 : 1;
      if (!inLensImage(layout, lens.cx, u, v, imageWidth, imageHeight)) continue;
      float* e = out + (static_cast<size_t>(i) * N + j) * 2;
      if (mode == 1) {
        // Divides by the full size, whereas storeNormalised divides by the size less 1, so the two
        // kinds of mode-1 table need different factors to get back to pixels.
        e[0] = u / static_cast<float>(imageWidth);
        e[1] = v / static_cast<float>(imageHeight);
      } else {
        e[0] = u;
        e[1] = v;
      }
    }
  }
  return out;
}

}  // namespace

void getCubeFaceEquirectMap(float* out, int panoWidth, int panoHeight, int N, int face, const float* R) {
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      float* e = out + (static_cast<size_t>(i) * N + j) * 2;
      const float s = static_cast<float>((2.0 * j - N) / N);
      const float o = static_cast<float>((static_cast<double>(N) - 2.0 * i) / N);
      float d[3];
      if (!faceDirection(face, s, o, d)) {
        e[0] = 0.0f;
        e[1] = 0.0f;
        continue;
      }
      // One component of d is 1 or -1, so this is its length. The division comes before the turn,
      // so R must preserve length for equirectPoint to get a unit vector.
      const float len = std::sqrt(s * s + o * o + 1.0f);
      for (float& c : d) c /= len;
      float v[3] = {d[0], d[1], d[2]};
      if (R != nullptr) rotate(R, d, v);
      equirectPoint(v, panoWidth, panoHeight, e);
    }
  }
}

float* createCubeFaceEquirectMap(int panoWidth, int panoHeight, int N, int face, const float* rotation) {
  float* out = new float[static_cast<size_t>(N) * N * 2]();
  getCubeFaceEquirectMap(out, panoWidth, panoHeight, N, face, rotation);
  return out;
}

void getNegXFaceEquirectMap(float* out, int panoWidth, int panoHeight, int N, const float* R, int mode) {
  // Decides whether the last sample reaches the far edge. With N = 5, j = 4 gives s = 0.6 for the
  // divisor 5 and s = 1 for the divisor 4.
  const double nd = mode == 1 ? N - 1 : N;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float s = static_cast<float>((2.0 * j - nd) / nd);
      const float o = static_cast<float>((nd - 2.0 * i) / nd);
      const float d[3] = {-1.0f, s, o};
      float v[3];
      rotate(R, d, v);
      const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (float& c : v) c /= n;
      equirectPoint(v, panoWidth, panoHeight, out + (static_cast<size_t>(i) * N + j) * 2);
    }
  }
}

float* createNegXFaceEquirectMap(int panoWidth, int panoHeight, int N, const float* rotation, int mode) {
  float* out = new float[static_cast<size_t>(N) * N * 2]();
  getNegXFaceEquirectMap(out, panoWidth, panoHeight, N, rotation, mode);
  return out;
}

float* getFisheyeNegXFaceMap(const FisheyeLens& lens, const LensAngles& angles, int imageWidth, int imageHeight, int N,
                             const cv::Mat& extraMatrix, float extraZDegrees, int mode) {
  float* out = new float[static_cast<size_t>(N) * N * 2]();
  float R[9];
  lensRotation(angles, R, &extraZDegrees, &extraMatrix);
  const LensScale k(lens);
  const double nd = mode == 1 ? N - 1 : N;
  // The same split that inLensImage makes; in mode 1 only a left lens has its points tested a
  // second time.
  const bool left = static_cast<float>(imageWidth / 2) > lens.cx;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float d[3] = {-1.0f, static_cast<float>((2.0 * j - nd) / nd), static_cast<float>((nd - 2.0 * i) / nd)};
      float u, v;
      if (!lensPoint(lens, R, k, d, u, v) || !inLensImage(2, lens.cx, u, v, imageWidth, imageHeight)) continue;
      float* e = out + (static_cast<size_t>(i) * N + j) * 2;
      if (mode == 1) {
        storeNormalised(e, u, v, imageWidth, imageHeight, left);
      } else {
        e[0] = u;
        e[1] = v;
      }
    }
  }
  return out;
}

float* FisheyeLens::getCubeFaceMap(const LensAngles& angles, int imageWidth, int imageHeight, int N, int face,
                                   int mode) const {
  return cubeFaceMap(*this, angles, imageWidth, imageHeight, N, face, nullptr, mode);
}

float* FisheyeLens::getCubeFaceMapWithMatrix(const LensAngles& angles, int imageWidth, int imageHeight, int N,
                                             int face, const cv::Mat& extraMatrix, int mode) const {
  return cubeFaceMap(*this, angles, imageWidth, imageHeight, N, face, &extraMatrix, mode);
}

float* FisheyeLens::getSideViewMap(const LensAngles& angles, int imageWidth, int imageHeight, int outWidth,
                                   int outHeight, float viewFovDegrees, const cv::Mat& extraMatrix,
                                   float extraZDegrees, int mode) const {
  float* out = new float[static_cast<size_t>(outWidth) * outHeight * 2]();
  float R[9];
  lensRotation(angles, R, &extraZDegrees, &extraMatrix);
  const LensScale k(*this);
  const int m = mode == 1 ? outWidth - 1 : outWidth;
  const int mh = mode == 1 ? outHeight - 1 : outHeight;
  // The plane's extent grows linearly with viewFovDegrees. With m = 1000, 90 degrees give S = 1000
  // and offsets from -1, as on a cube face, while 45 degrees give S = 2000 and offsets from -0.5.
  // Rows share S, which keeps the sample spacing equal both ways.
  const float S = static_cast<float>(m) * 90.0f / viewFovDegrees;
  for (int i = 0; i < outHeight; ++i) {
    for (int j = 0; j < outWidth; ++j) {
      const float d[3] = {-1.0f, static_cast<float>((2.0 * j - m) / S), static_cast<float>((mh - 2.0 * i) / S)};
      float u, v;
      if (!lensPoint(*this, R, k, d, u, v) || !inLensImage(layout, cx, u, v, imageWidth, imageHeight)) continue;
      float* e = out + (static_cast<size_t>(i) * outWidth + j) * 2;
      if (mode == 1) {
        storeNormalised(e, u, v, imageWidth, imageHeight, true);
      } else {
        e[0] = u;
        e[1] = v;
      }
    }
  }
  return out;
}

}  // namespace kor
