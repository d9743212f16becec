#pragma once

// Direction -> fisheye position table of one lens: six cube faces of W x W
// texels, each texel (u, v, weight) with u, v the lens image position divided
// by the image size and weight the blend weight (0 where the lens does not
// see the direction). Filled once per set-up, then read from many threads.

#include <array>

#include <opencv2/core.hpp>

#include "Steadix/Geometry/FisheyeModel.h"

namespace steadix {

// Bilinear value of a three-float image at (x, y); the 2x2 neighbourhood
// must lie inside the image.
cv::Vec3f bilinearVec3f(const float* first, float x, float y, size_t stepBytes);

class Cube2fisheyeMap {
public:
    Cube2fisheyeMap();
    Cube2fisheyeMap(int32_t width, float focalFactor);

    void allocateFaces(int32_t width);
    // Z: adjusting rotation, column-major.
    void setupCubeData(FisheyeModel& model, const std::array<float, 9>& Z, int32_t width, float focalFactor);
    void getFisheyeCoord(int face, const cv::Vec2f& position, cv::Vec3f& out) const;
    void directionToCubeFace(const cv::Vec3f& direction, int32_t& face, cv::Vec2f& position) const;
    // (u, v, weight) of a direction: face choice, texel position, lookup.
    void lookup(const Vec3f& direction, float* out) const;
    void rotateCubeData(Cube2fisheyeMap& other, const std::array<float, 9>& R) const;
    void renderCubeImage(const cv::Mat& source, cv::Mat& destination, int32_t width) const;

    int32_t faceCount = 6;
    float focal = 1.0f;
    int32_t faceWidth = 256;
    cv::Mat cubeData;
    std::array<cv::Mat, 6> faces;
    cv::Mat stacked;
};

}  // namespace steadix
