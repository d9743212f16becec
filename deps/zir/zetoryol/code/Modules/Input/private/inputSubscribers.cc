//------------------------------------------------------------------------------
//  inputSubscribers.cc
//------------------------------------------------------------------------------
#include "Input/private/inputSubscribers.h"
#include <utility>
#include <vector>
#include "Core/Time/Clock.h"

namespace Oryol {

// Delivers input events to subscribers and stamps them with a time. An event built without
// arguments reads the engine clock, while newEvent goes through now, which prefers a clock set by
// setClock. The ids given out by add are the keys that remove and notify use.
InputEvent::InputEvent() : Time(Clock::Now()) {}

namespace _priv {

int
inputSubscribers::add(Callback callback) {
    this->uniqueIdCounter++;
    const int id = this->uniqueIdCounter;
    this->callbacks.Add(id, std::move(callback));
    return id;
}

void
inputSubscribers::remove(int id) {
    this->callbacks.Erase(id);
}

void
inputSubscribers::notify(const InputEvent& event) const {
    if (this->callbacks.Size() == 0) {
        return;
    }
    // walk a copy: a callback may change the table while it runs
    std::vector<std::pair<int, Callback>> snapshot;
    snapshot.reserve(this->callbacks.Size());
    for (int i = 0; i < this->callbacks.Size(); i++) {
        snapshot.emplace_back(this->callbacks.KeyAtIndex(i), this->callbacks.ValueAtIndex(i));
    }
    for (const auto& entry : snapshot) {
        // The id is looked up again because an earlier callback may have removed it. An empty
        // std::function is skipped, since calling one throws.
        if (this->callbacks.Contains(entry.first) && entry.second) {
            entry.second(event);
        }
    }
}

int64_t
inputSubscribers::now() const {
    return this->clock ? this->clock() : Clock::Now();
}

InputEvent
inputSubscribers::newEvent() const {
    return InputEvent(this->now());
}

} // namespace _priv
} // namespace Oryol
