/*
 * Creates the StitcherImpl from the constructor's arguments and destroys it together with the
 * front object that owns it.
 */
#include "Stabilization/DynamicStitcher.h"

namespace zetrender {

DynamicStitcher::DynamicStitcher(const std::string& lensOffset, int width, int height, double blendAngle, int flags)
    : impl_(std::make_unique<StitcherImpl>(lensOffset, width, height, blendAngle, flags)) {}

DynamicStitcher::~DynamicStitcher() = default;

}  // namespace zetrender
