// Unsharp mask of 8-bit BGR pixels where the grey differs from the blurred
// grey by more than the threshold; other pixels are not written.
__kernel void kernel_unsharpMask(__global const uchar* src, __global const uchar* blurImg,
                                 __global const uchar* grayImg, __global const uchar* grayBlurImg, __global uchar* dst,
                                 int width, int height, float amount, int threshold) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int p = y * width + x;
  if (abs((int)grayImg[p] - (int)grayBlurImg[p]) <= threshold) return;
  const float w = grayImg[p] / 255.f;
  for (int c = 0; c < 3; ++c) {
    const float v = src[p * 3 + c];
    const float sharp = convert_uchar_sat((1.f + amount) * v - amount * blurImg[p * 3 + c]);
    dst[p * 3 + c] = convert_uchar_sat(sharp * (1.f - w) + v * w);
  }
}
