/*
 * Holds what the orientation filters share: reset, short-term prediction, saving and loading of
 * state, and the factory that picks a filter. Size, save and load all run visitState in a
 * different mode, so one list of fields defines the block layout.
 */
#include "gyro_stabilization/gyro_filter.h"

#include "gyro_stabilization/orientation_filters.h"
#include "gyro_stabilization/rotation_math.h"

namespace kor {
namespace Stabilizer {

void IGyroFilterBase::reset()
{
    initialized = false;
    orientation.setIdentity();
}

int32_t IGyroFilterBase::getFilterMatrix(double dt, Eigen::Matrix3d& out)
{
    // Extrapolates by dt with the last rate; the stored orientation is unchanged.
    out = rotationVectorToMatrix(-lastRate * dt) * orientation;
    return 0;
}

double IGyroFilterBase::getDelay()
{
    return 0.001;
}

void IGyroFilterBase::visitState(FilterStateImage& image)
{
    // The field order is the block format, so reordering makes saved blocks unreadable.
    image.field(initialized);
    image.field(componentLimit);
    image.field(gravityRef);
    image.field(headingRef);
    image.field(orientation);
    image.field(lastRate);
}

int32_t IGyroFilterBase::getStateSize()
{
    FilterStateImage image(FilterStateImage::Mode::Measure, nullptr);
    visitState(image);
    return static_cast<int32_t>(image.size());
}

int32_t IGyroFilterBase::saveState(uint8_t*& block)
{
    const int32_t size = getStateSize();
    // The caller owns this array and must release it with delete[].
    block = new uint8_t[static_cast<size_t>(size)];
    FilterStateImage image(FilterStateImage::Mode::Write, block);
    visitState(image);
    return size;
}

int32_t IGyroFilterBase::loadState(uint8_t*& block)
{
    FilterStateImage image(FilterStateImage::Mode::Read, block);
    visitState(image);
    return static_cast<int32_t>(image.size());
}

std::shared_ptr<IGyroFilterBase> createGyroFilter(uint32_t kind, int32_t mode)
{
    // Any mode but 1 ignores kind. With mode 1 an unknown kind gives null, which callers must
    // check.
    if (mode != 1) return std::make_shared<OrientationAKFBulletTime>();
    switch (kind) {
    case KOR_AKF_FILTER:
    case KOR_BATCH_OPTIMIZE:
    case KOR_BRUTE_INTEGRATE:
        return std::make_shared<OrientationAKF>();
    case KOR_UKF_FILTER:
        return std::make_shared<OrientationUKF>();
    default:
        return nullptr;
    }
}

}  // namespace Stabilizer
}  // namespace kor
