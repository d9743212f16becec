#pragma once
//------------------------------------------------------------------------------
//  Input/private/touchEvent.h
//  One raw multi-touch event as a touch host delivers it.
//------------------------------------------------------------------------------
#include <cstdint>
#include <glm/vec2.hpp>

namespace Oryol {
namespace _priv {

class touchEvent {
public:
    enum touchType : int32_t {
        began = 0,
        moved = 1,
        ended = 2,
        cancelled = 3,
        invalid = 4,
    };
    static const int MaxNumPoints = 8;

    int32_t type = invalid;
    int64_t time = 0;
    int32_t numTouches = 0;
    struct point {
        uint64_t identifier = 0;
        glm::vec2 pos{0.0f};
        bool changed = false;
    } points[MaxNumPoints];

    bool valid() const { return this->type != invalid; }
    /// position of the first point with that identifier (the first point
    /// when none has it)
    const glm::vec2& touchPos(uint64_t identifier) const;
    /// same number of touches, and every identifier of e is also in this one
    bool sameTouches(const touchEvent& e) const;
};

} // namespace _priv
} // namespace Oryol
