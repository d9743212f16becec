#pragma once
//------------------------------------------------------------------------------
//  Input/GamepadMapping.h
//  Maps logical gamepad buttons and axes to raw ones.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class GamepadMapping {
public:
    static const int NumButtons = 17;
    static const int NumAxes = 6;
    struct AxisMapping {
        int32_t Axis = -1;
        float Scale = 1.0f;
        float Bias = 0.0f;
    };
    GamepadMapping() {
        for (int i = 0; i < NumButtons; i++) {
            this->Buttons[i] = -1;
        }
    }
    /// raw button bit of each logical button, -1 = unmapped
    int32_t Buttons[NumButtons];
    AxisMapping Axes[NumAxes];
};

} // namespace Oryol
