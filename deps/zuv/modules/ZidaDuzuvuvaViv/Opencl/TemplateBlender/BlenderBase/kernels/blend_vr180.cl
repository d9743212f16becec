// VR180 side by side: each half shows one lens over the 180 degrees around
// the panorama's centre, faded to blackVal outside the VR180 mask.

void vr180Pixel(int x, int y, __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
                __global const float* SphereMapVect, __global const float* vr180Mask, __global const float* sphereMap,
                __global const float* rotation, int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth,
                int outHeight, int rotWidth, int rotHeight, int blackVal, int panoType, int channels, int depth16) {
  const int h = outWidth / 2;
  const int right = x >= h;
  const int x0 = right ? x - h : x;
  const int lens = (panoType == 0) == (right == 0) ? 0 : 1;
  const float mx = (float)(x0 + outWidth / 4) * mapWidth / outWidth;
  const float my = outHeight > 1 ? (float)y * (mapHeight - 1) / (outHeight - 1) : 0.0f;
  float2 p = (float2)(mx, my);
  if (rotWidth == 3 && rotHeight == 3) p = kernel_RotationCoord(sphereMap, p, rotation, mapWidth, mapHeight);
  p.y = min(p.y, (float)(mapHeight - 1));
  float k;
  opencl_slerp_floatn(vr180Mask, mx, my, &k, mapWidth, mapHeight, 1);
  float uv[2];
  opencl_slerp_floatn(SphereMapVect + 2 * lens * mapWidth * mapHeight, p.x, p.y, uv, mapWidth, mapHeight, 2);
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  sampleImage(lens == 0 ? image0 : image1, depth16, uv[0] * inWidth, uv[1] * inHeight, c, inWidth, inHeight,
              channels);
  const int at = (y * outWidth + x) * channels;
  for (int ch = 0; ch < channels; ++ch) {
    const float v = c[ch] * k + blackVal * (1.0f - k) + 0.5f;
    if (depth16)
      ((__global ushort*)outImage)[at + ch] = convert_ushort_sat(v);
    else
      outImage[at + ch] = convert_uchar_sat(v);
  }
}

#define KOR_VR180_KERNEL(name, channels, depth16)                                                                  \
  __kernel void name(__global const uchar* image0, __global const uchar* image1, __global uchar* outImage,         \
                     __global const float* SphereMapVect, __global const float* vr180Mask,                         \
                     __global const float* sphereMap, __global const float* rotation, int mapWidth, int mapHeight, \
                     int inWidth, int inHeight, int outWidth, int outHeight, int rotWidth, int rotHeight,          \
                     int blackVal, int circleNum, int panoType) {                                                  \
    const int x = get_global_id(0), y = get_global_id(1);                                                          \
    if (x >= outWidth || y >= outHeight) return;                                                                   \
    vr180Pixel(x, y, image0, image1, outImage, SphereMapVect, vr180Mask, sphereMap, rotation, mapWidth, mapHeight,       \
               inWidth, inHeight, outWidth, outHeight, rotWidth, rotHeight, blackVal, panoType, channels, depth16); \
  }

KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_uchar1, 1, 0)
KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_uchar2, 2, 0)
KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_uchar3, 3, 0)
KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_ushort1, 1, 1)
KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_ushort2, 2, 1)
KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_ushort3, 3, 1)
KOR_VR180_KERNEL(kernel_template_alphaBlend3d_PanoLeftRight_ushort4, 4, 1)
