// The equirectangular blend: every output pixel the alpha-weighted mean of
// the lenses; the _logo members lay the logo patch over the nadir, the
// _BGRAlpha members weigh each lens sample by its gains.

__kernel void kernel_template_alphaBlend_ucharN(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const float* SphereMapVect, __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex,
    __global const float* sphereMap, __global const float* rotation, int mapWidth, int mapHeight, int inWidth,
    int inHeight, int outWidth, int outHeight, int rotWidth, int rotHeight, int channels, int circleNum,
    int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, 0, 0, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex, p.x, p.y,
             mapWidth, mapHeight, inWidth, inHeight, outWidth, 0, 0, channels, circleNum, index_offset, 0, x, y);
}

__kernel void kernel_template_alphaBlend_ucharN_logo(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const uchar* logoImage, __global const uchar* logoAlpha, __global const float* SphereMapVect,
    __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex, __global const float* sphereMap,
    __global const float* rotation, int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth,
    int outHeight, int logoWidth, int logoHeight, int rotWidth, int rotHeight, int channels, int circleNum,
    int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, logoImage, logoAlpha, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex,
             p.x, p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, logoWidth, logoHeight, channels, circleNum,
             index_offset, 0, x, y);
}

__kernel void kernel_template_alphaBlend_ucharN_BGRAlpha(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const float* SphereMapVect, __global const float* SphereAlpha, __global const float* BGRAlphaVect,
    __global const uchar* sphereAlphaIndex, __global const float* sphereMap, __global const float* rotation,
    int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth, int outHeight, int rotWidth,
    int rotHeight, int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, 0, 0, 0, SphereMapVect, SphereAlpha, BGRAlphaVect, 0, sphereAlphaIndex, p.x,
             p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, 0, 0, channels, circleNum, index_offset, 0, x, y);
}

__kernel void kernel_template_alphaBlend_ucharN_BGRAlpha_logo(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const uchar* logoImage, __global const uchar* logoAlpha, __global const float* SphereMapVect,
    __global const float* SphereAlpha, __global const float* BGRAlphaVect, __global const uchar* sphereAlphaIndex,
    __global const float* sphereMap, __global const float* rotation, int mapWidth, int mapHeight, int inWidth,
    int inHeight, int outWidth, int outHeight, int logoWidth, int logoHeight, int rotWidth, int rotHeight,
    int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, logoImage, logoAlpha, 0, SphereMapVect, SphereAlpha, BGRAlphaVect, 1,
             sphereAlphaIndex, p.x, p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, logoWidth, logoHeight,
             channels, circleNum, index_offset, 0, x, y);
}

// 16-bit outputs of 1 to 4 channels; the logo is read as 8-bit samples.
__kernel void kernel_template_alphaBlend_ushort(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const float* SphereMapVect, __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex,
    __global const float* sphereMap, __global const float* rotation, int mapWidth, int mapHeight, int inWidth,
    int inHeight, int outWidth, int outHeight, int rotWidth, int rotHeight, int channels, int circleNum,
    int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, 0, 0, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex, p.x, p.y,
             mapWidth, mapHeight, inWidth, inHeight, outWidth, 0, 0, channels, circleNum, index_offset, 1, x, y);
}

__kernel void kernel_template_alphaBlend_ushort_logo(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const uchar* logoImage, __global const uchar* logoAlpha, __global const float* SphereMapVect,
    __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex, __global const float* sphereMap,
    __global const float* rotation, int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth,
    int outHeight, int logoWidth, int logoHeight, int rotWidth, int rotHeight, int channels, int circleNum,
    int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, logoImage, logoAlpha, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex,
             p.x, p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, logoWidth, logoHeight, channels, circleNum,
             index_offset, 1, x, y);
}

// The gain-weighted 16-bit blend of 1 to 4 channels (the raw blender's
// 16-bit BGR panorama).
__kernel void kernel_template_alphaBlend_ushortN(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const float* SphereMapVect, __global const float* SphereAlpha, __global const float* BGRAlphaVect,
    __global const uchar* sphereAlphaIndex, __global const float* sphereMap, __global const float* rotation,
    int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth, int outHeight, int rotWidth,
    int rotHeight, int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, 0, 0, 0, SphereMapVect, SphereAlpha, BGRAlphaVect, 0, sphereAlphaIndex, p.x,
             p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, 0, 0, channels, circleNum, index_offset, 1, x, y);
}

__kernel void kernel_template_alphaBlend_ushortN_logo(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const uchar* logoImage, __global const uchar* logoAlpha, __global const float* SphereMapVect,
    __global const float* SphereAlpha, __global const float* BGRAlphaVect, __global const uchar* sphereAlphaIndex,
    __global const float* sphereMap, __global const float* rotation, int mapWidth, int mapHeight, int inWidth,
    int inHeight, int outWidth, int outHeight, int logoWidth, int logoHeight, int rotWidth, int rotHeight,
    int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = equirectPosition(sphereMap, rotation, x, y, mapWidth, mapHeight, outWidth, outHeight, rotWidth,
                                    rotHeight);
  blendPixel(image0, image1, outImage, logoImage, logoAlpha, 0, SphereMapVect, SphereAlpha, BGRAlphaVect, 1,
             sphereAlphaIndex, p.x, p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, logoWidth, logoHeight,
             channels, circleNum, index_offset, 1, x, y);
}
