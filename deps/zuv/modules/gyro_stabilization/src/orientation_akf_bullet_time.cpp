/*
 * Extends the gravity filter with a mode for fast spins, where centripetal acceleration hides
 * gravity and the spin axis serves as the reference direction instead. Each sample is predicted
 * and corrected either by the base filter or by the spin versions, depending on inSpinMode. After
 * each correction the sample is tested for spin and stored with its orientation, so detection and
 * history take effect from the next sample on.
 */
#include "gyro_stabilization/orientation_filters.h"

#include "gyro_stabilization/private/filter_math.h"

#include <algorithm>
#include <cmath>

namespace kor {
namespace Stabilizer {

using Eigen::Matrix3d;
using Eigen::Vector3d;

namespace {
constexpr double kEps23 = 1.1920928955078125e-07;   // 2^-23
// Limits acceleration divided by squared turn rate, which for circular motion is the radius.
constexpr double kSpinAccelPerRate = 0.3567787971457696;  // 3.5 / 9.81
constexpr double kSpinLateral = 0.25;
constexpr int kStillFreeze = 15;

// Angle-axis rotation of v; no rotation for a NaN length.
bool angleAxisOf(const Vector3d& v, Matrix3d& out)
{
    // On a NaN length the output is left untouched, so callers have to check the result.
    if (std::isnan(v.norm())) return false;
    out = rotationVectorToMatrix(v);
    return true;
}
}  // namespace

OrientationAKFBulletTime::OrientationAKFBulletTime()
{
    reset();
}

int32_t OrientationAKFBulletTime::update(const GyroSample& sample)
{
    if (!detail::isFinite(sample)) return -1;
    predict(detail::rateOf(sample), sample.time);
    correctGravity(detail::accOf(sample), sample.time);
    return 0;
}

int32_t OrientationAKFBulletTime::predict(const Vector3d& rate, double t)
{
    return inSpinMode() ? spinPredict(rate, t) : OrientationAKF::predict(rate, t);
}

int32_t OrientationAKFBulletTime::correctGravity(const Vector3d& acc, double t)
{
    const int32_t result = inSpinMode() ? spinCorrect(flipAccel > 0 ? Vector3d(-acc) : acc, t)
                                        : OrientationAKF::correctGravity(acc, t);
    // The test and the history take the vector as measured, without the sign flip. Storing after
    // the correction means that back() is still the previous sample while spinCorrect runs.
    detectSpin(acc);
    accelHistory.push_back(acc);
    rotationHistory.push_back(orientation);
    if (static_cast<int32_t>(accelHistory.size()) > historyLength) {
        accelHistory.pop_front();
        rotationHistory.pop_front();
    }
    return result;
}

void OrientationAKFBulletTime::detectSpin(const Vector3d& a)
{
    const double az = std::abs(a.z());
    const double spinRate = lastRate.x() * lastRate.x() + lastRate.y() * lastRate.y();
    // With az = 5 and a squared rate of 20 the ratio is 0.25, which passes. At zero rate the
    // epsilon makes the ratio huge, so a resting sensor fails. One failed sample restarts the
    // count.
    const bool spin = az > 1 && az / (spinRate + kEps23) < kSpinAccelPerRate &&
                      std::hypot(a.x(), a.y()) / (az + kEps23) < kSpinLateral;
    spinCount = spin ? spinCount + 1 : 0;
}

int32_t OrientationAKFBulletTime::spinPredict(const Vector3d& w, double t)
{
    if (gyroTime > 0) {
        const double dt = (t - gyroTime) * timeScale;
        // Time has to move forward here; a repeated or earlier time is refused with the state
        // unchanged.
        if (dt <= 0) return -1;
        trackInterval(dt);
        countStill(w);
        Matrix3d previousHalf, currentHalf;
        if (stillCount < kStillFreeze && angleAxisOf(-0.5 * dt * lastRate, previousHalf) &&
            angleAxisOf(-0.5 * dt * w, currentHalf))
            deltaRotation = currentHalf * previousHalf;
        else
            deltaRotation.setIdentity();
        orientation = deltaRotation * orientation;
        gravityLowPass = deltaRotation * gravityLowPass;
        // Process noise grows fifty times faster while all rate components are below the limit.
        const double k = (w.array().abs() < componentLimit).all() ? 50 : 1;
        covariance = deltaRotation * covariance * deltaRotation.transpose() + k * dt * dt * processNoise;
    }
    gyroTime = t;
    lastRate = w;
    return 0;
}

void OrientationAKFBulletTime::adaptSpinNoise(double norm)
{
    adaptNoise(norm, {70, 20.5, 90.5, 8, false});
}

int32_t OrientationAKFBulletTime::spinCorrect(const Vector3d& a, double t)
{
    // The previous accelerometer vector seen in the current frame; its cross
    // product with the current one is the spin axis.
    const Vector3d h = orientation * rotationHistory.back().transpose() * accelHistory.back();
    Vector3d z = normalizedVec3(h.cross(a));
    // Until enough spin samples have come in a row, only the time is recorded and the orientation
    // stays as predicted.
    if (spinCount >= spinThreshold) {
        const double step = t - accelTime;
        if (step <= 0) return -1;
        lowPassWeight = 1 - step / (step + lowPassRC);
        // A component at or beyond the limit keeps this sample out of the average; the correction
        // then runs on the axis found so far.
        if ((a.array().abs() < componentLimit).all())
            gravityLowPass = (1 - lowPassWeight) * z + lowPassWeight * gravityLowPass;
        z = gravityLowPass;
        adaptSpinNoise(z.norm());
        normalizeVec3(z);
        kalmanCorrection(gravityRef, z, gravityNoise);
        deltaRotation = rotationVectorToMatrix(correction);
        orientation = deltaRotation * orientation;
        covariance = deltaRotation * covariance * deltaRotation.transpose();
        deltaRotation.setIdentity();
    }
    accelTime = t;
    return 0;
}

}  // namespace Stabilizer
}  // namespace kor
