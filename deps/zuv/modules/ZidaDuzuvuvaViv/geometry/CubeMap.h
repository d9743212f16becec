#pragma once

// Maps between cube faces and the equirectangular panorama or a fisheye
// image. A face of N x N pixels is sampled at s = (2j - N) / N,
// o = (N - 2i) / N; face directions: 0 (s, 1, o), 1 (-s, -1, o), 2 (o, s, 1),
// 3 (-o, s, -1), 4 (-1, s, o), 5 (1, -s, o).

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/FisheyeLens.h"

namespace kor {

// N x N entries: the panorama pixel each face sample sees. `rotation` may be
// null (9 floats otherwise).
void getCubeFaceEquirectMap(float* out, int panoWidth, int panoHeight, int N, int face, const float* rotation);
float* createCubeFaceEquirectMap(int panoWidth, int panoHeight, int N, int face, const float* rotation);
// Face 4 (-X) only; mode 1 uses N - 1 as the face divisor.
void getNegXFaceEquirectMap(float* out, int panoWidth, int panoHeight, int N, const float* rotation, int mode);
float* createNegXFaceEquirectMap(int panoWidth, int panoHeight, int N, const float* rotation, int mode);
// New N x N map from face 4 to a two-lens side-by-side image.
float* getFisheyeNegXFaceMap(const FisheyeLens& lens, const LensAngles& angles, int imageWidth, int imageHeight, int N,
                             const cv::Mat& extraMatrix, float extraZDegrees, int mode);

}  // namespace kor
