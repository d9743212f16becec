// Remaps between the panorama and the seam frame, and the lens-rim factors.

// Bilinear sample of 1 to 4 float channels: x wraps, y is clamped.
void slerp10_floatn(__global const float* src, float x, float y, int w, int h, int cn, float* out) {
  if (!isfinite(x)) x = 0.0f;
  if (!isfinite(y)) y = 0.0f;
  if (x < 0.0f) x = fmod(x, (float)w) + w;
  if (x >= w) x = fmod(x, (float)w);
  y = clamp(y, 0.0f, (float)(h - 1));
  const int ix = min((int)x, w - 1), iy = (int)y;
  const float fx = x - ix, fy = y - iy;
  int nx = ix + 1;
  if (nx >= w) nx -= w;
  const int ny = min(iy + 1, h - 1);
  for (int c = 0; c < cn; ++c) {
    out[c] = (1 - fx) * (1 - fy) * src[(iy * w + ix) * cn + c] + fx * (1 - fy) * src[(iy * w + nx) * cn + c] +
             (1 - fx) * fy * src[(ny * w + ix) * cn + c] + fx * fy * src[(ny * w + nx) * cn + c];
  }
}

__kernel void kernel_getRotMap(__global float* map, __global const float* sphereMap, __global const float* rotation,
                               int outWidth, int outHeight, int mapWidth, int mapHeight) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  float v[3];
  slerp10_floatn(sphereMap, x, y, mapWidth, mapHeight, 3, v);
  float3 r = (float3)(rotation[0] * v[0] + rotation[1] * v[1] + rotation[2] * v[2],
                      rotation[3] * v[0] + rotation[4] * v[1] + rotation[5] * v[2],
                      rotation[6] * v[0] + rotation[7] * v[1] + rotation[8] * v[2]);
  r = r / length(r);
  const float theta = acos(clamp(r.z, -1.0f, 1.0f));
  const float phi = fmod(atan2(r.y, r.x) + 2.0f * M_PI_F, 2.0f * M_PI_F);
  map[2 * (y * outWidth + x)] = (2.0f * M_PI_F - phi) / (2.0f * M_PI_F) * mapWidth;
  map[2 * (y * outWidth + x) + 1] = theta / M_PI_F * (mapHeight - 1);
}

__kernel void kernel_MulCompensate(__global float* bgrAlpha, __global const float* BGRAlphaCompensate, int outWidth,
                                   int outHeight) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float k = BGRAlphaCompensate[y * outWidth + x];
  for (int c = 0; c < 3; ++c) bgrAlpha[3 * (y * outWidth + x) + c] *= k;
}

__kernel void kernel_getImage_float(__global const float* in, __global float* out, __global const float* map,
                                    int inWidth, int inHeight, int cn, int outWidth, int outHeight, int mapWidth,
                                    int mapHeight) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  float p[2];
  if (mapWidth == outWidth && mapHeight == outHeight) {
    p[0] = map[2 * (y * mapWidth + x)];
    p[1] = map[2 * (y * mapWidth + x) + 1];
  } else {
    slerp10_floatn(map, (float)x * mapWidth / outWidth, (float)y * mapHeight / outHeight, mapWidth, mapHeight, 2, p);
  }
  float v[4];
  slerp10_floatn(in, p[0], p[1], inWidth, inHeight, cn, v);
  for (int c = 0; c < cn; ++c) out[(y * outWidth + x) * cn + c] = v[c];
}

__kernel void kernel_setBGRAlphaCompensate(__global const float* fisheyeMap, __global float* left,
                                           __global float* right, int width, int height, int offsetWidth,
                                           int offsetHeight, float cx0, float cy0, float radius0, float cx1,
                                           float cy1, float radius1, float minRadius) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = y * width + x;
  const float u0 = fisheyeMap[2 * i], v0 = fisheyeMap[2 * i + 1];
  const float u1 = fisheyeMap[2 * (width * height + i)], v1 = fisheyeMap[2 * (width * height + i) + 1];
  const float r0 = hypot(u0 * offsetWidth - cx0, v0 * offsetHeight - cy0) / radius0;
  const float r1 = hypot(u1 * offsetWidth - cx1, v1 * offsetHeight - cy1) / radius1;
  if (r0 > minRadius) left[i] += r0 - minRadius;
  if (r1 > minRadius) right[i] += r1 - minRadius;
}
