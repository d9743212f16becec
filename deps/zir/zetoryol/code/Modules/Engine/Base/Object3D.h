#pragma once
//------------------------------------------------------------------------------
//  Engine/Base/Object3D.h
//  A node of the scene graph: name, up axis, position, rotation and scale,
//  shared children and a plain parent pointer. Local and world matrices
//  are computed lazily when asked for. Render thread only.
//------------------------------------------------------------------------------
#include <memory>
#include <string>
#include <vector>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Oryol {

class Object3D {
public:
    typedef std::shared_ptr<Object3D> Ref;

    Object3D(const std::string& name, const glm::vec3& upAxis);
    virtual ~Object3D();

    virtual void OnObjectAdded() {}
    virtual bool IsCamera() { return false; }
    virtual bool IsRenderObject() { return false; }
    virtual std::string ToString();
    virtual void UpdateLocalMatrix(glm::mat4& out);
    virtual void UpdateWorldMatrix(glm::mat4& out);

    /// attaches a detached node (a node with a parent is a fatal error)
    void AddChild(const Ref& child);
    /// detaches a child; a node that is not a child is ignored
    void RemoveChild(const Ref& child);
    /// first direct child of that name, or an empty reference
    Ref FindChildByName(const std::string& name) const;
    /// detaches and returns all children
    std::vector<Ref> TakeChildren();
    const std::vector<Ref>& Children() const { return this->children_; }

    Object3D* Parent() const { return this->parent_; }
    std::string GetName() const { return this->name_; }
    const glm::vec3& GetUpAxis() const { return this->upAxis_; }

    void SetScale(float x, float y, float z);
    void SetScale(float s);
    void SetScale(const glm::vec3& v);
    void SetPosition(const glm::vec3& v);
    const glm::vec3& GetScale() const { return this->scale_; }
    const glm::vec3& GetPosition() const { return this->position_; }
    const glm::quat& GetQuaternion() const { return this->quaternion_; }

    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void RotateOnAxis(const glm::vec3& axis, float angle);
    void RotateOnWorldAxis(const glm::vec3& axis, float angle);

    void Translate(const glm::vec3& delta);
    void TranslateX(float d);
    void TranslateY(float d);
    void TranslateZ(float d);

    void LookAt(const glm::vec3& target);
    void ClearTransform();
    void ResetTransform(const glm::mat4& m);

    glm::mat4 GetLocalMatrix();
    glm::mat4 GetWorldMatrix();
    /// inverse of the world matrix (a camera's view matrix)
    glm::mat4 GetWorldMatrixMat();
    /// brings the world matrix up to date; true when it was recomputed
    bool UpdateMatrix();
    void ForceUpdateLocalMatrix();
    void ForceUpdateWorldMatrix();

protected:
    std::vector<Ref> children_;
    std::string name_;
    glm::vec3 upAxis_;
    Object3D* parent_ = nullptr;
    glm::vec3 scale_{1.0f, 1.0f, 1.0f};
    glm::quat quaternion_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 position_{0.0f, 0.0f, 0.0f};
    glm::mat4 localMatrix_{1.0f};
    glm::mat4 worldMatrix_{1.0f};
    glm::mat4 parentMatrix_{1.0f};
    bool parentChanged_ = true;
    bool localDirty_ = true;
    bool worldDirty_ = true;

private:
    Object3D(const Object3D&) = delete;
    Object3D& operator=(const Object3D&) = delete;
    void markChildrenParentChanged();
    void detach(Object3D* child);
};

} // namespace Oryol
