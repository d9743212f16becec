#pragma once
//------------------------------------------------------------------------------
//  Engine/Control/InteractionDispatcher.h
//  Routes an application's input events to interaction areas: pointer
//  events to the highest-priority area whose rectangle holds the event's
//  reference point (default areas when none does), keyboard events and
//  cancellations to every area. Areas are not owned. Render thread only.
//------------------------------------------------------------------------------
#include <glm/vec4.hpp>
#include "Core/Containers/Array.h"
#include "Engine/Control/InteractionArea.h"

namespace Oryol {

class AppContext;
class Core;
class Input;

class InteractionDispatcher : public InteractionArea {
public:
    struct AreaInfo {
        InteractionArea* area = nullptr;
        glm::vec4 rect{0.0f};  // x, y, width, height
        int32_t priority = 0;
    };

    InteractionDispatcher(AppContext* appContext, bool registerCallbacks = true);
    InteractionDispatcher(InteractionDispatcher&& rhs);
    InteractionDispatcher& operator=(InteractionDispatcher&& rhs);
    ~InteractionDispatcher() override;

    void Activate() override;
    void DeActivate() override;
    bool IsActive() override { return this->active; }
    void OnInputEvent(const InputEvent& event) override;
    void OnFrame() override;

    void AddDefaultInteractionArea(InteractionArea* area);
    void AddInteractionArea(InteractionArea* area, const glm::vec4& rect, int priority);
    void RemoveInteractionArea(InteractionArea* area);
    void AdjustInteractionArea(InteractionArea* area, const glm::vec4& rect, int priority);
    bool IsRepeatedArea(InteractionArea* area) const;

    const Array<InteractionArea*>& DefaultAreas() const { return this->defaultAreas; }
    const Array<AreaInfo>& Areas() const { return this->areas; }

    Input* input() const;
    Core* core() const;

private:
    InteractionDispatcher(const InteractionDispatcher&) = delete;
    InteractionDispatcher& operator=(const InteractionDispatcher&) = delete;

    void subscribe();
    void takeOver(InteractionDispatcher& rhs);
    bool referencePoint(const InputEvent& e, glm::vec2* p) const;
    int findDefault(InteractionArea* area) const;
    int findPositioned(InteractionArea* area) const;

    bool valid_ = true;
    bool active = false;
    bool registerCallbacks = true;
    int32_t inputSubscriptionId = -1;
    int32_t runLoopId = 0;
    Array<InteractionArea*> defaultAreas;
    Array<AreaInfo> areas;
    AppContext* appContext = nullptr;
};

} // namespace Oryol
