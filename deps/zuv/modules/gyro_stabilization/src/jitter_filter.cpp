/*
 * Replaces single-sample spikes in the gyro rate by the mean of their neighbours, using a sliding
 * window of three samples. Once the window fills, output lags input by one sample.
 */
#include "gyro_stabilization/jitter_filter.h"

namespace kor {

using Stabilizer::GyroSample;

bool JitterFilter::filter(const GyroSample& in, GyroSample& out)
{
    window_.push_back(in);
    if (window_.size() != 3) {
        out = window_.back();
        return true;
    }
    const GyroSample& s0 = window_[0];
    const GyroSample& s1 = window_[1];
    const GyroSample& s2 = window_[2];
    double dot = 0;
    for (int k = 0; k < 3; ++k) dot += (s1.rate[k] - s0.rate[k]) * (s1.rate[k] - s2.rate[k]);
    // The product is large only when s1 departs from both neighbours in the same direction. With
    // threshold 1, rates 0, 3, 0 give 9 > 2, a spike; a step 0, 3, 3 gives 0 and is kept.
    if (dot > 2 * threshold_ * threshold_) {
        GyroSample mean;
        for (int k = 0; k < 3; ++k) {
            mean.acc[k] = (s0.acc[k] + s2.acc[k]) * 0.5;
            mean.rate[k] = (s0.rate[k] + s2.rate[k]) * 0.5;
            mean.aux[k] = (s0.aux[k] + s2.aux[k]) * 0.5;
        }
        mean.time = s1.time;
        out = mean;
    } else {
        out = s1;
    }
    window_.pop_front();
    return true;
}

}  // namespace kor
