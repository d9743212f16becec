#pragma once

// Rotation of an equirectangular panorama: remap tables that show the
// sphere turned by a rotation.
//
//   cv::Mat mapX, mapY;
//   zuv::buildRotationMaps(0.f, 1.5707964f, 0.f, pano.size(), mapX, mapY);
//   cv::remap(pano, rotated, mapX, mapY, cv::INTER_LINEAR);
//
// Row i is the polar angle i * pi / H from the top, column j the azimuth
// j * 2 pi / W. With b = +pi/2 the seam circle through the columns W/4 and
// 3W/4 lands on the middle row; -pi/2 turns it back.

#include <opencv2/core.hpp>

namespace zuv {

// out = Rx(a) * Ry(b) * Rz(c), CV_32F 3 x 3, with
// Rx(a)[1][2] = sin a, Ry(b)[0][2] = sin b, Rz(c)[0][1] = sin c.
void rotationMatrix(float a, float b, float c, cv::Mat& out);

// Two CV_32F tables of size.height x size.width (source column, source row
// per pixel), never above W - 1 and H - 1.
void buildRotationMaps(float a, float b, float c, cv::Size size, cv::Mat& mapX, cv::Mat& mapY);

}  // namespace zuv
