#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/displayMgrBase.h
//  What every display manager keeps: the copied set-up, the display
//  attributes and the display-event subscribers.
//------------------------------------------------------------------------------
#include <functional>
#include "Core/Containers/Map.h"
#include "Gfx/GfxEvent.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"

namespace Oryol {

class AppContext;

namespace _priv {

class displayMgrBase {
public:
    typedef std::function<void(const GfxEvent&)> eventHandler;
    typedef uint32_t eventHandlerId;

    displayMgrBase() {}
    virtual ~displayMgrBase();

    void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
    void DiscardDisplay();
    bool IsDisplayValid() const { return this->displayValid; }
    /// takes new attributes from a setup and tells the subscribers
    void ModifyDisplay(const GfxSetup& setup);
    bool QuitRequested() const { return false; }
    const DisplayAttrs& GetDisplayAttrs() const { return this->displayAttrs; }
    eventHandlerId Subscribe(eventHandler handler);
    void Unsubscribe(eventHandlerId id);

    AppContext* appContext = nullptr;

protected:
    void notifyEventHandlers(const GfxEvent& event);

    bool displayValid = false;
    GfxSetup gfxSetup;
    DisplayAttrs displayAttrs;
    Map<eventHandlerId, eventHandler> handlers;
    eventHandlerId uniqueIdCounter = 0;
    gfxPointers pointers;
    int lastFramebufferWidth = 0;
    int lastFramebufferHeight = 0;
};

} // namespace _priv
} // namespace Oryol
