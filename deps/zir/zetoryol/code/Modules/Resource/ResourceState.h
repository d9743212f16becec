#pragma once
//------------------------------------------------------------------------------
//  Resource/ResourceState.h
//  Life-cycle states of a resource slot.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class ResourceState {
public:
    enum Code : int32_t {
        /// slot free
        Initial = 0,
        /// record filled, creation running
        Setup = 1,
        /// allocated for asynchronous creation
        Pending = 2,
        Valid = 3,
        Failed = 4,
        NumStates = 5,
        /// what a query of an Id that the pool does not hold reports
        InvalidState = 6,
    };
};

/// state and age (in frames) of one resource
struct ResourceInfo {
    ResourceState::Code State = ResourceState::InvalidState;
    int32_t Age = 0;
};

/// counts of one pool
struct ResourcePoolInfo {
    int32_t NumSlotsByState[ResourceState::NumStates] = {0, 0, 0, 0, 0};
    uint16_t ResourceType = 255;
    int32_t NumSlots = 0;
    int32_t NumUsedSlots = 0;
    int32_t NumFreeSlots = 0;
};

} // namespace Oryol
