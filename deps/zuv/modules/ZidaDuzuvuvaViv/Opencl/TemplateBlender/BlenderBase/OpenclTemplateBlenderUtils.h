#pragma once

// OpenCL kernels of the template blender: the fixed geometry built at
// initialisation (sphere map, lens maps, alphas, alpha index, VR180 mask) and
// the per-frame blends of the lens images into the output plane.
//
// Images are continuous device images without row padding. Stacked images
// hold lens i in rows i*H .. (i+1)*H - 1. Maps hold lens positions normalised
// by the lens image's width and height; an entry whose x is not above 0 has
// no source. Every function returns 0, -2 (kernel not created), -3 (argument
// not set), -4 (run failed) or -5 (unsupported image type), with one error
// line for each failure; nothing is launched after a failed step.

#include <vector>

#include <opencv2/core.hpp>

namespace kor {
namespace opencl_template {

// Direction (3 floats) of every pixel of a W x H panorama:
// theta = y pi / (H - 1), phi = 2 pi - x 2 pi / W.
int getSphereMap(cv::UMat& sphereMap);

// One lens's normalised map (2 floats per pixel, outWidth x outHeight) from
// the sphere map; the circle is in pixels of a width x height lens image and
// `rotation` (3 x 3 floats, row-major) turns a panorama direction into the
// lens frame.
int ocl_getMap(cv::UMat& map, const cv::UMat& sphereMap, float cx, float cy, float radius, int lensType, int width,
               int height, int outWidth, int outHeight, const cv::Mat& rotation);

// Mirrors lens 0's map (u -> 0.5 - u) for offsets of version 5.
int flipLeftMap(cv::UMat& map);

// A stacked two-lens map over one side-by-side frame becomes one over each
// lens's own image.
int convertFisheye2SphereMap_4KTo57K(cv::UMat& map);

// The template weight of lens `lensIndex` (angles in degrees, full widths).
int getLeftSphereAlpha(cv::UMat& alpha, const cv::UMat& sphereMap, float blendAngle, float minBlendAngle,
                       int lensType, int lensCount, int lensIndex);
// The same with the blend zone narrowed to `specificAngle` within sZ < z < eZ.
int getLeftSphereAlpha(cv::UMat& alpha, const cv::UMat& sphereMap, float blendAngle, float minBlendAngle,
                       float specificAngle, float sZ, float eZ, int lensType, int lensCount, int lensIndex);

// Bit i set where lens i's alpha is above 0; created when empty.
int getAlphaIndex(const cv::UMat& alphaStack, cv::UMat& alphaIndex, int outWidth, int outHeight, int vectSize);

// The fade of the VR180 layouts (replaced by a new image).
int getVR180MaskAlpha(cv::UMat& mask, const cv::UMat& sphereMap);

// The equirectangular blend of the first two lens images into `out` (8-bit
// or 16-bit, 1 to 4 channels), with the logo patch over the nadir when `logo`
// is not empty (a logo under 2 pixels wide is left out).
int alphaBlendLogo(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& map, const cv::UMat& alpha,
                   const cv::UMat& alphaIndex, const cv::UMat& sphereMap, const cv::UMat& rotation,
                   const cv::UMat& logo, const cv::UMat& logoAlpha, bool rotate, int mapWidth, int mapHeight,
                   int circleNum, int indexOffset);
// The same with every lens sample weighed by its gains (3 floats per pixel,
// stacked like the maps).
int alphaBlendLogo(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& map, const cv::UMat& alpha,
                   const cv::UMat& gains, const cv::UMat& alphaIndex, const cv::UMat& sphereMap,
                   const cv::UMat& rotation, const cv::UMat& logo, const cv::UMat& logoAlpha, bool rotate,
                   int mapWidth, int mapHeight, int circleNum, int indexOffset);
// The blend into a 3 x 2 cube layout (faces of outWidth / 3).
int alphaCubeBlendLogo(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& map,
                       const cv::UMat& alpha, const cv::UMat& alphaIndex, const cv::UMat& sphereMap,
                       const cv::UMat& rotation, const cv::UMat& logo, const cv::UMat& logoAlpha, bool rotate,
                       int mapWidth, int mapHeight, int circleNum, int indexOffset);
// VR180 side by side: lens 0 left for panoType 0, right for 1; blackVal
// where the mask is 0. 8-bit outputs of 1 to 3 channels, 16-bit of 1 to 4.
int alphaBlend3d_PanoLeftRight(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& vr180Mask,
                               const cv::UMat& map, const cv::UMat& sphereMap, const cv::UMat& rotation, bool rotate,
                               int mapWidth, int mapHeight, int circleNum, int blackVal, int panoType);

}  // namespace opencl_template
}  // namespace kor
