/*
 * Runs the OpenCL kernels that build, compose and rewrite the maps between the panorama, the
 * seam's line image and the lens images. Each exported function works out its angles and Z
 * rotations on the host, starts one kernel through launch and returns the status, keeping no state
 * between calls. The belt geometry is derived in one helper, so maps to and from the line image
 * agree only when they are built with the same line height, theta range, lens and sector shift.
 * Images passed as inout must hold valid contents before the call.
 */
#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderUtils.h"

#include "ZidaDuzuvuvaViv/Opencl/private/OclKernel.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/opencl_programs.h"

namespace kor {
namespace opencl_seamless {
namespace {

using namespace ocl_detail;

cv::UMat rotationZ(float degrees) {
  cv::Mat r = cv::Mat::eye(3, 3, CV_32F);
  rotateZ(degrees, r.ptr<float>());
  cv::UMat u;
  r.copyTo(u);
  return u;
}

// The belt of one lens: rows along the seam circle from sTheta on.
struct Belt {
  // Angles are in degrees. addAngle is the step from one line row to the next; cylinderRadius is
  // measured in those rows, as the radius of a circle whose circumference takes 360 / addAngle of
  // them.
  float addAngle, cylinderRadius, indexAngle, offsetAngle;
};

// Dividing by the height less one puts the first row at sTheta and the last at eTheta; a height of
// 1 would divide by zero. With 181 rows from 0 to 180, addAngle is 1 and cylinderRadius about
// 57.3. Two lenses give a step of 180 and an offsetAngle of 0, four give 90 and 45.
Belt belt(int lineHeight, float sTheta, float eTheta, int lensIndex, int lensCount, int sectorShift) {
  Belt b;
  b.addAngle = (eTheta - sTheta) / static_cast<float>(lineHeight - 1);
  b.cylinderRadius = 360.0f / b.addAngle / 6.2831855f;
  const float step = 360.0f / static_cast<float>(lensCount);
  b.offsetAngle = (180.0f - step) / 2;
  b.indexAngle = static_cast<float>(lensIndex) * step;
  // Moves the belt by half a lens step: with two lenses, 1 adds 90 degrees and 2 takes 90 off.
  // Other values leave it at the lens's own angle.
  if (sectorShift == 1) b.indexAngle += step / 2;
  if (sectorShift == 2) b.indexAngle -= step / 2;
  return b;
}

}  // namespace

int getLeftSphereAlpha(cv::UMat& alpha, const cv::UMat& sphereMap, float blendAngle, float minBlendAngle,
                       int lensType, int lensCount, int lensIndex) {
  const float half = blendAngle / 2;
  // minBlendAngle counts for lens types 13 and 17 only; for the others both half widths passed to
  // the kernel are equal.
  const float minHalf = (lensType == 13 || lensType == 17) ? minBlendAngle / 2 : half;
  const float step = 360.0f / static_cast<float>(lensCount);
  const float indexAngle = static_cast<float>(lensIndex) * step;
  const float offset = (180.0f - step) / 2;
  return launch("kernel_getLeftSphereAlpha", cl_programs::seamless_maps, lowercaseLines("kernel_getLeftSphereAlpha"),
                alpha.cols, alpha.rows, inout(alpha), in(sphereMap), in(rotationZ(offset + indexAngle)),
                in(rotationZ(indexAngle - offset)), alpha.cols, alpha.rows, half, minHalf, indexAngle);
}

int getLeftSphere2LineMap(cv::UMat& map, int inWidth, int inHeight, int outWidth, int outHeight, float sTheta,
                          float eTheta, int lensIndex, int lensCount, int sectorShift) {
  const Belt b = belt(outHeight, sTheta, eTheta, lensIndex, lensCount, sectorShift);
  // This rotation is the inverse of the one getLeftLine2SphereMap passes, as the two maps run in
  // opposite directions.
  return launch("getLeftSphere2LineMap", cl_programs::seamless_maps, capitalLines("getLeftSphere2LineMap"), outWidth,
                outHeight, out(map), in(rotationZ(-(b.offsetAngle + b.indexAngle))), outWidth, outHeight, sTheta,
                eTheta, b.addAngle, b.cylinderRadius, b.indexAngle, b.offsetAngle, inWidth, inHeight);
}

// The rotation is offsetAngle - indexAngle, where the left belt negates both: for lens 1 of four
// without a sector shift that is -45 degrees here against -135 there.
int getRightSphere2LineMap(cv::UMat& map, int inWidth, int inHeight, int outWidth, int outHeight, float sTheta,
                           float eTheta, int lensIndex, int lensCount, int sectorShift) {
  const Belt b = belt(outHeight, sTheta, eTheta, lensIndex, lensCount, sectorShift);
  return launch("getRightSphere2LineMap", cl_programs::seamless_maps, capitalLines("getRightSphere2LineMap"),
                map.cols, map.rows, out(map), in(rotationZ(b.offsetAngle - b.indexAngle)), map.cols, map.rows,
                sTheta, eTheta, b.addAngle, b.cylinderRadius, b.indexAngle, b.offsetAngle, inWidth, inHeight);
}

int getLeftLine2SphereMap(cv::UMat& map, const cv::UMat& alpha, const cv::UMat& sphereMap, int lineWidth,
                          int lineHeight, int outWidth, int outHeight, float sTheta, float eTheta, int lensIndex,
                          int lensCount, int sectorShift) {
  const Belt b = belt(lineHeight, sTheta, eTheta, lensIndex, lensCount, sectorShift);
  // The map goes in as inout because entries outside the blend zone are not written, so their
  // values must come from the caller.
  return launch("getLeftLine2SphereMap", cl_programs::seamless_maps, capitalLines("getLeftLine2SphereMap"), outWidth,
                outHeight, inout(map), in(alpha), in(sphereMap), in(rotationZ(b.offsetAngle + b.indexAngle)), outWidth,
                outHeight, lineWidth, sTheta, b.addAngle, b.cylinderRadius);
}

int mapMerge(const cv::UMat& map0, const cv::UMat& map1, cv::UMat& mapOut, int width0, int height0, int width1,
             int height1) {
  return launch("mapMerge", cl_programs::seamless_maps, capitalLines("mapMerge"), width0, height0, in(map0), in(map1),
                out(mapOut), width0, height0, width1, height1);
}

int getLeftLineSphereMap(const cv::UMat& fisheye2LineMap, const cv::UMat& flow, const cv::UMat& sphereAlpha,
                         const cv::UMat& line2SphereMap, cv::UMat& lineSphereMap, int lineWidth, int lineHeight,
                         int outWidth, int outHeight, int index) {
  return launch("getLineSphereMap", cl_programs::seamless_maps, capitalLines("getLineSphereMap"), lineSphereMap.cols,
                lineSphereMap.rows, in(fisheye2LineMap), in(flow), in(sphereAlpha), in(line2SphereMap),
                inout(lineSphereMap), lineWidth, lineHeight, outWidth, outHeight, index);
}

int changeMapForOpenGL(cv::UMat& map, bool is57K, bool isLeft, float offx, float offy) {
  // isLeft matters for the 5.7K forms only; the plain form treats both lenses alike.
  const char* name = !is57K ? "changeMap" : (isLeft ? "changeMap_57K_left" : "changeMap_57K_right");
  return launch(name, cl_programs::seamless_maps, capitalLines(name), map.cols, map.rows, inout(map), map.cols,
                map.rows, offx, offy);
}

int changeFisheye2SphereMapForSteadix(cv::UMat& map) {
  return launch("changef2sMap", cl_programs::seamless_maps, capitalLines("changef2sMap"), map.cols, map.rows,
                inout(map), map.cols, map.rows, map.rows / 2);
}

}  // namespace opencl_seamless
}  // namespace kor
