// Per-vertex rotations of both per-vertex objects under a moving gyro and
// a 30 ms readout, against a recomputation in double: each vertex's capture
// time from its own lens row, the stabilizer asked for that time alone,
// the quaternions combined (and, across the sphere's seam, slerped) in
// double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/Fisheye/test/moving_gyro.h"
#include "RenderObject/Fisheye/test/two_lens_grids.h"

namespace zetrender {
namespace {

// At the fixture's gyro rate, about 1.12 rad/s in length, half of this readout (15 ms) turns the
// camera by just under 1 degree, which leaves room above the 0.5 degree spread both tests demand.
const float kSweepMs = 30.0f;
const double kFrameMs = 400.0;

// Asks for one time per call, so the reference cannot depend on the order or neighbours of a
// batched request, which is how the tested code asks.
glm::dquat At(SequenceStabilizer& stabilizer, double t) {
  const std::vector<glm::quat> one = stabilizer.GetMultipleStabilizerQuaternions({t});
  EXPECT_EQ(one.size(), 1u);
  return glm::dquat(one[0]);
}

// A quaternion and its negative are the same rotation, so flipping b on a negative dot product
// changes only the path, keeping the blend on the shorter arc.
glm::dquat SlerpShorterD(const glm::dquat& a, glm::dquat b, double s) {
  double cosine = glm::dot(a, b);
  if (cosine < 0) {
    b = -b;
    cosine = -cosine;
  }
  // Near-equal inputs make sin(angle) vanish, so the division below would blow up; the normalized
  // linear form is accurate there.
  if (cosine > 1.0 - 1e-12) return glm::normalize(a + (b - a) * s);
  const double angle = std::acos(cosine);
  return (a * std::sin((1 - s) * angle) + b * std::sin(s * angle)) / std::sin(angle);
}

// Largest entry difference, and the largest angle (degrees) a rotation
// lies from `centre`: the sweep must show for the comparison to mean much.
struct Comparison {
  double worst = 0.0;
  double spread = 0.0;
  void Add(const glm::mat3& got, const glm::dmat3& expected, const glm::dmat3& centre) {
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < 3; r++) worst = std::max(worst, std::fabs(double(got[c][r]) - expected[c][r]));
    // The trace of a rotation is 1 + 2 cos(angle): 3 gives 0 degrees, 2 gives 60. The cap at 1.0
    // keeps rounding from handing acos an argument that yields NaN.
    const double trace = (glm::transpose(centre) * expected)[0][0] + (glm::transpose(centre) * expected)[1][1] +
                         (glm::transpose(centre) * expected)[2][2];
    spread = std::max(spread, std::acos(std::min(1.0, (trace - 1) / 2)) * 180.0 / 3.14159265358979);
  }
};

TEST(RollingShutterSweepTest, SphereRotationsMatchADoubleRecomputation) {
  const std::shared_ptr<SequenceStabilizer> stabilizer = test::MovingStabilizer(kSweepMs);
  const test::SphereGrid s = test::MakeSphereGrid(test::CameraOf3840());
  // The frame's gyro time is the middle of the readout: row 0 is taken 15 ms before it, row 0.5 at
  // it and row 1 15 ms after.
  const double tg = stabilizer->VideoTimeToGyroTime(kFrameMs), start = tg - 0.5 * kSweepMs;
  const glm::quat c = stabilizer->GetCorrectionQuaternion(start);
  // a wide view across the seam
  const glm::mat4 view = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(0, 1, 0));
  const Oryol::Frustum frustum(glm::perspective(glm::radians(120.0f), 16.0f / 9.0f, 0.01f, 100.0f) * view);

  const std::vector<uint16_t> kept = CullTriangles(s.triangles, s.positions, frustum, kSeamBandHalfWidth);
  std::vector<DoubleLensTimeSample> records = MakeTimeSamples(kept, s.positions, s.uv0, s.uv1, start, kSweepMs);
  std::vector<size_t> order;
  // The times go out ascending; order is what leads each answer back to its record, so the same
  // pair must be used for the request and the assignment.
  const std::vector<double> times = SortedTimes(records, &order);
  ASSERT_TRUE(AssignQuaternions(records, order, stabilizer->GetMultipleStabilizerQuaternions(times)));
  std::vector<glm::mat3> rotations(s.positions.size(), glm::mat3(1.0f));
  ApplyRotations(records, c, rotations);

