#pragma once

// OpenCL kernels of the seamless blender: the lens alpha, the maps between
// the panorama and the seam belt's line image (rows along the seam, columns
// across it), map composition, the per-frame seam warp and two conversions
// of lens maps. Images are continuous CV_32F device images, updated in
// place; nothing is allocated. Every function returns 0, -2 (kernel not
// created), -3 (argument not set) or -4 (run failed), with an error line.

#include <opencv2/core.hpp>

namespace kor {
namespace opencl_seamless {

// Weight of lens `lensIndex` (1 on its side, a ramp across the seam); pixels
// beyond the ramp keep their value.
int getLeftSphereAlpha(cv::UMat& alpha, const cv::UMat& sphereMap, float blendAngle, float minBlendAngle,
                       int lensType, int lensCount, int lensIndex);

// Line pixel -> panorama pixel coordinates, for the left belt of a lens and
// the right belt of its neighbour. The line height must be at least 2.
int getLeftSphere2LineMap(cv::UMat& map, int inWidth, int inHeight, int outWidth, int outHeight, float sTheta,
                          float eTheta, int lensIndex, int lensCount, int sectorShift);
int getRightSphere2LineMap(cv::UMat& map, int inWidth, int inHeight, int outWidth, int outHeight, float sTheta,
                           float eTheta, int lensIndex, int lensCount, int sectorShift);

// Panorama pixel -> line pixel coordinates, written only inside the blend
// zone (0 < alpha < 1).
int getLeftLine2SphereMap(cv::UMat& map, const cv::UMat& alpha, const cv::UMat& sphereMap, int lineWidth,
                          int lineHeight, int outWidth, int outHeight, float sTheta, float eTheta, int lensIndex,
                          int lensCount, int sectorShift);

// mapOut(x, y) = map1 sampled (clamped bilinear) at map0(x, y).
int mapMerge(const cv::UMat& map0, const cv::UMat& map1, cv::UMat& mapOut, int width0, int height0, int width1,
             int height1);

// The flow-corrected lens positions of the blend zone, written into rows
// index * outHeight .. of the stacked lens map.
int getLeftLineSphereMap(const cv::UMat& fisheye2LineMap, const cv::UMat& flow, const cv::UMat& sphereAlpha,
                         const cv::UMat& line2SphereMap, cv::UMat& lineSphereMap, int lineWidth, int lineHeight,
                         int outWidth, int outHeight, int index);

// Offsets entries with a source by (offx, offy); the 5.7K forms also turn an
// x across a side-by-side frame into one across the lens's own image.
int changeMapForOpenGL(cv::UMat& map, bool is57K, bool isLeft, float offx, float offy);

// Turns a stacked map over each lens's own image into one over a
// side-by-side frame (lens 0 in rows below half the rows).
int changeFisheye2SphereMapForSteadix(cv::UMat& map);

}  // namespace opencl_seamless
}  // namespace kor
