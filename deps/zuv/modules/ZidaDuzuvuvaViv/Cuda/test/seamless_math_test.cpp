// The seamless kernels' bodies run on the host against the CPU seamless
// blender's own steps on its own set-up: the belt-map merge, the two
// filters, the seam refinement and the side-by-side map conversion.

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/Cuda/test/kernel_test_util.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/test/seamless_test_util.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace {

using namespace cudatest;
namespace m = kor::cuda_math;

constexpr int kW = 360, kH = 180;

// One CPU blender is set up for the whole suite and serves as the reference. Its maps are shared
// between the tests, so a test clones what it wants to change; otherwise the change would reach
// the tests that run later.
class CpuSetUp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    blender_ = std::make_unique<kor::SeamlessBlenderNV12>();
    blender_->setBlenderType(4);
    blender_->setStitchMode(4);
    blender_->setScaleLevel(0);
    blender_->setOutputSize(kW, kH);
    ASSERT_EQ(blender_->init(seamtest::twoLensOffset(256, 13)), 0);
  }
  static void TearDownTestSuite() { blender_.reset(); }

  // Returns a view into the stacked map, not a copy: lens 0 has rows 0 to 179 and lens 1 rows 180
  // to 359.
  static cv::Mat band(int lens) { return blender_->mapStack()(cv::Rect(0, lens * kH, kW, kH)); }
  static const cv::Mat& sphere2Line(int lens) {
    return lens == 0 ? blender_->leftSphere2LineMap() : blender_->rightSphere2LineMap();
  }
  static const cv::Mat& fisheye2Line(int lens) {
    return lens == 0 ? blender_->leftFisheye2LineMap() : blender_->rightFisheye2LineMap();
  }
  // The CPU composition, before the clean-up of the rows.
  static cv::Mat composed(int lens) {
    const cv::Mat& s = sphere2Line(lens);
    cv::Mat out(s.size(), CV_32FC2);
    // composeMaps takes bare pointers without a row step, so it needs rows that lie without gaps,
    // which clone provides.
    const cv::Mat pano = band(lens).clone();
    kor::composeMaps(s.ptr<float>(), pano.ptr<float>(), out.ptr<float>(), s.cols, s.rows, kW, kH);
    return out;
  }

  static std::unique_ptr<kor::SeamlessBlenderNV12> blender_;
};

std::unique_ptr<kor::SeamlessBlenderNV12> CpuSetUp::blender_;

// The output is filled with -7, far from the map values the tests expect, so an entry the kernel
// body fails to write shows up as a large difference.
cv::Mat mergeOnHost(const cv::Mat& sphere2Line, const cv::Mat& pano, int W, int H) {
  cv::Mat out(sphere2Line.size(), CV_32FC2, cv::Scalar::all(-7));
  auto o = mapView(out);
  forEachPixel(out.cols, out.rows, [&](int x, int y) {
    m::MapMergeAt(mapView(sphere2Line), mapView(pano), o, out.cols, out.rows, W, H, x, y);
  });
  return out;
}

// Filters both maps in place, row by row, with the middle column as the start and 0.005 as the
// largest step allowed. The loop takes its row count from the left map, so both maps need the same
// size.
void filterOnHost(cv::Mat& left, cv::Mat& right) {
  auto l = mapView(left), r = mapView(right);
  for (int y = 0; y < left.rows; ++y) {
    m::FilterLeftRow(l, left.cols, left.rows, left.cols / 2, 0.005f, y);
    m::FilterRightRow(r, left.cols, left.rows, left.cols / 2, 0.005f, y);
  }
}

// reshape(1) splits the pairs into single values, because countNonZero accepts one channel only. A
// pixel whose x and y both differ therefore counts twice.
int changedEntries(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::compare(a.reshape(1), b.reshape(1), d, cv::CMP_NE);
  return cv::countNonZero(d);
}

