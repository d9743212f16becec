#include "gyro_stabilization/orientation_filters.h"

#include "gyro_stabilization/private/filter_math.h"

namespace kor {
namespace Stabilizer {

using Eigen::Matrix3d;
using Eigen::Vector3d;

int32_t OrientationUKF::update(const GyroSample& sample)
{
    if (!detail::isFinite(sample)) return -1;
    const Vector3d a = detail::accOf(sample);
    if (!initialized) {
        orientation = rotationBetweenVectors(gravityRef, a);
        gravityEstimate = a;
        initialized = true;
    } else {
        // A world-fixed vector seen from the device turns by exp(-w dt).
        const Vector3d w = detail::rateOf(sample);
        const Matrix3d step = detail::expOrIdentity(-w * (sample.time - lastTime));
        gravityEstimate = gravityWeight * (step * gravityEstimate) + (1 - gravityWeight) * a;
        // Carry the orientation by the gyro step, then level it onto the
        // tracked gravity direction.
        const Matrix3d turned = step * orientation;
        orientation = rotationBetweenVectors(turned * gravityRef, gravityEstimate) * turned;
    }
    lastTime = sample.time;
    return 0;
}

int32_t OrientationUKF::predict(const Vector3d&, double t)
{
    lastTime = t;
    return 0;
}

int32_t OrientationUKF::correctGravity(const Vector3d& acc, double t)
{
    if (!initialized) {
        orientation = rotationBetweenVectors(gravityRef, acc);
        initialized = true;
    }
    lastTime = t;
    return 0;
}

int32_t OrientationUKF::correctHeading(const Vector3d&, double)
{
    return 0;
}

void OrientationUKF::setCalibration(const Matrix3d&, const Vector3d&, const Vector3d&)
{
    initialized = false;
}

}  // namespace Stabilizer
}  // namespace kor
