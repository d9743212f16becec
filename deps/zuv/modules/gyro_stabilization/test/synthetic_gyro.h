// Synthetic gyro samples of a known rotation path, for the filter tests.
#pragma once

#include "gyro_stabilization/gyro_types.h"

#include <Eigen/Geometry>

#include <vector>

namespace kor {
namespace test {

inline Stabilizer::GyroSample makeSample(const Eigen::Vector3d& a, const Eigen::Vector3d& w, double t)
{
    Stabilizer::GyroSample s;
    for (int i = 0; i < 3; ++i) {
        s.acc[i] = a[i];
        s.rate[i] = w[i];
    }
    s.time = t;
    return s;
}

// A device turning at the constant body rate w from the orientation R0
// (world to device): R(t) = exp(-w t) R0. Each sample carries the exact
// rate and the accelerometer R(t) (0, 0, -1); sample k is at t0 + k / rate.
struct ConstantRatePath {
    Eigen::Matrix3d R0 = Eigen::Matrix3d::Identity();
    Eigen::Vector3d w = Eigen::Vector3d::Zero();
    double t0 = 1.0;

    Eigen::Matrix3d at(double t) const
    {
        const Eigen::Vector3d v = -w * (t - t0);
        const double angle = v.norm();
        const Eigen::Matrix3d turn =
            angle > 0 ? Eigen::AngleAxisd(angle, v / angle).toRotationMatrix() : Eigen::Matrix3d::Identity();
        return turn * R0;
    }

    Stabilizer::GyroSample sampleAt(double t) const
    {
        return makeSample(at(t) * Eigen::Vector3d(0, 0, -1), w, t);
    }

    std::vector<Stabilizer::GyroSample> samples(double rateHz, int count) const
    {
        std::vector<Stabilizer::GyroSample> out;
        for (int k = 0; k < count; ++k) out.push_back(sampleAt(t0 + k / rateHz));
        return out;
    }
};

}  // namespace test
}  // namespace kor
