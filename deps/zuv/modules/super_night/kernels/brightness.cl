// One colour plane brightened by its gain map: v' + bb = k (v + bb), with
// bb = (1 - strength) 255 / strength, saturated to 8 bits and truncated.
__kernel void brightnessAdjustmentTaskKernel(__read_only image2d_t inImg, __read_only image2d_t gainMap, float bb,
                                             sampler_t sampler, __write_only image2d_t outImg) {
  const int2 at = (int2)(get_global_id(0), get_global_id(1));
  if (at.x >= get_image_width(inImg) || at.y >= get_image_height(inImg)) return;
  const float v = (float)read_imageui(inImg, sampler, at).x;
  const float k = read_imagef(gainMap, sampler, at).x;
  const float b = bb * (k - 1.0f);
  write_imageui(outImg, at, (uint4)(convert_uchar_sat(k * v + b), 0u, 0u, 0u));
}
