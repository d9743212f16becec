#pragma once

// Rotation matrices from angles in degrees, wrap-around bilinear sampling of
// images and remap maps, map composition, fisheye pixel <-> direction and
// band-parallel rounded remaps of 8-bit images.
//
// Rotation matrices are 9 row-major floats; rotateX/Y/Z multiply on the right,
// so rotateY(b), rotateZ(c), rotateX(a) on the identity give Ry(b) Rz(c) Rx(a).
// Images are row-major without gaps; maps hold (x, y) float pairs. Sampling
// wraps in both directions (the image is a torus). A non-finite coordinate, or
// an empty image, samples nothing: the outputs are 0.

#include <cstdint>

#include <opencv2/core.hpp>

namespace kor {

void rotateX(float angleDegrees, float* M);
void rotateY(float angleDegrees, float* M);
void rotateZ(float angleDegrees, float* M);
// M = M * N; N must not alias M.
void multiplyInPlace(float* M, const float* N);

// The same rotations with the degrees converted to radians in double
// precision (used by the offset-text code); may differ in the last bit.
namespace precise {
void rotateX(float angleDegrees, float* M);
void rotateY(float angleDegrees, float* M);
void rotateZ(float angleDegrees, float* M);
}  // namespace precise

void sampleBilinearWrap(const float* src, float x, float y, float* out, int width, int height, int channels);
void sampleBilinearWrapU8(const uint8_t* src, float x, float y, float* out, int width, int height, int channels);
void sampleBilinearWrapU8Channels(const uint8_t* src, float x, float y, float* out, int width, int height,
                                  int pixelSize, int channels);
void sampleBilinearWrapU8ToU8(const uint8_t* src, float x, float y, uint8_t* out, int width, int height,
                              int pixelSize, int channels);

void remapPixel(const uint8_t* src, const float* map, float x, float y, float* out, int srcWidth, int srcHeight,
                int mapWidth, int mapHeight, int channels, int mode);
void remapPixelChannels(const uint8_t* src, const float* map, float x, float y, float* out, int srcWidth,
                        int srcHeight, int mapWidth, int mapHeight, int pixelSize, int channels, int mode);
void remapPixelU8(const uint8_t* src, const float* map, float x, float y, uint8_t* out, int srcWidth, int srcHeight,
                  int mapWidth, int mapHeight, int pixelSize, int channels, int mode);

// Largest of the four pixels around the point, coordinates clamped.
void sampleMaxNearest(const cv::Mat& image, cv::Point2f point, uint8_t& out);

// out = map2 sampled at every point of map1 (map1 first, then map2).
void composeMaps(const float* map1, const float* map2, float* out, int width, int height, int map2Width,
                 int map2Height);
float* createComposedMap(const float* map1, const float* map2, int width, int height, int map2Width, int map2Height);
void remapSingleChannel(const float* src, float* out, const float* map, int srcWidth, int srcHeight, int width,
                        int height);
float* createRemappedSingleChannel(const float* src, const float* map, int srcWidth, int srcHeight, int width,
                                   int height);

// Six-band remaps with wrap-around and rounding (round half up).
void parallelRemapRounded(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
                          int height, int channels, int mode);
uint8_t* createRemappedImageRounded(const uint8_t* src, const float* map, int srcWidth, int srcHeight, int width,
                                    int height, int channels, int mode);
void parallelRemapRoundedChannels(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight,
                                  int width, int height, int srcChannels, int dstChannels, int mode);
uint8_t* createRemappedImageRoundedChannels(const uint8_t* src, const float* map, int srcWidth, int srcHeight,
                                            int width, int height, int srcChannels, int dstChannels, int mode);

// Unit viewing direction of a fisheye pixel, turned by R (3x3 float matrix).
void fisheyePointToDirection(float* out, cv::Point2f point, float cx, float cy, float radius, const cv::Mat& R,
                             float fovDegrees, int lensType);
// Fisheye pixel of a direction in the lens's own frame.
void directionToFisheyePoint(cv::Point2f& out, const float* direction, float cx, float cy, float radius,
                             float fovDegrees, int lensType);

}  // namespace kor
