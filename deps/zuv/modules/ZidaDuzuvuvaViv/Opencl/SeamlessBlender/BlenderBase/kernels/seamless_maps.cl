// Maps of the seamless blender: lens alphas, the maps between the panorama
// and the seam belt's line image, map composition, the per-frame seam warp
// and two conversions of lens maps. Angles in degrees unless marked.

float2 clampedSample2(__global const float* P, float u, float v, int w, int h) {
  if (!isfinite(u)) u = 0.0f;
  if (!isfinite(v)) v = 0.0f;
  u = clamp(u, 0.0f, (float)(w - 1));
  v = clamp(v, 0.0f, (float)(h - 1));
  const int ix = (int)u, iy = (int)v;
  const int nx = min(ix + 1, w - 1), ny = min(iy + 1, h - 1);
  const float rx = 1.0f - (u - ix), ry = 1.0f - (v - iy);
  return rx * ry * vload2(iy * w + ix, P) + (1 - rx) * ry * vload2(iy * w + nx, P) +
         rx * (1 - ry) * vload2(ny * w + ix, P) + (1 - rx) * (1 - ry) * vload2(ny * w + nx, P);
}

// (0, 0) when any neighbour has no source.
float2 guardedSample2(__global const float* P, float u, float v, int w, int h) {
  if (!isfinite(u)) u = 0.0f;
  if (!isfinite(v)) v = 0.0f;
  const float cu = clamp(u, 0.0f, (float)(w - 1)), cv = clamp(v, 0.0f, (float)(h - 1));
  const int ix = (int)cu, iy = (int)cv;
  const int nx = min(ix + 1, w - 1), ny = min(iy + 1, h - 1);
  if (P[2 * (iy * w + ix)] < 1e-8f || P[2 * (iy * w + nx)] < 1e-8f || P[2 * (ny * w + ix)] < 1e-8f ||
      P[2 * (ny * w + nx)] < 1e-8f)
    return (float2)(0.0f, 0.0f);
  return clampedSample2(P, u, v, w, h);
}

float3 direction(__global const float* sphereMap, int i) { return vload3(i, sphereMap); }

float3 rotate3(__global const float* R, float3 p) {
  return (float3)(R[0] * p.x + R[1] * p.y + R[2] * p.z, R[3] * p.x + R[4] * p.y + R[5] * p.z,
                  R[6] * p.x + R[7] * p.y + R[8] * p.z);
}

__kernel void kernel_getLeftSphereAlpha(__global float* alpha, __global const float* sphereMap,
                                        __global const float* rot0, __global const float* rot1, int width,
                                        int height, float blendAngle, float minBlendAngle, float indexAngle) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = y * width + x;
  const float3 d = direction(sphereMap, i);
  const float a = fmod(atan2(d.y, d.x) * 180.0f / M_PI_F + 360.0f + indexAngle, 360.0f);
  float b = blendAngle;
  if (d.z < 0.0f) b = blendAngle + (blendAngle - minBlendAngle) * d.z;
  const float t0 = acos(clamp(-(rot0[0] * d.x + rot0[1] * d.y + rot0[2] * d.z), -1.0f, 1.0f)) * 180.0f / M_PI_F;
  if (a >= 180.0f && a <= 360.0f && t0 <= 90.0f + b)
    alpha[i] = t0 <= 90.0f - b ? 1.0f : 1.0f - (t0 - (90.0f - b)) / (2.0f * b);
  const float t1 = acos(clamp(-(rot1[0] * d.x + rot1[1] * d.y + rot1[2] * d.z), -1.0f, 1.0f)) * 180.0f / M_PI_F;
  if (a >= 0.0f && a < 180.0f && t1 <= 90.0f + b)
    alpha[i] = t1 <= 90.0f - b ? 1.0f : 1.0f - (t1 - (90.0f - b)) / (2.0f * b);
}

float2 sphere2Line(__global const float* rotation, int x, int y, int outWidth, float sTheta, float addAngle,
                   float cylinderRadius, int inWidth, int inHeight, float side) {
  const float psi = (y * addAngle + sTheta) * M_PI_F / 180.0f;
  const float c = (outWidth - 1) / 2.0f;
  float3 p = (float3)(side * (c - x) / cylinderRadius, -side * sin(psi), cos(psi));
  float3 q = rotate3(rotation, p);
  q = q / length(q);
  const float phi = atan2(q.y, q.x), theta = acos(clamp(q.z, -1.0f, 1.0f));
  return (float2)(fmod((2.0f * M_PI_F - phi) + 4.0f * M_PI_F, 2.0f * M_PI_F) * inWidth / (2.0f * M_PI_F),
                  theta * (inHeight - 1) / M_PI_F);
}

