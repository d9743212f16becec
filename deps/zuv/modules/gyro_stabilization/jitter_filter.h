// Replaces single-sample spikes of the angular rate by the mean of the two
// neighbours. The output lags the input by one sample.
#pragma once

#include "gyro_stabilization/gyro_types.h"

#include <deque>

namespace kor {

class JitterFilter {
public:
    // in and out may be the same record. Always true.
    bool filter(const Stabilizer::GyroSample& in, Stabilizer::GyroSample& out);
    void clear() { window_.clear(); }

private:
    std::deque<Stabilizer::GyroSample> window_;
    double threshold_ = 15.0;  // rad/s
};

}  // namespace kor
