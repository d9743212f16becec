// Samplers and helpers shared by the blend kernels. Positions are in pixels;
// x wraps around the panorama, y is clamped.

float wrapX(float x, int width) {
  x = fmod(x, (float)width);
  if (x < 0.0f) x += width;
  return x;
}

// Bilinear weights of (x, y) and the four neighbours, x wrapped, y clamped.
void bilinearSetup(float x, float y, int width, int height, int* p, float* w) {
  if (!isfinite(x)) x = 0.0f;
  if (!isfinite(y)) y = 0.0f;
  x = wrapX(x, width);
  y = clamp(y, 0.0f, (float)(height - 1));
  int ix = (int)x, iy = (int)y;
  if (ix >= width) ix = width - 1;
  int nx = ix + 1;
  if (nx >= width) nx -= width;
  const int ny = min(iy + 1, height - 1);
  const float rx = 1.0f - x + ix, ry = 1.0f - y + iy;
  w[0] = rx * ry;
  w[1] = ry - w[0];
  w[2] = rx - w[0];
  w[3] = 1.0f - rx - ry + w[0];
  p[0] = iy * width + ix;
  p[1] = iy * width + nx;
  p[2] = ny * width + ix;
  p[3] = ny * width + nx;
}

// Bilinear sampling of 1 to 4 channels of one element type, giving floats.
#define KOR_BILINEAR_SAMPLER(name, type)                                                                  \
  void name(__global const type* src, float x, float y, float* out, int width, int height, int channels) { \
    int p[4];                                                                                             \
    float w[4];                                                                                           \
    bilinearSetup(x, y, width, height, p, w);                                                             \
    for (int c = 0; c < channels; ++c) {                                                                  \
      out[c] = w[0] * src[p[0] * channels + c] + w[1] * src[p[1] * channels + c] +                        \
               w[2] * src[p[2] * channels + c] + w[3] * src[p[3] * channels + c];                         \
    }                                                                                                     \
  }

KOR_BILINEAR_SAMPLER(opencl_slerp_floatn, float)
KOR_BILINEAR_SAMPLER(opencl_slerp_ucharn, uchar)
KOR_BILINEAR_SAMPLER(opencl_slerp_ushortn, ushort)

// Samples 8-bit or 16-bit images alike.
void sampleImage(__global const uchar* src, int depth16, float x, float y, float* out, int width, int height,
                 int channels) {
  if (depth16)
    opencl_slerp_ushortn((__global const ushort*)src, x, y, out, width, height, channels);
  else
    opencl_slerp_ucharn(src, x, y, out, width, height, channels);
}

// acc / alphaSum + 0.5, saturated, rounded toward zero.
void blend_restore(__global uchar* out, int depth16, const float* acc, float alphaSum, int x, int y, int outWidth,
                   int index_offset, int channels) {
  const int at = (y * outWidth + x + index_offset) * channels;
  for (int c = 0; c < channels; ++c) {
    const float v = acc[c] / alphaSum + 0.5f;
    if (depth16)
      ((__global ushort*)out)[at + c] = convert_ushort_sat(v);
    else
      out[at + c] = convert_uchar_sat(v);
  }
}

// The panorama position that shows the direction rotation * d(pos).
float2 kernel_RotationCoord(__global const float* sphereMap, float2 pos, __global const float* rotation,
                            int mapWidth, int mapHeight) {
  float d[3];
  opencl_slerp_floatn(sphereMap, pos.x, pos.y, d, mapWidth, mapHeight, 3);
  float3 r = (float3)(rotation[0] * d[0] + rotation[1] * d[1] + rotation[2] * d[2],
                      rotation[3] * d[0] + rotation[4] * d[1] + rotation[5] * d[2],
                      rotation[6] * d[0] + rotation[7] * d[1] + rotation[8] * d[2]);
  r = r / length(r);
  const float theta = acos(clamp(r.z, -1.0f, 1.0f));
  const float phi = fmod(atan2(r.y, r.x) + 2.0f * M_PI_F, 2.0f * M_PI_F);
  return (float2)((2.0f * M_PI_F - phi) / (2.0f * M_PI_F) * mapWidth, theta / M_PI_F * (mapHeight - 1));
}

