// Camera projections against glm, zoom, the identity orthographic
// projection, planes and frustum tests.
#include <gtest/gtest.h>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include "Engine/Base/Camera.h"
#include "Engine/Base/Frustum.h"

using namespace Oryol;

// Checks the perspective camera's matrix against glm's, the effect of zoom, and an orthographic
// camera whose projection does not react to its bounds. The frustum tests then build planes from a
// matrix and probe them with points and spheres on both sides, first for the identity and then for
// a camera's own projection. The last test covers plane normalisation, on which the sphere
// distances depend.
TEST(Camera, PerspectiveMatchesGlmAndZooms) {
    PerspectiveCamera cam(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 100.0f, "c", glm::vec3(0, 1, 0));
    EXPECT_TRUE(cam.IsCamera());
    const glm::mat4 ref = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 100.0f);
    const glm::mat4 p = cam.ProjectionMatrix();
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            EXPECT_NEAR(p[c][r], ref[c][r], 1e-4f);
        }
    }
    EXPECT_FLOAT_EQ(cam.GetZoomedFov(), cam.GetFov());
    cam.SetZoom(2.0f);
    EXPECT_LT(cam.GetZoomedFov(), cam.GetFov());
    // Element [1][1] is 1 / tan(fov / 2), about 1.732 at 60 degrees. Zoom 2 doubles it to about
    // 3.464, which is a narrower angle but not exactly half the angle.
    EXPECT_NEAR(cam.ProjectionMatrix()[1][1], 2.0f * ref[1][1], 1e-4f);

    PerspectiveCamera defaults(1.0f, 1.0f, "d", glm::vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(defaults.GetNear(), 0.01f);
    EXPECT_FLOAT_EQ(defaults.GetFar(), 2000.0f);
}

TEST(Camera, OrthographicProjectionStaysIdentity) {
    OrthographicCamera cam;
    EXPECT_EQ(cam.GetName(), "OrthographicCamera");
    EXPECT_EQ(cam.ProjectionMatrix(), glm::mat4(1.0f));
    cam.SetLeft(-2.0f);
    // The bound is stored and readable but does not enter the matrix.
    EXPECT_EQ(cam.ProjectionMatrix(), glm::mat4(1.0f));
    EXPECT_FLOAT_EQ(cam.GetLeft(), -2.0f);
    EXPECT_FLOAT_EQ(cam.GetNear(), 0.1f);
}

TEST(Frustum, IdentityCube) {
    Frustum f(glm::mat4(1.0f));
    EXPECT_TRUE(f.TestPoint(glm::vec3(0, 0, 0)));
    // The identity yields the cube from -1 to 1, and a point on its corner counts as inside.
    EXPECT_TRUE(f.TestPoint(glm::vec3(1, 1, 1)));
    EXPECT_FALSE(f.TestPoint(glm::vec3(1.5f, 0, 0)));
    // The centre lies 0.5 outside the face at x = 1, so radius 0.6 reaches in and 0.4 does not.
    EXPECT_TRUE(f.TestSphere(glm::vec3(1.5f, 0, 0), 0.6f));
    EXPECT_FALSE(f.TestSphere(glm::vec3(1.5f, 0, 0), 0.4f));
}

TEST(Frustum, PerspectiveViewVolume) {
    // With 90 degrees and aspect 1 the half width equals the depth: at z = -5 the side is at x =
    // 5.
    PerspectiveCamera cam(glm::radians(90.0f), 1.0f, 1.0f, 10.0f, "c", glm::vec3(0, 1, 0));
    Frustum f(cam.ProjectionMatrix() * cam.GetWorldMatrixMat());
    EXPECT_TRUE(f.TestPoint(glm::vec3(0, 0, -5)));
    EXPECT_FALSE(f.TestPoint(glm::vec3(0, 0, 5)));     // behind
    EXPECT_FALSE(f.TestPoint(glm::vec3(0, 0, -11)));   // beyond far
    EXPECT_FALSE(f.TestPoint(glm::vec3(6, 0, -5)));    // right of the 45-degree side
    EXPECT_TRUE(f.TestPoint(glm::vec3(4.9f, 0, -5)));
    // Unit normals keep plane distances in the same units as a sphere's radius.
    EXPECT_NEAR(glm::length(f.planes[Frustum::Left].normal), 1.0f, 1e-5f);
}

TEST(PlaneDeathTest, ZeroNormalIsFatal) {
    Plane p;
    // The length of (3, 0, 4) is 5, so all four values are divided by 5; a zero normal has no
    // length to divide by.
    p.Set(3, 0, 4, 10);
    EXPECT_FLOAT_EQ(p.normal.x, 0.6f);
    EXPECT_FLOAT_EQ(p.distance, 2.0f);
    EXPECT_DEATH(p.Set(0, 0, 0, 1), "plane set, invalid parameters");
}
