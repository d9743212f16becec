// The marker stitcher: marker layout, the coverage walk, subsampling and
// accumulation over image sets.

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/MarkerStitcher.h"

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

// Six markers belong to each lens: 0 to 5 pair lens 0 with lens 1, and 6 to 11 swap the two roles.
TEST(MarkerStitcher, TwelveMarkersAlongTheSeam) {
  const rigpairs::Rig rig = rigpairs::fromGenerator(13, 17);
  kor::MarkerStitcher stitcher;
  stitcher.setOffset(rig.offset());
  const auto& markers = stitcher.markers();
  ASSERT_EQ(markers.size(), 12u);
  for (size_t m = 0; m < markers.size(); ++m) {
    EXPECT_EQ(markers[m].lensA, m < 6 ? 0 : 1);
    EXPECT_EQ(markers[m].lensB, m < 6 ? 1 : 0);
    EXPECT_EQ(markers[m].viewWidth, 300);
    EXPECT_EQ(markers[m].viewHeight, 400);
    // The assertion has to stop the test here, since the next lines read through both map
    // pointers.
    ASSERT_TRUE(markers[m].mapA && markers[m].mapB);
    // Each view's centre sees its lens: the map entry there is set.
    const size_t centre = (200 * 300 + 150) * 2;
    // A map holds an x and y float per view pixel, so the centre (150, 200) starts at (200 * 300 +
    // 150) * 2 = 120300. A pair of zeros there would mark a pixel with no lens point.
    EXPECT_GT(markers[m].mapA[centre] + markers[m].mapA[centre + 1], 0) << m;
    EXPECT_GT(markers[m].mapB[centre] + markers[m].mapB[centre + 1], 0) << m;
  }
  // Marker 0 of lens 0 looks along Rz(-90) Ry(90) (-1, 0, 0).
  const cv::Mat v = kor::markerViewRotation(0, 0) * (cv::Mat_<float>(3, 1) << -1, 0, 0);
  // The vector may end up on either end of the z axis, so only the size of z is checked.
  EXPECT_NEAR(v.at<float>(0), 0, 1e-6);
  EXPECT_NEAR(v.at<float>(1), 0, 1e-6);
  EXPECT_NEAR(std::fabs(v.at<float>(2)), 1, 1e-6);
}

TEST(MarkerStitcher, KeptPairs) {
  // The cases fit nine tenths rounded down with a ceiling of 30: 33 gives 29.7 and keeps 29, while
  // 40 gives 36 and keeps 30.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {10, 9}, {33, 29}, {34, 30}, {40, 30}};
  for (auto [k, kept] : cases) EXPECT_EQ(kor::MarkerStitcher::keptPairs(k), kept) << k;
}

TEST(MarkerStitcher, CoverageWalk) {
  // Twelve counts of 9, with the listed markers lowered to 8, so the two values sit on either side
  // of what the check accepts.
  auto counts = [](std::initializer_list<int> poor) {
    std::vector<size_t> c(12, 9);
    for (int m : poor) c[m] = 8;
    return c;
  };
  EXPECT_TRUE(kor::MarkerStitcher::checkMatchCounts(counts({})));
  // Three poor markers in a row still pass; the next cases show that a fourth neighbour fails.
  EXPECT_TRUE(kor::MarkerStitcher::checkMatchCounts(counts({2, 3, 4})));
  EXPECT_FALSE(kor::MarkerStitcher::checkMatchCounts(counts({8, 9, 10, 11})));
  EXPECT_FALSE(kor::MarkerStitcher::checkMatchCounts(counts({0, 1, 2, 3})));
  // The walk runs 0 to 5 and then 11 down to 6, which makes 4, 5, 11, 10 one run of four.
  EXPECT_FALSE(kor::MarkerStitcher::checkMatchCounts(counts({4, 5, 11, 10})));  // carried across the seam end
  EXPECT_TRUE(kor::MarkerStitcher::checkMatchCounts(counts({6, 7, 0, 1})));    // the walk does not wrap
  EXPECT_TRUE(kor::MarkerStitcher::checkMatchCounts({}));
}

TEST(MarkerStitcher, ImageSetsAccumulateAndTooFewMatchesFail) {
  korv::LensRig g = korv::MakeRig(960, 13, 3, 17);
  // The radius must be set before rendering and equal the 465.6 that rigpairs::fromGenerator uses,
  // or the images would not agree with the offset.
  for (korv::Lens& lens : g.lenses) lens.radius = 0.97f * 480;
  const cv::Mat frame = korv::FisheyeRenderer(g).Render(korv::MakeScene(2048, 1024, 5), cv::Matx33d::eye());
  const std::vector<cv::Mat> set = {frame(cv::Rect(0, 0, 960, 960)).clone(), frame(cv::Rect(960, 0, 960, 960)).clone()};
  // Lens type 13 and seed 17 repeat those of the rendered rig, so this offset describes the same
  // camera.
  const rigpairs::Rig rig = rigpairs::fromGenerator(13, 17);
  kor::MarkerStitcher stitcher;
  stitcher.setOffset(rig.offset());
  kor::OffsetParams out;
  EXPECT_FALSE(stitcher.optimize(out));  // no pairs: the fit refuses
  stitcher.setImages({set});
  // Pair counts per marker after one set are the baseline for the multiples checked below.
  std::vector<size_t> once;
  for (const auto& p : stitcher.pointsA()) once.push_back(p.size());
  size_t total = 0;
  for (size_t n : once) total += n;
  // Without real matches the doubling checks would hold trivially, as 2 * 0 = 0.
  ASSERT_GT(total, 100u);
  EXPECT_TRUE(stitcher.checkMatches());
  stitcher.setImages({set});
  for (size_t m = 0; m < once.size(); ++m) {
    EXPECT_EQ(stitcher.pointsA()[m].size(), 2 * once[m]) << m;
    EXPECT_EQ(stitcher.pointsB()[m].size(), 2 * once[m]) << m;
  }
  EXPECT_TRUE(stitcher.optimize(out));
  // Lens images of another size than the offset's add nothing.
  const std::vector<cv::Mat> small = {set[0](cv::Rect(0, 0, 480, 480)).clone(), set[1](cv::Rect(0, 0, 480, 480)).clone()};
  stitcher.setImages({small});
  EXPECT_EQ(stitcher.pointsA()[0].size(), 2 * once[0]);
  // A new offset with the same marker count keeps accumulating.
  stitcher.setOffset(rig.offset());
  // Three times the baseline shows that both earlier full-size sets survived the new offset and
  // that the small set left no pairs behind.
  stitcher.setImages({set});
  EXPECT_EQ(stitcher.pointsA()[0].size(), 3 * once[0]);
}

}  // namespace
