// Temporal weighted average of one luma pixel over the window, in one pass:
// every neighbour is warped on the fly through its low-resolution flow
// (bilinear, wrapping), read at the pixel nearest to the displaced position
// (0 outside its frame), and weighed by the table entry of its difference to
// the reference. The reference counts with weight 1; the mean is truncated.
//
// The nearest sampler picks the texel whose square holds the coordinate, so
// the displaced position is moved onto texel centres (+0.5) first: pixel x
// covers [x, x + 1), and x + d reads the pixel d rounds to, as the CPU
// class's remap does.
//
// NEIGHBOURS (4, 6, 7 or 8) is defined in front of this text. Flow images
// hold the x and y displacement in full-resolution pixels in .xy (two- or
// four-channel float images alike).

#if NEIGHBOURS != 4 && NEIGHBOURS != 6 && NEIGHBOURS != 7 && NEIGHBOURS != 8
#error "NEIGHBOURS must be 4, 6, 7 or 8"
#endif

#define IMG __read_only image2d_t

__kernel void step1(IMG scaleFlowImg0, IMG scaleFlowImg1, IMG scaleFlowImg2, IMG scaleFlowImg3,
#if NEIGHBOURS > 4
                    IMG scaleFlowImg4, IMG scaleFlowImg5,
#endif
#if NEIGHBOURS > 6
                    IMG scaleFlowImg6,
#endif
#if NEIGHBOURS > 7
                    IMG scaleFlowImg7,
#endif
                    IMG srcImg0, IMG srcImg1, IMG srcImg2, IMG srcImg3,
#if NEIGHBOURS > 4
                    IMG srcImg4, IMG srcImg5,
#endif
#if NEIGHBOURS > 6
                    IMG srcImg6,
#endif
#if NEIGHBOURS > 7
                    IMG srcImg7,
#endif
                    IMG refImg, sampler_t sampler, sampler_t sampler2, __write_only image2d_t dstImg,
                    __global const float* weightDic) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int w = get_image_width(refImg);
  const int h = get_image_height(refImg);
  if (x >= w || y >= h) return;
  const float2 at = (float2)((float)x, (float)y);
  const float2 centre = at + (float2)(0.5f, 0.5f);
  const float2 normalised = (float2)((float)x / (float)w, (float)y / (float)h);
  const int r = (int)read_imageui(refImg, sampler2, at).x;
  float sum = (float)r;
  float total = 1.0f;

#define NEIGHBOUR(k)                                                          \
  {                                                                           \
    const float2 d = read_imagef(scaleFlowImg##k, sampler, normalised).xy;    \
    const int s = (int)read_imageui(srcImg##k, sampler2, centre + d).x;       \
    const float wk = weightDic[r - s + 256];                                  \
    total += wk;                                                              \
    sum += wk * (float)s;                                                     \
  }

  NEIGHBOUR(0)
  NEIGHBOUR(1)
  NEIGHBOUR(2)
  NEIGHBOUR(3)
#if NEIGHBOURS > 4
  NEIGHBOUR(4)
  NEIGHBOUR(5)
#endif
#if NEIGHBOURS > 6
  NEIGHBOUR(6)
#endif
#if NEIGHBOURS > 7
  NEIGHBOUR(7)
#endif
#undef NEIGHBOUR

  write_imageui(dstImg, (int2)(x, y), (uint4)((uint)(sum / total), 0u, 0u, 0u));
}
