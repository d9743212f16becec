/*
 * Tracks orientation with an adaptive Kalman filter that turns the estimate by gyro rates and
 * pulls it back towards measured gravity, and optionally a heading. The orientation matrix maps
 * reference directions into the sensor frame, and small rotations are multiplied on its left. For
 * each sample, update predicts up to the sample time and then corrects; the first sample only sets
 * the orientation from gravity. Prediction, gravity and heading steps share one covariance, and
 * kalmanCorrection computes a correction that its caller has to apply.
 */
#include "gyro_stabilization/orientation_filters.h"

#include "gyro_stabilization/private/filter_math.h"

#include <algorithm>
#include <cmath>

namespace kor {
namespace Stabilizer {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using detail::expOrIdentity;

namespace {
constexpr double kBridgeStep = 0.002;    // s, steps that bridge a gap between samples
constexpr double kBridgeMinGap = 0.005;  // s
constexpr double kBridgeMaxGap = 60.0;   // s; longer gaps take one step
// Steps of this scaled length or longer advance the clock without turning the orientation.
constexpr double kMaxPropagatedStep = 0.5;
// Both still limits count consecutive prediction steps, bridge steps included: past the first the
// gyro no longer turns the estimate, past the second gravity no longer does either.
constexpr int kStillFreeze = 15;
constexpr int kStillNoCorrection = 2000;

// Rotation vector of the smallest rotation from M * reference onto z.
Vector3d residualOf(const Matrix3d& M, const Vector3d& reference, const Vector3d& z)
{
    return detail::smallestTurn(M * reference, z);
}
}  // namespace

OrientationAKF::OrientationAKF()
{
    // The qualified call names this class's own reset, since an override in a derived class cannot
    // run while the base is being constructed.
    OrientationAKF::reset();
}

void OrientationAKF::reset()
{
    IGyroFilterBase::reset();
    deltaRotation.setIdentity();
    covariance.setIdentity();
    processNoise.setIdentity();
    gravityNoise = 5 * Matrix3d::Identity();
    jacobian.setZero();
    gain.setZero();
    residual.setZero();
    measurement.setZero();
    correction.setZero();
    gyroBias.setZero();
    accelBias.setZero();
    // Zero times and a false flag mean "nothing seen yet": the next heading only records its time,
    // and the next interval restarts the mean.
    intervalStarted = false;
    meanInterval = 0;
    accelTime = 0;
    gyroTime = 0;
    headingTime = 0;
    normChange = 0;
    normTerm = 0;
    gravityLowPass.setZero();
}

bool OrientationAKF::isInitialized()
{
    return accelTime != 0;
}

double OrientationAKF::getDelay()
{
    // The tiny constant keeps the delay above zero before any interval is known. A mean interval
    // of 0.002 gives a delay of 0.0012.
    return 0.6 * meanInterval + 1e-13;
}

int32_t OrientationAKF::update(const GyroSample& sample)
{
    // Rejected before any state changes, so a non-finite sample leaves the filter as it was.
    if (!detail::isFinite(sample)) return -1;
    const Vector3d a = detail::accOf(sample);
    const Vector3d w = detail::rateOf(sample);
    const double t = sample.time;
    if (initialized) {
        const double t0 = gyroTime;
        const double gap = t - t0;
        // A gap is filled with small steps whose rates are interpolated between the two samples. A
        // gap of 0.02 gives about ten bridge steps, the first at the old time with zero length,
        // and the final predict covers the rest. Negative gaps are walked backwards in the same
        // way.
        if (std::abs(gap) > kBridgeMinGap && std::abs(gap) <= kBridgeMaxGap) {
            const double step = gap > 0 ? kBridgeStep : -kBridgeStep;
            for (long k = 0;; ++k) {
                const double d = t0 + k * step;
                if (gap > 0 ? !(d < t) : !(d > t)) break;
                const double u = (d - t0) / gap;
                predict((1 - u) * lastRawRate + u * w, d);
            }
        }
        predict(w, t);
    }
    correctGravity(a, t);
    // Kept with the bias still in it, because predict subtracts the bias itself and interpolated
    // rates would otherwise lose it twice.
    lastRawRate = w;
    return 0;
}

void OrientationAKF::trackInterval(double step)
{
    if (intervalStarted && meanInterval > 0) {
        ++intervalCount;
        // A moving average: a mean of 0.002 followed by a step of 0.004 becomes 0.0021. The count
        // is used by correctGravity to weight early samples.
        meanInterval = 0.95 * meanInterval + 0.050000000000000044 * step;
    } else {
        meanInterval = step;
        intervalCount = 1;
        intervalStarted = true;
    }
}

void OrientationAKF::countStill(const Vector3d& rawRate)
{
    // One axis above the threshold is enough to restart the count.
    if ((rawRate.array().abs() > stillThreshold).any())
        stillCount = 0;
    else
        ++stillCount;
}

int32_t OrientationAKF::predict(const Vector3d& rate, double t)
{
    const Vector3d omega = rate - gyroBias;
    if (initialized) {
        const double dt = (t - gyroTime) * timeScale;
        trackInterval(std::abs(dt));
        if (std::abs(dt) < kMaxPropagatedStep) {
            countStill(rate);
            if (stillCount < kStillFreeze) {
                // In both directions the rate at the later end of the interval is used, so
                // stepping back over an interval applies the opposite of the forward turn. The
                // minus sign is there because a fixed direction seen from the sensor turns against
                // the sensor.
                const Vector3d r = dt >= 0 ? omega : lastRate;
                deltaRotation = expOrIdentity(-r * dt);
            } else {
                deltaRotation.setIdentity();
            }
            orientation = deltaRotation * orientation;
            // The filtered gravity lives in the sensor frame and has to turn with it, or the next
            // average would mix two frames.
            gravityLowPass = deltaRotation * gravityLowPass;
            covariance = deltaRotation * covariance * deltaRotation.transpose() + dt * dt * processNoise;
        }
    }
    gyroTime = t;
    lastRate = omega;
    return 0;
}

void OrientationAKF::adaptNoise(double norm, const NoiseRule& rule)
{
    const double prev = prevNorm;
    prevNorm = norm;
    // Mostly the latest change of length, with 15 percent of the history.
    normChange = 0.15 * normChange + 0.85 * std::abs(norm - prev);
    const double change = normChange / 0.2 * rule.changeGain + rule.changeBase;
    // |1/x + x - 2| is 0 at a unit magnitude and grows on both sides.
    const double d = std::min(60 * std::abs(1 / norm + norm - 2), rule.magnitudeCap);
    double magnitude = d * d;
    if (rule.smoothMagnitude) {
        normTerm = 0.5 * magnitude + 0.5 * normTerm;
        magnitude = normTerm;
    }
    const double sigma = magnitude + std::min(change, rule.changeCap);
    gravityNoise = sigma * sigma * identity;
}

void OrientationAKF::adaptGravityNoise(double norm)
{
    adaptNoise(norm, {6, 2.5, 8.5, 30, true});
}

Vector3d OrientationAKF::kalmanCorrection(const Vector3d& reference, const Vector3d& z, const Matrix3d& noise)
{
    residual = residualOf(orientation, reference, z);
    for (int i = 0; i < 3; ++i) {
        // The Jacobian is found numerically: the orientation is turned by 1e-7 rad about each
        // axis, and the drop in residual is scaled back by 1e7. With this sign, gain * residual is
        // the turn to multiply on the left.
        const Matrix3d turned = rotationVectorToMatrix(1e-7 * Vector3d::Unit(i)) * orientation;
        jacobian.col(i) = (residual - residualOf(turned, reference, z)) * 1e7;
    }
    const Matrix3d S = jacobian * covariance * jacobian.transpose() + noise;
    const Matrix3d Sinv = detail::regularizedInverse(S);
    gain = covariance * jacobian.transpose() * Sinv;
    // The covariance is already updated here while the orientation is not, so call this once per
    // measurement.
    covariance = (identity - gain * jacobian) * covariance;
    correction = gain * residual;
    return correction;
}

int32_t OrientationAKF::correctGravity(const Vector3d& acc, double t)
{
    Vector3d z = acc - accelBias;
    if (!initialized) {
        if (gravityLowPass.norm() < 0.001)
            gravityLowPass = z;
        else
            gravityLowPass = (1 - lowPassWeight) * z + lowPassWeight * gravityLowPass;
        // One direction fixes only the tilt; gravity says nothing about the turn around the
        // vertical.
        orientation = rotationBetweenVectors(gravityRef, normalizedVec3(gravityLowPass));
        initialized = true;
        accelTime = gyroTime = t;
        return 0;
    }
    const double e = std::abs(t - accelTime);
    lowPassWeight = std::max(0.6, 1 - e / (e + lowPassRC));
    // With counts 1, 2, 3 beta is 0.5, 0.67, 0.75, so early samples are averaged almost evenly
    // until the low-pass weight becomes the smaller of the two.
    const double beta = 1 - 1.0 / (intervalCount + 1);
    const double f = std::min(lowPassWeight, beta);
    if (gravityLowPass.norm() < 0.3) normalizeVec3(gravityLowPass);
    gravityLowPass = f * gravityLowPass + (1 - f) * z;
    z = gravityLowPass;
    // The noise depends on the length of the vector, so it has to be set before normalizing.
    adaptGravityNoise(z.norm());
    normalizeVec3(z);
    measurement = z;

    kalmanCorrection(gravityRef, z, gravityNoise);
    deltaRotation = stillCount > kStillNoCorrection ? Matrix3d::Identity() : rotationVectorToMatrix(correction);
    orientation = deltaRotation * orientation;
    gravityLowPass = deltaRotation * gravityLowPass;
    covariance = deltaRotation * covariance * deltaRotation.transpose();
    deltaRotation.setIdentity();
    accelTime = t;
    return 0;
}

int32_t OrientationAKF::correctHeading(const Vector3d& direction, double t)
{
    Vector3d z = normalizedVec3(direction);
    // Column 2 is the reference z axis seen from the sensor. The two cross products keep only the
    // part of the direction perpendicular to it, so a tilted measurement does not act as a tilt
    // error.
    const Vector3d c = orientation.col(2);
    const Vector3d u = normalizedVec3(z.cross(c));
    z = normalizedVec3(c.cross(u));
    measurement = z;
    if (headingTime != 0) {
        kalmanCorrection(headingRef, z, headingNoise);
        deltaRotation = rotationVectorToMatrix(correction);
        orientation = deltaRotation * orientation;
        covariance = deltaRotation * covariance * deltaRotation.transpose();
        deltaRotation.setIdentity();
    }
    headingTime = t;
    return 0;
}

void OrientationAKF::setCalibration(const Matrix3d& processNoiseMatrix, const Vector3d& gyroBiasIn,
                                    const Vector3d& accelBiasIn)
{
    // Has to come first, since reset clears the biases and the process noise. A singular matrix,
    // such as all zeros, leaves the identity noise in place.
    reset();
    gyroBias = gyroBiasIn;
    accelBias = accelBiasIn;
    if (std::abs(processNoiseMatrix.determinant()) > 0) processNoise = processNoiseMatrix;
}

void OrientationAKF::visitState(FilterStateImage& image)
{
    // The base state goes first, followed by these fields in a fixed order. A new field needs a
    // line here to become part of the image.
    IGyroFilterBase::visitState(image);
    image.field(timeScale);
    image.field(identity);
    image.field(deltaRotation);
    image.field(covariance);
    image.field(processNoise);
    image.field(gravityNoise);
    image.field(headingNoise);
    image.field(jacobian);
    image.field(gain);
    image.field(residual);
    image.field(measurement);
    image.field(correction);
    image.field(gyroBias);
    image.field(accelBias);
    image.field(lastRawRate);
    image.field(intervalStarted);
    image.field(meanInterval);
    image.field(accelTime);
    image.field(gyroTime);
    image.field(headingTime);
    image.field(prevNorm);
    image.field(normChange);
    image.field(normTerm);
    image.field(intervalCount);
    image.field(gravityLowPass);
    image.field(lowPassWeight);
    image.field(lowPassRC);
    image.field(stillThreshold);
    image.field(stillCount);
}

}  // namespace Stabilizer
}  // namespace kor