// The size and type tests short-circuit, so cv::norm is not reached with images it would reject.
bool identical(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST_F(CpuSetUp, MapMergeEqualsTheCpuComposition) {
  for (int lens : {0, 1}) {
    const cv::Mat got = mergeOnHost(sphere2Line(lens), band(lens), kW, kH);
    EXPECT_LE(maxAbsDiff(got, composed(lens)), 1e-5) << lens;
  }
}

// Opens the belt maps so the test can plant rows with jumps.
class Planted : public kor::SeamlessBlenderNV12 {
 public:
  cv::Mat& left() { return leftFisheye2Line_; }
  cv::Mat& right() { return rightFisheye2Line_; }
};

TEST_F(CpuSetUp, FiltersEqualTheCpuCleanUpExactly) {
  cv::Mat left = composed(0), right = composed(1);
  // Jumps on both sides of the middle, a step of exactly the threshold, and
  // jumps next to the start column.
  const int mid = left.cols / 2;
  // The fixed seed plants the same jumps in each run. They reach 0.05 either way, ten times the
  // filters' threshold, and touch only x in every seventh row.
  cv::RNG rng(5);
  for (int y = 0; y < left.rows; y += 7) {
    const int at = rng.uniform(0, left.cols);
    left.at<cv::Vec2f>(y, at)[0] += rng.uniform(-0.05f, 0.05f);
    right.at<cv::Vec2f>(y, at)[0] += rng.uniform(-0.05f, 0.05f);
  }
  // Row 3 is not a multiple of 7, so the random jumps leave it alone. The left map jumps between
  // mid and mid + 1, where its walk to the right begins; the right map jumps across the same pair
  // for the walk to the left.
  left.at<cv::Vec2f>(3, mid + 1)[0] = left.at<cv::Vec2f>(3, mid)[0] + 0.2f;
  right.at<cv::Vec2f>(3, mid)[0] = right.at<cv::Vec2f>(3, mid + 1)[0] + 0.2f;
  Planted cpu;
  cpu.setBlenderType(4);
  cpu.setStitchMode(4);
  cpu.setScaleLevel(0);
  cpu.setOutputSize(kW, kH);
  ASSERT_EQ(cpu.init(seamtest::twoLensOffset(256, 13)), 0);
  // The planted maps go in after init, which would otherwise overwrite them with its own belt
  // maps. The clean-up is then called by hand on exactly the data that filterOnHost gets.
  left.copyTo(cpu.left());
  right.copyTo(cpu.right());
  cpu.clipFisheye2LineMaps();
  ASSERT_FALSE(identical(left, cpu.left()));  // something was cut
  filterOnHost(left, right);
  EXPECT_TRUE(identical(left, cpu.left()));
  EXPECT_TRUE(identical(right, cpu.right()));
  // And the set-up's own maps are what the filters make of the composition.
  cv::Mat own0 = composed(0), own1 = composed(1);
  // Composed afresh, because left and right carry planted jumps and have been filtered in place.
  filterOnHost(own0, own1);
  EXPECT_TRUE(identical(own0, fisheye2Line(0)));
  EXPECT_TRUE(identical(own1, fisheye2Line(1)));
}

TEST_F(CpuSetUp, RefinementEqualsTheCpuMapMerge) {
  const int Wb = blender_->beltWidth(), Hb = blender_->beltHeight();
  // A programmed displacement field, a few belt pixels either way.
  cv::Mat flow(Hb, Wb, CV_32FC2);
  // A smooth field of at most 3 belt pixels in x and 2 in y. It varies with the position, so
  // reading the flow at a wrong place would change the result.
  for (int y = 0; y < Hb; ++y)
    for (int x = 0; x < Wb; ++x)
      flow.at<cv::Vec2f>(y, x) = cv::Vec2f(3.0f * std::sin(y / 40.0f), 2.0f * std::cos(x / 7.0f + y / 90.0f));
  cv::Mat alphas[2];
  blender_->getLeftAlpha(alphas[0]);
  blender_->getRightAlpha(alphas[1]);
  for (int lens : {0, 1}) {
    // Both sides start from the same copy of the band. The refinement leaves some entries as they
    // were, and those can only agree if the starting values do.
    const cv::Mat before = band(lens).clone();
    cv::Mat cpu = before.clone();
    blender_->refineLensMap(fisheye2Line(lens), flow, alphas[lens], blender_->line2SphereMap(), cpu, 6);
    cv::Mat host = before.clone();
    auto out = mapView(host);
    forEachPixel(kW, kH, [&](int x, int y) {
      m::LineSphereMapAt(mapView(fisheye2Line(lens)), mapView(flow), view<float>(alphas[lens]),
                         mapView(blender_->line2SphereMap()), out, Wb, Hb, kW, kH, x, y);
    });
    // Guards against a vacuous match: if neither side refined anything, the comparison below would
    // pass as well.
    EXPECT_GT(changedEntries(cpu, before), 500) << lens;
    EXPECT_LE(maxAbsDiff(host, cpu), 1e-5) << lens;
  }
}

TEST_F(CpuSetUp, SideBySideConversionEqualsTheCpuOneExactly) {
  // Seven rows: the middle row 3 belongs to the lower half.
  cv::Mat map(7, 5, CV_32FC2);
  // The range reaches below zero so that the map also holds x values that are not positive; the
  // check on row 3 expects the shift only for positive ones.
  cv::RNG(3).fill(map, cv::RNG::UNIFORM, -0.2, 1.0);
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0.0f, 0.4f);
  // Row 5 is in the lower half, where a shifted zero would become 0 * 0.5 + 0.5 = 0.5. The empty
  // entry has to stay at zero instead.
  map.at<cv::Vec2f>(5, 1) = cv::Vec2f(0.0f, 0.0f);
  cv::Mat cpu = map.clone(), host = map.clone();
  blender_->convertMapToSideBySide(cpu, 2);
  auto v = mapView(host);
  forEachPixel(host.cols, host.rows, [&](int x, int y) { m::SideBySideAt(v, x, y); });
  EXPECT_TRUE(identical(host, cpu));
  for (int x = 0; x < 5; ++x) {
    // Reads the untouched map, as host has been converted by now. An x of 0.6 in this row has to
    // become 0.6 * 0.5 + 0.5 = 0.8.
    const float x3 = map.at<cv::Vec2f>(3, x)[0];
    if (x3 > 0.0f) EXPECT_FLOAT_EQ(host.at<cv::Vec2f>(3, x)[0], x3 * 0.5f + 0.5f);
    EXPECT_EQ(host.at<cv::Vec2f>(3, x)[1], map.at<cv::Vec2f>(3, x)[1]);
  }
  EXPECT_EQ(host.at<cv::Vec2f>(0, 0), cv::Vec2f(0.0f, 0.4f));
  EXPECT_EQ(host.at<cv::Vec2f>(5, 1), cv::Vec2f(0.0f, 0.0f));
}

