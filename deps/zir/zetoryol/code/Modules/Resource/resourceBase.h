#pragma once
//------------------------------------------------------------------------------
//  Resource/resourceBase.h
//  Head shared by the resource record classes.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Resource/Id.h"
#include "Resource/ResourceState.h"

namespace Oryol {
namespace _priv {

template<class SETUP> class resourceBase {
public:
    /// the Id the slot is assigned to; invalid while the slot is free
    Id id;
    ResourceState::Code State = ResourceState::Initial;
    /// the pool's frame counter when State last changed
    int32_t stateFrame = 0;
    /// copy of the setup the resource was created from
    SETUP Setup;

    /// puts the setup copy back to its default
    void Clear() { this->Setup = SETUP(); }
};

} // namespace _priv
} // namespace Oryol
