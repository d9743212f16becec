#pragma once
//------------------------------------------------------------------------------
//  Core/AppState.h
//  States of the application state machine.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class AppState {
public:
    enum Code : int32_t {
        /// no state yet (current state of a just started render thread)
        NoState = 0,
        Init = 1,
        Running = 2,
        Cleanup = 3,
        Destroy = 4,
        /// parked while a requested state is blocked
        Blocked = 5,
        /// as next state: nothing requested; as current state: finished
        InvalidAppState = 7,
    };
};

/// printed name of a state ("InvalidAppState" for codes other than 1 to 5)
const char* AppStateName(AppState::Code c);

} // namespace Oryol
