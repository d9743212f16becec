#pragma once

// The procedural equirectangular scene the generator films, and the frame
// code stamped into every picture so seek tests can tell frames apart.

#include <cstdint>

#include <opencv2/core.hpp>

namespace korv {

// A BGR equirectangular picture (width = 2 x height): hue bands by
// longitude, sky above and ground below, a 15-degree grid, compass letters
// and seeded shapes. The same seed gives the same pixels.
cv::Mat MakeScene(int width, int height, uint64_t seed);
// The scene's dark lines every 15 degrees of longitude and latitude.
void DrawSceneGrid(cv::Mat* scene);

// The 16-bit frame code: a white-black guard, then 16 cells (most
// significant bit first, white = 1) along the top edge of the frame,
// starting one cell in from the left. Cells are `cell` pixels square.
int FrameCodeCell(int frame_height);
void DrawFrameCode(cv::Mat* bgr, int index, int cell);
// The code read back from a BGR or grey picture; -1 when the guard is not
// there.
int ReadFrameCode(const cv::Mat& picture, int cell);

}  // namespace korv
