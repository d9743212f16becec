// Sample conditioning before the orientation filters: a FIR low-pass over
// whole gyro records, and accelerometer smoothing that turns each
// neighbour's vector into the frame of the sample before averaging.
#pragma once

#include "gyro_stabilization/gyro_types.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstddef>
#include <deque>
#include <vector>

namespace kor {

class GyroFilterFIR {
public:
    // Designed for a 20 Hz cut-off at 300 Hz with 13 taps.
    GyroFilterFIR();

    // Hann-windowed sinc low-pass normalised to unit gain at 0 Hz. Replaces
    // the taps, records the tap count and empties the history. A tap count
    // below 1, a rate not above 0, a non-finite argument or a zero tap sum
    // is refused: false, and the filter keeps its taps.
    bool designLowPass(double cutoffHz, double sampleRateHz, int tapCount);

    // Pushes the sample and returns the weighted sum of the held samples
    // (acceleration, rate and auxiliary vector); the newest meets the last
    // tap. The time is that of the middle held sample.
    Stabilizer::GyroSample filter(const Stabilizer::GyroSample& in);

    void clearHistory() { history_.clear(); }

    const std::vector<double>& taps() const { return taps_; }
    int tapCount() const { return tapCount_; }
    size_t historySize() const { return history_.size(); }

private:
    std::vector<double> taps_;
    std::deque<Stabilizer::GyroSample> history_;
    int tapCount_ = 0;
};

// Mean of the accelerometer vectors within h samples of i, each turned into
// the frame of sample i with the measured rates. false when i is past the
// end; at the ends the window shrinks (to the sample alone at the first and
// last index).
bool accelerometerCentredAverage(const std::vector<Stabilizer::GyroSample>& samples, int halfWindow, size_t index,
                                 Eigen::Vector3d& average);

// Replaces every accelerometer vector by its centred average (computed from
// the unchanged list).
void smoothAccelerometers(std::vector<Stabilizer::GyroSample>& samples, int halfWindow);

// Centred average over a queue of samples with one step rotation per sample
// (steps[j] turns the frame of sample j into that of j + 1). For an even
// count the newest sample is left out. false when the queue is empty or
// there are too few step rotations.
bool windowAccelerometerAverage(const std::deque<Stabilizer::GyroSample>& samples,
                                const std::deque<Eigen::Quaterniond>& steps, Eigen::Vector3d& average);

}  // namespace kor
