// Every channel value of 8-bit BGR pixels through the 256-entry tone table.
__kernel void kernel_highlightAndShadow(__global const uchar* src, __global uchar* dst, __global const float* map,
                                        int width, int height) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = (y * width + x) * 3;
  for (int c = 0; c < 3; ++c) dst[i + c] = convert_uchar_sat(map[src[i + c]] + 0.5f);
}
