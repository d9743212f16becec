/*
 * Checks a ring of time-stamped quaternion pairs that answers a query time with the product of
 * both halves, interpolated between the neighbouring items. The tests push items with simple
 * rotation angles, so the expected answer can be worked out by hand, and compare it with Eigen's
 * as an independent reference. They also cover what happens at the edges: dropped items, times
 * outside the stored range, an empty ring and repeated stamps, partly by matching the logged text.
 */
#include "Stabilization/CircularQueue.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <string>

namespace zetrender {
namespace {

glm::quat About(float radians, glm::vec3 axis) { return glm::angleAxis(radians, glm::normalize(axis)); }

// Eigen's constructor takes w first. The angular distance treats q and -q as the same rotation, so
// a flipped sign does not fail a test.
double Angle(const glm::quat& a, const Eigen::Quaterniond& b) {
  return Eigen::Quaterniond(a.w, a.x, a.y, a.z).normalized().angularDistance(b.normalized());
}

TEST(CircularQueueTest, RingOfThreeKeepsTheNewestTwo) {
  CircularQueue ring(3);
  const glm::vec3 y(0, 1, 0);
  ring.Push({10, About(0.1f, y), glm::quat(1, 0, 0, 0)});
  ring.Push({20, About(0.2f, y), glm::quat(1, 0, 0, 0)});
  ring.Push({30, About(0.6f, y), About(0.2f, glm::vec3(1, 0, 0))});
  // A ring of size 3 holds two items, as one slot stays free; the third push drops stamp 10.
  EXPECT_EQ(ring.Count(), 2u);
  glm::quat q;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Halfway between 20 and 30: slerp of each half, then first · second.
  ring.GetQuat(q, 25);
  // The first halves turn 0.2 and 0.6 about y, giving 0.4 midway; the second go from none to 0.2
  // about x, giving 0.1.
  const Eigen::Quaterniond first(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitY()));
  const Eigen::Quaterniond second(Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX()));
  EXPECT_LT(Angle(q, first * second), 1e-6);
  // Copied because the following calls write to q again.
  const glm::quat halfway = q;
  // 10 was dropped; outside the range the last answer comes back.
  EXPECT_EQ(ring.GetQuat(q, 10), halfway);
  EXPECT_EQ(ring.GetQuat(q, 5), halfway);
  EXPECT_EQ(ring.GetQuat(q, 35), halfway);
  ring.GetQuat(q, 20);
  EXPECT_LT(Angle(q, Eigen::Quaterniond(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()))), 1e-6);
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string info = testing::internal::GetCapturedStdout();
  EXPECT_NE(errors.find("gyro ahead grame!  frame timestamp:5 earliest gyro timestamp:20"), std::string::npos);
  EXPECT_NE(errors.find("frame ahead gyro!  frame timestamp:35 latest gyro timestamp:30"), std::string::npos);
  EXPECT_NE(info.find("hit earliest timestamp/ms:20"), std::string::npos);
}

TEST(CircularQueueTest, EmptyAndEqualStamps) {
  testing::internal::CaptureStderr();
  CircularQueue ring(8);
  glm::quat q;
  EXPECT_EQ(ring.GetQuat(q, 0), glm::quat(1, 0, 0, 0));
  const glm::vec3 z(0, 0, 1);
  // Equal stamps: the last item at or before the time answers.
  ring.PushAll({{0, About(0.1f, z), {1, 0, 0, 0}}, {10, About(0.3f, z), {1, 0, 0, 0}},
                {10, About(0.9f, z), {1, 0, 0, 0}}, {20, About(1.0f, z), {1, 0, 0, 0}}});
  // Two items carry stamp 10, with angles 0.3 and 0.9; the one pushed later wins. At 15 the blend
  // runs from 0.9 to 1.0, giving 0.95.
  ring.GetQuat(q, 10);
  EXPECT_LT(Angle(q, Eigen::Quaterniond(Eigen::AngleAxisd(0.9, Eigen::Vector3d::UnitZ()))), 1e-6);
  ring.GetQuat(q, 15);
  EXPECT_LT(Angle(q, Eigen::Quaterniond(Eigen::AngleAxisd(0.95, Eigen::Vector3d::UnitZ()))), 1e-6);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("dequeue is empty!!!"), std::string::npos);
}

TEST(CircularQueueTest, WrapsAroundWithoutReadingTheFreeSlot) {
  CircularQueue ring(4);
  testing::internal::CaptureStdout();
  // Ten pushes into four slots leave 700, 800 and 900, so both queries below fall between
  // surviving items.
  for (int i = 0; i < 10; ++i) ring.Push({100 * i, About(0.1f * i, glm::vec3(0, 1, 0)), {1, 0, 0, 0}});
  glm::quat q;
  EXPECT_EQ(ring.Count(), 3u);
  ring.GetQuat(q, 850);  // between 800 and 900
  EXPECT_LT(Angle(q, Eigen::Quaterniond(Eigen::AngleAxisd(0.85, Eigen::Vector3d::UnitY()))), 1e-5);
  ring.GetQuat(q, 750);
  EXPECT_LT(Angle(q, Eigen::Quaterniond(Eigen::AngleAxisd(0.75, Eigen::Vector3d::UnitY()))), 1e-5);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace zetrender
