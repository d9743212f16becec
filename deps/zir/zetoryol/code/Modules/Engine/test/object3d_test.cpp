// Scene nodes: transforms against glm, lazy world matrices through the
// parent chain, children bookkeeping (parents cleared on destruction and
// TakeChildren), LookAt, ResetTransform and the text form.
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include "Engine/Base/Camera.h"
#include "Engine/Base/Object3D.h"

using namespace Oryol;

namespace {
// Nodes are changed through setters, rotations and LookAt, and the matrices they return are
// compared with ones composed by glm or with hand-worked directions. Reading a matrix is what
// brings it up to date, so a test changes first and reads afterwards. Nodes in a hierarchy come
// from node(), since children are passed as shared pointers, while single nodes live on the stack.
// A node must have no parent when it is added to one.
const glm::vec3 Up(0, 1, 0);

// Compares all 16 elements, column first as glm stores them, and reports every mismatch. Callers
// pass a wider eps for inverted or decomposed matrices, where rounding adds up.
void expectMatNear(const glm::mat4& a, const glm::mat4& b, float eps = 1e-5f) {
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            EXPECT_NEAR(a[c][r], b[c][r], eps) << "col " << c << " row " << r;
        }
    }
}

std::shared_ptr<Object3D> node(const std::string& name) {
    return std::make_shared<Object3D>(name, Up);
}
} // namespace

TEST(Object3D, FreshNodeAndText) {
    Object3D n("n", Up);
    expectMatNear(n.GetWorldMatrix(), glm::mat4(1.0f));
    // The quaternion is printed with w first, so 1 followed by three zeros is the identity
    // rotation.
    EXPECT_EQ(n.ToString(),
              "[n position: vec3(0.000000, 0.000000, 0.000000) quaternion: quat(1.000000, {0.000000, 0.000000, 0.000000})"
              " scale: vec3(1.000000, 1.000000, 1.000000) upAxis: vec3(0.000000, 1.000000, 0.000000)]");
}

TEST(Object3D, LocalMatrixIsTranslateScaleRotate) {
    Object3D n("n", Up);
    // The setters run in a different order than the product below: the matrix is composed from the
    // stored parts, not accumulated call by call.
    n.SetScale(2, 1, 1);
    n.RotateZ(glm::half_pi<float>());
    n.SetPosition(glm::vec3(1, 2, 3));
    const glm::mat4 T = glm::translate(glm::mat4(1), glm::vec3(1, 2, 3));
    const glm::mat4 S = glm::scale(glm::mat4(1), glm::vec3(2, 1, 1));
    const glm::mat4 R = glm::rotate(glm::mat4(1), glm::half_pi<float>(), glm::vec3(0, 0, 1));
    expectMatNear(n.GetLocalMatrix(), T * S * R);
    // and not T * R * S: the scale acts on the rotated axes
    const glm::vec4 y = n.GetWorldMatrix() * glm::vec4(0, 1, 0, 0);
    // The quarter turn takes (0, 1, 0) to (-1, 0, 0), then the x scale of 2 makes it -2. With T *
    // R * S it would be -1. The w of 0 leaves the translation out.
    EXPECT_NEAR(y.x, -2.0f, 1e-5f);
    EXPECT_NEAR(y.y, 0.0f, 1e-5f);
}

TEST(Object3D, ParentChangesReachChildLazily) {
    auto parent = node("p");
    auto child = node("c");
    parent->AddChild(child);
    child->SetPosition(glm::vec3(0, 1, 0));
    expectMatNear(child->GetWorldMatrix(), glm::translate(glm::mat4(1), glm::vec3(0, 1, 0)));
    // False means nothing was recomputed, because the read above already brought the matrix up to
    // date.
    EXPECT_FALSE(child->UpdateMatrix());  // cached
    // Only the parent is touched from here on; the child has to notice it on its next read.
    parent->SetPosition(glm::vec3(5, 0, 0));
    parent->RotateOnWorldAxis(glm::vec3(0, 0, 1), glm::half_pi<float>());
    // The child's origin (0, 1, 0) turns to (-1, 0, 0) and moves to (4, 0, 0). The parent's
    // rotation does not change its own position.
    const glm::mat4 expected = glm::translate(glm::mat4(1), glm::vec3(5, 0, 0)) *
                               glm::rotate(glm::mat4(1), glm::half_pi<float>(), glm::vec3(0, 0, 1)) *
                               glm::translate(glm::mat4(1), glm::vec3(0, 1, 0));
    expectMatNear(child->GetWorldMatrix(), expected);
    // Despite its name, GetWorldMatrixMat returns the inverse of the world matrix.
    expectMatNear(child->GetWorldMatrixMat(), glm::inverse(expected), 1e-4f);
}

TEST(Object3D, TranslateAlongOwnAxes) {
    Object3D n("n", Up);
    n.RotateY(glm::half_pi<float>());
    n.SetScale(2.0f);
    n.TranslateZ(1.0f);  // local +z points to world +x; then scaled by 2
    EXPECT_NEAR(n.GetPosition().x, 2.0f, 1e-5f);
    EXPECT_NEAR(n.GetPosition().z, 0.0f, 1e-5f);
    // a non-unit axis is normalised by RotateOnAxis
    Object3D a("a", Up), b("b", Up);
    // Used as it is, an axis of length 3 would give a quaternion that is not of unit length, and
    // the matrix would differ from b's.
    a.RotateOnAxis(glm::vec3(0, 0, 3), 0.5f);
    b.RotateZ(0.5f);
    expectMatNear(a.GetLocalMatrix(), b.GetLocalMatrix());
}

