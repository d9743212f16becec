// The orientation filter interface driven sample by sample by the gyro
// processing core, and the factory that makes a filter from its kind.
#pragma once

#include "gyro_stabilization/gyro_types.h"

#include <Eigen/Core>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kor {
namespace Stabilizer {

class FilterStateImage;

class IGyroFilterBase {
public:
    virtual ~IGyroFilterBase() = default;

    // Uninitialised again, identity orientation.
    virtual void reset();
    virtual bool isInitialized() = 0;
    // The orientation carried dt seconds further at the last rate. 0.
    virtual int32_t getFilterMatrix(double dt, Eigen::Matrix3d& out);
    virtual int32_t update(const GyroSample& sample) = 0;
    virtual int32_t predict(const Eigen::Vector3d& rate, double t) = 0;
    virtual int32_t correctGravity(const Eigen::Vector3d& acc, double t) = 0;
    virtual int32_t correctHeading(const Eigen::Vector3d& direction, double t) = 0;
    // Estimated lag in seconds.
    virtual double getDelay();
    // Copies the filter's state into a new[]-allocated block (the caller
    // delete[]s it); returns its size. loadState reads such a block back.
    virtual int32_t saveState(uint8_t*& block);
    virtual int32_t loadState(uint8_t*& block);
    virtual int32_t getStateSize();

    bool initialized = false;
    double componentLimit = 32.0;
    Eigen::Vector3d gravityRef{0, 0, -1};
    Eigen::Vector3d headingRef{0, 1, 0};
    // Turns a world vector into the device frame: orientation * gravityRef is
    // the expected accelerometer direction.
    Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d lastRate = Eigen::Vector3d::Zero();

protected:
    // Lists the members that make up the state image, base first.
    virtual void visitState(FilterStateImage& image);
};

// Mode 1: kinds 6, 8 and 10 give the adaptive Kalman filter, 7 the
// complementary gravity tracker, any other kind nothing. Any other mode: the
// bullet-time filter, whatever the kind.
std::shared_ptr<IGyroFilterBase> createGyroFilter(uint32_t kind, int32_t mode);

// Walks the members of a filter to measure, write or read its state image.
class FilterStateImage {
public:
    enum class Mode { Measure, Write, Read };
    FilterStateImage(Mode mode, uint8_t* data) : mode_(mode), data_(data) {}

    template <class T>
    void field(T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "state fields are plain values");
        if (mode_ == Mode::Write) std::memcpy(data_ + size_, &value, sizeof(T));
        if (mode_ == Mode::Read) std::memcpy(&value, data_ + size_, sizeof(T));
        size_ += sizeof(T);
    }
    void field(Eigen::Vector3d& v) { values(v.data(), 3); }
    void field(Eigen::Matrix3d& m) { values(m.data(), 9); }
    size_t size() const { return size_; }

private:
    void values(double* v, int n)
    {
        for (int i = 0; i < n; ++i) field(v[i]);
    }

    Mode mode_;
    uint8_t* data_;
    size_t size_ = 0;
};

}  // namespace Stabilizer
}  // namespace kor
