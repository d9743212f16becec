#pragma once
//------------------------------------------------------------------------------
//  Engine/Render/RenderObject.h
//  Scene nodes that own graphics resources and draw themselves.
//
//  Order of use: construct, add to a group and/or Init the scene root with
//  an application context, then per render pass OnBeforeRenderPass,
//  OnRender and OnAfterRenderPass on the root with the pass's camera.
//  Remove an object from its group before destroying it; the destructor
//  releases its resources (all created under its own label) while the
//  context's graphics module is still valid.
//------------------------------------------------------------------------------
#include "Engine/Base/Camera.h"
#include "Engine/Base/Object3D.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {

class AppContext;
class Gfx;

class RenderObject : public Object3D {
public:
    RenderObject(const std::string& name, const glm::vec3& upAxis);
    ~RenderObject() override;

    void OnObjectAdded() override;
    bool IsCamera() override;
    bool IsRenderObject() override;

    /// runs OnSetup once per context under a new resource label
    virtual int Init(AppContext* appContext);
    virtual void OnBeforeRenderPass(Camera* camera);
    virtual void OnAfterRenderPass(Camera* camera);
    /// draws; 0 on success
    virtual int OnRender(Camera* camera) = 0;
    /// creates the object's graphics resources; 0 on success
    virtual int OnSetup() = 0;

    Gfx* gfx() const;
    AppContext* GetAppContext() const { return this->appContext_; }
    bool IsInited() const { return this->inited_; }
    ResourceLabel GetResourceLabel() const { return this->resourceLabel_; }

protected:
    AppContext* appContext_ = nullptr;
    bool inited_ = false;
    int initResult_ = 0;
    ResourceLabel resourceLabel_;
    bool destroyed_ = false;

private:
    void checkAlive(const char* what) const;
};

/// a render object whose render calls go to its render-object children
class RenderObjectGroup : public RenderObject {
public:
    using RenderObject::RenderObject;

    int Init(AppContext* appContext) override;
    void OnBeforeRenderPass(Camera* camera) override;
    void OnAfterRenderPass(Camera* camera) override;
    /// the last non-zero child result, or 0
    int OnRender(Camera* camera) override;
    int OnSetup() override { return 0; }
};

/// the root of a render model's scene
class Scene : public RenderObjectGroup {
public:
    using RenderObjectGroup::RenderObjectGroup;
};

} // namespace Oryol
