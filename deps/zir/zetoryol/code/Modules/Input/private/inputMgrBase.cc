//------------------------------------------------------------------------------
//  inputMgrBase.cc
//------------------------------------------------------------------------------
#include "Input/private/inputMgrBase.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"

namespace Oryol {
namespace _priv {

// Keeps the host-independent input state and turns raw touches into touchpad notices. The
// constructor points the keyboard, mouse and touchpad at one subscriber table, so what they report
// goes out through the same list. setup stores the options that onTouchEvent later checks to
// decide which gesture detectors see an event, and it marks the manager valid; discard clears that
// mark. A host calls reset once per frame to clear per-frame device state. Gamepad mappings live
// in a map by id, with a separate default as the fallback.
inputMgrBase::inputMgrBase() {
    this->keyboard.subscribers = &this->subscribers;
    this->mouse.subscribers = &this->subscribers;
    this->touchpad.subscribers = &this->subscribers;
}

inputMgrBase::~inputMgrBase() {}

void
inputMgrBase::setup(const InputSetup& setup) {
    // Both tap detectors are the same class; only this count makes one report single taps and the
    // other double taps.
    this->singleTapDetector.numRequiredTaps = 1;
    this->doubleTapDetector.numRequiredTaps = 2;
    this->valid = true;
    this->inputSetup = setup;
    for (int i = 0; i < setup.GamepadMappings.Size(); i++) {
        this->AddGamepadMapping(setup.GamepadMappings.KeyAtIndex(i), setup.GamepadMappings.ValueAtIndex(i));
    }
}

void
inputMgrBase::discard() {
    this->valid = false;
}

void
inputMgrBase::reset() {
    if (this->keyboard.attached) {
        this->keyboard.reset();
    }
    if (this->mouse.attached) {
        this->mouse.reset();
    }
    if (this->touchpad.attached) {
        this->touchpad.reset();
    }
    for (auto& pad : this->gamepads) {
        if (pad.attached) {
            pad.reset();
        }
    }
}

void
inputMgrBase::onTouchEvent(const touchEvent& e) {
    Touchpad& pad = this->touchpad;
    if (!pad.attached) {
        return;
    }
    // Stamped before the detectors run, so the notices sent below find the touchpad already
    // carrying the time of this event.
    pad.time = e.time;
    if (this->inputSetup.PanEnabled) {
        const gestureState::Code r = this->panDetector_.detect(e);
        const panDetector& pan = this->panDetector_;
        if (r == gestureState::start) {
            pad.onPanningStarted(pan.position, pan.startPosition);
        } else if (r == gestureState::move) {
            pad.onPanning(pan.position, pan.startPosition);
        } else if (r == gestureState::end) {
            pad.onPanningEnded(pan.position, pan.startPosition);
        } else if (pad.panning) {
            pad.onPanningCancelled();
        }
        pad.touched = pan.startEvent.valid();
        pad.position[0] = pan.position;
        if (e.type == touchEvent::began) {
            pad.onTouchBegan(e.points[0].pos);
        }
    }
    // The && order matters: with taps disabled the detector isn't fed at all, so it gathers no
    // state from these events.
    if (this->inputSetup.TapEnabled && this->singleTapDetector.detect(e) == gestureState::action) {
        pad.onTapped(this->singleTapDetector.position);
    }
    if (this->inputSetup.DoubleTapEnabled && this->doubleTapDetector.detect(e) == gestureState::action) {
        pad.onDoubleTapped(this->doubleTapDetector.position);
    }
    if (this->inputSetup.PinchEnabled) {
        const gestureState::Code r = this->pinchDetector_.detect(e);
        const pinchDetector& p = this->pinchDetector_;
        if (r == gestureState::start) {
            pad.onPinchingStarted(p.position0, p.position1, p.startPosition0, p.startPosition1);
        } else if (r == gestureState::move) {
            pad.onPinching(p.position0, p.position1, p.startPosition0, p.startPosition1);
        } else if (r == gestureState::end) {
            pad.onPinchingEnded(p.position0, p.position1, p.startPosition0, p.startPosition1);
        } else if (pad.pinching) {
            pad.onPinchingCancelled();
        }
    }
}

void
inputMgrBase::AddGamepadMapping(const StringAtom& id, const GamepadMapping& mapping) {
    // The reserved id never enters the map. It replaces the mapping that GamepadMappingFor returns
    // for unknown ids. Other ids overwrite an earlier entry of the same name.
    if (id == "__default") {
        this->defaultGamepadMapping = mapping;
    } else if (this->gamepadMappings.Contains(id)) {
        this->gamepadMappings[id] = mapping;
    } else {
        this->gamepadMappings.Add(id, mapping);
    }
}

const GamepadMapping&
inputMgrBase::GamepadMappingFor(const StringAtom& id) const {
    if (this->gamepadMappings.Contains(id)) {
        return this->gamepadMappings[id];
    }
    return this->defaultGamepadMapping;
}

Gfx*
inputMgrBase::gfx() const {
    o_assert(this->appContext);
    return this->appContext->gfx();
}

Core*
inputMgrBase::core() const {
    o_assert(this->appContext);
    return this->appContext->core();
}

} // namespace _priv
} // namespace Oryol
