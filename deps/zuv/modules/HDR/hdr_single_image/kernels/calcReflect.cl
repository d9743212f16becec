// One colour plane divided by the bilinear illumination of the working image:
// dst = c / (i * 255 + 1). The working images are sampled at the pixel's centre,
// ((x + 0.5) / width, (y + 0.5) / height), as the CPU class upscales them.
__kernel void calcReflect(__read_only image2d_t srcImg, __read_only image2d_t iImg, sampler_t samplerN,
                          sampler_t samplerL, __write_only image2d_t dstImg) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int width = get_image_width(srcImg);
  const int height = get_image_height(srcImg);
  if (x >= width || y >= height) return;
  const float2 at = (float2)(((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
  const float c = (float)read_imageui(srcImg, samplerN, (int2)(x, y)).x;
  const float i = read_imagef(iImg, samplerL, at).x;
  write_imagef(dstImg, (int2)(x, y), (float4)(c / (i * 255.0f + 1.0f), 0.0f, 0.0f, 0.0f));
}
