// The orientation filters: the adaptive Kalman filter of the ordinary path,
// its bullet-time extension, and the complementary gravity tracker.
#pragma once

#include "gyro_stabilization/gyro_filter.h"

#include <deque>

namespace kor {
namespace Stabilizer {

// Extended Kalman filter over the orientation with a covariance of the small
// rotation error. The gyro predicts, a low-passed accelerometer corrects the
// tilt with a noise that grows with shaking; long stillness stops first the
// gyro propagation (from the 15th still step) and then the correction
// (beyond 2000 still steps).
class OrientationAKF : public IGyroFilterBase {
public:
    OrientationAKF();

    void reset() override;
    bool isInitialized() override;
    // Refuses a sample with a non-finite time, rate or acceleration (-1,
    // nothing changes). Gaps of up to 60 s are bridged in 2 ms steps with
    // interpolated rates, a longer gap by one step.
    int32_t update(const GyroSample& sample) override;
    int32_t predict(const Eigen::Vector3d& rate, double t) override;
    int32_t correctGravity(const Eigen::Vector3d& acc, double t) override;
    int32_t correctHeading(const Eigen::Vector3d& direction, double t) override;
    double getDelay() override;
    virtual void setCalibration(const Eigen::Matrix3d& processNoiseMatrix, const Eigen::Vector3d& gyroBias,
                                const Eigen::Vector3d& accelBias);

    // Sets gravityNoise from the magnitude of the filtered accelerometer
    // vector (in units of gravity).
    void adaptGravityNoise(double norm);

    double timeScale = 1.0;
    Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d deltaRotation = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d processNoise = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d gravityNoise = 5 * Eigen::Matrix3d::Identity();
    Eigen::Matrix3d headingNoise = 5 * Eigen::Matrix3d::Identity();
    Eigen::Matrix3d jacobian = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d gain = Eigen::Matrix3d::Zero();
    Eigen::Vector3d residual = Eigen::Vector3d::Zero();
    Eigen::Vector3d measurement = Eigen::Vector3d::Zero();
    Eigen::Vector3d correction = Eigen::Vector3d::Zero();
    Eigen::Vector3d gyroBias = Eigen::Vector3d::Zero();
    Eigen::Vector3d accelBias = Eigen::Vector3d::Zero();
    Eigen::Vector3d lastRawRate = Eigen::Vector3d::Zero();
    bool intervalStarted = false;
    double meanInterval = 0;
    double accelTime = 0;
    double gyroTime = 0;
    double headingTime = 0;
    double prevNorm = 0.98;
    double normChange = 0;
    double normTerm = 0;
    int32_t intervalCount = 0;
    Eigen::Vector3d gravityLowPass = Eigen::Vector3d::Zero();
    double lowPassWeight = 0.98;
    double lowPassRC = 0.2122065907891938;  // 1 / (2 pi 0.75 Hz)
    double stillThreshold = 0.05;           // rad/s
    int32_t stillCount = 0;

protected:
    // sigma = magnitude term + min(change term, changeCap), where the change
    // term is normChange / 0.2 * changeGain + changeBase and the magnitude
    // term d^2 with d = min(60 |1/x + x - 2|, magnitudeCap), optionally
    // smoothed by halves.
    struct NoiseRule {
        double changeGain, changeBase, changeCap, magnitudeCap;
        bool smoothMagnitude;
    };
    void adaptNoise(double norm, const NoiseRule& rule);
    void visitState(FilterStateImage& image) override;
    void trackInterval(double step);
    // Updates the still counter from a raw rate.
    void countStill(const Eigen::Vector3d& rawRate);
    // Kalman gain and covariance update for the residual between
    // orientation * reference and the measured direction; returns K * residual.
    Eigen::Vector3d kalmanCorrection(const Eigen::Vector3d& reference, const Eigen::Vector3d& measured,
                                     const Eigen::Matrix3d& noise);
};

// The adaptive filter extended for footage swung fast around the operator:
// after 16 consecutive spin-like samples the gyro step and the correction
// follow the spin axis instead of gravity.
class OrientationAKFBulletTime : public OrientationAKF {
public:
    OrientationAKFBulletTime();

    int32_t update(const GyroSample& sample) override;
    // -1 in spin mode for a time that does not advance.
    int32_t predict(const Eigen::Vector3d& rate, double t) override;
    int32_t correctGravity(const Eigen::Vector3d& acc, double t) override;

    bool inSpinMode() const { return spinCount > spinThreshold; }
    // The spin rule: sigma = d^2 + min(change, 90.5), d capped at 8.
    void adaptSpinNoise(double norm);

    std::deque<Eigen::Matrix3d> rotationHistory;
    std::deque<Eigen::Vector3d> accelHistory;
    int32_t historyLength = 10;
    int32_t spinCount = 0;
    int32_t spinThreshold = 15;
    int32_t flipAccel = 1;

private:
    int32_t spinPredict(const Eigen::Vector3d& rate, double t);
    int32_t spinCorrect(const Eigen::Vector3d& acc, double t);
    void detectSpin(const Eigen::Vector3d& acc);
};

// Complementary tracker of the gravity direction in the device frame: each
// sample turns the tracked vector by the gyro step and blends in 2 % of the
// accelerometer vector; the orientation follows the tracked vector.
class OrientationUKF : public IGyroFilterBase {
public:
    bool isInitialized() override { return initialized; }
    // Refuses a sample with a non-finite time, rate or acceleration (-1).
    int32_t update(const GyroSample& sample) override;
    int32_t predict(const Eigen::Vector3d& rate, double t) override;
    int32_t correctGravity(const Eigen::Vector3d& acc, double t) override;
    int32_t correctHeading(const Eigen::Vector3d& direction, double t) override;
    virtual void setCalibration(const Eigen::Matrix3d& processNoiseMatrix, const Eigen::Vector3d& gyroBias,
                                const Eigen::Vector3d& accelBias);

    Eigen::Vector3d gravityEstimate = Eigen::Vector3d::Zero();
    double lastTime = 0;
    double gravityWeight = 0.98;
};

}  // namespace Stabilizer
}  // namespace kor
