// Labels every 0.05 s step of a clip from its accelerometer vectors: steady
// fast (4) or slow (2) vertical oscillation, quiet (1), activity without a
// steady rhythm (8), or no code (256).
#pragma once

#include "gyro_stabilization/gyro_stabilizer.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kor {
namespace Stabilizer {

class MotionTypeAnalyzer {
public:
    enum : uint16_t { kFast = 4, kSlow = 2, kQuiet = 1, kActive = 8, kNone = 256 };

    // Orientations come from the front (a front with nothing processed
    // answers its identity main rotation, so vectors stay in camera axes).
    explicit MotionTypeAnalyzer(std::shared_ptr<GyroStabilizer> stabilizer);
    // Runs its own front (kind 6, bidirectional) over the samples first.
    MotionTypeAnalyzer(const std::vector<GyroSample>& samples, int32_t gyroType);

    void analyze(const std::vector<GyroSample>& samples);
    void analyzeTrack(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& vectors);

    uint16_t dominantMotionType() const { return dominantMotionType(codes_); }
    uint16_t motionTypeAt(double t) const;
    std::vector<std::pair<double, double>> motionIntervals(uint8_t mask, double gap) const
    {
        return motionIntervals(codes_, stepTimes_, mask, gap);
    }
    void exportTrack(std::vector<double>& times, std::vector<Eigen::Vector3d>& vectors) const;

    // v remapped as an acceleration of the front's gyro type, then carried
    // into the world frame by the front's orientation at t.
    Eigen::Vector3d toWorldVector(double t, const Eigen::Vector3d& v);
    GyroSample toWorldSample(double t, const GyroSample& sample);

    const std::vector<uint16_t>& codes() const { return codes_; }
    const std::vector<double>& energy() const { return energy_; }
    const std::vector<double>& stepTimes() const { return stepTimes_; }

    // Most frequent code, ties and a head start favouring 256, then 8, 1,
    // 2, 4; a dominant 8 gives way to a 2 or 4 holding over half as many.
    static uint16_t dominantMotionType(const std::vector<uint16_t>& codes);
    static std::vector<std::pair<double, double>> motionIntervals(const std::vector<uint16_t>& codes,
                                                                  const std::vector<double>& times, uint8_t mask,
                                                                  double gap);

private:
    void resample(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& vectors, bool toWorld);
    void classify();

    std::shared_ptr<GyroStabilizer> stabilizer_;
    std::vector<Eigen::Vector3d> world_;
    std::vector<uint16_t> codes_;
    std::vector<double> energy_;
    std::vector<double> stepTimes_;
    double step_ = 0.05;
    double crossing_ = 0.15;
    double quietEnergy_ = 0.0005;
    int window_ = 10;
    double lowRate_ = 0.5;
    double highRate_ = 2.5;
};

}  // namespace Stabilizer
}  // namespace kor
