//------------------------------------------------------------------------------
//  displayMgrBase.cc
//------------------------------------------------------------------------------
#include "Gfx/private/displayMgrBase.h"
#include "Core/Assertion.h"

namespace Oryol {
namespace _priv {

// DiscardDisplay must have run before destruction, or the assert fires.
displayMgrBase::~displayMgrBase() {
    o_assert(!this->displayValid);
}

void
displayMgrBase::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
    o_assert(!this->displayValid);
    this->displayValid = true;
    // The setup is copied, so the caller's object need not outlive this call.
    this->gfxSetup = setup;
    this->displayAttrs = DisplayAttrs::FromSetup(setup);
    this->pointers = ptrs;
    this->lastFramebufferWidth = this->displayAttrs.FramebufferWidth;
    this->lastFramebufferHeight = this->displayAttrs.FramebufferHeight;
}

void
displayMgrBase::DiscardDisplay() {
    o_assert(this->displayValid);
    this->displayValid = false;
    // Clears the pointers to the other Gfx parts, so none is reachable from here after the
    // discard. Subscribers stay in the map.
    this->pointers = gfxPointers();
}

void
displayMgrBase::ModifyDisplay(const GfxSetup& setup) {
    o_assert(this->displayValid);
    // Replaced before the event goes out, so a handler that calls GetDisplayAttrs() already sees
    // the new values.
    this->displayAttrs = DisplayAttrs::FromSetup(setup);
    this->notifyEventHandlers(GfxEvent(GfxEvent::DisplayModified, this->displayAttrs));
}

displayMgrBase::eventHandlerId
displayMgrBase::Subscribe(eventHandler handler) {
    // Ids count up from 0 and are not reused after Unsubscribe, so 0 is a valid id and must not be
    // taken for "not subscribed".
    const eventHandlerId id = this->uniqueIdCounter++;
    this->handlers.Add(id, handler);
    return id;
}

void
displayMgrBase::Unsubscribe(eventHandlerId id) {
    this->handlers.Erase(id);
}

void
displayMgrBase::notifyEventHandlers(const GfxEvent& event) {
    // a handler may subscribe or unsubscribe: walk a copy
    Map<eventHandlerId, eventHandler> snapshot = this->handlers;
    // Because of the copy, a handler removed during the walk still gets this event, and one added
    // during it gets only later events.
    for (auto& kvp : snapshot) {
        kvp.value(event);
    }
}

} // namespace _priv
} // namespace Oryol
