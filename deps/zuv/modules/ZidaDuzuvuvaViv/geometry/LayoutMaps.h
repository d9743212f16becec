#pragma once

// Maps between the equirectangular panorama and two packed layouts of the
// sphere: the 3 x 2 cube layout (faces 0, 1, 2 on the top row) and the
// pyramid layout (a square whose inner diamond is the pyramid's base and
// whose corner triangles are its side faces). Rotations are optional 3 x 3
// float matrices (null: identity).

#include <opencv2/core.hpp>

namespace kor {

struct PlanePoint {
  float x, y, z;
};

struct Plane {
  float a, b, c, d;  // a x + b y + c z + d = 0
};

// (u, v) in [0, 1) x [0, 1] in mode 1, else scaled by the panorama size less 1.
void directionToEquirectPoint(float x, float y, float z, int panoWidth, int panoHeight, int mode, float* out);

void getCubeLayoutEquirectMap(float* out, int panoWidth, int panoHeight, int width, int height, const float* R,
                              int mode);
float* createCubeLayoutEquirectMap(int panoWidth, int panoHeight, int width, int height, const float* R, int mode);
// Mode 0 stores cube-layout pixels, any other mode normalised points.
void getEquirectCubeLayoutMap(float* out, int cubeWidth, int cubeHeight, int width, int height, const float* R,
                              int mode);
float* createEquirectCubeLayoutMap(int cubeWidth, int cubeHeight, int width, int height, const float* R, int mode);
void getPyramidEquirectMap(float* out, int panoWidth, int panoHeight, int width, int height, const float* R, int mode);
float* createPyramidEquirectMap(int panoWidth, int panoHeight, int width, int height, const float* R, int mode);
// Mode 0 stores pyramid-layout pixels, any other mode normalised points.
void getEquirectPyramidMap(float* out, int pyramidWidth, int pyramidHeight, int width, int height, const float* R,
                           int mode);
float* createEquirectPyramidMap(int pyramidWidth, int pyramidHeight, int width, int height, const float* R, int mode);

// Rescales the normalised x of a top-bottom stereo map (CV_32FC2) in place so
// that it addresses a side-by-side pair; runs `bands` bands on the shared pool.
void packStereoMapSideBySide(cv::Mat& map, int bands);

void planeFromPoints(const PlanePoint& p, const PlanePoint& q, const PlanePoint& r, Plane& out);
float evalPlane(float x, float y, float z, const Plane& plane);
void solvePlaneX(float& x, float y, float z, const Plane& plane);
void solvePlaneY(float x, float& y, float z, const Plane& plane);
void solvePlaneZ(float x, float y, float& z, const Plane& plane);
void projectRayToPlane(float& x, float& y, float& z, const Plane& plane);

}  // namespace kor
