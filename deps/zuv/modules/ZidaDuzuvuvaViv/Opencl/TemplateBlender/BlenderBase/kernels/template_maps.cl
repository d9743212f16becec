// Fixed geometry of template blending: the panorama's sphere map, the
// normalised lens maps, their flips and conversions, lens alphas, the alpha
// index and the VR180 mask. One work item per output pixel.

__kernel void getSphereMap(__global float* map, int width, int height) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const float theta = y * M_PI_F / (height - 1);
  const float phi = 2.0f * M_PI_F - x * 2.0f * M_PI_F / width;
  __global float* d = map + 3 * (y * width + x);
  d[0] = sin(theta) * cos(phi);
  d[1] = sin(theta) * sin(phi);
  d[2] = cos(theta);
}

// Lens polynomial c0..c4 in degrees, the same table the host uses.
float lensRadius(float t, __constant float* c) {
  return (((c[1] * t + c[0]) + c[2] * t * t) + c[3] * t * t * t) + c[4] * t * t * t * t;
}

__kernel void getMapNorm(__global float* mapImage, __global const float* sphereMap, __global const float* rotation,
                         int outWidth, int outHeight, float cx, float cy, int width, int height, float ratioRDE,
                         float showFov, __constant float* coefficients) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const int i = y * outWidth + x;
  const float3 d = (float3)(sphereMap[3 * i], sphereMap[3 * i + 1], sphereMap[3 * i + 2]);
  float3 q = (float3)(rotation[0] * d.x + rotation[1] * d.y + rotation[2] * d.z,
                      rotation[3] * d.x + rotation[4] * d.y + rotation[5] * d.z,
                      rotation[6] * d.x + rotation[7] * d.y + rotation[8] * d.z);
  q = q / length(q);
  const float t = acos(clamp(q.z, -1.0f, 1.0f)) * 180.0f / M_PI_F;
  const float psi = atan2(q.y, q.x);
  float u = 0.0f, v = 0.0f;
  if (t >= 0.0f && t <= showFov / 2) {
    const float r = ratioRDE * lensRadius(t, coefficients);
    u = clamp((r * cos(psi) + cx) / width, 0.0f, (width - 1.0f) / width);
    v = clamp((r * sin(psi) + cy) / height, 0.0f, (height - 1.0f) / height);
  }
  mapImage[2 * i] = u;
  mapImage[2 * i + 1] = v;
}

// Mirrors lens 0's map horizontally; entries without source stay so.
__kernel void kernel_flipLeftMap(__global float* map, int width, int height) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global float* e = map + 2 * (y * width + x);
  if (e[0] > 0.0f) e[0] = 0.5f - e[0];
}

// A stacked two-lens map addressing one side-by-side frame becomes one
// addressing each lens's own image.
__kernel void convertFisheye2SphereMap_4KTo57K(__global float* map, int width, int height, int height_half) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global float* e = map + 2 * (y * width + x);
  if (e[0] > 0.0f) e[0] = y < height_half ? 2.0f * e[0] : (e[0] - 0.5f) * 2.0f;
}

float rampAlpha(float theta, float b) {
  return theta <= 90.0f - b ? 1.0f : 1.0f - (theta - (90.0f - b)) / (2.0f * b);
}

float3 loadDirection(__global const float* sphereMap, int i) {
  return (float3)(sphereMap[3 * i], sphereMap[3 * i + 1], sphereMap[3 * i + 2]);
}

float longitude(float3 d, float indexAngle) {
  return fmod(atan2(d.y, d.x) * 180.0f / M_PI_F + 360.0f + indexAngle, 360.0f);
}

float seamAngle(__global const float* rot, float3 d) {
  return acos(clamp(-(rot[0] * d.x + rot[1] * d.y + rot[2] * d.z), -1.0f, 1.0f)) * 180.0f / M_PI_F;
}

// The ramp of the longitudes 180..360 (rot0); returns the direction, its
// shifted longitude and the half-width b for the other half.
float3 leftSphereAlphaFirstHalf(__global float* alpha, __global const float* sphereMap, __global const float* rot0,
                                int i, float blendAngle, float minBlendAngle, float indexAngle, float* fi1, float* b) {
  const float3 d = loadDirection(sphereMap, i);
  *fi1 = longitude(d, indexAngle);
  *b = blendAngle;
  if (d.z < 0.0f) *b = *b + (blendAngle - minBlendAngle) * d.z;
  const float t2 = seamAngle(rot0, d);
  if (*fi1 >= 180.0f && *fi1 <= 360.0f && t2 >= 0.0f && t2 <= 90.0f + *b) alpha[i] = rampAlpha(t2, *b);
  return d;
}

