//------------------------------------------------------------------------------
//  Camera.cc
//------------------------------------------------------------------------------
#include "Engine/Base/Camera.h"
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace Oryol {

// Fills in a near distance of 0.01 and a far distance of 2000.
PerspectiveCamera::PerspectiveCamera(float fov, float aspect, const std::string& name, const glm::vec3& upAxis)
: PerspectiveCamera(fov, aspect, 0.01f, 2000.0f, name, upAxis) {}

PerspectiveCamera::PerspectiveCamera(float fov, float aspect, float nearZ, float farZ,
                                     const std::string& name, const glm::vec3& upAxis)
: Camera(name, upAxis), fov_(fov), aspect_(aspect), near_(nearZ), far_(farZ) {}

float
PerspectiveCamera::GetZoomedFov() const {
    // Zoom divides the tangent of the half angle, not the angle itself. With a field of view of 90
    // degrees and zoom 2, tan(45) = 1 becomes 0.5, which gives about 53.1 degrees and not 45. Zoom
    // 1 returns the field of view unchanged.
    return 2.0f * std::atan(std::tan(this->fov_ * 0.5f) / this->zoom_);
}

glm::mat4
PerspectiveCamera::ProjectionMatrix() {
    if (this->projectionDirty_) {
        this->UpdateProjectionMatrix();
    }
    return this->projection_;
}

void
PerspectiveCamera::UpdateProjectionMatrix() {
    // Height of the upper edge on the near plane. For 90 degrees, near 0.01 and zoom 1 it is 0.01;
    // with aspect 2 the height is then 0.02, the width 0.04, and the sides lie at -0.02 and 0.02.
    const float top = float(std::tan(double(this->fov_) * 0.5) * double(this->near_) / double(this->zoom_));
    const float height = 2.0f * top;
    const float width = this->aspect_ * height;
    const float left = -0.5f * width;
    const float right = left + width;
    const float bottom = top - height;
    this->projection_ = glm::frustum(left, right, bottom, top, this->near_, this->far_);
    this->projectionDirty_ = false;
}

//------------------------------------------------------------------------------
OrthographicCamera::OrthographicCamera()
: OrthographicCamera(-1.0f, 1.0f, 1.0f, -1.0f, 0.1f, 2000.0f, "OrthographicCamera", glm::vec3(0, 1, 0)) {}

// Fills in a near distance of 0.1 and a far distance of 2000.
OrthographicCamera::OrthographicCamera(float left, float right, float top, float bottom,
                                       const std::string& name, const glm::vec3& upAxis)
: OrthographicCamera(left, right, top, bottom, 0.1f, 2000.0f, name, upAxis) {}

// Stores the six planes for the getters; no matrix is computed from them here.
OrthographicCamera::OrthographicCamera(float left, float right, float top, float bottom, float nearZ, float farZ,
                                       const std::string& name, const glm::vec3& upAxis)
: Camera(name, upAxis), left_(left), right_(right), top_(top), bottom_(bottom), near_(nearZ), far_(farZ) {}

glm::mat4
OrthographicCamera::ProjectionMatrix() {
    // The update just clears the flag, so the matrix returned is the one set by the member
    // initializer.
    if (this->projectionDirty_) {
        this->UpdateProjectionMatrix();
    }
    return this->projection_;
}

} // namespace Oryol
