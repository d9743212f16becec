#pragma once
//------------------------------------------------------------------------------
//  Input/private/inputSubscribers.h
//  The subscriber table of an application's input: ids handed out in call
//  order, notices delivered in ascending id order. A subscriber may
//  subscribe or unsubscribe from inside a notice: the walk goes over a
//  snapshot, skips entries removed meanwhile and calls entries added
//  meanwhile only from the next notice on.
//------------------------------------------------------------------------------
#include <cstdint>
#include <functional>
#include "Core/Containers/Map.h"
#include "Input/InputEvent.h"

namespace Oryol {
namespace _priv {

class inputSubscribers {
public:
    typedef std::function<void(const InputEvent&)> Callback;
    typedef std::function<int64_t()> ClockFunc;

    int add(Callback callback);
    void remove(int id);
    void notify(const InputEvent& event) const;
    int size() const { return this->callbacks.Size(); }

    /// a fresh event stamped with the table's clock
    InputEvent newEvent() const;
    /// replaces the engine clock (tests drive time by hand); null restores it
    void setClock(ClockFunc clock) { this->clock = std::move(clock); }
    int64_t now() const;

    int32_t uniqueIdCounter = 0;
    Map<int, Callback> callbacks;

private:
    ClockFunc clock;
};

} // namespace _priv
} // namespace Oryol