__kernel void getLeftSphere2LineMap(__global float* map, __global const float* rotation, int outWidth, int outHeight,
                                    float sTheta, float eTheta, float addAngle, float cylinderRadius,
                                    float indexAngle, float offsetAngle, int inWidth, int inHeight) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  vstore2(sphere2Line(rotation, x, y, outWidth, sTheta, addAngle, cylinderRadius, inWidth, inHeight, 1.0f),
          y * outWidth + x, map);
}

__kernel void getRightSphere2LineMap(__global float* map, __global const float* rotation, int outWidth,
                                     int outHeight, float sTheta, float eTheta, float addAngle, float cylinderRadius,
                                     float indexAngle, float offsetAngle, int inWidth, int inHeight) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  vstore2(sphere2Line(rotation, x, y, outWidth, sTheta, addAngle, cylinderRadius, inWidth, inHeight, -1.0f),
          y * outWidth + x, map);
}

__kernel void getLeftLine2SphereMap(__global float* map, __global const float* alpha, __global const float* sphereMap,
                                    __global const float* rotation, int outWidth, int outHeight, int lineWidth,
                                    float sTheta, float addAngle, float cylinderRadius) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const int i = y * outWidth + x;
  const float a = alpha[i];
  if (!(a > 0.0f && a < 1.0f)) return;
  float3 q = rotate3(rotation, direction(sphereMap, i));
  q = q / length(q);
  const float t = q.x / sqrt(q.y * q.y + q.z * q.z);
  float psi = fmod(atan2(-q.y, q.z) * 180.0f / M_PI_F + 360.0f, 360.0f);
  if (psi >= 180.0f) psi -= 360.0f;
  const float c = (lineWidth - 1) / 2.0f;
  vstore2((float2)(c - t * cylinderRadius, (psi - sTheta) / addAngle), i, map);
}

__kernel void mapMerge(__global const float* map0, __global const float* map1, __global float* mapOut, int width0,
                       int height0, int width1, int height1) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width0 || y >= height0) return;
  const float2 p = vload2(y * width0 + x, map0);
  vstore2(clampedSample2(map1, p.x, p.y, width1, height1), y * width0 + x, mapOut);
}

__kernel void getLineSphereMap(__global const float* fisheye2LineMap, __global const float* flow,
                               __global const float* sphereAlpha, __global const float* line2SphereMap,
                               __global float* lineSphereMap, int lineWidth, int lineHeight, int outWidth,
                               int outHeight, int index) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const int i = y * outWidth + x;
  const float a = sphereAlpha[i];
  if (!(a > 0.0f && a < 1.0f)) return;
  const float2 uv = vload2(i, line2SphereMap);
  const float2 f = clampedSample2(flow, uv.x, uv.y, lineWidth, lineHeight);
  const float u = clamp(uv.x + f.x * (1.0f - a), 0.0f, (float)(lineWidth - 1));
  const float v = clamp(uv.y + f.y * (1.0f - a), 0.0f, (float)(lineHeight - 1));
  const float2 m = guardedSample2(fisheye2LineMap, u, v, lineWidth, lineHeight);
  if (m.x > 1e-8f && m.y > 1e-8f) vstore2(m, (index * outHeight + y) * outWidth + x, lineSphereMap);
}

__kernel void changeMap(__global float* map, int width, int height, float offx, float offy) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global float* e = map + 2 * (y * width + x);
  if (e[0] > 0.0f) {
    e[0] = e[0] + offx;
    e[1] = e[1] + offy;
  }
}

__kernel void changeMap_57K_left(__global float* map, int width, int height, float offx, float offy) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global float* e = map + 2 * (y * width + x);
  if (e[0] > 0.0f) {
    e[0] = 2.0f * e[0] + offx;
    e[1] = e[1] + offy;
  }
}

__kernel void changeMap_57K_right(__global float* map, int width, int height, float offx, float offy) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global float* e = map + 2 * (y * width + x);
  if (e[0] > 0.0f) {
    e[0] = 2.0f * (e[0] - 0.5f) + offx;
    e[1] = e[1] + offy;
  }
}

__kernel void changef2sMap(__global float* map, int width, int height, int halfrows) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  __global float* e = map + 2 * (y * width + x);
  if (e[0] > 0.0f) e[0] = y < halfrows ? e[0] / 2.0f : e[0] / 2.0f + 0.5f;
}