TEST(Object3D, ChildrenBookkeeping) {
    auto parent = node("p");
    auto a = node("a");
    auto b = node("b");
    parent->AddChild(a);
    parent->AddChild(b);
    EXPECT_EQ(parent->FindChildByName("b"), b);
    EXPECT_FALSE(parent->FindChildByName("x"));
    parent->RemoveChild(node("stranger"));  // not a child: nothing
    EXPECT_EQ(parent->Children().size(), 2u);
    parent->RemoveChild(a);
    EXPECT_EQ(a->Parent(), nullptr);
    // Adding again is allowed because RemoveChild cleared the parent. The node goes to the end, so
    // the order is now b, a.
    parent->AddChild(a);
    EXPECT_EQ(parent->Children().back(), a);

    auto taken = parent->TakeChildren();
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_TRUE(parent->Children().empty());
    for (auto& c : taken) {
        EXPECT_EQ(c->Parent(), nullptr);
    }
    // a child that outlives its parent no longer points at it
    parent->AddChild(a);
    parent->SetPosition(glm::vec3(3, 0, 0));
    parent->GetWorldMatrix();
    parent.reset();
    EXPECT_EQ(a->Parent(), nullptr);
    // Without a parent the world matrix is the node's own identity; nothing of the parent's offset
    // of 3 remains.
    expectMatNear(a->GetWorldMatrix(), glm::mat4(1.0f));
}

TEST(Object3DDeathTest, AddingANodeThatHasAParentIsFatal) {
    auto p1 = node("p1");
    auto p2 = node("p2");
    auto c = node("c");
    p1->AddChild(c);
    // A node is not moved over silently: RemoveChild on the old parent has to come first.
    EXPECT_DEATH(p2->AddChild(c), "child->parent_ == nullptr");
}

TEST(Object3D, LookAt) {
    Object3D n("n", Up);
    n.SetPosition(glm::vec3(0, 0, 0));
    n.LookAt(glm::vec3(10, 0, 0));
    // A w of 0 transforms a direction, so this is where the node's own +z axis points in the
    // world.
    const glm::vec4 z = n.GetWorldMatrix() * glm::vec4(0, 0, 1, 0);
    EXPECT_NEAR(z.x, 1.0f, 1e-5f);
    // a target at the position faces +z, a camera -z
    Object3D same("s", Up);
    // Target and position coincide, so there is no direction to normalise and a default has to be
    // used.
    same.LookAt(glm::vec3(0, 0, 0));
    EXPECT_NEAR((same.GetWorldMatrix() * glm::vec4(0, 0, 1, 0)).z, 1.0f, 1e-5f);
    PerspectiveCamera cam(1.0f, 1.0f, "cam", Up);
    cam.SetPosition(glm::vec3(0, 0, 5));
    cam.LookAt(glm::vec3(0, 0, 0));
    // A camera looks along its own -z. From (0, 0, 5) to the origin that is also world -z.
    const glm::vec4 view = cam.GetWorldMatrix() * glm::vec4(0, 0, -1, 0);
    EXPECT_NEAR(view.z, -1.0f, 1e-5f);
    // straight along the up axis still gives a valid rotation
    Object3D upward("u", Up);
    // The view direction is parallel to the up axis, so their cross product is zero and
    // normalising it would yield NaN.
    upward.LookAt(glm::vec3(0, 10, 0));
    const glm::quat q = upward.GetQuaternion();
    EXPECT_FALSE(std::isnan(q.w));
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-3f);
}

TEST(Object3D, ResetTransformRecoversTheParts) {
    // This product is T * R * S, while a node composes T * S * R. They agree only because the
    // scale is uniform, so a node could not reproduce a scale such as (2, 1, 1) here.
    const glm::mat4 m = glm::translate(glm::mat4(1), glm::vec3(1, -2, 3)) *
                        glm::rotate(glm::mat4(1), 0.7f, glm::normalize(glm::vec3(1, 1, 0))) *
                        glm::scale(glm::mat4(1), glm::vec3(2, 2, 2));
    Object3D n("n", Up);
    // An earlier position that the reset must replace, not add to.
    n.SetPosition(glm::vec3(9, 9, 9));
    n.ResetTransform(m);
    EXPECT_NEAR(n.GetPosition().y, -2.0f, 1e-5f);
    EXPECT_NEAR(n.GetScale().x, 2.0f, 1e-5f);
    expectMatNear(n.GetLocalMatrix(), m, 1e-4f);
    // a matrix that cannot be decomposed leaves a cleared transform
    glm::mat4 bad(1.0f);
    // glm's decompose gives up when this element is zero, as it divides the matrix by it.
    bad[3][3] = 0.0f;
    n.ResetTransform(bad);
    // Identity also shows that the parts recovered from m above are not kept after the failure.
    expectMatNear(n.GetLocalMatrix(), glm::mat4(1.0f));
}
