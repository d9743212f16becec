/*
 * Gives scene nodes a projection matrix, so that a camera is placed and turned through Object3D
 * and adds its lens values here. Setters store a value and mark the projection dirty, and the next
 * ProjectionMatrix call brings it up to date, so several changes in a row cost one rebuild. The
 * projection and its flag are separate from the node's transform flags: moving a camera doesn't
 * rebuild its projection, and changing the lens doesn't touch its world matrix.
 */
#pragma once
//------------------------------------------------------------------------------
//  Engine/Base/Camera.h
//  Cameras: scene nodes that also give a projection matrix.
//------------------------------------------------------------------------------
#include "Engine/Base/Object3D.h"

namespace Oryol {

class Camera : public Object3D {
public:
    using Object3D::Object3D;
    // Object3D::LookAt asks this to decide the facing: a camera turns its +Z away from the target
    // and so looks along its -Z, while other nodes turn +Z towards it.
    bool IsCamera() override { return true; }
    bool IsRenderObject() override { return false; }
    virtual glm::mat4 ProjectionMatrix() = 0;
};

class PerspectiveCamera : public Camera {
public:
    PerspectiveCamera(float fov, float aspect, const std::string& name, const glm::vec3& upAxis);
    PerspectiveCamera(float fov, float aspect, float nearZ, float farZ,
                      const std::string& name, const glm::vec3& upAxis);

    // The full vertical angle in radians; the width follows from the aspect.
    void SetFov(float v) { this->fov_ = v; this->projectionDirty_ = true; }
    // Width divided by height, so 2 means twice as wide as high.
    void SetAspect(float v) { this->aspect_ = v; this->projectionDirty_ = true; }
    // Must be above 0 and differ from the far distance, because the frustum matrix divides by the
    // extents on the near plane and by the depth range.
    void SetNear(float v) { this->near_ = v; this->projectionDirty_ = true; }
    void SetFar(float v) { this->far_ = v; this->projectionDirty_ = true; }
    // Must not be 0, since the near plane's extents are divided by it. Values above 1 narrow the
    // view and values below 1 widen it.
    void SetZoom(float v) { this->zoom_ = v; this->projectionDirty_ = true; }
    float GetFov() const { return this->fov_; }
    float GetAspect() const { return this->aspect_; }
    float GetNear() const { return this->near_; }
    float GetFar() const { return this->far_; }
    float GetZoom() const { return this->zoom_; }
    /// the field of view narrowed by the zoom
    float GetZoomedFov() const;

    glm::mat4 ProjectionMatrix() override;
    // Rebuilds at once, whether or not the flag is set; ProjectionMatrix calls it when needed.
    void UpdateProjectionMatrix();

protected:
    float fov_;
    float aspect_;
    float near_;
    float far_;
    float zoom_ = 1.0f;
    glm::mat4 projection_{1.0f};
    // Starts true, so the first ProjectionMatrix call replaces the identity above with a matrix
    // built from the constructor's values.
    bool projectionDirty_ = true;
};

/// an orthographic camera; its projection stays the identity (the plane
/// render models draw in clip space and rely on it)
class OrthographicCamera : public Camera {
public:
    OrthographicCamera();
    OrthographicCamera(float left, float right, float top, float bottom,
                       const std::string& name, const glm::vec3& upAxis);
    OrthographicCamera(float left, float right, float top, float bottom, float nearZ, float farZ,
                       const std::string& name, const glm::vec3& upAxis);

    // Like the setters below, it changes what the getter returns and sets the flag, but not the
    // matrix.
    void SetZoom(float v) { this->zoom_ = v; this->projectionDirty_ = true; }
    void SetLeft(float v) { this->left_ = v; this->projectionDirty_ = true; }
    void SetRight(float v) { this->right_ = v; this->projectionDirty_ = true; }
    void SetTop(float v) { this->top_ = v; this->projectionDirty_ = true; }
    void SetBottom(float v) { this->bottom_ = v; this->projectionDirty_ = true; }
    void SetNear(float v) { this->near_ = v; this->projectionDirty_ = true; }
    void SetFar(float v) { this->far_ = v; this->projectionDirty_ = true; }
    float GetZoom() const { return this->zoom_; }
    float GetLeft() const { return this->left_; }
    float GetRight() const { return this->right_; }
    float GetTop() const { return this->top_; }
    float GetBottom() const { return this->bottom_; }
    float GetNear() const { return this->near_; }
    float GetFar() const { return this->far_; }

    glm::mat4 ProjectionMatrix() override;
    // Leaves projection_ as it is, whatever the planes and zoom hold.
    void UpdateProjectionMatrix() { this->projectionDirty_ = false; }

protected:
    float zoom_ = 1.0f;
    float left_, right_, top_, bottom_, near_, far_;
    bool projectionDirty_ = true;
    glm::mat4 projection_{1.0f};
};

} // namespace Oryol
