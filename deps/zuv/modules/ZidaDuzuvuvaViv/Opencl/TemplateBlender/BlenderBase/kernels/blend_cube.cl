// The blend into a 3 x 2 layout of cube faces: top row +y, -y, zenith;
// bottom row nadir, -x, +x. Every face reaches 1 % beyond its edges.

float2 kernel_cube2SphereCoord(int x, int y, int outWidth, __global const float* rotation, int rotWidth,
                               int rotHeight, int mapWidth, int mapHeight) {
  const int f = max(outWidth / 3, 1);
  const int col = x < f ? 0 : (x < 2 * f ? 1 : 2);
  const int row = y < f ? 0 : 1;
  const float xl = x - col * f, yl = y - row * f;
  const float tx = ((xl + 0.5f) / f - 0.5f) * 1.01f + 0.5f;
  const float ty = ((yl + 0.5f) / f - 0.5f) * 1.01f + 0.5f;
  float3 p;
  if (row == 0) {
    if (col == 0) p = (float3)(tx - 0.5f, 0.5f, 0.5f - ty);
    else if (col == 1) p = (float3)(0.5f - tx, -0.5f, 0.5f - ty);
    else p = (float3)(0.5f - ty, tx - 0.5f, 0.5f);
  } else {
    if (col == 0) p = (float3)(ty - 0.5f, tx - 0.5f, -0.5f);
    else if (col == 1) p = (float3)(-0.5f, tx - 0.5f, 0.5f - ty);
    else p = (float3)(0.5f, 0.5f - tx, 0.5f - ty);
  }
  if (rotWidth == 3 && rotHeight == 3) {
    p = (float3)(rotation[0] * p.x + rotation[1] * p.y + rotation[2] * p.z,
                 rotation[3] * p.x + rotation[4] * p.y + rotation[5] * p.z,
                 rotation[6] * p.x + rotation[7] * p.y + rotation[8] * p.z);
  }
  p = p / length(p);
  float phi = atan2(-p.y, p.x) / (2.0f * M_PI_F);
  if (phi < 0.0f) phi += 1.0f;
  const float theta = acos(clamp(p.z, -1.0f, 1.0f)) / M_PI_F;
  return (float2)(phi * mapWidth, min(theta * (mapHeight - 1), (float)(mapHeight - 1)));
}

__kernel void kernel_template_alphaBlend_cube_ucharN(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const float* SphereMapVect, __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex,
    __global const float* rotation, int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth,
    int outHeight, int rotWidth, int rotHeight, int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = kernel_cube2SphereCoord(x, y, outWidth, rotation, rotWidth, rotHeight, mapWidth, mapHeight);
  blendPixel(image0, image1, outImage, 0, 0, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex, p.x, p.y,
             mapWidth, mapHeight, inWidth, inHeight, outWidth, 0, 0, channels, circleNum, index_offset, 0, x, y);
}

__kernel void kernel_template_alphaBlend_cube_ucharN_logo(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const uchar* logoImage, __global const uchar* logoAlpha, __global const float* SphereMapVect,
    __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex, __global const float* rotation,
    int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth, int outHeight, int logoWidth,
    int logoHeight, int rotWidth, int rotHeight, int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = kernel_cube2SphereCoord(x, y, outWidth, rotation, rotWidth, rotHeight, mapWidth, mapHeight);
  blendPixel(image0, image1, outImage, logoImage, logoAlpha, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex,
             p.x, p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, logoWidth, logoHeight, channels, circleNum,
             index_offset, 0, x, y);
}

__kernel void kernel_template_alphaBlend_cube_ushort(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const float* SphereMapVect, __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex,
    __global const float* rotation, int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth,
    int outHeight, int rotWidth, int rotHeight, int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = kernel_cube2SphereCoord(x, y, outWidth, rotation, rotWidth, rotHeight, mapWidth, mapHeight);
  blendPixel(image0, image1, outImage, 0, 0, 0, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex, p.x, p.y,
             mapWidth, mapHeight, inWidth, inHeight, outWidth, 0, 0, channels, circleNum, index_offset, 1, x, y);
}

// The logo of the 16-bit cube blend is a 16-bit image with a 16-bit alpha
// (still counted out of 255).
__kernel void kernel_template_alphaBlend_cube_ushort_logo(
    __global const uchar* image0, __global const uchar* image1, __global uchar* outImage,
    __global const uchar* logoImage, __global const uchar* logoAlpha, __global const float* SphereMapVect,
    __global const float* SphereAlpha, __global const uchar* sphereAlphaIndex, __global const float* rotation,
    int mapWidth, int mapHeight, int inWidth, int inHeight, int outWidth, int outHeight, int logoWidth,
    int logoHeight, int rotWidth, int rotHeight, int channels, int circleNum, int index_offset) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= outWidth || y >= outHeight) return;
  const float2 p = kernel_cube2SphereCoord(x, y, outWidth, rotation, rotWidth, rotHeight, mapWidth, mapHeight);
  blendPixel(image0, image1, outImage, logoImage, logoAlpha, 1, SphereMapVect, SphereAlpha, 0, 0, sphereAlphaIndex,
             p.x, p.y, mapWidth, mapHeight, inWidth, inHeight, outWidth, logoWidth, logoHeight, channels, circleNum,
             index_offset, 1, x, y);
}
