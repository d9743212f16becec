// Drag rotation of a flat panorama view over an 800 x 400 area.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Util/CameraController/SphereRotateController.h"

using namespace zetrender;
using Oryol::InputEvent;

namespace {
constexpr float kPi = 3.14159265f;

struct Model : SphereRotationTarget {
  glm::mat4 GetModelRotation() const override { return rotation; }
  void SetModelRotation(const glm::mat4& r) override { rotation = r; }
  glm::mat4 rotation{1.0f};
};

InputEvent At(int type, float x, float y) {
  InputEvent e(0);
  e.Type = type;
  e.TouchPosition[0] = glm::vec2(x, y);
  return e;
}

glm::vec3 Turned(const glm::mat4& m, const glm::vec3& v) { return glm::vec3(m * glm::vec4(v, 0.0f)); }

void ExpectVec(const glm::vec3& a, const glm::vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}
}  // namespace

TEST(SphereRotateController, DragTurnsFromTheStartRotation) {
  const float s = std::sqrt(0.5f);
  const glm::mat4 start = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  struct Case { glm::mat4 start; glm::vec2 to; glm::vec3 forward; } cases[] = {
      // a quarter of the width: yaw -pi/2 turns -Z to +X
      {glm::mat4(1.0f), {600, 200}, {1, 0, 0}},
      // a quarter of the height: pitch -pi/4 turns -Z down
      {glm::mat4(1.0f), {400, 300}, {0, -s, -s}},
      // the turn applies after the rotation at the pan start
      {start, {600, 200}, {std::sin(kPi / 2 - 0.5f), 0, -std::cos(kPi / 2 - 0.5f)}},
  };
  for (const Case& k : cases) {
    Model m;
    m.rotation = k.start;
    SphereRotateController c(&m);
    c.SetArea(0, 0, 800, 400);
    int calls = 0;
    glm::mat4 told(0.0f);
    c.SetRotateCallback([&](int type, const glm::mat4& r) {
      calls++;
      EXPECT_EQ(type, 14);
      told = r;
    });
    c.OnInputEvent(At(InputEvent::PanningStarted, 400, 200));
    c.OnInputEvent(At(InputEvent::Panning, 500, 250));  // each pan is measured from the start
    c.OnInputEvent(At(InputEvent::Panning, k.to.x, k.to.y));
    ExpectVec(Turned(m.rotation, glm::vec3(0, 0, -1)), k.forward);
    EXPECT_EQ(calls, 0);
    c.OnInputEvent(At(InputEvent::PanningEnded, k.to.x, k.to.y));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(told, m.rotation);
    EXPECT_FALSE(c.IsDragging());
  }
}

TEST(SphereRotateController, IgnoresPansWithoutStartInactiveOrWithoutArea) {
  Model m;
  SphereRotateController c(&m);
  c.SetArea(0, 0, 800, 400);
  c.OnInputEvent(At(InputEvent::Panning, 600, 200));
  EXPECT_EQ(m.rotation, glm::mat4(1.0f));

  int calls = 0;
  c.SetRotateCallback([&](int, const glm::mat4&) { calls++; });
  c.DeActivate();
  EXPECT_FALSE(c.IsActive());
  c.OnInputEvent(At(InputEvent::PanningStarted, 400, 200));
  c.OnInputEvent(At(InputEvent::Panning, 600, 200));
  c.OnInputEvent(At(InputEvent::PanningEnded, 600, 200));
  EXPECT_EQ(m.rotation, glm::mat4(1.0f));
  EXPECT_EQ(calls, 0);

  SphereRotateController unset(&m);
  unset.OnInputEvent(At(InputEvent::PanningStarted, 400, 200));
  unset.OnInputEvent(At(InputEvent::Panning, 600, 200));
  EXPECT_FALSE(unset.IsDragging());
  EXPECT_EQ(m.rotation, glm::mat4(1.0f));

  // a cancelled drag keeps its state until the next start or end
  c.Activate();
  c.OnInputEvent(At(InputEvent::PanningStarted, 400, 200));
  c.OnInputEvent(At(InputEvent::PanningCancelled, 400, 200));
  EXPECT_TRUE(c.IsDragging());
}
