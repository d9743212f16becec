// The camera's orientation: where the camera sits and looks for given
// angles, the dead band of the angle setters, base orientations, upside-down
// and pole views, the engine camera it fills, and sphere picking against
// glm's own unProject and project.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/Camera.h"
#include "Util/CameraController/BaseCameraController.h"

using namespace zetrender;

namespace {
constexpr float kPi = 3.14159265f;

glm::vec3 Forward(const glm::mat4& m) { return glm::vec3(m * glm::vec4(0, 0, -1, 0)); }
glm::vec3 Up(const glm::mat4& m) { return glm::vec3(m * glm::vec4(0, 1, 0, 0)); }
glm::vec3 Position(const glm::mat4& m) { return glm::vec3(m[3]); }

void ExpectVec(const glm::vec3& a, const glm::vec3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(BaseCameraController, ViewMatrixPlacesAndTurnsTheCamera) {
  BaseCameraController c(BaseCameraController::kAnglesMode);
  // yaw a quarter turn left, pitch 30 degrees up, roll 90 degrees, outside at 1.5
  const float pitch = kPi / 6.0f;
  c.SetViewAngle(kPi / 2.0f, pitch, kPi / 2.0f, 1.5f);
  const glm::mat4 m = c.GetViewMatrix();
  // looking left (-X) and up; the camera backs off along its own +Z
  ExpectVec(Forward(m), glm::vec3(-std::cos(pitch), std::sin(pitch), 0.0f));
  ExpectVec(Position(m), -1.5f * Forward(m));
  // the roll only turns the picture about the view axis: up becomes the old left
  const glm::vec3 unrolledLeft = glm::vec3(glm::mat4_cast(c.GetViewQuaternion()) * glm::vec4(-1, 0, 0, 0));
  ExpectVec(Up(m), unrolledLeft);
  // the view quaternion holds no roll: its up still points upward
  EXPECT_GT((c.GetViewQuaternion() * glm::vec3(0, 1, 0)).y, 0.8f);
}

TEST(BaseCameraController, AngleSettersIgnoreChangesBelowAHundredthOfADegree) {
  BaseCameraController c(BaseCameraController::kAnglesMode);
  c.SetViewAngle(0.5f, 0.2f, 0.0f, 0.0f);
  const glm::quat before = c.GetViewQuaternion();
  c.SetYaw(c.GetYaw() + 0.0001f);
  c.SetPitch(c.GetPitch() + 0.0001f);
  EXPECT_EQ(c.GetYaw(), 0.5f);
  EXPECT_EQ(c.GetPitch(), 0.2f);
  EXPECT_EQ(c.GetViewQuaternion(), before);
  c.SetYaw(c.GetYaw() + 0.001f);
  EXPECT_FLOAT_EQ(c.GetYaw(), 0.501f);
  EXPECT_NE(c.GetViewQuaternion(), before);
}

TEST(BaseCameraController, BaseOrientationTurnsTheViewWithoutRoll) {
  BaseCameraController c(BaseCameraController::kAnglesMode);
  c.SetViewAngle(0.3f, 0.1f, 0.0f, 0.0f);
  // a base tilted about the view axis: the view keeps the heading, no roll
  const glm::quat tilt = glm::angleAxis(0.4f, glm::vec3(0, 0, 1));
  c.SetBaseOrientation(tilt);
  const glm::vec3 side = c.GetViewQuaternion() * glm::vec3(1, 0, 0);
  EXPECT_NEAR(side.y, 0.0f, 1e-5f);
  EXPECT_EQ(c.GetYaw(), 0.3f);  // the angles stay

  // the same base again changes nothing, even a view set since
  const glm::quat rolled = QuatFromYawPitchRoll(1.0f, 0.2f, 0.5f);
  c.SetViewQuaternion(rolled);
  c.SetBaseOrientation(tilt);
  EXPECT_EQ(c.GetViewQuaternion(), rolled);
  // a different one rebuilds it
  c.SetBaseOrientation(glm::angleAxis(0.2f, glm::vec3(1, 0, 0)));
  EXPECT_NE(c.GetViewQuaternion(), rolled);
}

TEST(BaseCameraController, ViewQuaternionGivesYawAndPitchAlsoUpsideDown) {
  struct Case { float yaw, pitch; } cases[] = {
      {0.3f, 0.4f}, {-2.0f, -1.2f},
      {0.3f, 2.5f},    // past the pole: upside down, reported as pitch 2.5
      {-3.0f, 2.0f},   // the turned yaw wraps below pi
      {1.0f, -2.2f},
  };
  for (const Case& k : cases) {
    BaseCameraController c(BaseCameraController::kAnglesMode);
    c.SetViewQuaternion(QuatFromYawPitchRoll(k.yaw, k.pitch, 0.0f));
    EXPECT_NEAR(c.GetYaw(), k.yaw, 1e-4f) << k.yaw << " " << k.pitch;
    EXPECT_NEAR(c.GetPitch(), k.pitch, 1e-4f) << k.yaw << " " << k.pitch;
    EXPECT_LT(c.GetYaw(), kPi);
    EXPECT_LT(c.GetPitch(), kPi);
  }
  // the next turn starts from the view shown
  BaseCameraController c(BaseCameraController::kAnglesMode);
  c.LookAtDirection(glm::vec3(-1, 0, 0));
  c.RotatePitch(0.2f);
  ExpectVec(Forward(c.GetViewMatrix()), glm::vec3(-std::cos(0.2f), std::sin(0.2f), 0.0f));
}

TEST(BaseCameraController, PoleLockKeepsTheYawWhileLookingStraightUp) {
  const glm::quat up = QuatFromYawPitchRoll(0.7f, kPi / 2.0f - 0.0001f, 0.0f);
  for (bool lock : {false, true}) {
    BaseCameraController c(BaseCameraController::kAnglesMode);
    c.SetViewAngle(1.2f, 0.0f, 0.0f, 0.0f);
    c.SetPoleLock(lock);
    c.SetViewQuaternion(up);
    EXPECT_NEAR(c.GetPitch(), kPi / 2.0f, 2e-4f);
    EXPECT_NEAR(c.GetYaw(), lock ? 1.2f : 0.7f, 1e-3f) << lock;
  }
}

TEST(BaseCameraController, HeadingSurvivesAttitudeAtTheFold) {
  for (float heading : {0.8f, -2.0f}) {
    // attitude +90 and -90 degrees: the fold of the heading/attitude/bank angles
    for (float attitude : {kPi / 2.0f, -kPi / 2.0f}) {
      const glm::quat q = QuatFromYawPitchRoll(heading, 0.0f, 0.0f) * glm::angleAxis(attitude, glm::vec3(0, 0, 1));
      const glm::vec3 e = QuatToHeadingAttitudeBank(q);
      EXPECT_NEAR(e.y, heading, 1e-5f);
      EXPECT_NEAR(e.z, attitude, 1e-5f);
      EXPECT_EQ(e.x, 0.0f);
    }
  }
}

TEST(BaseCameraController, QuaternionModeSumsTurns) {
  BaseCameraController c(BaseCameraController::kQuaternionMode);
  c.RotateYaw(0.5f);
  c.RotatePitch(0.3f);
  c.SetYawTo(0.2f);
  EXPECT_FLOAT_EQ(c.GetEffectiveYaw(), 0.2f);
  EXPECT_FLOAT_EQ(c.GetEffectivePitch(), 0.3f);
  // yaw turns about the world's vertical, pitch about the camera's side
  ExpectVec(Forward(c.GetViewMatrix()),
            glm::vec3(-std::sin(0.2f) * std::cos(0.3f), std::sin(0.3f), -std::cos(0.2f) * std::cos(0.3f)));
}

TEST(BaseCameraController, ApplyToCameraFillsTheEngineCamera) {
  BaseCameraController c(BaseCameraController::kAnglesMode);
  c.SetViewAngle(0.4f, -0.2f, 0.1f, 0.6f);
  c.SetFov(1.2f);
  c.SetAspect(2.0f);
  Oryol::PerspectiveCamera cam(1.0f, 1.0f, "camera", glm::vec3(0, 1, 0));
  c.ApplyToCamera(cam);
  EXPECT_FLOAT_EQ(cam.GetNear(), 0.01f);
  EXPECT_FLOAT_EQ(cam.GetFar(), 2000.0f);
  EXPECT_FLOAT_EQ(cam.GetZoom(), 1.0f);
  EXPECT_FLOAT_EQ(cam.GetFov(), 1.2f);
  EXPECT_FLOAT_EQ(cam.GetAspect(), 2.0f);
  ExpectVec(Position(cam.GetWorldMatrix()), Position(c.GetViewMatrix()));
  ExpectVec(Forward(cam.GetWorldMatrix()), Forward(c.GetViewMatrix()));

  PerspectiveParams p = c.GetPerspective();
  p.near = 0.5f;
  p.far = 10.0f;
  p.zoom = 2.0f;
  c.SetPerspective(p);
  c.ApplyToCamera(cam);
  EXPECT_FLOAT_EQ(cam.GetNear(), 0.5f);
  EXPECT_FLOAT_EQ(cam.GetFar(), 10.0f);
  EXPECT_FLOAT_EQ(cam.GetZoom(), 2.0f);
}

TEST(BaseCameraController, PickAndProjectAgreeWithGlm) {
  const glm::vec4 viewport(0, 0, 512, 256);
  for (float distance : {0.0f, 0.5f}) {
    BaseCameraController c(BaseCameraController::kAnglesMode);
    c.SetViewAngle(0.7f, -0.3f, 0.2f, distance);
    c.SetFov(1.3f);
    c.SetAspect(2.0f);
    const glm::mat4 view = glm::inverse(c.GetViewMatrix());
    const glm::mat4 proj = glm::perspective(1.3f, 2.0f, 0.01f, 2000.0f);
    const glm::vec3 eye = Position(c.GetViewMatrix());
    for (glm::vec2 uv : {glm::vec2(0.5f, 0.5f), glm::vec2(0.1f, 0.8f), glm::vec2(0.9f, 0.25f)}) {
      glm::vec3 hit;
      ASSERT_TRUE(c.PickSpherePoint(uv, hit));
      EXPECT_NEAR(glm::length(hit), 1.0f, 1e-4f);
      // on glm's ray through the same pixel, ahead of the camera
      const glm::vec3 far = glm::unProject(glm::vec3(uv.x * 512, (1 - uv.y) * 256, 0.5f), view, proj, viewport);
      const glm::vec3 ray = glm::normalize(far - eye);
      ExpectVec(glm::normalize(hit - eye), ray, 1e-4f);
      glm::vec2 back;
      ASSERT_TRUE(c.ProjectSpherePoint(hit, back));
      const glm::vec3 w = glm::project(hit, view, proj, viewport);
      EXPECT_NEAR(back.x, w.x / 512, 1e-4f);
      EXPECT_NEAR(back.y, 1 - w.y / 256, 1e-4f);
      EXPECT_NEAR(back.x, uv.x, 1e-4f);
      EXPECT_NEAR(back.y, uv.y, 1e-4f);
    }
    // the point behind the camera is out of view
    glm::vec2 out;
    EXPECT_FALSE(c.ProjectSpherePoint(-Forward(c.GetViewMatrix()) + eye * 0.0f, out));
  }
}
