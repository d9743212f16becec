/*
 * Checks the fusion that finds colour maps for two lens panoramas so that they agree along their
 * seam. A map multiplies colours after 255 has been added to them, and the helpers use the same
 * scale to create a known error and to apply the maps. The tests start with the guidance planes
 * and the single CPU steps, go on to whole fusions, and end with the CUDA class run on the host.
 * Refused inputs are tested for their error and for leaving the caller's maps alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fusion/ImageFusion.h"
#include "fusion/MLPFusionCUDA.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "test_util.h"

namespace {

using fusion_test::maxAbsDiff;

// The two lens panoramas of one generated scene; the second lens sees the
// colours scaled on the offset scale of the fusion maps.
struct LensPair {
  cv::Mat first, second;
};

cv::Mat withGainError(const cv::Mat& image, cv::Vec3f gain) {
  cv::Mat out(image.size(), CV_8UC3);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      for (int c = 0; c < 3; ++c) {
        // With a gain of 0.8 a value of 100 becomes 355 * 0.8 - 255 = 29, and 0 would become -51,
        // so the cast has to clip.
        out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>((image.at<cv::Vec3b>(y, x)[c] + 255.f) * gain[c] - 255.f);
      }
    }
  }
  return out;
}


// The two lens panoramas of a generated dual-fisheye frame: each lens image
// mapped onto the whole panorama through the rig's own lens model, the
// lens around the panorama's edges first.
LensPair lensPanoramas(int width) {
  const korv::LensRig rig = korv::MakeRig(width / 2, 13, 3, 4);
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(2 * width, width, 12), cv::Matx33d::eye());
  std::vector<cv::Mat> panos;
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Matx33d r = rig.LensRotation(lens);
    float rotation[9];
    // OpenCV stores the matrix row by row in double, while the map function takes nine floats.
    for (int i = 0; i < 9; ++i) rotation[i] = static_cast<float>(r.val[i]);
    const korv::Lens& l = rig.lenses[lens];
    cv::Mat map(width / 2, width, CV_32FC2);
    kor::getFisheyeMap(map.ptr<float>(), l.cx, l.cy, l.radius, rig.width, rig.height, rig.width, rig.height, width,
                       width / 2, rig.lens_type, rotation, 0, 0, 0, 0, 0.f, 0);
    cv::Mat pano;
    // Pixels outside the lens image become black, which the check below takes as a sign that the
    // lens does not cover them.
    cv::remap(frame, pano, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    panos.push_back(pano);
  }
  // The first input covers column 0 of the middle row.
  const int mid = width / 4;
  // Swaps only if the first panorama is black at this pixel and the second is not, so a spot that
  // is dark in both changes nothing. The gain error must come afterwards, because it belongs to
  // whichever panorama ends up second.
  if (panos[0].at<cv::Vec3b>(mid, 0) == cv::Vec3b() && panos[1].at<cv::Vec3b>(mid, 0) != cv::Vec3b()) {
    std::swap(panos[0], panos[1]);
  }
  return {panos[0], withGainError(panos[1], {0.8f, 0.9f, 1.1f})};
}

cv::Mat applyMap(const cv::Mat& image, const cv::Mat& map) {
  cv::Mat f, out;
  image.convertTo(f, CV_32FC3);
  // The inverse view of withGainError: a map value of 1 gives the input back, and 1.1 turns 100
  // into 355 * 1.1 - 255 = 135.5. The final conversion rounds and clips to bytes.
  f = (f + cv::Scalar::all(255)).mul(map) - cv::Scalar::all(255);
  f.convertTo(out, CV_8UC3);
  return out;
}

// The colour step between two images along the seam (the panorama pixels
// that the rotated layout puts on its middle rows): the mean signed
// difference per channel, its magnitude averaged over the channels.
double seamStep(const zuv::ImageFusion& fusion, const cv::Mat& a, const cv::Mat& b) {
  const cv::Mat& rowInRotated = fusion.inverseMapY();
  const float middle = a.rows / 2.f;
  cv::Vec3d sum(0, 0, 0);
  int count = 0;
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.cols; ++x) {
      // Keeps pixels whose row in the rotated layout is within 1.5 of the middle, so the seam is
      // followed wherever it runs in the panorama.
      if (std::fabs(rowInRotated.at<float>(y, x) - middle) > 1.5f) continue;
      const cv::Vec3b p = a.at<cv::Vec3b>(y, x), q = b.at<cv::Vec3b>(y, x);
      // Signed differences are summed first and the magnitude is taken at the end. Noise of both
      // signs cancels, and a steady colour step remains.
      for (int c = 0; c < 3; ++c) sum[c] += int(p[c]) - int(q[c]);
      ++count;
    }
  }
  // Without seam pixels the step is 0. The whole-fusion test requires a step above 8 beforehand,
  // so it cannot pass on an empty seam.
  if (count == 0) return 0;
  return (std::fabs(sum[0]) + std::fabs(sum[1]) + std::fabs(sum[2])) / (3.0 * count);
}

std::string captureStdoutOf(const std::function<void()>& body) {
  // GoogleTest allows one capture of stdout at a time, so the body must not start another.
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

// --- guidance planes --------------------------------------------------------

TEST(SeamGuidance, MaskRampsOverFourRowsAroundTheSeam) {
  const cv::Mat mask = zuv::ImageFusion::seamMask(cv::Size(3, 8));
  // The ramp falls in steps of a fifth over the two rows on each side of the middle, rows 2 .. 5
  // of 8, and is flat beyond them.
  const float want[] = {1, 1, 0.8f, 0.6f, 0.4f, 0.2f, 0, 0};
  for (int r = 0; r < 8; ++r) EXPECT_NEAR(mask.at<float>(r, 1), want[r], 1e-6) << "row " << r;
}

TEST(SeamGuidance, CircShiftMovesRowsAndColumnsRound) {
  const cv::Mat row = (cv::Mat_<float>(1, 3) << 1, 2, 3);
  cv::Mat out;
  // Here the row shift comes before the column shift and the output is last, unlike the helper of
  // the same name in MLP. A shift of -1 moves rows up.
  zuv::ImageFusion::circShift(row, 0, 1, out);
  EXPECT_EQ(cv::countNonZero(out != (cv::Mat_<float>(1, 3) << 3, 1, 2)), 0);
  const cv::Mat col = (cv::Mat_<float>(3, 1) << 1, 2, 3);
  zuv::ImageFusion::circShift(col, -1, 0, out);
  EXPECT_EQ(cv::countNonZero(out != (cv::Mat_<float>(3, 1) << 2, 3, 1)), 0);
}

TEST(SeamGuidance, IdenticalPlanesGiveThePlanesOwnGradients) {
  zuv::ImageFusion fusion(0, cv::Size(32, 16), 0);
  cv::Mat grey;
  cv::cvtColor(korv::MakeScene(32, 16, 2), grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Mat> guidance;
  fusion.blendGuidance(grey, grey, guidance);
  ASSERT_EQ(guidance.size(), 5u);
  cv::Mat f;
  grey.convertTo(f, CV_32F);
  EXPECT_LT(maxAbsDiff(guidance[0], f), 1e-4);
  // Plane 1 holds forward differences along x, and plane 3 holds them one column further right, so
  // entry (3, 5) there repeats entry (3, 4) here. The last column and row have no next pixel and
  // stay zero.
  EXPECT_FLOAT_EQ(guidance[1].at<float>(3, 4), f.at<float>(3, 5) - f.at<float>(3, 4));
  EXPECT_FLOAT_EQ(guidance[1].at<float>(3, 31), 0.f);
  EXPECT_FLOAT_EQ(guidance[2].at<float>(15, 4), 0.f);
  EXPECT_FLOAT_EQ(guidance[3].at<float>(3, 5), guidance[1].at<float>(3, 4));
  EXPECT_FLOAT_EQ(guidance[4].at<float>(0, 4), 0.f);

  std::vector<cv::Mat> planes;
  // A single column has no horizontal neighbour, so both x planes must be zero.
  zuv::ImageFusion::buildGradientPlanes(cv::Mat(4, 1, CV_32F, cv::Scalar(5)), planes);
  EXPECT_EQ(cv::countNonZero(planes[1]), 0);
  EXPECT_EQ(cv::countNonZero(planes[3]), 0);
}

// --- CPU steps --------------------------------------------------------------

TEST(SeamFusionSteps, MarginsAndFoldsAtTheFrontSize) {
  cv::Mat row(1, 3840, CV_8U);
  // The values repeat only after 251 columns, so a margin copied from a column or two beside the
  // right one would show.
  for (int x = 0; x < 3840; ++x) row.at<uchar>(0, x) = static_cast<uchar>(x % 251);
  cv::Mat ext = row.clone();
  zuv::ImageFusion::extendSides(ext);
  ASSERT_EQ(ext.cols, 4608);
  EXPECT_EQ(ext.at<uchar>(0, 0), row.at<uchar>(0, 3840 - 384));
  EXPECT_EQ(ext.at<uchar>(0, 384), row.at<uchar>(0, 0));
  EXPECT_EQ(ext.at<uchar>(0, 4607), row.at<uchar>(0, 383));

  // The fold of a 1920-row extended image keeps 3840 columns, cross-fading
  // 384 at each end: the wrap column mixes the two ends half and half.
  cv::Mat tall(1920, 4608, CV_8U, cv::Scalar(100));
  tall.colRange(4608 - 384, 4608).setTo(200);  // right margin: the row's start
  cv::Mat folded;
  zuv::ImageFusion::fusionSide(tall, folded);
  ASSERT_EQ(folded.size(), cv::Size(3840, 1920));
  // Column 0 is a half-and-half mix, (200 + 100) / 2 = 150. The share of the main part then rises
  // from 0.5 towards 1, and from column 384 on it stands alone.
  EXPECT_EQ(folded.at<uchar>(7, 0), 150);
  EXPECT_EQ(folded.at<uchar>(7, 383), static_cast<uchar>(200 * (1 - (383.f / 768 + 0.5f)) + 100 * (383.f / 768 + 0.5f)));
  EXPECT_EQ(folded.at<uchar>(7, 384), 100);

  // The fade covers 480 rows, the edge join 384 columns.
  zuv::ImageFusion fusion(0, cv::Size(64, 32), 0);
  // The fade length is a quarter of the map's own height, 1920 / 4 = 480, and not taken from the
  // 64 x 32 size of the fusion object. The first map fades at the top and the second at the
  // bottom.
  cv::Mat m1(1920, 3840, CV_32F, cv::Scalar(2)), m2 = m1.clone();
  fusion.controlRatioMap(m1, m2);
  EXPECT_LT(m1.at<float>(479, 9), 2.f);
  EXPECT_EQ(m1.at<float>(480, 9), 2.f);
  EXPECT_LT(m2.at<float>(1919 - 479, 9), 2.f);
  EXPECT_EQ(m2.at<float>(1919 - 480, 9), 2.f);
  cv::Mat edge(1, 3840, CV_32F, cv::Scalar(1));
  // The step of 2 between the two ends is shared, so column 0 moves by 1. The change shrinks to 1
  // / 384 at column 383 and is gone at column 384, a tenth of the width.
  edge.at<float>(0, 3839) = 3;
  fusion.controlLeftAndRight(edge);
  EXPECT_NE(edge.at<float>(0, 383), 1.f);
  EXPECT_EQ(edge.at<float>(0, 384), 1.f);
}

TEST(SeamFusionSteps, RatioMapsAreRebuiltAndFadeToOne) {
  zuv::ImageFusion fusion(0, cv::Size(40, 20), 0);
  cv::Mat s(20, 40, CV_8UC3, cv::Scalar(0, 50, 100)), f(20, 40, CV_8UC3, cv::Scalar(0, 100, 50));
  cv::Mat m1(3, 3, CV_8U, cv::Scalar(9)), m2;
  fusion.calRatio(s, s, f, m1, m2);
  ASSERT_EQ(m1.type(), CV_32FC3);
  ASSERT_EQ(m1.size(), cv::Size(40, 20));
  // The ratio is the fused colour over the lens colour with 255 added to both: (100 + 255) / (50 +
  // 255) and (50 + 255) / (100 + 255). The offset keeps the divisor above zero, and black over
  // black gives 1.
  const cv::Vec3f want(1.f, 355.f / 305, 305.f / 355);
  for (const cv::Mat* m : {&m1, &m2}) {
    for (int y : {0, 9, 10, 19}) {
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m->at<cv::Vec3f>(y, 5)[c], want[c]) << y;  // black stays 1
    }
  }
  fusion.controlRatioMap(m1, m2);
  EXPECT_EQ(m1.at<cv::Vec3f>(0, 3), cv::Vec3f(1, 1, 1));
  EXPECT_EQ(m2.at<cv::Vec3f>(19, 3), cv::Vec3f(1, 1, 1));
  EXPECT_EQ(m1.at<cv::Vec3f>(5, 3), want);  // q = 5 rows fade
  EXPECT_EQ(m2.at<cv::Vec3f>(14, 3), want);

  cv::Mat g(2, 40, CV_32FC3, cv::Scalar::all(1));
  g.col(39).setTo(cv::Scalar::all(3));
  fusion.controlLeftAndRight(g);
  // Both edges meet at the mean of 1 and 3. Column 2 of the 4 joining columns keeps half of the
  // change, 1 + 1 * (1 - 2 / 4) = 1.5.
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, 0)[0], 2.f);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, 39)[0], 2.f);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, 2)[1], 1.5f);  // s = 4
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(0, 4)[1], 1.f);
  EXPECT_FLOAT_EQ(g.at<cv::Vec3f>(1, 0)[2], 2.f);
}

// --- whole fusion -----------------------------------------------------------

// Algorithm 0 on a gain error of the second lens, algorithm 1 on the
// per-channel offset it models.
TEST(SeamFusion, RemovesMostOfALensColourErrorAlongTheSeam) {
  for (int algorithm : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
    LensPair pair = lensPanoramas(512);
    // The second image becomes a copy of the first with a fixed offset, so both now cover the same
    // area. The mean step is at most 25 / 3 = 8.33, just above the limit of 8 below.
    if (algorithm == 1) cv::add(pair.first, cv::Scalar(12, -8, 5), pair.second);
    zuv::ImageFusion fusion(0, pair.first.size(), algorithm);
    cv::Mat m1, m2;
    ASSERT_TRUE(fusion.fuse(pair.first, pair.second, m1, m2).ok());
    ASSERT_EQ(m1.type(), CV_32FC3);
    ASSERT_EQ(m2.size(), pair.first.size());
    const double before = seamStep(fusion, pair.first, pair.second);
    const double after = seamStep(fusion, applyMap(pair.first, m1), applyMap(pair.second, m2));
    ASSERT_GT(before, 8);
    EXPECT_LT(after, 0.2 * before) << "before " << before << ", after " << after;
    // The edges of each map join up.
    EXPECT_LT(cv::norm(m1.col(0), m1.col(511), cv::NORM_INF), 1e-4);

    // A second call on the same object must give identical maps, so nothing left from the first
    // call may influence it.
    cv::Mat again1, again2;
    ASSERT_TRUE(fusion.fuse(pair.first, pair.second, again1, again2).ok());
    EXPECT_EQ(maxAbsDiff(m1, again1), 0);
    EXPECT_EQ(maxAbsDiff(m2, again2), 0);
  }
}

TEST(SeamFusion, IdenticalLensesGiveUnitMaps) {
  const cv::Mat scene = korv::MakeScene(256, 128, 3);
  zuv::ImageFusion fusion(0, scene.size(), 0);
  cv::Mat m1, m2;
  ASSERT_TRUE(fusion.fuse(scene, scene, m1, m2).ok());
  const cv::Mat ones(m1.size(), CV_32FC3, cv::Scalar::all(1));
  // A map error of 2 / 255 changes black by 2 levels and full white by 4, because 255 is added
  // before multiplying.
  EXPECT_LT(maxAbsDiff(m1, ones), 2.0 / 255);
  EXPECT_LT(maxAbsDiff(m2, ones), 2.0 / 255);
}

TEST(SeamFusion, CpuPathRefusesInputsThatDoNotFit) {
  const cv::Mat scene = korv::MakeScene(64, 32, 3);
  cv::Mat m1, m2;
  zuv::ImageFusion fusion(0, scene.size(), 0);
  cv::Mat narrow = scene.colRange(0, 60).clone(), grey, floats;
  cv::cvtColor(scene, grey, cv::COLOR_BGR2GRAY);
  scene.convertTo(floats, CV_32FC3);
  for (const cv::Mat* bad : {&narrow, &grey, &floats}) {
    try {
      // Each bad image differs from the scene in one property only: width, channel count or depth.
      // The CPU path reports this by throwing, not through the returned status.
      fusion.fuse(scene, *bad, m1, m2);
      ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
  }
  // Both images fit the object here, but 80 x 32 is not a 2:1 panorama. As m1 is still empty at
  // the end, none of the failed calls wrote a map.
  zuv::ImageFusion wide(0, cv::Size(80, 32), 0);
  cv::Mat w80(32, 80, CV_8UC3, cv::Scalar::all(9));
  EXPECT_THROW(wide.fuse(w80, w80, m1, m2), cv::Exception);
  EXPECT_TRUE(m1.empty());
}

TEST(SeamFusion, UnknownComputeTypeOrAlgorithmLeavesTheMapsAlone) {
  const cv::Mat scene = korv::MakeScene(64, 32, 3);
  cv::Mat m1(2, 2, CV_8U, cv::Scalar(4)), m2 = m1.clone();
  std::unique_ptr<zuv::ImageFusion> fusion;
  // The constructor only prints its complaint and still returns an object; the failure reaches the
  // caller as a status from fuse().
  EXPECT_EQ(captureStdoutOf([&] { fusion = std::make_unique<zuv::ImageFusion>(2, scene.size(), 0); }),
            "not implement!\n");
  EXPECT_FALSE(fusion->fuse(scene, scene, m1, m2).ok());
  EXPECT_EQ(m1.size(), cv::Size(2, 2));

  EXPECT_EQ(captureStdoutOf([&] { fusion = std::make_unique<zuv::ImageFusion>(0, scene.size(), 5); }),
            "invalid algorithm\n");
  zuv::Status status;
  // An unknown algorithm is reported twice, once when the object is built and again on each of
  // these fusions, where the status carries the same text without the line break.
  EXPECT_EQ(captureStdoutOf([&] { status = fusion->fuse(scene, scene, m1, m2); }), "invalid algorithm\n");
  EXPECT_EQ(status.message, "invalid algorithm");
  EXPECT_EQ(m1.size(), cv::Size(2, 2));
  EXPECT_EQ(m2.at<uchar>(1, 1), 4);
}

// --- the CUDA fusion, its steps run on the host ------------------------------

TEST(CudaSeamFusion, DefaultsAndSetUp) {
  zuv::MLPFusionCUDA fusion(zuv::MLPFusionCUDA::Device::kHost);
  EXPECT_EQ(fusion.width(), 200);
  EXPECT_EQ(fusion.height(), 100);
  // The margin is a tenth of the width on each side, 200 + 2 * 20 = 240, and the fade covers a
  // quarter of the height. For a width of 1005 the tenth is cut to 100, which gives 1205.
  EXPECT_EQ(fusion.extWidth(), 240);
  EXPECT_EQ(fusion.pad(), 20);
  EXPECT_EQ(fusion.side(), 20);
  EXPECT_EQ(fusion.fadeRows(), 25);
  EXPECT_FLOAT_EQ(fusion.lambda(), 1e-4f);
  ASSERT_TRUE(fusion.init(200, 100).ok());
  EXPECT_EQ(fusion.denominator().size(), cv::Size(240, 100));
  const uchar* denominator = fusion.denominator().data;
  // Setting up the same size again must keep the denominator's buffer, which the address shows.
  ASSERT_TRUE(fusion.init(200, 100).ok());
  EXPECT_EQ(fusion.denominator().data, denominator);
  ASSERT_TRUE(fusion.init(1005, 500).ok());
  EXPECT_EQ(fusion.extWidth(), 1205);
  const zuv::Status tiny = fusion.init(1, 8);
  EXPECT_EQ(tiny.code, -10);
  EXPECT_EQ(tiny.message, "input image size invalid");
}

TEST(CudaSeamFusion, InputChecksComeInOrderAndTouchNothing) {
  zuv::MLPFusionCUDA fusion(zuv::MLPFusionCUDA::Device::kHost);
  ASSERT_TRUE(fusion.init(64, 32).ok());
  const cv::Mat good = korv::MakeScene(64, 32, 1);
  cv::Mat four, floats;
  cv::cvtColor(good, four, cv::COLOR_BGR2BGRA);
  good.convertTo(floats, CV_32FC3);
  const cv::Mat narrow = good.colRange(0, 63).clone();
  struct Case {
    cv::Mat a, b;
    const char* message;
  };
  // The first pair is wrong in two ways, an empty image and a second size that does not fit, and
  // the empty image must be reported first. The other pairs reach the size, channel and depth
  // checks.
  const Case cases[] = {
      {cv::Mat(), narrow, "input image empty"},
      {good, narrow, "input image size invalid"},
      {four, four, "input image channel invalid"},
      {good, floats, "input image depth invalid"},
  };
  for (const Case& c : cases) {
    cv::Mat g1(3, 3, CV_8U, cv::Scalar(6)), g2 = g1.clone();
    const zuv::Status s = fusion.fuse(c.a, c.b, g1, g2);
    EXPECT_EQ(s.code, -10) << c.message;
    EXPECT_EQ(s.message, c.message);
    EXPECT_EQ(g1.size(), cv::Size(3, 3));
    EXPECT_EQ(g2.at<uchar>(2, 2), 6);
  }
}

// Two implementations of one fusion: the host run of the kernels' steps
// against the CPU pipeline.
TEST(CudaSeamFusion, HostRunAgreesWithTheCpuPipeline) {
  const LensPair pair = lensPanoramas(512);
  zuv::ImageFusion cpu(0, pair.first.size(), 0);
  zuv::ImageFusion host(1, pair.first.size(), 1, true);  // the algorithm does not reach it
  cv::Mat c1, c2, h1, h2;
  ASSERT_TRUE(cpu.fuse(pair.first, pair.second, c1, c2).ok());
  const zuv::Status s = host.fuse(pair.first, pair.second, h1, h2);
  ASSERT_TRUE(s.ok()) << s;
  for (auto [c, h] : {std::pair{&c1, &h1}, std::pair{&c2, &h2}}) {
    ASSERT_EQ(h->type(), CV_32FC3);
    cv::Mat diff;
    cv::absdiff(*c, *h, diff);
    // Splitting the channels lets each value count by itself: 99 in 100 must agree within 0.01,
    // and the rest within 0.05.
    const cv::Mat close = diff.reshape(1) <= 0.01;
    EXPECT_GE(cv::countNonZero(close), 0.99 * close.total());
    EXPECT_LT(maxAbsDiff(*c, *h), 0.05);
  }
}

TEST(CudaSeamFusion, WithoutADriverTheFrontHandsOutUnitMaps) {
  const cv::Mat scene = korv::MakeScene(64, 32, 1);
  zuv::ImageFusion fusion(1, scene.size(), 0);
  // An empty map is filled with ones, while one that already has the right size and type keeps its
  // 0.5. The status is a failure in both cases, so a caller has to look at it and not at the maps.
  cv::Mat m1, m2(32, 64, CV_32FC3, cv::Scalar::all(0.5));
  const zuv::Status s = fusion.fuse(scene, scene, m1, m2);
  EXPECT_FALSE(s.ok());
  ASSERT_EQ(m1.type(), CV_32FC3);
  EXPECT_EQ(maxAbsDiff(m1, cv::Mat(32, 64, CV_32FC3, cv::Scalar::all(1))), 0);
  EXPECT_EQ(maxAbsDiff(m2, cv::Mat(32, 64, CV_32FC3, cv::Scalar::all(0.5))), 0);  // a map of this size is kept
}

}  // namespace
