// Saturation of 8-bit BGR pixels about their lightness; grey pixels stay.
__kernel void kernel_saturation(__global const uchar* src, __global uchar* dst, int width, int height, float percent) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = (y * width + x) * 3;
  const float v[3] = {src[i], src[i + 1], src[i + 2]};
  const float mx = fmax(v[0], fmax(v[1], v[2])), mn = fmin(v[0], fmin(v[1], v[2]));
  const float delta = (mx - mn) / 255.f;
  if (delta == 0.f) {
    for (int c = 0; c < 3; ++c) dst[i + c] = src[i + c];
    return;
  }
  const float l2 = (mx + mn) / 255.f;
  const float mid = l2 / 2.f * 255.f;
  if (percent >= 0.f) {
    const float S = l2 / 2.f < 0.5f ? delta / l2 : delta / (2.f - l2);
    float alpha = S + percent >= 1.f ? S : 1.f - percent;
    alpha = 1.f / alpha - 1.f;
    for (int c = 0; c < 3; ++c) dst[i + c] = convert_uchar_sat(v[c] + (v[c] - mid) * alpha);
  } else {
    for (int c = 0; c < 3; ++c) dst[i + c] = convert_uchar_sat(mid + (v[c] - mid) * (1.f + percent));
  }
}
