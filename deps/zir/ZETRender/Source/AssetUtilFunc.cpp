/*
 * Works out how far a slow-motion clip is turned by reading one gyro sample from the middle of the
 * record, computing the roll angle of gravity from it and rounding that to a quarter turn. The
 * radian variant builds on the degree variant. Failures are logged and give 0, which callers
 * cannot tell from an upright clip.
 */
#include "Source/AssetUtilFunc.h"

#include <cmath>
#include <vector>

#include "Stabilization/RawData.h"
#include "gyro_stabilization/gyro_axes.h"
#include "llog/llog.h"

namespace zetrender {
namespace AssetUtil {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

int32_t QuarterTurnOfRadians(double radians) {
  // Removes whole turns: 5 pi / 2 loses one turn and becomes pi / 2, which gives 90.
  const double x = radians - std::trunc(radians / kTwoPi) * kTwoPi;
  const double q = kPi / 4.0;
  auto between = [x](double lo, double hi) { return x > lo && x < hi; };
  // Zero degrees needs two intervals, because an angle such as 350 degrees stays just below a full
  // turn after the reduction.
  if (between(-q, q) || between(7 * q, 9 * q)) return 0;
  if (between(q, 3 * q)) return 90;
  if (between(3 * q, 5 * q)) return 180;
  if (between(5 * q, 7 * q)) return 270;
  LOG(ERROR) << "invalid radians:" << x;
  return 0;
}

int32_t ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree(Asset* asset) {
  kor::PerformanceTrackingObj timer("ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree");
  if (asset == nullptr || !asset->IsVideo()) return 0;
  // A file-cached copy is asked for since only a single sample is read from it.
  auto gyro = std::dynamic_pointer_cast<FixedGyroRawData>(asset->CopyGyroRawData(true));
  if (!gyro) {
    LOG(ERROR) << "GyroRawData is not FixedGyroRawData type!";
    return 0;
  }
  const std::shared_ptr<RawGyroDataBuffer> buffer = gyro->GetRawGyroDataBuffer();
  if (!buffer) {
    LOG(ERROR) << "RawGyroDataBuffer is nullptr!";
    return 0;
  }
  const uint64_t n = buffer->Size();
  if (n == 0) {
    LOG(ERROR) << "RawGyroDataBuffer size is 0!";
    return 0;
  }
  RawGyroItem item;
  // With n above 0, n / 2 is a valid index: 1 sample gives 0, 5 samples give 2.
  const uint64_t index = n / 2;
  if (!buffer->Read(item, index)) {
    LOG(ERROR) << "RawGyroDataBuffer read index:" << index << " error!";
    return 0;
  }
  // A stored sample is the angular rate, then the acceleration.
  kor::Stabilizer::GyroSample sample;
  // Timestamps count thousandths, and the sample time is in whole units of 1000 of them.
  sample.time = static_cast<double>(item.timestamp) * static_cast<double>(0.001f);
  for (int i = 0; i < 3; ++i) {
    sample.acc[i] = item.acceleration[i];
    sample.rate[i] = item.angularVelocity[i];
  }
  const double angle = kor::gravityRollAngle({sample}, kor::Stabilizer::KOR_WEARABLE_B2I);
  const double x = angle - std::trunc(angle / kTwoPi) * kTwoPi;
  const int32_t degrees = QuarterTurnOfRadians(x);
  LOG(INFO) << "Plane Video, rotation angle:" << x;
  return degrees;
}

float ResolveZIPPACameraSlowMotionVideoPlaneRotationRadian(Asset* asset) {
  const int32_t degrees = ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree(asset);
  // Exact quarter turns are mapped to constants, so the result is one of four fixed values.
  switch (degrees) {
    case 0:
      return 0.0f;
    case 90:
      return static_cast<float>(kPi / 2);
    case 180:
      return static_cast<float>(kPi);
    case 270:
      return static_cast<float>(3 * kPi / 2);
    default:
      LOG(ERROR) << "ERROR! degree:" << degrees;
      return 0.0f;
  }
}

}  // namespace AssetUtil
}  // namespace zetrender
