// 255 where the lens contributes (alpha above 0), else 0.
__kernel void kernel_getMaskFromAlpha(__global const float* alpha, __global uchar* mask, int width, int height) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  mask[y * width + x] = alpha[y * width + x] > 0.0f ? 255 : 0;
}
