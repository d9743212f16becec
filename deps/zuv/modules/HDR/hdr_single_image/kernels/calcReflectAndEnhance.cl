// Both steps in one pass: c * (e + 1) / (i * 255 + 1), truncated and clamped.
__kernel void calcReflectAndEnhance(__read_only image2d_t srcImg, __read_only image2d_t iImg,
                                    __read_only image2d_t eImg, sampler_t samplerN, sampler_t samplerL,
                                    __write_only image2d_t dstImg) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int width = get_image_width(srcImg);
  const int height = get_image_height(srcImg);
  if (x >= width || y >= height) return;
  const float2 at = (float2)(((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
  const float c = (float)read_imageui(srcImg, samplerN, (int2)(x, y)).x;
  const float i = read_imagef(iImg, samplerL, at).x;
  const float e = read_imagef(eImg, samplerL, at).x;
  const int v = convert_int(c * (e + 1.0f) / (i * 255.0f + 1.0f));
  write_imageui(dstImg, (int2)(x, y), (uint4)((uint)min(255, max(0, v)), 0u, 0u, 0u));
}
