// Choosing between candidate offsets by the SSIM of their seam bands.

#include "ZidaDuzuvuvaViv/Stitcher/OffsetSelection.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/quality.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

// Checks the SSIM measure against OpenCV's own, then uses offset texts to test scoring, choosing,
// interpolating and balancing. Apart from the first test, the cases share one set of three texts
// and three frames. The frames are rendered from the rig behind text 1, so the right answer is
// known beforehand, and results are mostly compared as whole strings.
TEST(OffsetSelection, SsimMatchesOpenCvQuality) {
  cv::Mat a(36, 1200, CV_8U), b;
  cv::randu(a, 0, 255);
  cv::GaussianBlur(a, a, cv::Size(0, 0), 2);
  cv::GaussianBlur(a, b, cv::Size(0, 0), 1.2);
  // A constant shift on top of the extra blur makes the pair differ in mean level as well as in
  // structure, so the comparison is not between two near-perfect scores.
  b += 7;
  const double ours = kor::computeSsim(a, b)[0];
  const double theirs = cv::quality::QualitySSIM::compute(a, b, cv::noArray())[0];
  EXPECT_NEAR(ours, theirs, 1e-4);
  EXPECT_LT(ours, 0.99);
  EXPECT_NEAR(kor::computeSsim(a, a)[0], 1.0, 1e-6);
}

struct Candidates {
  std::vector<std::string> texts;  // start, truth, truth turned 1.5 degrees
  std::vector<cv::Mat> frames;
};

// The static is filled by the lambda on the first call and reused afterwards, so the scene is
// rendered once for all tests. The result is const because they share it.
const Candidates& candidates() {
  static const Candidates c = [] {
    korv::LensRig rig = korv::MakeRig(480, 13, 3, 17);
    for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * 240;
    Candidates out;
    korv::LensRig start = rig;
    start.lenses[0].cx += 3;
    start.lenses[1].cy -= 3;
    start.lenses[1].rot_x = 180;
    start.lenses[1].rot_y = 0;
    start.lenses[1].rot_z = 0;
    korv::LensRig turned = rig;
    turned.lenses[1].rot_z += 1.5f;
    out.texts = {start.OffsetText(), rig.OffsetText(), turned.OffsetText()};
    const cv::Mat scene = korv::MakeScene(2048, 1024, 5);
    // The renderer takes the unmodified rig, not start or turned, which is what makes text 1 the
    // truth for each frame.
    const korv::FisheyeRenderer renderer(rig);
    const cv::Matx33d turns[3] = {cv::Matx33d::eye(), cv::Matx33d(0, -1, 0, 1, 0, 0, 0, 0, 1),
                                  cv::Matx33d(1, 0, 0, 0, 0, -1, 0, 1, 0)};
    for (const cv::Matx33d& t : turns) out.frames.push_back(renderer.Render(scene, t));
    return out;
  }();
  return c;
}

TEST(OffsetSelection, TheRigsOwnOffsetWins) {
  // Text 1 is neither first nor last in the list, so a fallback to either end would not pass.
  const Candidates& c = candidates();
  EXPECT_EQ(kor::chooseOffset(c.texts, c.frames), c.texts[1]);
  EXPECT_EQ(kor::chooseOffsetForImage(c.texts, &c.frames[0]), c.texts[1]);
  EXPECT_GT(kor::scoreOffset(c.texts[1], c.frames[0]), kor::scoreOffset(c.texts[2], c.frames[0]));
  EXPECT_EQ(kor::compareOffsets(c.texts[2], c.texts[1], c.frames[1]), c.texts[1]);
  EXPECT_EQ(kor::compareOffsets(c.texts[1], c.texts[1], c.frames[1]), c.texts[1]);
}

TEST(OffsetSelection, VotesAndTies) {
  const Candidates& c = candidates();
  EXPECT_EQ(kor::chooseOffset({}, c.frames), "");
  EXPECT_EQ(kor::chooseOffset(c.texts, {}), c.texts[0]);
  // Identical texts share the votes; the lower index wins.
  EXPECT_EQ(kor::chooseOffset({c.texts[2], c.texts[1], c.texts[1]}, c.frames), c.texts[1]);
  // Frames that are not BGR of the offsets' size have no vote.
  cv::Mat grey, small;
  cv::cvtColor(c.frames[0], grey, cv::COLOR_BGR2GRAY);
  cv::resize(c.frames[0], small, cv::Size(480, 240));
  // Text 0 is the fallback without votes. It is not the best match, so getting it back shows that
  // neither frame was counted.
  EXPECT_EQ(kor::chooseOffset(c.texts, {grey, small}), c.texts[0]);
  EXPECT_EQ(kor::chooseOffsetForImage(c.texts, cv::Mat(10, 10, CV_16UC3)), c.texts[0]);
  EXPECT_EQ(kor::chooseOffsetForImage(c.texts, nullptr), c.texts[0]);
}

TEST(OffsetSelection, Interpolation) {
  const Candidates& c = candidates();
  EXPECT_EQ(kor::interpolateOffsets(c.texts[0], c.texts[1], 0), c.texts[0]);
  EXPECT_EQ(kor::interpolateOffsets(c.texts[0], c.texts[1], -1), c.texts[0]);
  EXPECT_EQ(kor::interpolateOffsets(c.texts[0], c.texts[1], 1), c.texts[1]);
  kor::OffsetParams a, b, m;
  a.setOffset(c.texts[1]);
  b.setOffset(c.texts[2]);
  // Texts 1 and 2 differ only in lens 1's rot_z, by 1.5 degrees, so half way lies 0.75 from each.
  m.setOffset(kor::interpolateOffsets(c.texts[1], c.texts[2], 0.5f));
  float ax, ay, az, bx, by, bz, mx, my, mz;
  a.getRotation(ax, ay, az, 1);
  b.getRotation(bx, by, bz, 1);
  m.getRotation(mx, my, mz, 1);
  EXPECT_NEAR(mz, (az + bz) / 2, 2e-3);
  // Adding 360 before fmod brings equivalent angles together: -179.9 and 180.1 both become 180.1.
  EXPECT_NEAR(std::fmod(mx + 360, 360), std::fmod(ax + 360, 360), 2e-3);
}

TEST(OffsetSelection, BalancedLensesShareTheirDownDirection) {
  const Candidates& c = candidates();
  std::string text = c.texts[2];
  kor::balanceLensRotations(text);
  ASSERT_NE(text, c.texts[2]);
  auto down = [&](const std::string& t, int lens) {
    kor::OffsetParams p;
    p.setOffset(t);
    float x, y, z;
    p.getRotation(x, y, z, lens);
    const cv::Matx33d q = rigpairs::lensMatrix(x, y, z, lens == 0 ? 180 : 0);
    // The transpose of a rotation is its inverse, so this carries the fixed direction (0, -1, 0)
    // back through the lens rotation.
    return q.t() * cv::Vec3d(0, -1, 0);
  };
  EXPECT_LT(cv::norm(down(text, 0) - down(text, 1)), 1e-4);
  // Half way: the mean of the two directions stays.
  const cv::Vec3d before = down(c.texts[2], 0) + down(c.texts[2], 1), after = down(text, 0) + down(text, 1);
  // Both sums are normalised because the length of a sum of two unit vectors depends on the angle
  // between them; only the direction is compared.
  EXPECT_LT(cv::norm(before / cv::norm(before) - after / cv::norm(after)), 1e-4);
  std::string one = "1_465_480_480_0_0_0_960_960_781";
  const std::string kept = one;
  kor::balanceLensRotations(one);
  EXPECT_EQ(one, kept);
}

}  // namespace
