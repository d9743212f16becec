//------------------------------------------------------------------------------
//  RunLoop.cc
//------------------------------------------------------------------------------
#include "Core/RunLoop.h"

namespace Oryol {

RunLoop::RunLoop() : curId(0) {}

RunLoop::~RunLoop() {}

RunLoop::Id
RunLoop::Add(Func func) {
    // Ids start at 1, because the counter starts at 0 and is incremented before use.
    Id id = ++this->curId;
    item newItem;
    newItem.func = std::move(func);
    newItem.valid = false;
    this->toAdd.Add(id, newItem);
    return id;
}

void
RunLoop::Remove(Id id) {
    this->toRemove.Add(id);
}

bool
RunLoop::HasCallback(Id id) const {
    // An id passed to Remove still counts here until remCallbacks has run.
    return this->callbacks.Contains(id) || this->toAdd.Contains(id);
}

void
RunLoop::remCallbacks() {
    for (const Id& id : this->toRemove) {
        if (this->callbacks.Contains(id)) {
            this->callbacks.Erase(id);
        }
        else if (this->toAdd.Contains(id)) {
            // Added and removed again before a transfer, so the callback is dropped without having
            // run; an id found in neither map is ignored.
            this->toAdd.Erase(id);
        }
    }
    this->toRemove.Clear();
}

void
RunLoop::addCallbacks() {
    for (auto& kvp : this->toAdd) {
        kvp.value.valid = true;
        this->callbacks.Add(kvp.key, kvp.value);
    }
    this->toAdd.Clear();
}

void
RunLoop::Run() {
    this->remCallbacks();
    this->addCallbacks();
    // callbacks may add or remove callbacks: those wait for the transfer
    // below, so the walk's map does not change during the walk
    for (int i = 0; i < this->callbacks.Size(); i++) {
        item& it = this->callbacks.ValueAtIndex(i);
        if (it.valid) {
            it.func();
        }
    }
    // Applies what the callbacks requested during the walk: a new one is then active but first
    // runs in the next Run, and one removed during the walk could still run in it.
    this->remCallbacks();
    this->addCallbacks();
}

} // namespace Oryol
