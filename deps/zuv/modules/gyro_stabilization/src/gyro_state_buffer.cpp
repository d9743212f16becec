// The stabilizer state block, little-endian without padding:
//   0  u64  header 20300
//   8  u64  total size S = 44 + 32 Q + 8 T
//   16 u64  Q, orientations
//   24 u64  T, times
//   32 i32  gyro type    36 i32 mode    40 i32 filter kind
//   44      Q orientations (x, y, z, w doubles), then T times (doubles)
#include "gyro_stabilization/gyro_process.h"
#include "gyro_stabilization/private/little_endian.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kor {
namespace Stabilizer {

namespace {
using namespace kor::detail;
constexpr uint64_t kHeader = 20300;
constexpr uint64_t kFixedPart = 44;
constexpr uint64_t kMaxBlock = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// 44 + 32 Q + 8 T, false when it does not fit 64 bits.
bool blockSize(uint64_t Q, uint64_t T, uint64_t& size)
{
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    if (Q > (max - kFixedPart) / 32) return false;
    const uint64_t withQ = kFixedPart + 32 * Q;
    if (T > (max - withQ) / 8) return false;
    size = withQ + 8 * T;
    return true;
}
}  // namespace

int32_t GyroProcessImpl::saveToBuffer(uint8_t*& buffer) const
{
    buffer = nullptr;
    const uint64_t Q = orientations_.size(), T = times_.size();
    uint64_t size = 0;
    if (!blockSize(Q, T, size) || size > kMaxBlock) return 0;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!block) return 0;
    putU64(block, kHeader);
    putU64(block + 8, size);
    putU64(block + 16, Q);
    putU64(block + 24, T);
    putI32(block + 32, gyroType_);
    putI32(block + 36, mode_);
    putI32(block + 40, filterType_);
    uint8_t* p = block + kFixedPart;
    for (const Eigen::Quaterniond& q : orientations_) {
        putF64(p, q.x());
        putF64(p + 8, q.y());
        putF64(p + 16, q.z());
        putF64(p + 24, q.w());
        p += 32;
    }
    for (double t : times_) {
        putF64(p, t);
        p += 8;
    }
    buffer = block;
    return static_cast<int32_t>(size);
}

bool GyroProcessImpl::isValidBuffer(uint8_t*& buffer, size_t length)
{
    if (!buffer || length < kFixedPart) return false;
    if (getU64(buffer) != kHeader) return false;
    const uint64_t Q = getU64(buffer + 16), T = getU64(buffer + 24);
    uint64_t size = 0;
    if (!blockSize(Q, T, size)) return false;
    // The core always writes as many times as orientations.
    return getU64(buffer + 8) == size && size <= length && size <= kMaxBlock && Q == T;
}

int32_t GyroProcessImpl::loadFromBuffer(uint8_t*& buffer, size_t length)
{
    if (!isValidBuffer(buffer, length)) return 0;
    const uint64_t size = getU64(buffer + 8);
    const size_t Q = static_cast<size_t>(getU64(buffer + 16)), T = static_cast<size_t>(getU64(buffer + 24));
    gyroType_ = getI32(buffer + 32);
    mode_ = getI32(buffer + 36);
    filterType_ = getI32(buffer + 40);
    orientations_.resize(Q);
    times_.resize(T);
    const uint8_t* p = buffer + kFixedPart;
    for (size_t i = 0; i < Q; ++i, p += 32)
        orientations_[i] = Eigen::Quaterniond(getF64(p + 24), getF64(p), getF64(p + 8), getF64(p + 16));
    for (size_t i = 0; i < T; ++i, p += 8) times_[i] = getF64(p);
    return static_cast<int32_t>(size);
}

int32_t GyroProcessImpl::releaseBuffer(uint8_t*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
    return 0;
}

}  // namespace Stabilizer
}  // namespace kor