TEST(CudaSeamlessMath, MapMergeWrapsColumnsAndClampsRows) {
  const int W = 8, H = 4;
  cv::Mat pano(H, W, CV_32FC2);
  // Column and row are encoded in the values: x grows by 0.1 per column and y by 0.01 per row, so
  // a result tells which entry was read.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) pano.at<cv::Vec2f>(y, x) = cv::Vec2f(0.1f * (x + 1), 0.01f * (y + 1));
  struct Case {
    cv::Vec2f at;
    int column, row;
  };
  // Columns wrap: -1 becomes 7 and 9 becomes 1. Rows clamp: -2.5 becomes 0 and 9 becomes 3.
  const Case cases[] = {
      {{-1.0f, 1.0f}, W - 1, 1}, {{W + 1.0f, 2.0f}, 1, 2},  {{3.0f, -2.5f}, 3, 0},
      {{2.0f, H + 5.0f}, 2, H - 1}, {{-1e-7f, 0.0f}, 0, 0},  // W - 1e-7 rounds to W: column 0
  };
  for (const Case& c : cases) {
    const cv::Mat s(1, 1, CV_32FC2, cv::Scalar(c.at[0], c.at[1]));
    const cv::Vec2f got = mergeOnHost(s, pano, W, H).at<cv::Vec2f>(0, 0);
    EXPECT_EQ(got, pano.at<cv::Vec2f>(c.row, c.column)) << c.at;
  }
  // Between the last column and column 0 across the wrap.
  const cv::Mat s(1, 1, CV_32FC2, cv::Scalar(W - 0.5f, 0.0f));
  // Position 7.5 is halfway between column 7, which holds 0.8, and column 0, which holds 0.1, so
  // 0.45 is expected. Clamping the column would give 0.8.
  EXPECT_NEAR(mergeOnHost(s, pano, W, H).at<cv::Vec2f>(0, 0)[0], 0.5f * (0.8f + 0.1f), 1e-6);
}

