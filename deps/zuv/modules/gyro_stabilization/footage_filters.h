// Whole-file smoothing of the stabilizing orientation: the caller samples the
// stabilizer over the file, feeds every sample, smooths once and queries any
// time. Fed orientations are stored as their conjugates; answers are in that
// inverse form. The crop boundary keeps the view inside the lens image.
#pragma once

#include "gyro_stabilization/crop_boundary.h"
#include "gyro_stabilization/sliding_window_filters.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor {

class FootageFilterBase_FIR : public FilterInterf {
public:
    virtual ~FootageFilterBase_FIR() = default;

    bool setLensOffset(const std::string& text) override { return boundary_.setLensOffset(text); }
    // Always status 0.
    uint8_t getOrientation(double t, Eigen::Quaterniond& out) override
    {
        smoothedOrientationAt(out, t);
        return 0;
    }
    bool setRenderView(double radius, double distance, double fovDegrees, double aspect) override
    {
        return boundary_.setRenderView(radius, distance, fovDegrees, aspect);
    }

    virtual void resetSamples() { clearSamples(); }
    virtual void smoothedRotationAt(Eigen::Matrix3d& out, double t) = 0;
    virtual void smoothedOrientationAt(Eigen::Quaterniond& out, double t) = 0;
    virtual void setFlag(bool flag) { flag_ = flag; }
    virtual void setRotationAngle(double radians) { rotationAngle_ = radians; }
    virtual void setStabType(int type) = 0;
    // 1 / step for a step above 0; 0 (nothing kept) otherwise.
    virtual double setTimeStep(double step) = 0;
    virtual double setUpVector(const Eigen::Vector3d& v) = 0;
    virtual void addSample(const Eigen::Quaterniond& q, double t) = 0;
    virtual void smoothSamples() = 0;
    virtual void clearSamples() {}
    // Share of smoothed samples whose turned direction v lies more than angle
    // radians off the horizontal plane.
    virtual double checkLookUpRate(double angle, const Eigen::Vector3d& v)
    {
        (void)angle;
        (void)v;
        return 0.0;
    }
    // A new block (release with std::free) and its size; 0 and null when
    // the filter has no state block.
    virtual int serialize(uint8_t*& out)
    {
        out = nullptr;
        return 0;
    }
    // Bytes read (the block's size field); 0 and nothing changed otherwise.
    virtual int deserialize(const uint8_t* buffer, size_t length)
    {
        (void)buffer;
        (void)length;
        return 0;
    }

    BoundryManager boundary_;
    bool flag_ = false;
    double rotationAngle_ = 0;
};

// Smooths the path of one direction (the up vector carried by each
// orientation) and answers heading rotations built from it.
class FootageMotionFilter_FIR : public FootageFilterBase_FIR {
public:
    static constexpr int kFixedBytes = 640;

    void smoothedRotationAt(Eigen::Matrix3d& out, double t) override;
    void smoothedOrientationAt(Eigen::Quaterniond& out, double t) override;
    // Types 5-7 look along z, 1 and 2 along x; the directions are dropped.
    void setStabType(int type) override;
    double setTimeStep(double step) override;
    // Returns the new up vector's z.
    double setUpVector(const Eigen::Vector3d& v) override;
    void addSample(const Eigen::Quaterniond& q, double t) override;
    void smoothSamples() override;
    int serialize(uint8_t*& out) override;
    int deserialize(const uint8_t* buffer, size_t length) override;

    Eigen::Vector3d interpolatedDirection(double t) const;

    Eigen::Vector3d upVector_{-1, 0, 0};
    Eigen::Quaterniond mountRotation_ = Eigen::Quaterniond::Identity();
    double timeStep_ = 0.033;
    int stabType_ = 2;
    double limitAngle_ = 0.7853981633974483;
    double sampleRate_ = 30.3030303030303;
    std::vector<Eigen::Vector3d> directions_;
    std::vector<double> auxValues_;
    std::vector<double> times_;
};

// Keeps every direction within limitDegrees of its unsmoothed value through
// passes rounds of midpoint averaging; the ends stay.
void smoothDirectionPath(std::vector<Eigen::Vector3d>& dirs, double limitDegrees, int passes);

// Smooths the whole orientation path under the crop margin and answers the
// view orientation of the stabilization type: free (4), yaw-only (1) or full
// (2) direction lock, the travel direction (22), identity for 0.
class FootageMotionOrientFilter_FIR : public FootageFilterBase_FIR {
public:
    void smoothedRotationAt(Eigen::Matrix3d& out, double t) override;
    // Leaves out as it was when nothing is smoothed (type 0: identity).
    void smoothedOrientationAt(Eigen::Quaterniond& out, double t) override;
    void setStabType(int type) override { stabType_ = type; }
    double setTimeStep(double step) override;
    double setUpVector(const Eigen::Vector3d& v) override
    {
        upVector_ = v;
        return v.z();
    }
    void addSample(const Eigen::Quaterniond& q, double t) override;
    void smoothSamples() override;
    // Drops the samples; directions, analysis and settings stay.
    void clearSamples() override;
    // 0 without smoothed samples.
    double checkLookUpRate(double angle, const Eigen::Vector3d& v) override;
    // Nothing to write: 0 and a null pointer.
    int serialize(uint8_t*& out) override;

    // The smoothed orientation and view direction at t.
    void interpolate(double t, Eigen::Quaterniond& q, Eigen::Vector3d& d) const;

    Eigen::Vector3d upVector_{0, 0, 1};
    double verticalLimit_ = 0.5;
    int minRunLength_ = 10;
    Eigen::Vector3d sideVector_{0, 0, 1};
    Eigen::Vector3d travelDirection_{0, 1, 0};
    int directionState_ = -1;
    double timeStep_ = 0.033;
    double sampleRate_ = 30.3030303030303;
    std::vector<Eigen::Quaterniond> smoothed_;
    std::vector<Eigen::Quaterniond> raw_;
    std::vector<double> times_;
    std::vector<Eigen::Vector3d> directions_;
    int stabType_ = 4;
};

// 0 a motion filter, 1 a motion-orientation filter, anything else empty.
std::shared_ptr<FootageFilterBase_FIR> createFootageFilter(int type);

// Index i with times[i] <= t < times[i + 1] among 0 .. n - 2 (0 when n < 2).
size_t bracketIndex(const std::vector<double>& times, size_t n, double t);

}  // namespace kor
