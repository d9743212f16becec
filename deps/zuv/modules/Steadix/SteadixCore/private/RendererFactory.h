#pragma once

#include <memory>

namespace steadix {

class SteadixRenderBase;

// A renderer of the compute type, or empty when this build has none.
std::shared_ptr<SteadixRenderBase> makeRenderer(int computeType);

}  // namespace steadix