// The left filter walks right from the start column and clears everything from the first jump on.
// The right filter walks left from the pair start and start + 1. In the third case the steps after
// column 4 are 0, 0 and 0.2, so only column 7 is cleared, while the larger jumps at columns 0 to 3
// stay.
TEST(CudaSeamlessMath, FiltersCutAtTheFirstJumpOutward) {
  // Eight columns, start column 4. x values per case; y is 1 throughout.
  struct Case {
    const char* name;
    bool left;
    float x[8];
    float want[8];
  };
  // Doubling a float is exact, so 0, k and 2 * k lie exactly k apart and the first case really
  // sits on the limit.
  const float k = 0.005f;
  const Case cases[] = {
      {"a step of exactly the threshold is no jump", true, {0, 0, 0, 0, 0, k, 2 * k, 2 * k},
       {0, 0, 0, 0, 0, k, 2 * k, 2 * k}},
      {"a jump at start + 1 clears the rest", true, {.1f, .1f, .1f, .1f, .1f, .2f, .2f, .2f},
       {.1f, .1f, .1f, .1f, .1f, 0, 0, 0}},
      {"left of the start is never cut", true, {.9f, .1f, .5f, .1f, .1f, .1f, .1f, .3f},
       {.9f, .1f, .5f, .1f, .1f, .1f, .1f, 0}},
      {"right lens: a jump next to the start clears leftwards", false, {.3f, .3f, .3f, .3f, .3f, .2f, .2f, .2f},
       {0, 0, 0, 0, 0, .2f, .2f, .2f}},
      {"right lens: right of start + 1 is never cut", false, {.3f, .3f, .3f, .3f, .3f, .3f, .9f, .1f},
       {.3f, .3f, .3f, .3f, .3f, .3f, .9f, .1f}},
  };
  for (const Case& c : cases) {
    cv::Mat row(1, 8, CV_32FC2);
    for (int x = 0; x < 8; ++x) row.at<cv::Vec2f>(0, x) = cv::Vec2f(c.x[x], 1.0f);
    auto v = mapView(row);
    if (c.left) {
      m::FilterLeftRow(v, 8, 1, 4, k, 0);
    } else {
      m::FilterRightRow(v, 8, 1, 4, k, 0);
    }
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(row.at<cv::Vec2f>(0, x)[0], c.want[x]) << c.name << " column " << x;
      // A wanted x of 0 does not prove a cut, since the first case holds zeros from the start. So
      // y has to be 0 only where a non-zero x was cleared, and 1 elsewhere.
      EXPECT_EQ(row.at<cv::Vec2f>(0, x)[1], c.want[x] == 0.0f && c.x[x] != 0.0f ? 0.0f : 1.0f) << c.name;
    }
  }
  // Two columns: the right filter starts at column 0 and reads column 1 only.
  cv::Mat two(1, 2, CV_32FC2, cv::Scalar(0.1f, 1.0f));
  two.at<cv::Vec2f>(0, 1)[0] = 0.5f;
  auto v = mapView(two);
  // Here start + 1 would be column 2, past the end of the row. The step between 0.1 and 0.5 is
  // above the threshold, so column 0 loses both values.
  m::FilterRightRow(v, 2, 1, 1, k, 0);
  EXPECT_EQ(two.at<cv::Vec2f>(0, 0), cv::Vec2f(0.0f, 0.0f));
  EXPECT_EQ(two.at<cv::Vec2f>(0, 1), cv::Vec2f(0.5f, 1.0f));
}

