//------------------------------------------------------------------------------
//  RenderObject.cc
//------------------------------------------------------------------------------
#include "Engine/Render/RenderObject.h"
#include <cstdlib>
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Gfx/Gfx.h"

namespace Oryol {

// Carries a drawable scene node from construction through Init and the render passes to the
// release of its graphics resources. Init stores the application context and runs OnSetup between
// a push and a pop of a resource label, and the destructor later destroys everything under that
// label. A node added below an already initialised render object initialises itself through
// OnObjectAdded. RenderObjectGroup passes Init and the three render calls on to those children
// that are render objects and merges their results.
RenderObject::RenderObject(const std::string& name, const glm::vec3& upAxis)
: Object3D(name, upAxis) {}

RenderObject::~RenderObject() {
    // Without a valid label there is nothing to destroy, so an object that never went through Init
    // needs no context here.
    if (this->inited_ && this->resourceLabel_ != ResourceLabel(ResourceLabel::Invalid)) {
        o_assert(this->appContext_);
        Gfx* g = this->appContext_->gfx();
        if (g && g->IsValid()) {
            g->DestroyResources(this->resourceLabel_);
            this->resourceLabel_ = ResourceLabel();
            this->inited_ = false;
            this->destroyed_ = true;
        } else {
            Log::Warn("RenderObject destruct after gfx discarded! (RenderObject: %p, name: %s)\n",
                      (void*)this, this->name_.c_str());
        }
    }
}

void
RenderObject::checkAlive(const char* what) const {
    if (this->destroyed_) {
        Log::Error("FATAL ERROR: RenderObject %s: after destructing. Maybe object destruct without removing from object group?\n", what);
        std::abort();
    }
}

Gfx*
RenderObject::gfx() const {
    o_assert(this->appContext_);
    return this->appContext_->gfx();
}

bool
RenderObject::IsCamera() {
    this->checkAlive("IsCamera");
    return false;
}

bool
RenderObject::IsRenderObject() {
    this->checkAlive("IsRenderObject");
    return true;
}

void
RenderObject::OnObjectAdded() {
    this->checkAlive("OnObjectAdded");
    o_assert(Parent() != nullptr);
    // find the nearest initialised render object above this node
    RenderObject* found = nullptr;
    // Plain nodes and uninitialised render objects on the way up are stepped over. With an
    // initialised scene, an uninitialised group and this node below it, the scene's context is
    // used. If the root is reached first, the node stays uninitialised until Init is called on it
    // or passed down by a group.
    for (Object3D* node = this; !found;) {
        Object3D* parent = node->Parent();
        if (!parent) {
            return;
        }
        if (parent->IsRenderObject()) {
            RenderObject* ro = static_cast<RenderObject*>(parent);
            if (ro->inited_) {
                found = ro;
            }
        }
        node = parent;
    }
    Log::Info("RenderObject(%s) OnObjectAdded: Init\n", this->name_.c_str());
    this->Init(found->appContext_);
}

int
RenderObject::Init(AppContext* appContext) {
    this->checkAlive("Init");
    // A repeated call with the same context returns the stored result, so a failed OnSetup is
    // reported again and not retried. A different context runs OnSetup again.
    if (this->inited_ && appContext == this->appContext_) {
        return this->initResult_;
    }
    // Flag and context are set before OnSetup, so gfx() works inside it and a descendant whose
    // OnObjectAdded runs meanwhile finds this node initialised.
    this->inited_ = true;
    this->appContext_ = appContext;
    Gfx* g = this->gfx();
    o_assert(g);
    g->PushResourceLabel();
    this->initResult_ = this->OnSetup();
    // The label is popped whatever OnSetup returned, so resources made before a failure still
    // belong to this object and go with it.
    this->resourceLabel_ = g->PopResourceLabel();
    return this->initResult_;
}

void
RenderObject::OnBeforeRenderPass(Camera* camera) {
    this->checkAlive("OnBeforeRenderPass");
    // This only warns; the pass goes on.
    if (!this->inited_) {
        Log::Warn("RenderObject not init, can't render RenderObject: %p, name: %s). You must call Init() after Render Object constructed\n",
                  (void*)this, this->name_.c_str());
    }
}

void
RenderObject::OnAfterRenderPass(Camera* camera) {
    this->checkAlive("OnAfterRenderPass");
}

//------------------------------------------------------------------------------
int
RenderObjectGroup::Init(AppContext* appContext) {
    const int result = RenderObject::Init(appContext);
    if (result != 0) {
        return result;
    }
    int childResult = 0;
    // Children are visited even when the group itself was initialised earlier, which reaches those
    // added since. A failing child does not stop the others: results 0, 3, 0, 5 give 5.
    for (const auto& child : this->Children()) {
        if (child->IsRenderObject()) {
            const int r = static_cast<RenderObject*>(child.get())->Init(appContext);
            if (r != 0) {
                childResult = r;
            }
        }
    }
    return childResult;
}

void
RenderObjectGroup::OnBeforeRenderPass(Camera* camera) {
    for (const auto& child : this->Children()) {
        if (child->IsRenderObject()) {
            static_cast<RenderObject*>(child.get())->OnBeforeRenderPass(camera);
        }
    }
}

void
RenderObjectGroup::OnAfterRenderPass(Camera* camera) {
    for (const auto& child : this->Children()) {
        if (child->IsRenderObject()) {
            static_cast<RenderObject*>(child.get())->OnAfterRenderPass(camera);
        }
    }
}

int
RenderObjectGroup::OnRender(Camera* camera) {
    int result = 0;
    // Every render-object child is drawn even after one has failed, so one bad child does not
    // blank its siblings.
    for (const auto& child : this->Children()) {
        if (child->IsRenderObject()) {
            const int r = static_cast<RenderObject*>(child.get())->OnRender(camera);
            if (r != 0) {
                result = r;
            }
        }
    }
    return result;
}

} // namespace Oryol
