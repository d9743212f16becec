#pragma once

// Helpers the assets share: the plane rotation of a Zippa slow-motion
// video, taken from the camera's gravity reading in the middle of the clip.

#include <cstdint>

#include "Source/Asset.h"

namespace zetrender {
namespace AssetUtil {

// 0, 90, 180 or 270: the quarter turn nearest to the direction in which
// gravity leans in the image plane. 0 for anything that is no video with
// a gyro record.
int32_t ResolveZIPPACameraSlowMotionVideoPlaneRotationDegree(Asset* asset);
// The same angle in radians.
float ResolveZIPPACameraSlowMotionVideoPlaneRotationRadian(Asset* asset);

// The quarter turn of an angle in radians (any multiple of 2 pi); an angle
// on a 45-degree boundary logs "invalid radians:" and gives 0.
int32_t QuarterTurnOfRadians(double radians);

}  // namespace AssetUtil
}  // namespace zetrender
