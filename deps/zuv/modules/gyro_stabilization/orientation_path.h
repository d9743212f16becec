// Whole-path algorithms over a sampled orientation path: two smoothings that
// keep every sample within a margin of its recorded orientation, the view
// directions of the full direction lock and the direction of travel.
//
// S is the working path (changed in place), R the recorded path (same
// length), both quaternions in the filters' inverse form.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

namespace kor {

// Running average of 2h samples (h = min(width / 2, N / 2 - 1)), each output
// kept within margin radians of R. Needs N >= 6. The ends keep R.
void smoothByWindowAverage(std::vector<Eigen::Quaterniond>& S, const std::vector<Eigen::Quaterniond>& R,
                           double margin, int width);

// passes rounds of three-point averaging, each sample kept within
// max(0.01, margin) of R. The ends never change.
void smoothByThreePointPasses(std::vector<Eigen::Quaterniond>& S, const std::vector<Eigen::Quaterniond>& R,
                              double margin, int passes);

// One horizontal view direction per sample (perpendicular to the rotated x
// axis). Samples whose x axis is within asin(verticalLimit) of the vertical,
// and usable runs shorter than minRunLength that end in such samples, are
// bridged from their neighbours.
void buildDirections(const std::vector<Eigen::Quaterniond>& S, double verticalLimit, int minRunLength,
                     std::vector<Eigen::Vector3d>& D);

// Bisects (lo, hi): every index between gets the blend of its neighbours,
// made perpendicular to its own rotated x axis.
void fillDirectionGap(const std::vector<Eigen::Quaterniond>& S, std::vector<Eigen::Vector3d>& D, int lo, int hi);

// Direction of travel from the longest steady stretch of the recorded step
// axes. 0 when found (or taken from the first sample), 1 when too few samples
// tilt the up vector U out of the horizontal plane.
int findTravelDirection(const std::vector<Eigen::Quaterniond>& S, const std::vector<Eigen::Quaterniond>& R,
                        const Eigen::Vector3d& U, Eigen::Vector3d& side, Eigen::Vector3d& travel);

}  // namespace kor
