#pragma once

// One fisheye lens as the cube-face and side-view builders read it.

#include <cstdint>

#include <opencv2/core.hpp>

namespace kor {

// Cube faces: 0 +Y, 1 -Y, 2 +Z (top), 3 -Z (bottom), 4 -X, 5 +X; laid out
// 3 x 2 with faces 0, 1, 2 on the top row.
enum CUBETYPE { CUBE_POS_Y = 0, CUBE_NEG_Y = 1, CUBE_POS_Z = 2, CUBE_NEG_Z = 3, CUBE_NEG_X = 4, CUBE_POS_X = 5 };

// Three rotation angles in degrees.
struct LensAngles {
  float aboutX = 0.0f;
  float aboutY = 0.0f;
  float aboutZ = 0.0f;
};

struct FisheyeLens {
  float fov = 0.0f;      // field of view, degrees
  float cx = 0.0f;       // image-circle centre, pixels of the lens image
  float cy = 0.0f;
  float radius = 0.0f;   // image-circle radius at half the field of view
  int32_t refWidth = 0;  // size of the image the circle was measured on
  int32_t refHeight = 0;
  int32_t lensType = 0;  // low 8 bits select the lens polynomial
  int32_t param0 = 0;    // 2048 in the rig map set; not read here
  int32_t param1 = 0;    // 1024 in the rig map set; not read here
  // 1: the image holds this lens alone; 2: two lenses side by side, this one
  // the left when cx < imageWidth / 2.
  int32_t layout = 0;
  int32_t reserved[4] = {0, 0, 0, 0};

  // New N x N maps (2 floats per entry, caller frees with delete[]) from a
  // cube face to this lens's image; mode 1 stores normalised points.
  float* getCubeFaceMap(const LensAngles& angles, int imageWidth, int imageHeight, int N, int face, int mode) const;
  float* getCubeFaceMapWithMatrix(const LensAngles& angles, int imageWidth, int imageHeight, int N, int face,
                                  const cv::Mat& extraMatrix, int mode) const;
  // New outWidth x outHeight map from a plane view towards -X to this lens.
  float* getSideViewMap(const LensAngles& angles, int imageWidth, int imageHeight, int outWidth, int outHeight,
                        float viewFovDegrees, const cv::Mat& extraMatrix, float extraZDegrees, int mode) const;
};

}  // namespace kor
