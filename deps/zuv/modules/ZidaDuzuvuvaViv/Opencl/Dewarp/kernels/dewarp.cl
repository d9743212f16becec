// Dewarp of a lens image through a normalised remap table: each output pixel
// takes the bilinear colour at (u * inWidth, v * inHeight) of the source.

// Table sampling: x wraps, y is clamped.
float2 slerp10_float2(__global const float* map, float x, float y, int width, int height) {
  if (!isfinite(x)) x = 0.0f;
  if (!isfinite(y)) y = 0.0f;
  if (x < 0.0f) x = fmod(x, (float)width) + width;
  if (x >= width) x = fmod(x, (float)width);
  y = clamp(y, 0.0f, (float)(height - 1));
  const int ix = min((int)x, width - 1), iy = (int)y;
  const float fx = x - ix, fy = y - iy;
  int nx = ix + 1;
  if (nx >= width) nx = 0;
  const int ny = min(iy + 1, height - 1);
  const float2 p00 = vload2(iy * width + ix, map), p10 = vload2(iy * width + nx, map);
  const float2 p01 = vload2(ny * width + ix, map), p11 = vload2(ny * width + nx, map);
  return (1 - fx) * (1 - fy) * p00 + fx * (1 - fy) * p10 + (1 - fx) * fy * p01 + fx * fy * p11;
}

// The four neighbours of (x, y) clamped to the edge, and the fractions
// between them; a position that is not finite reads (0, 0).
typedef struct {
  int ix, iy, nx, ny;
  float fx, fy;
} Footprint;

Footprint clampedFootprint(float x, float y, int width, int height) {
  if (!isfinite(x)) x = 0.0f;
  if (!isfinite(y)) y = 0.0f;
  x = clamp(x, 0.0f, (float)(width - 1));
  y = clamp(y, 0.0f, (float)(height - 1));
  Footprint f;
  f.ix = (int)x;
  f.iy = (int)y;
  f.fx = x - f.ix;
  f.fy = y - f.iy;
  f.nx = min(f.ix + 1, width - 1);
  f.ny = min(f.iy + 1, height - 1);
  return f;
}

// Image sampling, clamped to the edge; 8-bit with 1 to 4 channels.
void slerp10_ucharn(__global const uchar* src, float x, float y, int width, int height, int channels, float* out) {
  const Footprint f = clampedFootprint(x, y, width, height);
  for (int c = 0; c < channels; ++c) {
    out[c] = (1 - f.fx) * (1 - f.fy) * src[(f.iy * width + f.ix) * channels + c] +
             f.fx * (1 - f.fy) * src[(f.iy * width + f.nx) * channels + c] +
             (1 - f.fx) * f.fy * src[(f.ny * width + f.ix) * channels + c] +
             f.fx * f.fy * src[(f.ny * width + f.nx) * channels + c];
  }
}

float slerp00_ushort(__global const ushort* src, float x, float y, int width, int height) {
  const Footprint f = clampedFootprint(x, y, width, height);
  return (1 - f.fx) * (1 - f.fy) * src[f.iy * width + f.ix] + f.fx * (1 - f.fy) * src[f.iy * width + f.nx] +
         (1 - f.fx) * f.fy * src[f.ny * width + f.ix] + f.fx * f.fy * src[f.ny * width + f.nx];
}

// The table entry of output pixel (x, y): one to one when the grids agree,
// else sampled at the scaled position.
float2 lookup(__global const float* map, int x, int y, int outWidth, int outHeight, int mapWidth, int mapHeight) {
  if (mapWidth == outWidth && mapHeight == outHeight) return vload2(y * mapWidth + x, map);
  return slerp10_float2(map, (float)x * mapWidth / outWidth, (float)y * mapHeight / outHeight, mapWidth, mapHeight);
}

bool masked(__global const uchar* mask, int x, int y, int outWidth, int outHeight, int mapWidth, int mapHeight) {
  if (mapWidth == outWidth && mapHeight == outHeight) return mask[y * mapWidth + x] > 0;
  float m;
  slerp10_ucharn(mask, (float)x * mapWidth / outWidth, (float)y * mapHeight / outHeight, mapWidth, mapHeight, 1, &m);
  return (uchar)m > 0;
}

// The table entry of output pixel (x, y) in lens `index`'s table; false
// outside the output or the mask.
bool maskedEntry(__global const float* map, __global const uchar* mask, int index, int x, int y, int outWidth,
                 int outHeight, int mapWidth, int mapHeight, float2* uv) {
  if (x >= outWidth || y >= outHeight) return false;
  if (!masked(mask, x, y, outWidth, outHeight, mapWidth, mapHeight)) return false;
  *uv = lookup(map + 2 * index * mapWidth * mapHeight, x, y, outWidth, outHeight, mapWidth, mapHeight);
  return true;
}

__kernel void kernel_mapImageNorm(__global const uchar* in, __global uchar* out, __global const float* map,
                                  int inWidth, int inHeight, int outWidth, int outHeight, int mapWidth,
                                  int mapHeight, int channels) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 uv = lookup(map, x, y, outWidth, outHeight, mapWidth, mapHeight);
  float c[4];
  slerp10_ucharn(in, uv.x * inWidth, uv.y * inHeight, inWidth, inHeight, channels, c);
  for (int k = 0; k < channels; ++k) out[(y * outWidth + x) * channels + k] = convert_uchar_sat(c[k]);
}

__kernel void kernel_mapImageNorm_uchar3(__global const uchar* in, __global uchar* out, __global const float* map,
                                         __global const uchar* mask, int inWidth, int inHeight, int outWidth,
                                         int outHeight, int mapWidth, int mapHeight, int index) {
  const int x = get_global_id(0), y = get_global_id(1);
  float2 uv;
  if (!maskedEntry(map, mask, index, x, y, outWidth, outHeight, mapWidth, mapHeight, &uv)) return;
  float c[3];
  slerp10_ucharn(in, uv.x * inWidth, uv.y * inHeight, inWidth, inHeight, 3, c);
  for (int k = 0; k < 3; ++k) out[(y * outWidth + x) * 3 + k] = convert_uchar_sat(c[k]);
}

__kernel void kernel_mapImageNorm_ushort(__global const ushort* in, __global ushort* out, __global const float* map,
                                         __global const uchar* mask, int inWidth, int inHeight, int outWidth,
                                         int outHeight, int mapWidth, int mapHeight, int index) {
  const int x = get_global_id(0), y = get_global_id(1);
  float2 uv;
  if (!maskedEntry(map, mask, index, x, y, outWidth, outHeight, mapWidth, mapHeight, &uv)) return;
  out[y * outWidth + x] = convert_ushort_sat(slerp00_ushort(in, uv.x * inWidth, uv.y * inHeight, inWidth, inHeight));
}
