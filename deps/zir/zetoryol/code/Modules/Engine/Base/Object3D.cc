//------------------------------------------------------------------------------
//  Object3D.cc
//------------------------------------------------------------------------------
#include "Engine/Base/Object3D.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/gtc/matrix_transform.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>
#include "Core/Assertion.h"

namespace Oryol {

Object3D::Object3D(const std::string& name, const glm::vec3& upAxis)
: name_(name), upAxis_(upAxis) {}

// The children are shared references that others may also hold, so each parent pointer is cleared
// before the list is released.
Object3D::~Object3D() {
    // children that outlive this node must not reach it any more
    for (auto& child : this->children_) {
        this->detach(child.get());
    }
}

void
Object3D::detach(Object3D* child) {
    // Leaves a child alone if it is null or if its parent is another node.
    if (child && child->parent_ == this) {
        child->parent_ = nullptr;
        child->parentChanged_ = true;
    }
}

void
Object3D::AddChild(const Ref& child) {
    o_assert(child);
    // A node has one parent at most; remove it from the old one before adding it to another.
    o_assert(child->parent_ == nullptr);
    child->parent_ = this;
    // Makes the child's next UpdateMatrix fetch the parent's matrix even if neither node has
    // moved.
    child->parentChanged_ = true;
    this->children_.push_back(child);
    // Called last, so the hook finds the parent and the child list already linked.
    child->OnObjectAdded();
}

void
Object3D::RemoveChild(const Ref& child) {
    auto it = std::find(this->children_.begin(), this->children_.end(), child);
    // A node that is not a direct child is ignored without an error.
    if (it == this->children_.end()) {
        return;
    }
    o_assert(child->parent_ == this);
    child->parent_ = nullptr;
    child->parentChanged_ = true;
    // Erased last, because this may drop the last reference to the child whose members are written
    // above.
    this->children_.erase(it);
}

Object3D::Ref
Object3D::FindChildByName(const std::string& name) const {
    // Looks at direct children only and returns the first match in the order they were added; an
    // empty reference means none.
    for (const auto& child : this->children_) {
        if (child->name_ == name) {
            return child;
        }
    }
    return Ref();
}

std::vector<Object3D::Ref>
Object3D::TakeChildren() {
    std::vector<Ref> taken;
    // Empties this node's list in one step; the references move to the caller, who then keeps the
    // children alive.
    taken.swap(this->children_);
    for (auto& child : taken) {
        this->detach(child.get());
    }
    return taken;
}

//------------------------------------------------------------------------------
void Object3D::SetScale(float x, float y, float z) { this->scale_ = glm::vec3(x, y, z); this->localDirty_ = true; }
void Object3D::SetScale(float s) { this->scale_ = glm::vec3(s); this->localDirty_ = true; }
void Object3D::SetScale(const glm::vec3& v) { this->scale_ = v; this->localDirty_ = true; }
void Object3D::SetPosition(const glm::vec3& v) { this->position_ = v; this->localDirty_ = true; }

void Object3D::RotateX(float angle) { this->RotateOnAxis(glm::vec3(1, 0, 0), angle); }
void Object3D::RotateY(float angle) { this->RotateOnAxis(glm::vec3(0, 1, 0), angle); }
void Object3D::RotateZ(float angle) { this->RotateOnAxis(glm::vec3(0, 0, 1), angle); }

void
Object3D::RotateOnAxis(const glm::vec3& axisIn, float angle) {
    glm::vec3 axis = axisIn;
    // Axes within 0.001 of unit length are used as they are. The axis must not be zero, which
    // can't be normalized.
    if (std::fabs(glm::length(axis) - 1.0f) > 0.001f) {
        axis = glm::normalize(axis);
    }
    // A quaternion holds half the angle: 90 degrees about Y gives w = y = 0.707.
    const float s = std::sin(angle * 0.5f);
    const glm::quat r(std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s);
    // Multiplying on the right applies the new turn first, so the axis is one of the node's own,
    // already rotated frame.
    this->quaternion_ = this->quaternion_ * r;
    this->localDirty_ = true;
}

void
Object3D::RotateOnWorldAxis(const glm::vec3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    const glm::quat r(std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s);
    // Multiplying on the left applies the turn after the present rotation, so the axis is in the
    // parent's frame. It is not normalized here and must have unit length.
    this->quaternion_ = r * this->quaternion_;
    this->localDirty_ = true;
}

void
Object3D::Translate(const glm::vec3& delta) {
    // The step follows the node's own axes and is then scaled per component, in the same order as
    // the local matrix. With scale 2 and no rotation, a step of (0, 0, 1) moves the node by 2.
    this->position_ += (this->quaternion_ * delta) * this->scale_;
    this->localDirty_ = true;
}

void Object3D::TranslateX(float d) { this->Translate(glm::vec3(d, 0, 0)); }
void Object3D::TranslateY(float d) { this->Translate(glm::vec3(0, d, 0)); }
void Object3D::TranslateZ(float d) { this->Translate(glm::vec3(0, 0, d)); }

void
Object3D::LookAt(const glm::vec3& target) {
    // Direction of the node's +Z. The target is in the same space as position_, that of the
    // parent. A camera at (0, 0, 5) looking at the origin gets +Z, so with Y up it needs no
    // rotation.
    glm::vec3 f = this->IsCamera() ? this->position_ - target : target - this->position_;
    // The target coincides with the position and gives no direction, so +Z is taken.
    if (glm::length(f) <= 1e-6f) {
        f.z = 1.0f;
    }
    f = glm::normalize(f);
    glm::vec3 s = glm::cross(this->upAxis_, f);
    // Looking along the up axis makes the cross product vanish. A nudge of 0.0001 sideways gives a
    // usable one: with Y up, (0, -1, 0) becomes about (0, -1, 0.0001). With up along +Z a nudge in
    // z would change nothing, so x is used.
    if (glm::length(s) <= 1e-6f) {
        if (std::fabs(this->upAxis_.z - 1.0f) <= 1e-6f) {
            f.x += 1e-4f;
        } else {
            f.z += 1e-4f;
        }
        f = glm::normalize(f);
        s = glm::cross(this->upAxis_, f);
    }
    s = glm::normalize(s);
    // Both inputs are perpendicular unit vectors, so the result needs no normalizing. The three
    // columns form a right-handed rotation.
    const glm::vec3 u = glm::cross(f, s);
    this->quaternion_ = glm::quat_cast(glm::mat3(s, u, f));
    this->localDirty_ = true;
}

void
Object3D::ClearTransform() {
    this->scale_ = glm::vec3(1.0f);
    // This glm constructor takes w first, so the values are the identity rotation.
    this->quaternion_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    this->position_ = glm::vec3(0.0f);
    this->localDirty_ = true;
}

void
Object3D::ResetTransform(const glm::mat4& m) {
    this->ClearTransform();
    this->UpdateLocalMatrix(this->localMatrix_);
    this->localDirty_ = false;
    this->worldDirty_ = true;
    // The transform was just cleared, so the local matrix built from it is the identity and M
    // equals m.
    const glm::mat4 M = m * this->localMatrix_;
    glm::vec3 scale, translation, skew;
    glm::quat orientation;
    glm::vec4 perspective;
    // A matrix that can't be decomposed leaves the node with the cleared transform.
    if (glm::decompose(M, scale, orientation, translation, skew, perspective)) {
        this->scale_ = scale;
        // glm versions disagree on whether the decomposed quaternion is
        // conjugated; take the rotation from the scaled-out columns instead
        // so that the node's rotation is always the rotation part of M
        const glm::mat3 rot(glm::vec3(M[0]) / scale.x, glm::vec3(M[1]) / scale.y, glm::vec3(M[2]) / scale.z);
        this->quaternion_ = glm::normalize(glm::quat_cast(rot));
        // The position was cleared above, so adding sets it to the translation.
        this->position_ += translation;
    }
    this->localDirty_ = true;
}

//------------------------------------------------------------------------------
void
Object3D::UpdateLocalMatrix(glm::mat4& out) {
    // Read from right to left: rotate, then scale, then translate. A non-uniform scale thus acts
    // along the parent's axes, not the rotated ones.
    out = glm::translate(glm::mat4(1.0f), this->position_) *
          glm::scale(glm::mat4(1.0f), this->scale_) *
          glm::mat4_cast(this->quaternion_);
}

void
Object3D::UpdateWorldMatrix(glm::mat4& out) {
    // Uses the cached copy of the parent's matrix, so UpdateMatrix has to refresh that copy first.
    out = this->parent_ ? this->parentMatrix_ * this->localMatrix_ : this->localMatrix_;
}

void
Object3D::markChildrenParentChanged() {
    // Marking direct children is enough: when a child updates, it marks its own children in turn.
    for (auto& child : this->children_) {
        child->parentChanged_ = true;
    }
}

// Brings this node up to date by first updating the chain of parents up to the root, then returns
// whether its world matrix was rebuilt. Descendants are only marked and rebuild when they are
// asked themselves.
bool
Object3D::UpdateMatrix() {
    if (!this->parent_) {
        this->parentChanged_ = false;
        if (!this->localDirty_ && !this->worldDirty_) {
            return false;
        }
        this->UpdateLocalMatrix(this->localMatrix_);
        this->localDirty_ = false;
    } else {
        const bool parentUpdated = this->parent_->UpdateMatrix();
        // The parent may have been rebuilt earlier, by a sibling or a direct call, and then
        // reports false now. parentChanged_ keeps that change from being missed.
        if (parentUpdated || this->parentChanged_) {
            this->parentMatrix_ = this->parent_->worldMatrix_;
            this->parentChanged_ = false;
        } else if (!this->localDirty_ && !this->worldDirty_) {
            return false;
        }
        // A change that comes only from the parent reuses the local matrix and redoes just the
        // product below.
        if (this->localDirty_) {
            this->UpdateLocalMatrix(this->localMatrix_);
            this->localDirty_ = false;
        }
    }
    this->UpdateWorldMatrix(this->worldMatrix_);
    this->worldDirty_ = false;
    this->markChildrenParentChanged();
    return true;
}

glm::mat4
Object3D::GetLocalMatrix() {
    if (this->localDirty_) {
        this->UpdateLocalMatrix(this->localMatrix_);
        this->localDirty_ = false;
        // The local flag is cleared here, so the change must be kept in worldDirty_; otherwise the
        // next UpdateMatrix would find nothing to do and return an old world matrix.
        this->worldDirty_ = true;
    }
    return this->localMatrix_;
}

glm::mat4
Object3D::GetWorldMatrix() {
    this->UpdateMatrix();
    return this->worldMatrix_;
}

glm::mat4
Object3D::GetWorldMatrixMat() {
    // Maps world space into the node's space, which for a camera is the view matrix. A zero scale
    // on the node or a parent leaves no inverse.
    return glm::inverse(this->GetWorldMatrix());
}

void
Object3D::ForceUpdateLocalMatrix() {
    // Rebuilds even when nothing is marked dirty, and leaves the world matrix to the next update.
    this->UpdateLocalMatrix(this->localMatrix_);
    this->localDirty_ = false;
    this->worldDirty_ = true;
}

void
Object3D::ForceUpdateWorldMatrix() {
    // Multiplies the cached matrices as they stand, without updating the parent or a dirty local
    // matrix; refresh those first if they have changed.
    this->UpdateWorldMatrix(this->worldMatrix_);
    this->worldDirty_ = false;
    this->markChildrenParentChanged();
}

std::string
Object3D::ToString() {
    auto v3 = [](const glm::vec3& v) {
        char buf[256];
        std::snprintf(buf, sizeof(buf), "vec3(%f, %f, %f)", v.x, v.y, v.z);
        return std::string(buf);
    };
    char q[256];
    std::snprintf(q, sizeof(q), "quat(%f, {%f, %f, %f})",
                  this->quaternion_.w, this->quaternion_.x, this->quaternion_.y, this->quaternion_.z);
    char out[4096];
    // The temporary strings live until the call ends, so their pointers stay valid. A very long
    // name is cut off at the buffer size rather than overflowing it.
    std::snprintf(out, sizeof(out), "[%s position: %s quaternion: %s scale: %s upAxis: %s]",
                  this->name_.c_str(), v3(this->position_).c_str(), q,
                  v3(this->scale_).c_str(), v3(this->upAxis_).c_str());
    return std::string(out);
}

} // namespace Oryol
