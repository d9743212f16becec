#pragma once

// Chooses which of several candidate lens offsets stitches sample frames
// best: each candidate renders both lenses' seam bands, scores by their
// SSIM, each frame votes for its best candidate and the most votes win
// (ties: the lower index).

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {

// Candidates are two-lens offset texts of the frames' side-by-side size.
// No candidates: an empty text. Frames that are not 8-bit BGR of the
// candidates' size cast no vote.
std::string chooseOffset(const std::vector<std::string>& candidates, const std::vector<cv::Mat>& frames);
std::string chooseOffsetForImage(const std::vector<std::string>& candidates, const cv::Mat& frame);
std::string chooseOffsetForImage(const std::vector<std::string>& candidates, const cv::Mat* frame);

// Mean SSIM per channel (11 x 11 Gaussian window, sigma 1.5).
cv::Scalar computeSsim(const cv::Mat& a, const cv::Mat& b);

// The score of one offset on a frame (bands 1200 wide from 80 degrees).
double scoreOffset(const std::string& offset, const cv::Mat& frame);
// a when its bands agree at least as well as b's, else b (also for a NaN a).
std::string compareOffsets(const std::string& a, const std::string& b, const cv::Mat& frame);
// Circles blended linearly (b rescaled to a's width), lens 1's rotation by
// spherical interpolation; t <= 0 gives a, t >= 1 gives b.
std::string interpolateOffsets(const std::string& a, const std::string& b, float t);
// Turns both lenses of a two-lens text, in place, by half the shortest
// rotation between their (0, -1, 0) directions, so those directions meet.
void balanceLensRotations(std::string& offset);

}  // namespace kor
