#pragma once
//------------------------------------------------------------------------------
//  Core/RunLoop.h
//  Per-frame callbacks identified by integer ids. Additions and removals
//  made while the loop runs take effect at the transfer points of Run.
//------------------------------------------------------------------------------
#include <functional>
#include "Core/Containers/Map.h"
#include "Core/Containers/Set.h"

namespace Oryol {

class RunLoop {
public:
    typedef int Id;
    typedef std::function<void()> Func;

    RunLoop();
    ~RunLoop();

    /// adds a callback; it first runs in the next Run
    Id Add(Func func);
    /// removes a callback at the next transfer point
    void Remove(Id id);
    /// whether the id is active or waiting to be added
    bool HasCallback(Id id) const;
    /// runs the callbacks once
    void Run();

private:
    struct item {
        Func func;
        bool valid = false;
    };
    void remCallbacks();
    void addCallbacks();

    Id curId;
    Map<Id, item> callbacks;
    Map<Id, item> toAdd;
    Set<Id> toRemove;
};

} // namespace Oryol
