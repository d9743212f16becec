// Live smoothing of a stream of camera orientations: each filter keeps a
// short window, releases smoothed orientations a few samples later and keeps
// the rendered view inside the recorded image through its crop boundary.
// Every fed orientation is stored as its conjugate, and every orientation
// returned is in that inverse form.
#pragma once

#include "gyro_stabilization/crop_boundary.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kor {

// The smoothing-filter interface shared with the whole-file filters.
class FilterInterf {
public:
    virtual bool setLensOffset(const std::string& text) = 0;
    // 0 within the output times, 2 none, 3 after the last, 5 before the first.
    virtual uint8_t getOrientation(double t, Eigen::Quaterniond& out) = 0;
    virtual bool setRenderView(double radius, double distance, double fovDegrees, double aspect) = 0;

protected:
    ~FilterInterf() = default;
};

// p = slerp(a, b, 1/3), r = slerp(b, c, 2/3), slerp(p, r, 1/2).
Eigen::Quaterniond slerpAverage3(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b,
                                 const Eigen::Quaterniond& c);

class SlidingWindowFilterBase : public FilterInterf {
public:
    virtual ~SlidingWindowFilterBase() = default;

    bool setLensOffset(const std::string& text) override;
    uint8_t getOrientation(double t, Eigen::Quaterniond& out) override;
    bool setRenderView(double radius, double distance, double fovDegrees, double aspect) override;
    virtual void reset();
    virtual void setFreeFootageAngle(double angle) { freeFootageAngle = angle; }
    virtual void setReferenceAxis(const Eigen::Vector3d& axis) { referenceAxis = axis; }
    virtual int feed(const Eigen::Quaterniond& q, double t) = 0;
    virtual void flush() {}
    virtual void setEndMark() { endMark = true; }
    virtual bool hasEndMark() { return endMark; }

    // The orientation at t shaped by the stabilization type (STABTYPE).
    uint8_t getSmoothedFootageQuaternion(double t, Eigen::Quaterniond& out, int stabilizationType);
    void storeOutput(const Eigen::Quaterniond& q, double t);
    int findInterval(double t, int lo, int n) const;

    std::deque<Eigen::Quaterniond> window;
    std::deque<double> windowTimes;
    std::deque<Eigen::Quaterniond> outputs;
    std::deque<double> outputTimes;
    BoundryManager boundary;
    int32_t windowSize = 5;
    int32_t outputCapacity = 21;
    double maxDeviation = 0.005;
    double freeFootageAngle = 0;
    Eigen::Vector3d referenceAxis{1, 0, 0};
    bool endMark = false;
};

// Average of the window for its middle sample, kept within maxDeviation of it.
class OrientBoxFilter : public SlidingWindowFilterBase {
public:
    void reset() override;
    int feed(const Eigen::Quaterniond& q, double t) override;
    void flush() override;

    Eigen::Matrix4d sumMatrix = Eigen::Matrix4d::Zero();

private:
    void releaseMiddle();
};

// Repeated three-point averaging of the window inside the crop boundary.
class OrientSlidingWindowFilter : public SlidingWindowFilterBase {
public:
    void reset() override;
    int feed(const Eigen::Quaterniond& q, double t) override;

    int32_t iterations = 60;
    std::deque<Eigen::Quaterniond> rawWindow;
    std::vector<Eigen::Quaterniond> work;
};

// Predicts each new sample from the last smoothed step, pulled towards the
// measurement by how little room the crop boundary leaves, then smooths.
class OrientNonLinearSlidingWindowFilter : public SlidingWindowFilterBase {
public:
    OrientNonLinearSlidingWindowFilter() { work.resize(static_cast<size_t>(windowSize)); }
    void reset() override;
    int feed(const Eigen::Quaterniond& q, double t) override;
    // 0 with much room, up to 1 at the crop edge.
    double headroom(const Eigen::Quaterniond& r) const;
    void pullInside(size_t j);

    int32_t iterations = 20;
    std::deque<Eigen::Quaterniond> rawWindow;
    std::vector<Eigen::Quaterniond> work;
    Eigen::Quaterniond previous = Eigen::Quaterniond::Identity();

private:
    bool inside(const Eigen::Quaterniond& r, double bound) const;
};

// A three-axis gimbal: its own orientation turned every sample by rates
// steered towards the next ten samples. Angles in half turns.
class GimbalFilter : public SlidingWindowFilterBase {
public:
    GimbalFilter();
    void reset() override;
    int feed(const Eigen::Quaterniond& q, double t) override;
    void flush() override;
    // (yaw, pitch, roll) in half turns: g = qx(pi roll) qy(pi pitch) qz(pi yaw).
    static Eigen::Vector3d decompose(const Eigen::Quaterniond& g);
    Eigen::Quaterniond computeStep();

    bool initialized = false;
    Eigen::Quaterniond current = Eigen::Quaterniond::Identity();
    double yawRate = 0, pitchRate = 0, rollRate = 0;
    int32_t yawUp = 0, yawDown = 0, pitchUp = 0, pitchDown = 0, rollUp = 0, rollDown = 0;
    double counterStep = 1.0 / 360;
    std::deque<Eigen::Quaterniond> gimbalWindow;
    std::deque<double> gimbalTimes;
    int32_t gimbalWindowSize = 10;
    bool limitFollow = true;
    std::array<double, 10> yawParams, pitchParams, rollParams;
};

// 0 gimbal, 1 iterative, 3 non-linear, 4 box; 2 throws std::runtime_error;
// any other code gives an empty pointer.
std::shared_ptr<SlidingWindowFilterBase> createSlidingWindowFilter(int type);

// A direction on the unit sphere smoothed by an error-state Kalman filter.
class SpherePositionEKFilter {
public:
    SpherePositionEKFilter();
    virtual ~SpherePositionEKFilter() = default;
    virtual Eigen::Vector3d& predict(Eigen::Vector3d& out);
    virtual Eigen::Vector3d& update(Eigen::Vector3d& out, const Eigen::Vector3d& z);
    virtual Eigen::Vector3d& filter(Eigen::Vector3d& out, const Eigen::Vector3d& z);
    virtual void residual(const Eigen::Matrix3d& A, const Eigen::Vector3d& z, Eigen::Vector3d& out) const;
    virtual double measurementScale(const Eigen::Vector3d& z);
    double setNoise(double q, double r, double s);

    bool initialized = false;
    double angleScale = 0.392699081625;
    double noiseScale = 1;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d covariance = 10 * Eigen::Matrix3d::Identity();
    Eigen::Matrix3d jacobian = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d processNoise = 0.5 * Eigen::Matrix3d::Identity();
    Eigen::Matrix3d measurementNoise = 40 * Eigen::Matrix3d::Identity();
    Eigen::Matrix3d gain = Eigen::Matrix3d::Zero();
    Eigen::Vector3d reference = Eigen::Vector3d::Zero();
};

}  // namespace kor