TEST(CudaSeamlessMath, RefinementKeepsEntriesItCannotImprove) {
  const int Wb = 4, Hb = 4;
  cv::Mat f2l(Hb, Wb, CV_32FC2);
  // The values are linear in the position, so a bilinear read at (px, py) gives (0.2 + 0.1 * px,
  // 0.3 + 0.1 * py). The wanted pair (0.3, 0.5) thus means belt position (1, 2).
  for (int y = 0; y < Hb; ++y)
    for (int x = 0; x < Wb; ++x) f2l.at<cv::Vec2f>(y, x) = cv::Vec2f(0.2f + 0.1f * x, 0.3f + 0.1f * y);
  // Both values lie above the largest ones in f2l, 0.5 and 0.6, so a kept entry cannot be mistaken
  // for a refined one.
  const cv::Vec2f previous(0.77f, 0.66f);
  struct Case {
    const char* name;
    float weight;
    cv::Vec2f line;      // belt position of the panorama pixel
    cv::Vec2f flow;      // the same displacement everywhere
    int change;          // 1: f2l(1, 1) has x below 1e-8; 2: every y is 5e-9
    cv::Vec2f want;
  };
  // At weight 0.5 half the flow is added: 1 + 0.5 * 2 = 2, which reads x = 0.4. For the unclamped
  // start, -2 + 0.5 * 6 = 1 reads 0.3; clamping -2 to 0 first would end at 3 and read 0.5.
  const Case cases[] = {
      {"weight 0", 0.0f, {1.5f, 1.5f}, {0, 0}, 0, previous},
      {"weight 1", 1.0f, {1.5f, 1.5f}, {0, 0}, 0, previous},
      {"inside the zone", 0.5f, {1.0f, 2.0f}, {0, 0}, 0, {0.3f, 0.5f}},
      {"half the flow at weight 0.5", 0.5f, {1.0f, 1.0f}, {2.0f, 0.0f}, 0, {0.4f, 0.4f}},
      {"an empty neighbour", 0.5f, {1.5f, 0.5f}, {0, 0}, 1, previous},
      {"clamped into the belt", 0.25f, {2.0f, 2.0f}, {40.0f, -40.0f}, 0, {0.5f, 0.3f}},
      {"moved from the unclamped position", 0.5f, {-2.0f, 1.0f}, {6.0f, 0.0f}, 0, {0.3f, 0.4f}},
      {"a result at or below 1e-8", 0.5f, {1.0f, 1.0f}, {0, 0}, 2, previous},
  };
  for (const Case& c : cases) {
    cv::Mat fisheye2Line = f2l.clone();
    // Position (1.5, 0.5) of that case has (1, 1) among its four neighbours, so this single tiny x
    // is enough to keep the previous entry.
    if (c.change == 1) fisheye2Line.at<cv::Vec2f>(1, 1) = cv::Vec2f(5e-9f, 0.5f);
    if (c.change == 2)
      for (int y = 0; y < Hb; ++y)
        for (int x = 0; x < Wb; ++x) fisheye2Line.at<cv::Vec2f>(y, x)[1] = 5e-9f;
    const cv::Mat flow(Hb, Wb, CV_32FC2, cv::Scalar(c.flow[0], c.flow[1]));
    const cv::Mat weight(1, 1, CV_32FC1, cv::Scalar(c.weight));
    const cv::Mat line(1, 1, CV_32FC2, cv::Scalar(c.line[0], c.line[1]));
    cv::Mat out(1, 1, CV_32FC2, cv::Scalar(previous[0], previous[1]));
    auto o = mapView(out);
    m::LineSphereMapAt(mapView(fisheye2Line), mapView(flow), view<float>(weight), mapView(line), o, Wb, Hb, 1, 1, 0,
                       0);
    EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[0], c.want[0], 1e-6) << c.name;
    EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[1], c.want[1], 1e-6) << c.name;
  }
}

}  // namespace
