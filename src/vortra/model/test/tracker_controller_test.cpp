// The tracked-view controller: which sequence answers a time, the samples
// around it and the interpolation between them (checked with Eigen's
// slerp), the identity outside every sequence, and samples left untouched.

#include "vortra/model/tracker_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>

namespace {

using atelier::ObjectState;
using atelier::QuatTrackerController;
using atelier::TracksObject;

// A turn about the vertical by `degrees`, as x, y, z, w.
std::array<float, 4> Yaw(double degrees) {
  const double h = degrees * M_PI / 360;
  return {{0.0f, static_cast<float>(std::sin(h)), 0.0f, static_cast<float>(std::cos(h))}};
}

atelier::TracksObjectPtr Sequence(int id, int64_t st, int64_t et, const std::vector<std::pair<int64_t, double>>& samples) {
  auto track = std::make_shared<TracksObject>();
  track->ti = id;
  track->st = st;
  track->et = et;
  for (const auto& [t, yaw] : samples) {
    auto state = std::make_shared<ObjectState>();
    state->t = t;
    state->o = Yaw(yaw);
    track->ss.push_back(state);
  }
  return track;
}

Eigen::Quaternionf Q(const glm::vec4& v) { return Eigen::Quaternionf(v.w, v.x, v.y, v.z); }

// Equal rotations (q and -q are the same).
void ExpectSameRotation(const Eigen::Quaternionf& want, const glm::vec4& got, float tolerance = 1e-5f) {
  EXPECT_NEAR(1.0f, std::fabs(want.normalized().dot(Q(got).normalized())), tolerance)
      << "want " << want.coeffs().transpose() << " got " << got.x << " " << got.y << " " << got.z << " " << got.w;
}

TEST(TrackerController, AnswersFromTheFirstCoveringSequenceBetweenItsSamples) {
  // A turn of 5 degrees a second sampled every second, and a second sequence
  // over the same times that must never answer while the first covers them.
  std::vector<std::pair<int64_t, double>> samples;
  for (int i = 0; i <= 20; ++i) samples.emplace_back(1000 + 1000 * i, 5.0 * i);
  auto first = Sequence(1, 500, 21500, samples);
  auto second = Sequence(2, 0, 40000, {{0, 170}, {40000, 170}});
  const QuatTrackerController controller({first, second});
  const auto& s = controller.smoothed(0);
  ASSERT_EQ(21u, s.size());

  // Before the first sample and after the last: those samples.
  ExpectSameRotation(Q(s.front()), controller.getViewOrientation(600));
  ExpectSameRotation(Q(s.back()), controller.getViewOrientation(21400));
  // On a sample: that sample.
  ExpectSameRotation(Q(s[7]), controller.getViewOrientation(8000));
  // Between samples: slerp of the neighbours.
  ExpectSameRotation(Q(s[3]).slerp(0.25f, Q(s[4])), controller.getViewOrientation(4250));
  // Outside the first, inside the second.
  ExpectSameRotation(Q(controller.smoothed(1)[0]), controller.getViewOrientation(30000));
  // The matrix is the orientation's.
  const glm::mat4 m = controller.getViewMatrix(4250);
  const Eigen::Matrix3f r = Q(controller.getViewOrientation(4250)).normalized().toRotationMatrix();
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(r(row, c), m[c][row], 1e-5f);
  EXPECT_FLOAT_EQ(1.0f, m[3][3]);
}

TEST(TrackerController, IdentityOutsideEverySequenceAndForEmptyOnes) {
  auto empty = Sequence(1, 0, 1000, {});
  const QuatTrackerController controller({nullptr, empty, Sequence(2, 2000, 3000, {{2000, 30}, {3000, 40}})});
  for (int64_t t : {-1, 500, 1999, 3001}) {
    SCOPED_TRACE(t);
    const glm::vec4 q = controller.getViewOrientation(t);
    EXPECT_EQ(glm::vec4(0, 0, 0, 1), q);
    EXPECT_EQ(glm::mat4(1.0f), controller.getViewMatrix(t));
  }
  // The ends of the range are covered.
  EXPECT_NE(glm::vec4(0, 0, 0, 1), controller.getViewOrientation(3000));
}

TEST(TrackerController, EqualTimesGiveTheLaterSampleAndNearlyEqualOnesBlend) {
  // Two samples at one time: the later one's orientation from there on.
  const QuatTrackerController equal({Sequence(1, 0, 1000, {{0, 0}, {500, 10}, {500, 20}, {1000, 30}})});
  ExpectSameRotation(Q(equal.smoothed(0)[2]), equal.getViewOrientation(500));

  // Opposite signs of almost the same rotation: the shorter way, blended.
  auto track = Sequence(2, 0, 1000, {{0, 0}, {1000, 0}});
  track->ss[1]->o = {{-0.0f, -0.0001f, -0.0f, -1.0f}};
  const QuatTrackerController near({track});
  const glm::vec4 mid = near.getViewOrientation(500);
  ExpectSameRotation(Q(near.smoothed(0)[0]).slerp(0.5f, Q(near.smoothed(0)[1])), mid);
  EXPECT_GT(std::fabs(mid.w), 0.999f);
}

TEST(TrackerController, LeavesTheSharedSamplesAsTheyWere) {
  std::vector<std::pair<int64_t, double>> samples;
  for (int i = 0; i < 30; ++i) samples.emplace_back(i * 100, (i % 2) ? 20.0 : 0.0);  // jitter to smooth
  auto track = Sequence(1, 0, 2900, samples);
  const QuatTrackerController a({track});
  const QuatTrackerController b({track});
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(Yaw(samples[i].second), track->ss[i]->o) << i;
    EXPECT_EQ(a.smoothed(0)[i], b.smoothed(0)[i]) << i;
  }
  // The smoothing did act: 0 and 20 degrees alternating average to about 10.
  EXPECT_NEAR(std::sin(5 * M_PI / 180), std::fabs(a.smoothed(0)[15].y), 0.015);
}

}  // namespace
