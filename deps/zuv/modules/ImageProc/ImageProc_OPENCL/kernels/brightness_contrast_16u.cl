// Brightness and contrast of 16-bit BGR pixels about level 511.5; the
// brightness is in raw 16-bit levels.
__kernel void kernel_brightnessConstrast(__global const ushort* src, __global ushort* dst, int width, int height,
                                         float percent, float brighness) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) dst[i + c] = convert_ushort_sat((src[i + c] - 511.5f) * percent + 511.5f + brighness);
}
