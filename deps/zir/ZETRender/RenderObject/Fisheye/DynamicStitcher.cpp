/*
 * Creates the StitcherImpl behind the forwarding calls, reducing the acceleration flags to bit 0:
 * 7 gives true, 6 false.
 */
#include "RenderObject/Fisheye/DynamicStitcher.h"

namespace zetrender {

DynamicStitcher::DynamicStitcher(const std::string& offset, int mapWidth, int mapHeight, double blendAngle,
                                 int32_t accelerationFlags)
    : impl_(new StitcherImpl(offset, mapWidth, mapHeight, blendAngle, 0 != (accelerationFlags & 1))) {}

}  // namespace zetrender
