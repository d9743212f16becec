#pragma once

// Rotation helpers for multi-lens offsets: levelling a set of lens
// rotations so their mean viewing axis is (-1, 0, 0), and spreading a
// relative rotation evenly over several lenses.

#include <vector>

#include <opencv2/core.hpp>

namespace kor {

// Rotation vectors (Rodrigues, 3 x 1 or 1 x 3): every rotation Ri is
// multiplied on the right by the shortest-arc rotation from (-1, 0, 0) to
// the sum of Ri (-1, 0, 0).
void levelRotationVectors(std::vector<cv::Mat>& rotationVectors);
// The same for exactly six vectors (anything else is left alone).
void levelSixRotations(std::vector<cv::Mat>& rotationVectors);
// M = product of Bi Ai^T (each new factor on the left); every Bi becomes
// Bi R with R the 1/n step from the identity towards M.
void spreadRelativeRotation(const std::vector<cv::Mat>& A, std::vector<cv::Mat>& B);

}  // namespace kor
