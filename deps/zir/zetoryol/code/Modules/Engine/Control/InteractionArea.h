#pragma once
//------------------------------------------------------------------------------
//  Engine/Control/InteractionArea.h
//  Anything on screen that reacts to input.
//------------------------------------------------------------------------------
#include "Input/InputEvent.h"

namespace Oryol {

class InteractionArea {
public:
    virtual void OnInputEvent(const InputEvent& event) = 0;
    virtual void Activate() = 0;
    virtual void DeActivate() = 0;
    virtual bool IsActive() = 0;
    /// once per frame, before the application's state handler
    virtual void OnFrame() = 0;
    virtual ~InteractionArea() {}
};

} // namespace Oryol
