// The gyro stabilizer front: the one door to gyro stabilization. Every
// member forwards to the processing core (gyro_process.h); filter type 8
// (KOR_BATCH_OPTIMIZE) selects the batch-optimize core running kind 6.
#pragma once

#include "gyro_stabilization/gyro_process.h"

namespace kor {
namespace Stabilizer {

// Holds one processing core behind a shared pointer and keeps no state of its own, so copies of a
// front work on the same stored orientations, filters and search cursor. A run or the feed calls
// fill the store, and the queries then interpolate in it. Queries are not const because a lookup
// may move that cursor.
class GyroStabilizer {
public:
    GyroStabilizer(int32_t gyroType, int32_t filterType, int32_t mode);
    virtual ~GyroStabilizer() = default;

    // Virtual in the core, so the batch-optimize core runs its own version here. That version
    // returns 0 even for an empty list, where the base core gives -1.
    int32_t process(const std::vector<GyroSample>& samples, bool bidirectional, bool premounted)
    {
        return impl->process(samples, bidirectional, premounted);
    }
    // Entries are keyed by frame number here, so a later getQuaternion takes a frame number as t,
    // not seconds.
    int32_t processFrames(const std::vector<GyroSample>& samples, const std::vector<double>& frameTimes, bool level)
    {
        return impl->processFrames(samples, frameTimes, level);
    }
    int32_t feedForward(const GyroSample& sample) { return impl->feedForward(sample); }
    int32_t feedBackward(const GyroSample& sample) { return impl->feedBackward(sample); }
    int32_t feedCentred(const GyroSample& sample, bool premounted) { return impl->feedCentred(sample, premounted); }
    int32_t flushCentred() { return impl->flushCentred(); }
    int32_t feedAttitude(const GyroAttitudeSample& record) { return impl->feedAttitude(record); }
    void mountSamples(std::vector<GyroSample>& samples) { impl->mountSamples(samples); }
    int32_t getQuaternion(Eigen::Quaterniond& out, double t) { return impl->getQuaternion(out, t); }
    int32_t getQuaternions(const std::vector<double>& times, std::vector<Eigen::Quaterniond>& out)
    {
        return impl->getQuaternions(times, out);
    }
    int32_t getRotationMatrix(Eigen::Matrix3d& out, double t) { return impl->getRotationMatrix(out, t); }
    int32_t getFilterMatrix(Eigen::Matrix3d& out, double dt) { return impl->getFilterMatrix(out, dt); }
    void getMainRotation(Eigen::Quaterniond& out) { impl->getMainRotation(out); }
    // Passes premounted as false, so the samples must still be in sensor axes, not already through
    // mountSamples.
    static Eigen::Quaterniond calcMainRotation(const std::vector<GyroSample>& samples, int32_t gyroType)
    {
        return GyroProcessImpl::calcMainRotation(samples, gyroType, false);
    }
    double getStartTime() { return impl->getStartTime(); }
    double getEndTime() { return impl->getEndTime(); }
    int32_t getOrientationCount() { return impl->getOrientationCount(); }
    int32_t getStoreCount() { return impl->getStoreCount(); }
    double getLastTime() { return impl->getLastTime(); }
    int32_t saveToBuffer(uint8_t*& buffer) { return impl->saveToBuffer(buffer); }
    int32_t loadFromBuffer(uint8_t*& buffer, size_t length) { return impl->loadFromBuffer(buffer, length); }
    bool isValidBuffer(uint8_t*& buffer, size_t length) { return GyroProcessImpl::isValidBuffer(buffer, length); }
    int32_t releaseBuffer(uint8_t*& buffer) { return GyroProcessImpl::releaseBuffer(buffer); }
    // The rate comes before the cut-off, the reverse of GyroFilterFIR::designLowPass: a 20 Hz
    // cut-off at 300 Hz with 13 taps is (300, 20, 13) here. Gives -1 when there is no core.
    int32_t setGyroFIR(double sampleRate, double cutoffHz, int tapCount)
    {
        return impl ? impl->setGyroFIR(sampleRate, cutoffHz, tapCount) : -1;
    }
    void setGyroFIREnabled(int enabled) { impl->setGyroFIREnabled(enabled); }
    // The core stores 2n + 1, an odd length that leaves a middle sample: n = 300 gives its default
    // of 601.
    void setSmoothingHalfWindow(int n) { impl->setSmoothingHalfWindow(n); }
    // The core keeps n + 1 and getDecimation takes the 1 off again, so 0 is stored as 1 and reads
    // back as 0.
    void setDecimation(int n) { impl->setDecimation(n); }
    int32_t getDecimation() { return impl->getDecimation(); }
    void setMaxOrientations(int n) { impl->setMaxOrientations(n); }
    int32_t getMaxOrientations() { return impl->getMaxOrientations(); }
    void setUniformRate(bool uniform) { impl->setUniformRate(uniform); }
    void resetCursor() { impl->resetCursor(); }
    void clearOrientations() { impl->clearOrientations(); }
    int32_t reset() { return impl->reset(); }
    int32_t getGyroType() { return impl->getGyroType(); }
    void setMode(int32_t mode) { impl->setMode(mode); }
    int32_t getMode() { return impl->getMode(); }
    // Acts on the core already held; impl is not replaced, so the class of core stays as it was.
    void setFilterType(int32_t kind) { impl->setFilterType(kind); }
    int32_t getFilterType() { return impl->getFilterType(); }
    void enableStillDetection(int windowLength) { impl->enableStillDetection(windowLength); }
    bool isStill() { return impl->isStill(); }
    bool isStillAt(double t) { return impl->isStillAt(t); }

    std::shared_ptr<GyroProcessImpl> impl;
};

}  // namespace Stabilizer
}  // namespace kor