// The lenses with an alpha above 0 at any of the four neighbours of (x, y).
uint getImageIndex(__global const uchar* index, float x, float y, int width, int height) {
  if (!isfinite(x)) x = 0.0f;
  if (!isfinite(y)) y = 0.0f;
  x = wrapX(x, width);
  y = clamp(y, 0.0f, (float)(height - 1));
  int ix = min((int)x, width - 1), iy = (int)y;
  int nx = (int)(x + 1);
  if (nx >= width) nx = 0;
  const int ny = min((int)(y + 1), height - 1);
  return index[iy * width + ix] | index[iy * width + nx] | index[ny * width + ix] | index[ny * width + nx];
}

// The blend of one output pixel at map position (px, py): the alpha-weighted
// mean of the lens samples (times the lens gains when `gains` is set), with
// the logo patch over the nadir when `logoImage` is set.
void blendPixel(__global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
                __global const uchar* logoImage, __global const uchar* logoAlpha, int logoDepth16,
                __global const float* SphereMapVect, __global const float* SphereAlpha,
                __global const float* gains, int gainAlphaChannel, __global const uchar* sphereAlphaIndex,
                float px, float py, int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth,
                int logoWidth, int logoHeight, int channels, int circleNum, int index_offset, int depth16, int x,
                int y) {
  py = min(py, (float)(mapHeight - 1));
  const uint m = getImageIndex(sphereAlphaIndex, px, py, mapWidth, mapHeight);
  const int plane = mapWidth * mapHeight;
  float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float alphaSum = 0.0f;
  for (int i = 0; i < circleNum && i < 8; ++i) {
    if (!(m & (1u << i))) continue;
    float a;
    opencl_slerp_floatn(SphereAlpha + i * plane, px, py, &a, mapWidth, mapHeight, 1);
    if (!(a > 0.0f)) continue;
    float uv[2];
    opencl_slerp_floatn(SphereMapVect + 2 * i * plane, px, py, uv, mapWidth, mapHeight, 2);
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (i < 2) sampleImage(i == 0 ? image0 : image1, depth16, uv[0] * inWidth, uv[1] * inHeight, c, inWidth,
                           inHeight, channels);
    if (gains) {
      float g[3];
      opencl_slerp_floatn(gains + 3 * i * plane, px, py, g, mapWidth, mapHeight, 3);
      for (int k = 0; k < 3; ++k) acc[k] += c[k] * a * g[k];
      if (gainAlphaChannel) acc[3] += c[3] * a;
    } else {
      for (int k = 0; k < 4; ++k) acc[k] += c[k] * a;
    }
    alphaSum += a;
  }
  if (alphaSum <= 0.0f) alphaSum = 1.0f;
  if (logoImage) {
    const float ratio = (float)logoHeight / (float)(logoWidth / 2);
    float ly = py - (1.0f - ratio) * mapHeight;
    if (ly >= 0.0f) {
      const float s = (float)logoWidth / mapWidth;
      const float lx = px * s + 0.5f;
      ly = ly * s + 0.5f;
      float L[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      float la;
      if (logoDepth16) {
        opencl_slerp_ushortn((__global const ushort*)logoImage, lx, ly, L, logoWidth, logoHeight, channels);
        opencl_slerp_ushortn((__global const ushort*)logoAlpha, lx, ly, &la, logoWidth, logoHeight, 1);
      } else {
        opencl_slerp_ucharn(logoImage, lx, ly, L, logoWidth, logoHeight, channels);
        opencl_slerp_ucharn(logoAlpha, lx, ly, &la, logoWidth, logoHeight, 1);
      }
      la /= 255.0f;
      for (int k = 0; k < 4; ++k) acc[k] = acc[k] * (1.0f - la) + L[k] * alphaSum * la + 0.5f;
    }
  }
  blend_restore(outImage, depth16, acc, alphaSum, x, y, outWidth, index_offset, channels);
}

// Output pixel (x, y) resampled from the map grid, turned when asked.
float2 equirectPosition(__global const float* sphereMap, __global const float* rotation, int x, int y,
                        int mapWidth, int mapHeight, int outWidth, int outHeight, int rotWidth, int rotHeight) {
  const float py = outHeight > 1 ? (float)y * (mapHeight - 1) / (outHeight - 1) : 0.0f;
  float2 pos = (float2)((float)x * mapWidth / outWidth, py);
  if (rotWidth == 3 && rotHeight == 3) pos = kernel_RotationCoord(sphereMap, pos, rotation, mapWidth, mapHeight);
  return pos;
}
