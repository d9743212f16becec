#pragma once
//------------------------------------------------------------------------------
//  Gfx/GfxEvent.h
//  Notices of the display, given to the handlers of Gfx::Subscribe.
//------------------------------------------------------------------------------
#include <cstdint>
#include "Gfx/GfxSetup.h"

namespace Oryol {

class GfxEvent {
public:
    enum Code : int32_t {
        DisplayModified = 0,
        NumTypes,
        InvalidType,
    };
    GfxEvent() {}
    GfxEvent(Code t, const DisplayAttrs& attrs) : Type(t), Attrs(attrs) {}
    Code Type = InvalidType;
    /// the display attributes at the time of the event
    DisplayAttrs Attrs;
};

} // namespace Oryol
