/*
 * Declares small state machines that take one touch event at a time through detect and answer with
 * a gestureState. Each keeps an earlier event as the reference for later ones, so began has to
 * arrive before moved or ended can lead to a gesture. Reset drops that event but keeps the
 * positions, which the caller reads after detect returns.
 */
#pragma once
//------------------------------------------------------------------------------
//  Input/private/gestureDetectors.h
//  Turn raw touch events into taps, double taps, pans and pinches.
//------------------------------------------------------------------------------
#include <cstdint>
#include <glm/vec2.hpp>
#include "Input/private/touchEvent.h"

namespace Oryol {
namespace _priv {

// Pans and pinches answer start, move and end; taps answer action once, on the release that
// completes them.
class gestureState {
public:
    enum Code : int32_t {
        none = 0,
        start = 1,
        move = 2,
        end = 4,
        action = 5,
    };
};

class tapDetector {
public:
    static const int64_t MaxTapTimeUs = 250000;
    static const int64_t MaxDoubleTapTimeUs = 750000;
    static constexpr float MaxTapDistSq = 40.0f * 40.0f;
    static constexpr float MaxDoubleTapDistSq = 90.0f * 90.0f;

    gestureState::Code detect(const touchEvent& e);
    void reset();

    // Set to 2 for a double tap; the pause and distance limits between taps matter only above 1.
    int32_t numRequiredTaps = 1;
    glm::vec2 position{0.0f};
    touchEvent tapEvent;
    int32_t tapCount = 0;
};

class panDetector {
public:
    static constexpr float MinMovedDistSq = 10.0f * 10.0f;

    gestureState::Code detect(const touchEvent& e);
    void reset();

    glm::vec2 position{0.0f};
    glm::vec2 startPosition{0.0f};
    touchEvent startEvent;
    bool panning = false;
};

class pinchDetector {
public:
    gestureState::Code detect(const touchEvent& e);
    void reset();

    glm::vec2 position0{0.0f};
    glm::vec2 position1{0.0f};
    glm::vec2 startPosition0{0.0f};
    glm::vec2 startPosition1{0.0f};
    touchEvent startEvent;
};

} // namespace _priv
} // namespace Oryol
