/*
 * Smooths a direction vector with a Kalman filter whose state is a rotation applied to the first
 * measurement. filter runs predict and then update; that order matters, because predict is what
 * adds the process noise to the covariance. Until a non-zero vector has arrived, update just
 * adopts its input as the reference.
 */
#include "gyro_stabilization/sliding_window_filters.h"

#include "gyro_stabilization/private/filter_math.h"
#include "gyro_stabilization/rotation_math.h"

#include <cmath>

namespace kor {

using Eigen::Matrix3d;
using Eigen::Vector3d;

SpherePositionEKFilter::SpherePositionEKFilter()
{
    setNoise(0.5, 40, 1);
}

double SpherePositionEKFilter::setNoise(double q, double r, double s)
{
    processNoise = q * identity;
    // s scales the X and Y variances relative to Z.
    measurementNoise = Vector3d(r * s, r * s, r).asDiagonal();
    // The next measurement becomes the new reference.
    initialized = false;
    return r;
}

Vector3d& SpherePositionEKFilter::predict(Vector3d& out)
{
    covariance += processNoise;
    out = rotation * reference;
    return out;
}

void SpherePositionEKFilter::residual(const Matrix3d& A, const Vector3d& z, Vector3d& out) const
{
    out = Stabilizer::detail::smallestTurn(A * reference, z);
}

double SpherePositionEKFilter::measurementScale(const Vector3d& z)
{
    const double theta = Eigen::AngleAxisd(Eigen::Quaterniond::FromTwoVectors(rotation * reference, z)).angle();
    // Shrinks the noise as the measurement moves away: factor 1 at no deviation, 0.02 at twice
    // angleScale. Small jitter is smoothed and large moves are followed quickly.
    noiseScale = std::pow(0.02, std::pow(theta / (2 * angleScale), 1.2));
    return noiseScale;
}

Vector3d& SpherePositionEKFilter::update(Vector3d& out, const Vector3d& z)
{
    if (!initialized) {
        if (z.norm() > 0) initialized = true;
        reference = z;
        rotation.setIdentity();
        out = rotation * reference;
        return out;
    }
    Vector3d y;
    residual(rotation, z, y);
    const double f = measurementScale(z);
    for (int i = 0; i < 3; ++i) {
        Vector3d yi;
        residual(rotationVectorToMatrix(1e-7 * Vector3d::Unit(i)) * rotation, z, yi);
        // Forward difference: the state is turned by 1e-7 about axis i. Taking y - yi gives the
        // positive sign that the gain formula expects, since turning towards z shortens the
        // residual.
        jacobian.col(i) = (y - yi) * 1e7;
    }
    const Matrix3d S = f * measurementNoise + jacobian * covariance * jacobian.transpose();
    gain = covariance * jacobian.transpose() * Stabilizer::detail::regularizedInverse(S);
    covariance = (identity - gain * jacobian) * covariance;
    const Matrix3d turn = rotationVectorToMatrix(gain * y);
    rotation = turn * rotation;
    // The covariance is expressed in world axes, so it turns with the state.
    covariance = turn * covariance * turn.transpose();
    out = rotation * reference;
    return out;
}

Vector3d& SpherePositionEKFilter::filter(Vector3d& out, const Vector3d& z)
{
    Vector3d scratch;
    predict(scratch);
    return update(out, z);
}

}  // namespace kor
