#pragma once
//------------------------------------------------------------------------------
//  Input/InputEvent.h
//  One input notice as handed to the subscribers of an application's input.
//------------------------------------------------------------------------------
#include <cstdint>
#include <glm/vec2.hpp>
#include "Input/Key.h"

namespace Oryol {

class InputEvent {
public:
    enum Type : int32_t {
        KeyDown = 0,
        KeyUp = 1,
        KeyRepeat = 2,
        WChar = 3,
        MouseMove = 4,
        MouseButtonDown = 5,
        MouseButtonUp = 6,
        MouseScroll = 7,
        MouseDoubleClick = 8,
        TouchTapped = 9,
        TouchDoubleTapped = 10,
        TouchBegan = 11,
        PanningStarted = 12,
        Panning = 13,
        PanningEnded = 14,
        PanningCancelled = 15,
        PinchingStarted = 16,
        Pinching = 17,
        PinchingEnded = 18,
        PinchingCancelled = 19,
        Fling = 20,
        NumTypes = 21,
        InvalidType = 22,
    };

    /// a fresh event: no key, no button, zero vectors, the given time
    explicit InputEvent(int64_t time) : Time(time) {}
    /// a fresh event stamped with the engine clock
    InputEvent();

    int32_t Type = InvalidType;
    int32_t KeyCode = Key::InvalidKey;
    int32_t WCharCode = 0;
    glm::vec2 Movement{0.0f};
    glm::vec2 Position{0.0f};
    glm::vec2 Scrolling{0.0f};
    int32_t Button = MouseButton::InvalidMouseButton;
    glm::vec2 TouchPosition[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 TouchStartPosition[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 TouchMovement[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 FlingEndPosition[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 FlingStartPosition[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 Velocity{0.0f};
    int64_t Time = 0;
};

} // namespace Oryol
