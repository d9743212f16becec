#pragma once
//------------------------------------------------------------------------------
//  Input/private/inputMgrBase.h
//  Platform-independent state of an application's input: the devices, the
//  subscriber table, the gesture stage and the gamepad mappings.
//------------------------------------------------------------------------------
#include "Core/Containers/Map.h"
#include "Core/String/StringAtom.h"
#include "Input/InputDevices.h"
#include "Input/InputSetup.h"
#include "Input/private/gestureDetectors.h"
#include "Input/private/inputSubscribers.h"
#include "Input/private/touchEvent.h"

namespace Oryol {

class AppContext;
class Core;
class Gfx;

namespace _priv {

class inputMgrBase {
public:
    static const int MaxNumGamepads = 4;

    inputMgrBase();
    ~inputMgrBase();

    /// the platform-independent part of set-up and discard
    void setup(const InputSetup& setup);
    void discard();
    /// per-frame clear of the attached devices
    void reset();
    /// the gesture stage
    void onTouchEvent(const touchEvent& e);

    void AddGamepadMapping(const StringAtom& id, const GamepadMapping& mapping);
    const GamepadMapping& GamepadMappingFor(const StringAtom& id) const;

    Gfx* gfx() const;
    Core* core() const;

    Keyboard keyboard;
    Mouse mouse;
    Touchpad touchpad;
    Sensors sensors;
    Gamepad gamepads[MaxNumGamepads];
    bool valid = false;
    InputSetup inputSetup;
    inputSubscribers subscribers;
    tapDetector singleTapDetector;
    tapDetector doubleTapDetector;
    panDetector panDetector_;
    pinchDetector pinchDetector_;
    GamepadMapping defaultGamepadMapping;
    Map<StringAtom, GamepadMapping> gamepadMappings;
    AppContext* appContext = nullptr;

private:
    inputMgrBase(const inputMgrBase&) = delete;
    inputMgrBase& operator=(const inputMgrBase&) = delete;
};

} // namespace _priv
} // namespace Oryol
