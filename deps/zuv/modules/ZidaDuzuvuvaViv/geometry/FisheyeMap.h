#pragma once

// Lookup maps from the equirectangular panorama to one fisheye image, and
// band-parallel remaps of 8-bit interleaved images through such maps.
//
// Panorama pixel (x, y) of a W x H panorama is the direction
// (cos phi sin theta, sin phi sin theta, cos theta), theta = y pi / H,
// phi = 2 pi - x 2 pi / W (W - 1 and H - 1 in mode 1); row 0 is the +Z pole.
// A map entry (0, 0) marks a pixel that the lens does not see.

#include <cstdint>

#include <opencv2/core.hpp>

namespace kor {

// Single-precision lens polynomial of a lens type from the lens tables
// (angle in degrees off the lens axis).
float evalLensPolynomial(float angleDegrees, int lensType);
double evalLensPolynomial(double angleDegrees, int lensType);

// Writes regionWidth x regionHeight entries (the whole panorama when either
// is 0). cx, cy and radius are in pixels of a refWidth x refHeight image; the
// map samples an imageWidth x imageHeight image. fovDegrees 0 takes the lens
// type's own field of view. Mode 1 stores points normalised by the image size
// less 1.
void getFisheyeMap(float* out, float cx, float cy, float radius, int refWidth, int refHeight, int imageWidth,
                   int imageHeight, int panoWidth, int panoHeight, int lensType, const float* rotation, int regionX,
                   int regionY, int regionWidth, int regionHeight, float fovDegrees, int mode);
float* createFisheyeMap(float cx, float cy, float radius, int refWidth, int refHeight, int imageWidth,
                        int imageHeight, int panoWidth, int panoHeight, int lensType, const float* rotation,
                        int regionX, int regionY, int regionWidth, int regionHeight, float fovDegrees, int mode);

// The same for a table of directions (rows x cols of 3 floats) into a rows x
// cols map of normalised points, clamped into the image; runs on the shared
// worker pool.
void getFisheyeMapFromDirections(cv::Mat& outMap, const cv::Mat& directions, float cx, float cy, float radius,
                                 int lensType, int imageWidth, int imageHeight, int cols, int rows,
                                 const cv::Mat& rotation);

// Eight-band bilinear remap; mode 1 maps hold points normalised to the source
// size. Points with a negative coordinate leave the pixel 0; points at or past
// the last column or row read the edge pixels.
void parallelRemap(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
                   int height, int channels, int mode);
uint8_t* createRemappedImage(const uint8_t* src, const float* map, int srcWidth, int srcHeight, int width, int height,
                             int channels);

// Six-band remap with wrap-around sampling; dst is not cleared and channels
// from min(srcChannels, dstChannels) on are not touched.
void parallelRemapWrap(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
                       int height, int srcChannels, int dstChannels, int mode);
uint8_t* createRemappedImageWrap(const uint8_t* src, const float* map, int srcWidth, int srcHeight, int width,
                                 int height, int srcChannels, int dstChannels, int mode);

// mask = 1 where the map entry has x >= 0 and y >= 0.
void buildValidMask(uint8_t* mask, const float* map, int width, int height);
uint8_t* createValidMask(const float* map, int width, int height);

}  // namespace kor