  const glm::dquat cd(c);
  const glm::dmat3 centre = glm::mat3_cast(cd * At(*stabilizer, tg));
  Comparison cmp;
  size_t seam = 0;
  for (const DoubleLensTimeSample& r : records) {
    const uint16_t v = r.vertex;
    const double z = s.positions[v].z;
    const glm::dquat first = At(*stabilizer, start + double(s.uv0[v].y) * kSweepMs);
    const glm::dquat second = At(*stabilizer, start + double(s.uv1[v].y) * kSweepMs);
    glm::dquat q = z > kSeamBandHalfWidth ? second : first;
    if (std::fabs(z) <= kSeamBandHalfWidth) {
      // Maps the band to 0..1 from the first lens to the second. With a half width of 0.05, z =
      // -0.05 gives 0, z = 0 gives 0.5 and z = 0.05 gives 1; the factor 10 fits only that width.
      q = SlerpShorterD(first, second, (z + kSeamBandHalfWidth) * 10.0);
      seam++;
    }
    cmp.Add(rotations[v], glm::mat3_cast(cd * q), centre);
  }
  // Counts records, not vertices: a band vertex has one for each lens and passes here twice.
  EXPECT_GT(seam, 20u);
  EXPECT_GT(cmp.spread, 0.5);  // the readout turns the camera visibly
  EXPECT_LT(cmp.worst, 1e-5);
}

TEST(RollingShutterSweepTest, PanoramaRotationsMatchADoubleRecomputation) {
  const std::shared_ptr<SequenceStabilizer> stabilizer = test::MovingStabilizer(kSweepMs);
  const FisheyeModel model = test::CameraOf3840();
  const StitchLensValues lens = MakeStitchLensValues(model);
  const uint32_t slices = 100, stacks = 50;
  // The reference works from the double directions while the tested code gets their float copies,
  // so that rounding counts towards the tolerance too.
  std::vector<glm::dvec3> exact;
  std::vector<glm::vec3> directions;
  for (uint32_t i = 0; i <= stacks; i++) {
    for (uint32_t j = 0; j <= slices; j++) {
      exact.push_back(test::PanoramaDirection(j, i, slices, stacks));
      directions.emplace_back(exact.back());
    }
  }
  StitchFrameTiming frame;
  frame.gyroTime = stabilizer->VideoTimeToGyroTime(kFrameMs);
  frame.sweep = kSweepMs;
  const glm::quat q = stabilizer->GetStabilizerQuaternion(frame.gyroTime);
  frame.correction = stabilizer->GetCorrectionQuaternion(frame.gyroTime);
  // Turns a panorama direction into the camera's frame at mid-readout; lens choice and row are
  // both found from that one pose.
  frame.toFrame = glm::mat3_cast(glm::inverse(q));
  frame.lens1 = glm::mat3(lens.lens1);
  frame.lens2 = glm::mat3(lens.lens2);
  frame.blendAngle = 10.0f;
  frame.model = &model;
  std::vector<glm::mat3> rotations(directions.size(), glm::mat3(1.0f));
  const StitchRotationCount count = UpdateStitchRotations(
      directions, frame, [&](const std::vector<double>& t) { return stabilizer->GetMultipleStabilizerQuaternions(t); },
      rotations);
  ASSERT_TRUE(count.Applied());
  EXPECT_GT(count.asked, directions.size());  // the band's vertices ask twice

  const glm::dmat3 toFrame = glm::mat3_cast(glm::inverse(glm::dquat(q)));
  const glm::dmat3 lens1(glm::mat3(lens.lens1)), lens2(glm::mat3(lens.lens2));
  const glm::dquat cd(frame.correction);
  const glm::dmat3 centre = glm::mat3_cast(cd * At(*stabilizer, frame.gyroTime));
  const double pi = 3.14159265358979323846;
  // The row is not clamped, so a direction projecting just outside the image gets a time slightly
  // before or after the readout.
  auto rowTime = [&](int index, const glm::dvec3& e) {
    const glm::dvec3 p = (0 == index ? lens1 : lens2) * e;
    float row = 0;
    model.ProjectToImage(size_t(index), float(p.x), float(p.y), float(p.z), nullptr, &row);
    return frame.gyroTime - 0.5 * kSweepMs + double(row) * kSweepMs;
  };
  Comparison cmp;
  for (size_t n = 0; n < exact.size(); n++) {
    const glm::dvec3 e = toFrame * exact[n];
    const double fromFirst = std::atan2(std::hypot(e.x, e.y), -e.z) * 180.0 / pi;
    // Weight of the first lens over a 10 degree band: 1 up to 85 degrees from its axis, 0.8 at 87,
    // 0.5 at 90 and 0 from 95.
    const double weight = std::clamp((90.0 - fromFirst + 5.0) / 10.0, 0.0, 1.0);
    // The start value lies below any real time, and at least one of the two conditions holds for
    // every weight. In the band the later time wins outright; unlike the sphere, nothing is
    // slerped.
    double t = -1e300;
    if (weight > 0) t = std::max(t, rowTime(0, e));
    if (weight < 1) t = std::max(t, rowTime(1, e));
    cmp.Add(rotations[n], glm::mat3_cast(cd * At(*stabilizer, t)), centre);
  }
  EXPECT_GT(cmp.spread, 0.5);
  EXPECT_LT(cmp.worst, 1e-5);
}

}  // namespace
}  // namespace zetrender
