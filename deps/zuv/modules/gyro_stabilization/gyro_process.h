// The gyro processing core: turns gyro samples into a store of orientations
// indexed by time and interpolates in it. Driven through the stabilizer
// front (gyro_stabilizer.h); one thread at a time, queries included (they
// move the search cursor).
#pragma once

#include "gyro_stabilization/gyro_filter.h"
#include "gyro_stabilization/gyro_filter_fir.h"
#include "gyro_stabilization/gyro_types.h"
#include "gyro_stabilization/jitter_filter.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kor {
namespace Stabilizer {

// A gyro sample with an attitude quaternion (x, y, z, w) measured by the
// camera itself.
struct GyroAttitudeSample {
    GyroSample sample;
    double attitude[4] = {0, 0, 0, 1};
};

// Deviation of each stored orientation from the mean of the last N.
class StillDetector {
public:
    void enable(int windowLength);
    bool enabled() const { return enabled_; }
    // Adds an orientation; returns the current verdict.
    bool add(const Eigen::Quaterniond& q);
    bool isStill() const;

private:
    int windowLength_ = 0;
    bool enabled_ = false;
    std::deque<Eigen::Quaterniond> orientations_;
    Eigen::Matrix4d sum_ = Eigen::Matrix4d::Zero();
    std::deque<double> deviations_;
};

class GyroProcessImpl {
public:
    GyroProcessImpl(int32_t gyroType, int32_t filterType, int32_t mode);
    virtual ~GyroProcessImpl() = default;

    // The whole pipeline over a sample list, from an empty store. Samples
    // with a non-finite field or a time before the previous one are dropped.
    // -1 for an empty list.
    virtual int32_t process(const std::vector<GyroSample>& samples, bool bidirectional, bool premounted);
    // One orientation per frame, keyed by frame number, from the segments
    // that frame markers (time <= -0.0001, acc x = 1-based frame number)
    // delimit. -1 without an orientation filter.
    int32_t processFrames(const std::vector<GyroSample>& samples, const std::vector<double>& frameTimes,
                          bool level);
    int32_t feedForward(const GyroSample& sample) { return forwardUpdate(sample, false); }
    int32_t feedBackward(const GyroSample& sample) { return backwardUpdate(sample, false); }
    int32_t feedCentred(const GyroSample& sample, bool premounted);
    int32_t flushCentred();
    int32_t feedAttitude(const GyroAttitudeSample& record);
    void mountSamples(std::vector<GyroSample>& samples) const;

    // 0 interpolated, 2 nothing stored (main rotation), 3 at or after the
    // last stored time (last orientation as stored), 5 before the first.
    int32_t getQuaternion(Eigen::Quaterniond& out, double t);
    // Sorted times in one forward scan. -1 when nothing is stored.
    int32_t getQuaternions(const std::vector<double>& times, std::vector<Eigen::Quaterniond>& out);
    int32_t getRotationMatrix(Eigen::Matrix3d& out, double t);
    int32_t getFilterMatrix(Eigen::Matrix3d& out, double dt);
    void getMainRotation(Eigen::Quaterniond& out) const { out = mainRotation_; }
    static Eigen::Quaterniond calcMainRotation(const std::vector<GyroSample>& samples, int32_t gyroType,
                                               bool premounted);

    // 0 on an empty store.
    double getStartTime() const;
    double getEndTime() const;
    int32_t getOrientationCount() const { return static_cast<int32_t>(orientations_.size()); }
    int32_t getStoreCount() const { return storeCount_; }
    double getLastTime() const { return lastTime_; }

    // The stored orientations and times as one little-endian block (see
    // gyro_state_buffer.cpp); malloc'ed, given back with releaseBuffer.
    // 0 and null when the block would not fit 2^31 - 1 bytes.
    int32_t saveToBuffer(uint8_t*& buffer) const;
    // The block's size on success; 0 (nothing changes) for a block that is
    // not a well-formed state of at most length bytes.
    int32_t loadFromBuffer(uint8_t*& buffer, size_t length);
    static bool isValidBuffer(uint8_t*& buffer, size_t length);
    static int32_t releaseBuffer(uint8_t*& buffer);

