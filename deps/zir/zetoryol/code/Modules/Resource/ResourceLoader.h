#pragma once
//------------------------------------------------------------------------------
//  Resource/ResourceLoader.h
//  Asynchronous creation of one resource. The Gfx object keeps a started
//  loader and asks it to continue once per frame until it answers a state
//  other than Pending; a loader whose resource goes away is cancelled.
//
//      Id Start()       -> allocates the resource (state Pending)
//      Continue()       -> Pending while working, then Valid or Failed
//      Cancel()         -> stop working; the resource is already gone
//------------------------------------------------------------------------------
#include "Core/RefCounted.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"
#include "Resource/ResourceState.h"

namespace Oryol {

class ResourceLoader : public RefCounted {
public:
    /// the name the loaded resource is shared under
    virtual class Locator Locator() const = 0;
    /// begins loading and answers the Id it fills
    virtual Id Start() = 0;
    /// one step per frame
    virtual ResourceState::Code Continue() = 0;
    /// stops loading
    virtual void Cancel() = 0;
};

} // namespace Oryol
