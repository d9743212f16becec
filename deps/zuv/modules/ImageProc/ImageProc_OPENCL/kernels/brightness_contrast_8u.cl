// Brightness and contrast of 8-bit BGR pixels about level 127.5.
__kernel void kernel_brightnessConstrast(__global const uchar* src, __global uchar* dst, int width, int height,
                                         float percent, float brighness) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) dst[i + c] = convert_uchar_sat((src[i + c] - 127.5f) * percent + 127.5f + brighness);
}