    int32_t setGyroFIR(double sampleRate, double cutoffHz, int tapCount);
    void setGyroFIREnabled(int enabled) { firEnabled_ = enabled != 0; }
    void setSmoothingHalfWindow(int n) { windowLength_ = 2 * n + 1; }
    void setDecimation(int n) { decimation_ = n + 1; }
    int32_t getDecimation() const { return decimation_ - 1; }
    void setMaxOrientations(int n) { capacity_ = n; }
    int32_t getMaxOrientations() const { return capacity_; }
    void setUniformRate(bool uniform) { uniformRate_ = uniform ? 1 : 0; }
    void resetCursor() { cursor_ = 0; }
    void clearOrientations();
    int32_t reset();
    void resetFilters();
    int32_t getGyroType() const { return gyroType_; }
    void setMode(int32_t mode) { mode_ = mode; }
    int32_t getMode() const { return mode_; }
    void setFilterType(int32_t kind);
    int32_t getFilterType() const { return filterType_; }
    void enableStillDetection(int windowLength) { stillDetector_.enable(windowLength); }
    bool isStill() const { return stillDetector_.isStill(); }
    bool isStillAt(double t) const;
    static std::string getVersion();

    // The index i with times[i] <= t < times[i + 1], guessed from `start` by
    // jumps of (t - times[i]) at the expected rate: -1 before the first
    // time, the times count after the last one, the last index at it.
    // Jumps that leave the stored times come back to their end, and
    // guesses that do not settle give way to a bisection.
    int guessTimeIndex(double t, int start) const;

    // Read access for tests and the state buffer.
    const std::deque<Eigen::Quaterniond>& orientations() const { return orientations_; }
    const std::deque<double>& times() const { return times_; }
    IGyroFilterBase* filter() const { return filter_.get(); }

protected:
    int32_t forwardUpdate(const GyroSample& sample, bool premounted);
    int32_t backwardUpdate(const GyroSample& sample, bool premounted);
    void storeOrientation(const Eigen::Quaterniond& q, double t);
    int searchTimeIndex(double t, int lo, int hi) const;
    int scanTimeIndex(double t, int from, int count) const;
    // The last index whose time is not after t, found from `from` outwards
    // (-1 before the first time).
    int gallopTimeIndex(double t, int from) const;
    // Empties the stores and restarts the filters for a new run; keeps the
    // FIR setting.
    void startRun();
    int32_t processIntegrated(const std::vector<GyroSample>& samples, bool premounted);
    void finishRun(const std::vector<GyroSample>& samples, bool premounted);
    void processCentredMiddle();
    // The samples in input order without those that have a non-finite field
    // or a time before the previous kept one.
    static std::vector<GyroSample> validSamples(const std::vector<GyroSample>& samples);

    int32_t uniformRate_ = 1;
    std::shared_ptr<IGyroFilterBase> filter_;
    std::shared_ptr<GyroFilterFIR> fir_;
    std::shared_ptr<JitterFilter> jitter_;
    uint32_t sampleCount_ = 0;
    bool firEnabled_ = false;
    int32_t gyroType_;
    int32_t mode_;
    int32_t filterType_;
    // The kind and mode the filter object was made for.
    int32_t filterKind_;
    int32_t filterMode_;
    double lastTime_ = 0;
    double lastInputTime_ = -std::numeric_limits<double>::infinity();
    double expectedRate_ = 550.0;
    double expectedPeriod_ = 0.002;
    double levelWindow_ = 20.0;
    std::deque<Eigen::Quaterniond> orientations_;
    std::deque<double> times_;
    Eigen::Quaterniond mainRotation_ = Eigen::Quaterniond::Identity();
    std::deque<bool> stillFlags_;
    StillDetector stillDetector_;
    int32_t cursor_ = 0;
    int32_t capacity_ = 50;
    std::deque<GyroSample> window_;
    std::deque<Eigen::Quaterniond> increments_;
    int32_t windowLength_ = 601;
    int32_t decimation_ = 1;
    int32_t storeCount_ = 0;
};

// The core for KOR_BATCH_OPTIMIZE: the adaptive Kalman core run on samples
// brought into camera axes with their accelerometer vectors smoothed over a
// long centred window.
class GyroStabilizerPlusImpl : public GyroProcessImpl {
public:
    GyroStabilizerPlusImpl(int32_t gyroType, int32_t filterType, int32_t mode)
        : GyroProcessImpl(gyroType, filterType, mode)
    {
    }
    // Always 0.
    int32_t process(const std::vector<GyroSample>& samples, bool bidirectional, bool premounted) override;
};

}  // namespace Stabilizer
}  // namespace kor
