/*
 * Chooses the implementation behind a stabilizer. A batch-optimize request gets the Plus variant,
 * which is handed KOR_AKF_FILTER in place of the requested type.
 */
#include "gyro_stabilization/gyro_stabilizer.h"

namespace kor {
namespace Stabilizer {

GyroStabilizer::GyroStabilizer(int32_t gyroType, int32_t filterType, int32_t mode)
{
    if (filterType == KOR_BATCH_OPTIMIZE)
        impl = std::make_shared<GyroStabilizerPlusImpl>(gyroType, KOR_AKF_FILTER, mode);
    else
        impl = std::make_shared<GyroProcessImpl>(gyroType, filterType, mode);
}

}  // namespace Stabilizer
}  // namespace kor
