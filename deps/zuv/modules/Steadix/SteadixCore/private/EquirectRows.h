#pragma once

// The rows of the CPU equirect map: what one map's rows share, the plain row
// and its AVX2 twin (eight cells at once, the same bits).

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Steadix/Geometry/Cube2fisheyeMap.h"
#include "Steadix/Geometry/SteadixMath.h"

namespace kor {
namespace Stabilizer {
class GyroStabilizer;
}
}  // namespace kor

namespace steadix {

// A first look-up weight below this leaves the cell (0, 0).
constexpr float kMinWeight = 1.1754944e-38f;

// The read-out samples with the slerp constants of each neighbouring pair
// worked out once per map.
class ReadOutSamples {
public:
    explicit ReadOutSamples(const std::vector<std::array<double, 4>>& samples);
    // Q0 below 0, Q50 from 1 on, else the slerp between Qk and Qk+1.
    Quatf at(double s) const
    {
        if (Q_.empty())
            return Quatf{};
        // 50 steps over the read-out; a shorter list ends at its last sample.
        const int last = std::min(50, static_cast<int>(Q_.size()) - 1);
        const double pos = s * 50.0;
        if (!(pos >= 0.0))
            return narrow(Q_[0]);
        if (pos >= last)
            return narrow(Q_[last]);
        const int k = static_cast<int>(std::floor(pos));
        const double g = pos - k;
        const Segment& seg = segments_[k];
        double w0 = 1.0 - g, w1 = g;
        if (!seg.linear) {
            w0 = std::sin((1.0 - g) * seg.alpha) * seg.invSin;
            w1 = std::sin(g * seg.alpha) * seg.invSin;
        }
        if (seg.negate)
            w1 = -w1;
        const auto& p = Q_[k];
        const auto& q = Q_[k + 1];
        std::array<double, 4> r;
        for (int i = 0; i < 4; ++i)
            r[i] = w0 * p[i] + w1 * q[i];
        return narrow(r);
    }

private:
    static Quatf narrow(const std::array<double, 4>& q)
    {
        return {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3])};
    }

    struct Segment {
        double alpha = 0.0, invSin = 0.0;
        bool linear = true, negate = false;
    };
    const std::vector<std::array<double, 4>>& Q_;
    std::vector<Segment> segments_;
};

// What every row of one map shares: the rotation at t, the read-out
// samples and the azimuth of each column. Built in place, never moved (the
// samples refer to Q).
struct EquirectJob {
    EquirectJob(const Cube2fisheyeMap& cube, kor::Stabilizer::GyroStabilizer& stabilizer, cv::Mat& map,
                const Quatf& a, const Quatf& b, double t, double sweep);
    EquirectJob(const EquirectJob&) = delete;
    EquirectJob& operator=(const EquirectJob&) = delete;

    // Row r, by the plain cells or, with `vector`, eight cells at a time.
    void row(int r, bool horizontal, bool vector) const;
    // One cell of row r (its sine and cosine st, ct), the plain way.
    void cell(int c, double st, double ct, bool horizontal, cv::Vec2f* out) const;
    void rowAvx2(int r, bool horizontal) const;

    const Cube2fisheyeMap& cube;
    cv::Mat& map;
    const Quatf a, b;
    Quatf M;
    double dTheta = 0.0;
    std::vector<std::array<double, 4>> Q;
    std::unique_ptr<ReadOutSamples> samples;
    std::vector<double> cosPhi, sinPhi;
};

// Whether the rows take the AVX2 form: the processor's switch, and the
// tests' (which compare both forms in one process).
bool equirectVectorRows();
void setEquirectVectorRowsAllowed(bool allowed);

}  // namespace steadix
