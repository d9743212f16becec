//------------------------------------------------------------------------------
//  InteractionDispatcher.cc
//------------------------------------------------------------------------------
#include "Engine/Control/InteractionDispatcher.h"
#include <cstdio>
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Core/Log.h"
#include "Core/RunLoop.h"
#include "Input/Input.h"

namespace Oryol {

// Keeps two lists, positioned areas and default areas, and passes events and frame ticks on to
// them. Activate hooks OnInputEvent and OnFrame into the input module and the run loop through
// callbacks that capture this object, so moving or destroying a dispatcher has to move or remove
// them. Construction activates at once if input is already valid; otherwise the owner calls
// Activate after input setup. With registerCallbacks false nothing is hooked up, and the owner
// must call OnInputEvent and OnFrame itself.
InteractionDispatcher::InteractionDispatcher(AppContext* ctx, bool registerCallbacks_)
: registerCallbacks(registerCallbacks_), appContext(ctx) {
    o_assert(this->appContext);
    Input* in = this->input();
    if (in && in->IsValid()) {
        this->Activate();
    } else {
        Log::Info("InteractionDispatcher: input not setup yet, needs activate it after input setup\n");
    }
}

InteractionDispatcher::InteractionDispatcher(InteractionDispatcher&& rhs) {
    this->takeOver(rhs);
}

InteractionDispatcher&
InteractionDispatcher::operator=(InteractionDispatcher&& rhs) {
    // A self-move would end with takeOver clearing the lists it had just filled.
    if (this != &rhs) {
        // Must come before takeOver, which overwrites the two ids needed to remove this object's
        // own callbacks.
        if (this->valid_ && this->active) {
            this->DeActivate();
        }
        this->takeOver(rhs);
    }
    return *this;
}

InteractionDispatcher::~InteractionDispatcher() {
    // A moved-from object has valid_ false and would fail the assertion in DeActivate; its
    // callbacks already belong to the new owner.
    if (this->valid_ && this->active) {
        this->DeActivate();
    }
}

// Moves lists, flags and registrations from rhs and leaves it invalid, so a later Activate or Add
// call on it asserts. The old ids are used to remove the callbacks of rhs before they are reset at
// the end.
void
InteractionDispatcher::takeOver(InteractionDispatcher& rhs) {
    this->valid_ = rhs.valid_;
    this->active = rhs.active;
    this->registerCallbacks = rhs.registerCallbacks;
    this->defaultAreas = std::move(rhs.defaultAreas);
    this->areas = std::move(rhs.areas);
    this->appContext = rhs.appContext;
    this->inputSubscriptionId = -1;
    this->runLoopId = 0;
    // callbacks are bound to the object: move them over to this one
    if (rhs.inputSubscriptionId != -1) {
        Input* in = rhs.input();
        if (in && in->IsValid()) {
            in->Unsubscribe(rhs.inputSubscriptionId);
            this->inputSubscriptionId = in->Subscribe([this](const InputEvent& e) { this->OnInputEvent(e); });
        }
    }
    if (rhs.runLoopId != 0) {
        Core* c = rhs.core();
        if (c && c->IsValid()) {
            c->PreRunLoop()->Remove(rhs.runLoopId);
            this->runLoopId = c->PreRunLoop()->Add([this] { this->OnFrame(); });
        }
    }
    rhs.valid_ = false;
    rhs.active = false;
    rhs.registerCallbacks = false;
    rhs.inputSubscriptionId = -1;
    rhs.runLoopId = 0;
    rhs.defaultAreas.Clear();
    rhs.areas.Clear();
}

// May yield null or a module that is not valid; callers here test for both before using it.
Input*
InteractionDispatcher::input() const {
    o_assert(this->appContext);
    return this->appContext->input();
}

Core*
InteractionDispatcher::core() const {
    o_assert(this->appContext);
    return this->appContext->core();
}

void
InteractionDispatcher::Activate() {
    o_assert(valid_);
    if (this->active) {
        return;
    }
    // Set even if input or core turns out to be unavailable below. A repeated call then returns
    // early, so registering later takes a DeActivate first.
    this->active = true;
    // A dispatcher is itself an InteractionArea, so one can be added to another; without its own
    // callbacks it gets events only through the outer one, not twice.
    if (!this->registerCallbacks) {
        return;
    }
    Input* in = this->input();
    if (in && in->IsValid()) {
        this->inputSubscriptionId = in->Subscribe([this](const InputEvent& e) { this->OnInputEvent(e); });
    } else {
        Log::Warn("InteractionDispatcher: Activate without input\n");
    }
    Core* c = this->core();
    if (c && c->IsValid()) {
        this->runLoopId = c->PreRunLoop()->Add([this] { this->OnFrame(); });
    }
}

// Undoes Activate. If input or core is already gone there is nothing to remove from, so it only
// warns, and both ids are reset either way.
void
InteractionDispatcher::DeActivate() {
    o_assert(valid_);
    if (!this->active) {
        return;
    }
    this->active = false;
    if (!this->registerCallbacks) {
        return;
    }
    Input* in = this->input();
    if (in && in->IsValid()) {
        if (this->inputSubscriptionId != -1) {
            in->Unsubscribe(this->inputSubscriptionId);
        }
    } else {
        Log::Warn("InteractionDispatcher: DeActivate after input discarded\n");
    }
    Core* c = this->core();
    if (c && c->IsValid()) {
        if (this->runLoopId != 0) {
            c->PreRunLoop()->Remove(this->runLoopId);
        }
    } else {
        Log::Warn("InteractionDispatcher: DeActivate after core discarded\n");
    }
    this->inputSubscriptionId = -1;
    this->runLoopId = 0;
}

// Picks the point used to choose an area and returns false, leaving p untouched, for types that
// have none.
bool
InteractionDispatcher::referencePoint(const InputEvent& e, glm::vec2* p) const {
    switch (e.Type) {
        // Uses the point the pointer came from: a move of (10, 0) ending at (105, 50) is tested at
        // (95, 50), so the area being left still gets it.
        case InputEvent::MouseMove:
            *p = e.Position - e.Movement;
            return true;
        case InputEvent::MouseButtonDown:
        case InputEvent::MouseButtonUp:
        case InputEvent::MouseScroll:
        case InputEvent::MouseDoubleClick: {
            Input* in = this->input();
            *p = (in && in->IsValid()) ? in->MousePosition() : e.Position;
            return true;
        }
        case InputEvent::TouchBegan:
            *p = e.TouchPosition[0];
            return true;
        case InputEvent::Fling:
            *p = e.FlingStartPosition[0];
            return true;
        // Gestures are tested where the first touch started, so a pan that leaves its area's
        // rectangle keeps going to that area.
        case InputEvent::TouchTapped:
        case InputEvent::TouchDoubleTapped:
        case InputEvent::PanningStarted:
        case InputEvent::Panning:
        case InputEvent::PanningEnded:
        case InputEvent::PinchingStarted:
        case InputEvent::Pinching:
        case InputEvent::PinchingEnded:
            *p = e.TouchStartPosition[0];
            return true;
        default:
            return false;
    }
}

void
InteractionDispatcher::OnInputEvent(const InputEvent& e) {
    if (!this->active) {
        return;
    }
    // areas may remove themselves while handling an event: walk by index
    // from the back and re-check the bounds every step
    switch (e.Type) {
        case InputEvent::KeyDown:
        case InputEvent::KeyUp:
        case InputEvent::KeyRepeat:
        case InputEvent::WChar:
        case InputEvent::PanningCancelled:
        case InputEvent::PinchingCancelled:
            for (int i = this->areas.Size() - 1; i >= 0; i--) {
                if (i < this->areas.Size()) {
                    this->areas[i].area->OnInputEvent(e);
                }
            }
            for (int i = this->defaultAreas.Size() - 1; i >= 0; i--) {
                if (i < this->defaultAreas.Size()) {
                    this->defaultAreas[i]->OnInputEvent(e);
                }
            }
            return;
        case InputEvent::InvalidType:
            return;
        default:
            break;
    }
    glm::vec2 p;
    if (!this->referencePoint(e, &p)) {
        Log::Info("InteractionDispatcher: unknown event type: %d\n", e.Type);
        return;
    }
    // AddInteractionArea puts higher priorities later, so walking from the back tries them first.
    for (int i = this->areas.Size() - 1; i >= 0; i--) {
        const AreaInfo& info = this->areas[i];
        const glm::vec4& r = info.rect;
        // Left and top edges are inside, right and bottom are not: with x 10 and width 20 a point
        // at 30 misses, so adjoining areas do not both match.
        if (p.x >= r.x && p.y >= r.y && p.x < r.x + r.z && p.y < r.y + r.w) {
            info.area->OnInputEvent(e);
            // Returning right after the call also matters because info refers into the array,
            // which the handler may have changed.
            return;
        }
    }
    // No return inside this loop: the event goes on to the remaining default areas too.
    for (int i = this->defaultAreas.Size() - 1; i >= 0; i--) {
        if (i < this->defaultAreas.Size()) {
            this->defaultAreas[i]->OnInputEvent(e);
        }
    }
}

// Positioned areas tick before default ones, each list from the back with the same bounds check,
// since an area may remove itself here as well.
void
InteractionDispatcher::OnFrame() {
    for (int i = this->areas.Size() - 1; i >= 0; i--) {
        if (i < this->areas.Size()) {
            this->areas[i].area->OnFrame();
        }
    }
    for (int i = this->defaultAreas.Size() - 1; i >= 0; i--) {
        if (i < this->defaultAreas.Size()) {
            this->defaultAreas[i]->OnFrame();
        }
    }
}

int
InteractionDispatcher::findDefault(InteractionArea* area) const {
    for (int i = 0; i < this->defaultAreas.Size(); i++) {
        if (this->defaultAreas[i] == area) {
            return i;
        }
    }
    return -1;
}

int
InteractionDispatcher::findPositioned(InteractionArea* area) const {
    for (int i = 0; i < this->areas.Size(); i++) {
        if (this->areas[i].area == area) {
            return i;
        }
    }
    return -1;
}

bool
InteractionDispatcher::IsRepeatedArea(InteractionArea* area) const {
    return this->findDefault(area) >= 0 || this->findPositioned(area) >= 0;
}

// The bare pointer is called on later events and frames, so an area must be removed before it is
// destroyed. Adding one that is already in either list fails the assertion.
void
InteractionDispatcher::AddDefaultInteractionArea(InteractionArea* area) {
    o_assert(valid_);
    o_assert(!IsRepeatedArea(area));
    this->defaultAreas.Add(area);
}

void
InteractionDispatcher::AddInteractionArea(InteractionArea* area, const glm::vec4& rect, int priority) {
    o_assert(valid_);
    o_assert(!IsRepeatedArea(area));
    AreaInfo info;
    info.area = area;
    info.rect = rect;
    info.priority = priority;
    for (int i = 0; i < this->areas.Size(); i++) {
        // Strictly greater, so equal priorities go behind older ones: adding 5 to 0, 5, 5, 9
        // inserts before the 9, and the newcomer is tried before both older 5s.
        if (this->areas[i].priority > priority) {
            this->areas.Insert(i, info);
            return;
        }
    }
    this->areas.Add(info);
}

// An area sits in at most one list, so the search ends at the first hit. An unknown area is
// ignored, and the removed area itself is not notified.
void
InteractionDispatcher::RemoveInteractionArea(InteractionArea* area) {
    o_assert(valid_);
    const int d = this->findDefault(area);
    if (d >= 0) {
        this->defaultAreas.Erase(d);
        return;
    }
    const int p = this->findPositioned(area);
    if (p >= 0) {
        this->areas.Erase(p);
    }
}

void
InteractionDispatcher::AdjustInteractionArea(InteractionArea* area, const glm::vec4& rect, int priority) {
    o_assert(valid_);
    const int d = this->findDefault(area);
    if (d >= 0) {
        // Turns a default area into a positioned one. It has to be erased first, because
        // AddInteractionArea asserts that the area is in neither list.
        this->defaultAreas.Erase(d);
        this->AddInteractionArea(area, rect, priority);
        return;
    }
    const int p = this->findPositioned(area);
    if (p >= 0) {
        this->areas[p].rect = rect;
        this->areas[p].priority = priority;
        return;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "vec4(%f, %f, %f, %f)", rect.x, rect.y, rect.z, rect.w);
    Log::Warn("InteractionDispatcher no area: %p in dispatcher, adjust does nothing(%s, %d)\n",
              (void*)area, text, priority);
}

} // namespace Oryol
