//------------------------------------------------------------------------------
//  gestureDetectors.cc
//------------------------------------------------------------------------------
#include "Input/private/gestureDetectors.h"
#include <glm/geometric.hpp>
#include "Core/Assertion.h"

namespace Oryol {
namespace _priv {

namespace {
// Stays squared to save the root, so it has to be compared with limits that are squared too, such
// as MaxTapDistSq.
float distSq(const glm::vec2& a, const glm::vec2& b) {
    const glm::vec2 d = a - b;
    return glm::dot(d, d);
}
// Event times count microseconds, so a difference of 250000 gives 250.0.
double elapsedMs(const touchEvent& later, const touchEvent& earlier) {
    return double(later.time - earlier.time) / 1000.0;
}
} // namespace

//------------------------------------------------------------------------------
const glm::vec2&
touchEvent::touchPos(uint64_t identifier) const {
    // The touch count may be larger than the number of stored points, so the loop is held to the
    // array.
    const int n = this->numTouches < MaxNumPoints ? this->numTouches : MaxNumPoints;
    for (int i = 0; i < n; i++) {
        if (this->points[i].identifier == identifier) {
            return this->points[i].pos;
        }
    }
    // not reachable through the detectors; answer something harmless
    return this->points[0].pos;
}

// Compares the fingers as a set: the counts must agree and each stored identifier of e must turn
// up here, in whatever order. Positions play no part.
bool
touchEvent::sameTouches(const touchEvent& e) const {
    if (e.numTouches != this->numTouches) {
        return false;
    }
    const int n = e.numTouches < MaxNumPoints ? e.numTouches : MaxNumPoints;
    for (int i = 0; i < n; i++) {
        bool found = false;
        for (int j = 0; j < n && !found; j++) {
            found = this->points[j].identifier == e.points[i].identifier;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

//------------------------------------------------------------------------------
void
tapDetector::reset() {
    this->tapEvent = touchEvent();
    this->tapCount = 0;
}

// A press is recorded on began and judged on ended, so moves in between are ignored. A second
// finger or a cancel forgets the taps counted so far.
gestureState::Code
tapDetector::detect(const touchEvent& e) {
    if (e.numTouches > 1 || e.type == touchEvent::cancelled) {
        this->reset();
        return gestureState::none;
    }
    switch (e.type) {
        case touchEvent::began:
            if (this->tapCount > 0) {
                // With a tap already counted, tapEvent holds its release, so this measures the
                // pause from that release to the new press. A pause of 750 ms or more makes the
                // new press a first tap again.
                if (elapsedMs(e, this->tapEvent) >= MaxDoubleTapTimeUs / 1000.0) {
                    this->reset();
                }
                // May run on the event just cleared above, which does no harm, as a second reset
                // changes nothing.
                if (distSq(e.points[0].pos, this->tapEvent.points[0].pos) >= MaxDoubleTapDistSq) {
                    this->reset();
                }
            }
            // From here on the press is the reference for the release that follows.
            this->tapEvent = e;
            return gestureState::none;
        case touchEvent::ended:
            // Short and nearly still counts as a tap. A release 200 ms later and (30, 20) away
            // gives 900 + 400 = 1300, below 1600, and passes; (30, 30) gives 1800 and does not.
            if (elapsedMs(e, this->tapEvent) < MaxTapTimeUs / 1000.0 &&
                distSq(e.points[0].pos, this->tapEvent.points[0].pos) < MaxTapDistSq) {
                this->tapCount++;
                // The release replaces the press as reference, ready for the pause and distance
                // test of the next press.
                this->tapEvent = e;
                // With two taps required, the first release leaves the count at 1 and answers
                // none, and the second one answers action.
                if (this->tapCount == this->numRequiredTaps) {
                    this->reset();
                    this->position = e.points[0].pos;
                    return gestureState::action;
                }
            }
            return gestureState::none;
        default:
            return gestureState::none;
    }
}

//------------------------------------------------------------------------------
void
panDetector::reset() {
    this->startEvent = touchEvent();
    this->panning = false;
}

gestureState::Code
panDetector::detect(const touchEvent& e) {
    // A pan belongs to the one finger that began it. Another finger joining or taking its place
    // drops the pan and answers none, not end.
    if (e.type == touchEvent::cancelled || e.numTouches != 1 ||
        (this->startEvent.valid() && !this->startEvent.sameTouches(e))) {
        this->reset();
        return gestureState::none;
    }
    switch (e.type) {
        case touchEvent::began: {
            this->startEvent = e;
            const glm::vec2 p = e.touchPos(e.points[0].identifier);
            // The start stays at the press point for the whole pan, also after the threshold is
            // crossed.
            this->startPosition = this->position = p;
            this->panning = false;
            return gestureState::none;
        }
        case touchEvent::moved:
            if (!this->startEvent.valid()) {
                return gestureState::none;
            }
            // Looked up by the identifier stored at began.
            this->position = e.touchPos(this->startEvent.points[0].identifier);
            if (this->panning) {
                return gestureState::move;
            }
            // Small jitter is held back until the finger is 10 units from the press. Going from
            // (100, 100) to (106, 108) gives 36 + 64 = 100, which just starts the pan.
            if (distSq(this->startPosition, this->position) >= MinMovedDistSq) {
                this->panning = true;
                return gestureState::start;
            }
            return gestureState::none;
        case touchEvent::ended:
            if (this->panning) {
                // Must come before reset, which clears the identifier used here. Reset leaves both
                // positions alone, so the caller can read them after end.
                this->position = e.touchPos(this->startEvent.points[0].identifier);
                this->reset();
                return gestureState::end;
            }
            this->reset();
            return gestureState::none;
        default:
            return gestureState::none;
    }
}

//------------------------------------------------------------------------------
void
pinchDetector::reset() {
    this->startEvent = touchEvent();
}

gestureState::Code
pinchDetector::detect(const touchEvent& e) {
    const touchEvent& newEvent = e;
    // Callers must not pass an event without touches.
    o_assert(newEvent.numTouches > 0);
    // While a pinch is running, sameTouches asks for both original fingers on ended as well.
    if (e.type == touchEvent::cancelled ||
        (e.type != touchEvent::ended && e.numTouches != 2) ||
        (this->startEvent.valid() && !this->startEvent.sameTouches(e))) {
        this->reset();
        return gestureState::none;
    }
    // Unlike a pan, a pinch starts as soon as two fingers are down, with no distance to cross
    // first.
    if (e.type == touchEvent::began) {
        this->startEvent = e;
        this->startPosition0 = this->position0 = e.touchPos(e.points[0].identifier);
        this->startPosition1 = this->position1 = e.touchPos(e.points[1].identifier);
        return gestureState::start;
    }
    if (!this->startEvent.valid()) {
        return gestureState::none;
    }
    if (e.type == touchEvent::moved || e.type == touchEvent::ended) {
        // Going by the stored identifiers keeps position0 and position1 on their own fingers even
        // if the points arrive in a different order.
        this->position0 = e.touchPos(this->startEvent.points[0].identifier);
        this->position1 = e.touchPos(this->startEvent.points[1].identifier);
        if (e.type == touchEvent::ended) {
            // Both positions are already stored, so forgetting the identifiers is fine now.
            this->reset();
            return gestureState::end;
        }
        return gestureState::move;
    }
    return gestureState::none;
}

} // namespace _priv
} // namespace Oryol