void leftSphereAlphaSecondHalf(__global float* alpha, __global const float* rot1, int i, float3 d, float fi1, float b) {
  const float t3 = seamAngle(rot1, d);
  if (fi1 >= 0.0f && fi1 < 180.0f && t3 >= 0.0f && t3 <= 90.0f + b) alpha[i] = rampAlpha(t3, b);
}

__kernel void kernel_getLeftSphereAlpha(__global float* alpha, __global const float* sphereMap,
                                        __global const float* rot0, __global const float* rot1, int width,
                                        int height, float blendAngle, float minBlendAngle, float indexAngle) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = y * width + x;
  float fi1, b;
  const float3 d = leftSphereAlphaFirstHalf(alpha, sphereMap, rot0, i, blendAngle, minBlendAngle, indexAngle, &fi1, &b);
  leftSphereAlphaSecondHalf(alpha, rot1, i, d, fi1, b);
}

// As kernel_getLeftSphereAlpha, with the blend zone of the half 0..180
// narrowed to specificAngle inside the latitude band sZ < z < eZ.
__kernel void kernel_getLeftSphereAlpha2(__global float* alpha, __global const float* sphereMap,
                                         __global const float* rot0, __global const float* rot1, int width,
                                         int height, float blendAngle, float minBlendAngle, float indexAngle,
                                         float specificAngle, float sZ, float eZ) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = y * width + x;
  float fi1, b;
  const float3 d = leftSphereAlphaFirstHalf(alpha, sphereMap, rot0, i, blendAngle, minBlendAngle, indexAngle, &fi1, &b);

  const float sZ_ = sZ + 0.1f * (eZ - sZ);
  const float eZ_ = eZ - 0.1f * (eZ - sZ);
  const float sZ_A = sZ < 0.0f ? blendAngle + (blendAngle - minBlendAngle) * sZ : blendAngle;
  const float eZ_A = eZ < 0.0f ? blendAngle + (blendAngle - minBlendAngle) * eZ : blendAngle;
  const float z = d.z;
  if (eZ_ < z && z < eZ && specificAngle < eZ_A) {
    b = specificAngle + (eZ_A - specificAngle) * (z - eZ_) / (eZ - eZ_);
  } else if (sZ < z && z < sZ_ && specificAngle < sZ_A) {
    b = specificAngle + (sZ_A - specificAngle) * (sZ_ - z) / (sZ_ - sZ);
  } else if (sZ_ < z && z < eZ_ && specificAngle < b) {
    b = specificAngle;
  }
  leftSphereAlphaSecondHalf(alpha, rot1, i, d, fi1, b);
}

__kernel void kernel_getAlphaIndex(__global const float* alphaVect, __global uchar* alphaIndex, int outWidth,
                                   int outHeight, int vectSize) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  uint bits = 0;
  for (int i = 0; i < vectSize && i < 8; ++i) {
    if (alphaVect[i * outWidth * outHeight + y * outWidth + x] > 0.0f) bits |= 1u << i;
  }
  alphaIndex[y * outWidth + x] = (uchar)bits;
}

float kernel_gamma(float s) {
  return s <= 0.5f ? 0.5f * pow(2.0f * s, 2.5f) : 1.0f - 0.5f * pow(2.0f * (1.0f - s), 2.5f);
}

__kernel void kernel_getVR180MaskAlpha(__global float* VR180MaskAlpha, __global const float* sphereMap, int mapWidth,
                                       int mapHeight) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (!(x > mapWidth / 4 && x < mapWidth * 3 / 4) || y >= mapHeight) return;
  const float3 d = loadDirection(sphereMap, y * mapWidth + x);
  const float a = acos(clamp(-d.x, -1.0f, 1.0f)) * 2.0f / M_PI_F;
  const float g = a <= 0.8f ? 1.0f : 1.0f - (a - 0.8f) / (1.0f - 0.8f);
  VR180MaskAlpha[y * mapWidth + x] = pow(kernel_gamma(fmax(0.0f, g)), 1.0f);
}
