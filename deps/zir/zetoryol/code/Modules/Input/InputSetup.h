#pragma once
//------------------------------------------------------------------------------
//  Input/InputSetup.h
//  Set-up record of an application's input.
//------------------------------------------------------------------------------
#include "Core/Containers/Map.h"
#include "Core/String/StringAtom.h"
#include "Input/GamepadMapping.h"

namespace Oryol {

class InputSetup {
public:
    Map<StringAtom, GamepadMapping> GamepadMappings;
    bool TapEnabled = true;
    bool DoubleTapEnabled = true;
    bool PinchEnabled = true;
    bool PanEnabled = true;
    /// not read by the engine
    bool AccelerometerEnabled = true;
    /// not read by the engine
    bool GyrometerEnabled = true;
};

} // namespace Oryol
