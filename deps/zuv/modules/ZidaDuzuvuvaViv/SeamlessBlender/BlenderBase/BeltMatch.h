#pragma once

// Displacement of one overlap belt image against the other by template
// matching. A belt's rows run around the seam ring (the last row neighbours
// the first), its columns across the overlap. The belt is cut into 40 bands;
// in each, a 3 x 3 grid of patches of the first image is matched inside the
// band of the second image, the nine score maps are fused, one match per
// band is chosen by a best path across the bands, and the per-band offsets
// are spread into two dense maps (every column of a row alike, A = -B).
//
//   cv::Mat A(belt0.size(), CV_32FC2), B(belt0.size(), CV_32FC2);
//   kor::computeBeltFlowByTemplateMatch(belt0, belt1, A, B, false);
//
// Both belt images get the patch and match outlines drawn into them.

#include <vector>

#include <opencv2/core.hpp>

namespace kor {

// Belts: same size and type (8-bit or float), at least 240 rows and 10
// columns; A and B: rows x cols CV_32FC2, written in place. Anything else
// raises cv::Exception before an image or map is touched. With
// `delayOneCall` the maps of the previous delayed call are returned (the
// first delayed call returns its own); the delay state is process-wide.
void computeBeltFlowByTemplateMatch(cv::Mat& first, cv::Mat& second, cv::Mat& mapA, cv::Mat& mapB,
                                    bool delayOneCall);

// Spreads 40 band offsets into maps A (-offset) and B (+offset): a band's
// offset holds from its centre row for a quarter of the way to the next
// band's centre, then ramps over the middle half; band 39 wraps into band 0.
void spreadBandOffsets(const std::vector<cv::Point2f>& offsets, cv::Mat& mapA, cv::Mat& mapB);

// Weighted mean of the nine patch score maps (row-major grid, centre at 4)
// at the centre patch's placements: neighbours count 0.9, corners 0.8, each
// read shifted by its grid step where it lies inside. Columns dx to
// cols - dx - 1.
cv::Mat fusePatchScores(const std::vector<cv::Mat>& maps, int dx, int dy);

// Best path through n score maps of one size: n + 1 points, one per map and
// a last one equal to the one before. A layer whose peak is above the
// threshold pins the previous layer to its peak.
void traceScorePath(const std::vector<cv::Mat>& maps, std::vector<cv::Point>& path);
// Wider row window, threshold 0.8, always starts at the accumulator's peak.
void traceScorePathWide(const std::vector<cv::Mat>& maps, std::vector<cv::Point>& path);
// Distance-weighted steps, no pinning; a confident float map's peak cell is
// raised to 1000 in the caller's map.
void traceScorePathWeighted(const std::vector<cv::Mat>& maps, std::vector<cv::Point>& path);

// out(y, x) = in(y + sy, x + sx) with the position clamped into the image.
cv::Mat shiftMapClamped(const cv::Mat& in, int sx, int sy);

}  // namespace kor
