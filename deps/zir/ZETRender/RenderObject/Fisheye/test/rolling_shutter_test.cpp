// Per-vertex rolling-shutter bookkeeping without GL or stabilizer: seam
// records and their links, ascending times, short answers, the rotation a
// seam vertex gets, culling with its margin; the panorama's lens samples,
// their row times, the later one winning, answers of the wrong length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "RenderObject/Fisheye/RollingShutter.h"

namespace zetrender {
namespace {

glm::quat About(const glm::vec3& axis, float degrees) { return glm::angleAxis(glm::radians(degrees), axis); }

void ExpectMat(const glm::mat3& a, const glm::mat3& b, float tolerance) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << c << " " << r;
}

TEST(RollingShutterTest, RecordsTimesAndSeamRotations) {
  // vertices: second lens (z 0.5, row 0.2), first lens (z -0.5, row 0.9),
  // and the band's two edges and middle
  const std::vector<glm::vec3> positions = {{0, 0.8f, 0.5f}, {0, 0.8f, -0.5f}, {1, 0, 0.05f}, {1, 0, -0.05f}, {1, 0, 0}};
  const std::vector<glm::vec2> uv0 = {{0, 0.7f}, {0, 0.9f}, {0, 0.1f}, {0, 0.3f}, {0, 0.4f}};
  const std::vector<glm::vec2> uv1 = {{0, 0.2f}, {0, 0.6f}, {0, 0.8f}, {0, 0.5f}, {0, 0.6f}};
  const std::vector<uint16_t> kept = {0, 1, 2, 2, 3, 4};  // vertex 2 used twice
  const double start = 100.0, sweep = 10.0;
  std::vector<DoubleLensTimeSample> records = MakeTimeSamples(kept, positions, uv0, uv1, start, sweep);
  ASSERT_EQ(records.size(), 8u);
  const struct {
    uint16_t vertex;
    double time;
    uint8_t seam;
    int32_t link;
  } expected[] = {{0, 102.0, 0, -1}, {1, 109.0, 0, -1}, {2, 101.0, 1, -1}, {2, 108.0, 1, 2},
                  {3, 103.0, 1, -1}, {3, 105.0, 1, 4}, {4, 104.0, 1, -1}, {4, 106.0, 1, 6}};
  for (size_t i = 0; i < records.size(); i++) {
    EXPECT_EQ(records[i].vertex, expected[i].vertex) << i;
    EXPECT_NEAR(records[i].time, expected[i].time, 1e-5) << i;
    EXPECT_EQ(records[i].seam, expected[i].seam) << i;
    EXPECT_EQ(records[i].link, expected[i].link) << i;
  }

  std::vector<size_t> order;
  const std::vector<double> times = SortedTimes(records, &order);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(order, (std::vector<size_t>{2, 0, 4, 6, 5, 7, 3, 1}));

  // a quaternion per time: a turn about y by the time's offset in degrees
  std::vector<glm::quat> quats;
  for (double t : times) quats.push_back(About(glm::vec3(0, 1, 0), float(t - start) * 3.0f));
  const std::vector<glm::quat> shortList(quats.begin(), quats.end() - 1);
  std::vector<DoubleLensTimeSample> untouched = records;
  EXPECT_FALSE(AssignQuaternions(untouched, order, shortList));
  for (const auto& r : untouched) EXPECT_EQ(r.q, glm::quat(1, 0, 0, 0));
  ASSERT_TRUE(AssignQuaternions(records, order, quats));

  const glm::quat c = About(glm::vec3(1, 0, 0), 10.0f);
  std::vector<glm::mat3> rotations(5, glm::mat3(1.0f));
  ApplyRotations(records, c, rotations);
  auto at = [&](double offset) { return glm::mat3_cast(c * About(glm::vec3(0, 1, 0), float(offset) * 3.0f)); };
  ExpectMat(rotations[0], at(2.0), 1e-5f);  // own lens's row time
  ExpectMat(rotations[1], at(9.0), 1e-5f);
  ExpectMat(rotations[2], at(8.0), 1e-5f);  // z = 0.05: s = 1, the second lens's time
  ExpectMat(rotations[3], at(3.0), 1e-5f);  // z = -0.05: s = 0, the first lens's time
  ExpectMat(rotations[4], at(5.0), 1e-5f);  // z = 0: halfway between 4 and 6
}

TEST(RollingShutterTest, SlerpTakesTheShorterArc) {
  const glm::quat a = About(glm::vec3(0, 0, 1), 10.0f);
  const glm::quat b = -About(glm::vec3(0, 0, 1), 50.0f);  // the same turn, other sign
  const glm::quat half = SlerpShorter(a, b, 0.5f);
  const glm::quat expected = About(glm::vec3(0, 0, 1), 30.0f);
  EXPECT_NEAR(std::fabs(glm::dot(half, expected)), 1.0f, 1e-6f);
  // nearly equal: the linear form, no division by a zero sine
  const glm::quat near = SlerpShorter(a, a, 0.3f);
  EXPECT_NEAR(glm::dot(near, a), 1.0f, 1e-6f);
}

TEST(RollingShutterTest, CullingKeepsTrianglesWithinTheMargin) {
  // a camera at the origin looking along -z, 90 degrees: the plane x = -z
  // bounds it on the left
  const glm::mat4 p = glm::perspective(glm::radians(90.0f), 1.0f, 0.01f, 10.0f);
  const Oryol::Frustum frustum(p);
  const float d = std::sqrt(0.5f);  // left plane distance of (x, 0, -1) is (x + 1) d
  const std::vector<glm::vec3> positions = {
      {0, 0, -1},                       // inside
      {-1 - 0.04f / d, 0, -1},          // 0.04 outside the left plane
      {-1 - 0.06f / d, 0, -1},          // 0.06 outside
      {-1 - 0.07f / d, 0.0f, -1.0f},    // farther out
      {-1 - 0.08f / d, 0.0f, -1.0f}};
  const std::vector<uint16_t> triangles = {3, 4, 1, 3, 4, 2, 2, 3, 0};
  EXPECT_EQ(CullTriangles(triangles, positions, frustum, 0.05f), (std::vector<uint16_t>{3, 4, 1, 2, 3, 0}));
  EXPECT_EQ(CullTriangles(triangles, positions, frustum, 0.0f), (std::vector<uint16_t>{2, 3, 0}));
}

// Two lenses of 100-pixel frames, r proportional to the angle (100 degrees
// at the rim of 62.5 px): 80 degrees straight up or down in the image is
// the frame's first or last row.
FisheyeModel LinearLenses() {
  std::vector<FisheyeImageModel> lenses(2);
  for (int i = 0; i < 2; i++) {
    FisheyeImageModel& m = lenses[size_t(i)];
    m.coefficients[1] = 1.0f;
    m.fov = 200.0f;
    m.polynomialAtHalfFov = 100.0f;
    m.radius = 62.5f;
    m.centerX = 50.0f + 100.0f * i;
    m.centerY = 50.0f;
    m.width = 200;
    m.height = 100;
  }
  return FisheyeModel(lenses, 10);
}

TEST(RollingShutterTest, PanoramaVerticesTakeTheirLatestLensRow) {
  const FisheyeModel model = LinearLenses();
  StitchFrameTiming frame;
  frame.lens1 = glm::mat3_cast(About(glm::vec3(1, 0, 0), 180.0f));  // the first lens looks along -z
  frame.blendAngle = 10.0f;
  frame.model = &model;
  frame.gyroTime = 500.0;
  frame.sweep = 20.0;
  frame.correction = About(glm::vec3(1, 0, 0), 10.0f);
  const float a80 = glm::radians(80.0f), a88 = glm::radians(88.0f);
  const std::vector<glm::vec3> directions = {
      {0, std::sin(a80), -std::cos(a80)},   // first lens only, its first row
      {0, -std::sin(a80), -std::cos(a80)},  // first lens only, its last row
      {0, 0, 1},                            // second lens only, its centre row
      {0, 1, 0},                            // the seam: row -0.0625 in the first, 1.0625 in the second
      {0, -std::sin(a88), -std::cos(a88)}}; // in the band: row 1.05 in the first, -0.075 in the second
  const std::vector<LensTimeSample> samples = MakeStitchTimeSamples(directions, frame);
  const struct {
    uint16_t vertex;
    double time;
    uint8_t lens;
  } expected[] = {{0, 490.0, 1},    {1, 510.0, 1},    {2, 500.0, 0}, {3, 488.75, 1},
                  {3, 511.25, 0},   {4, 511.0, 1},    {4, 488.5, 0}};
  ASSERT_EQ(samples.size(), 7u);
  for (size_t i = 0; i < samples.size(); i++) {
    EXPECT_EQ(samples[i].vertex, expected[i].vertex) << i;
    EXPECT_NEAR(samples[i].time, expected[i].time, 1e-4) << i;
    EXPECT_EQ(samples[i].lens, expected[i].lens) << i;
  }

  // a quaternion per time: a turn about y by 3 degrees a millisecond
  auto turnAt = [&](double t) { return About(glm::vec3(0, 1, 0), float(t - frame.gyroTime) * 3.0f); };
  auto answer = [&](int extra) {
    return [&, extra](const std::vector<double>& times) {
      EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
      std::vector<glm::quat> quats;
      for (double t : times) quats.push_back(turnAt(t));
      if (extra < 0) quats.pop_back();
      if (extra > 0) quats.push_back(quats.back());
      return quats;
    };
  };
  const glm::mat3 untouched = glm::mat3_cast(About(glm::vec3(0, 0, 1), 1.0f));
  std::vector<glm::mat3> rotations(5, untouched);
  for (int extra : {-1, 1}) {
    const StitchRotationCount count = UpdateStitchRotations(directions, frame, answer(extra), rotations);
    EXPECT_EQ(count.asked, 7u);
    EXPECT_EQ(count.answered, size_t(7 + extra));
    EXPECT_FALSE(count.Applied());
    for (const glm::mat3& r : rotations) ExpectMat(r, untouched, 0.0f);
  }
  ASSERT_TRUE(UpdateStitchRotations(directions, frame, answer(0), rotations).Applied());
  const double latest[] = {490.0, 510.0, 500.0, 511.25, 511.0};
  for (size_t n = 0; n < 5; n++) ExpectMat(rotations[n], glm::mat3_cast(frame.correction * turnAt(latest[n])), 1e-4f);
}

}  // namespace
}  // namespace zetrender
