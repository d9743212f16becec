// Tint (a shift of the YIQ Q axis) and temperature (a blend toward a warm
// soft-light filter) of 8-bit BGR pixels.
__kernel void kernel_colortTintAndTemperature(__global const uchar* src, __global uchar* dst, int width, int height,
                                              float tintPercent, float temperaturePercent) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height) return;
  const int i = (y * width + x) * 3;
  const float B = src[i] / 255.f, G = src[i + 1] / 255.f, R = src[i + 2] / 255.f;
  const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
  const float I = 0.596f * R - 0.274f * G - 0.322f * B;
  const float Q = clamp(0.212f * R - 0.523f * G + 0.311f * B + tintPercent * 0.05226f, -0.5226f, 0.5226f);
  const float c[3] = {Y - 1.105f * I + 1.702f * Q, Y - 0.272f * I - 0.647f * Q, Y + 0.956f * I + 0.621f * Q};
  const float filter[3] = {0.f, 0.54f, 0.93f};
  const float w = temperaturePercent;
  for (int k = 0; k < 3; ++k) {
    const float soft = c[k] < 0.5f ? 2.f * c[k] * filter[k] : 1.f - 2.f * (1.f - c[k]) * (1.f - filter[k]);
    dst[i + k] = convert_uchar_sat((c[k] * (1.f - w) + soft * w) * 255.f + 0.5f);
  }
}
