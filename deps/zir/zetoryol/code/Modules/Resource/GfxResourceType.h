#pragma once
//------------------------------------------------------------------------------
//  Resource/GfxResourceType.h
//  Kinds of GPU resource; arrays indexed by resource kind use this order.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class GfxResourceType {
public:
    enum Code : uint16_t {
        Texture = 0,
        Mesh = 1,
        Shader = 2,
        Pipeline = 3,
        RenderPass = 4,
        NumResourceTypes = 5,
        /// a pool that has not been set up
        InvalidResourceType = 255,
    };
};

} // namespace Oryol
