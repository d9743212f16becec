// Ghost suppression, the multi-band and gradient-domain fusions and the facade
// on small synthetic brackets.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "HDR/mbb_hdr/GDF_HDR.h"
#include "HDR/mbb_hdr/HDR.h"
#include "HDR/mbb_hdr/MBB_HDR.h"
#include "HDR/mbb_hdr/mbb_hdr.h"

namespace {

// A textured scene seen at three exposures (dark, middle, bright).
std::vector<cv::Mat> bracket(cv::Size size, uint64_t seed = 5) {
  // Builds smoothed noise under a brightness ramp, then develops it three times with clipping and
  // a 1/2.2 gamma. The default seed is fixed, so calls with the same size return the same pixels,
  // which the tests with numeric limits rely on.
  cv::Mat scene(size, CV_32FC3);
  cv::RNG rng(seed);
  rng.fill(scene, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 3.0);
  cv::Mat ramp(size, CV_32FC3);
  // The ramp spans eight stops from left to right: 2^-4 = 1/16 in column 0, 1 in the middle column
  // and just under 16 at the right edge.
  for (int x = 0; x < size.width; ++x) ramp.col(x).setTo(cv::Scalar::all(std::pow(2.0, 8.0 * x / size.width - 4)));
  scene = scene.mul(ramp) * 2.0;
  std::vector<cv::Mat> out;
  // The exposures lie three stops apart. Values above 1 are clipped before the gamma, so the
  // bright one burns out over most of the width while the dark one keeps its highlights.
  for (double k : {0.125, 1.0, 8.0}) {
    cv::Mat e = scene * k;
    cv::pow(cv::min(e, 1.0), 1 / 2.2, e);
    e.convertTo(e, CV_8UC3, 255);
    out.push_back(e);
  }
  return out;
}

// Copying a vector of cv::Mat copies only headers that share pixels. The multi-band fusion
// rewrites its input exposures, so a test that needs the originals afterwards has to clone them
// first.
std::vector<cv::Mat> deepCopy(const std::vector<cv::Mat>& images) {
  std::vector<cv::Mat> out;
  for (const cv::Mat& m : images) out.push_back(m.clone());
  return out;
}

// Largest absolute difference over all pixels and channels; 0 means bit-identical. Both images
// must have the same size and type, otherwise cv::norm throws.
double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// --- ghost suppression -------------------------------------------------------

TEST(GhostSuppression, ConsistencyWeightFallsAcrossTheLooseBand) {
  // With an identity table the exposure is expected at the reference's own level, so the bands lie
  // symmetrically around 100.
  std::array<int, 256> identity;
  for (int i = 0; i < 256; ++i) identity[i] = i;
  const zuv::MBB_HDR::Bands bands = zuv::MBB_HDR::bandsOf(identity);
  struct Case {
    int v;
    float h;
  };
  // Reference 100: tight band 95..105, loose 90..110.
  const Case cases[] = {{100, 1.f}, {105, 1.f}, {107, 0.6f}, {108, 0.4f}, {109, 0.2f}, {111, 0.f},
                        {94, 0.8f},  {90, 0.0002f}, {89, 0.f}};
  const uchar ref[3] = {100, 100, 100};
  // Between the loose and the tight limit the weight falls linearly: 107 gives (110 - 107) / (110
  // - 105) = 0.6, and 94 gives (94 - 90) / (95 - 90) = 0.8.
  for (const Case& c : cases) {
    const uchar exp[3] = {100, uchar(c.v), 100};  // the worst channel decides
    EXPECT_NEAR(zuv::MBB_HDR::consistencyWeight(ref, exp, bands), c.h, 1e-3) << c.v;
  }
}

TEST(GhostSuppression, IdenticalExposureStays) {
  cv::Mat ref(120, 170, CV_8UC3);
  cv::randu(ref, 0, 256);
  cv::Mat exp = ref.clone();
  zuv::MBB_HDR::suppressGhosts(ref, exp);
  EXPECT_EQ(maxDiff(exp, ref), 0.0);
  // On a constant image the mean is 9 whichever pixels the sampling visits.
  EXPECT_FLOAT_EQ(zuv::MBB_HDR::sampledMean(cv::Mat(150, 190, CV_8UC1, cv::Scalar(9))), 9.f);
}

TEST(GhostSuppression, StrayPixelsTakeTheReferenceInTheExposuresBrightness) {
  // The reference: a grey ramp 40..199; a brighter exposure = reference + 40,
  // a darker one = reference / 2. A patch of each disagrees completely.
  cv::Mat ref(64, 160, CV_8UC3);
  // Levels run from 40 to 199, so adding 40 reaches at most 239 and nothing saturates; the mapping
  // between the two images stays invertible.
  for (int x = 0; x < 160; ++x) ref.col(x).setTo(cv::Scalar::all(40 + x));
  const cv::Rect patch(60, 20, 8, 8);  // reference levels 100..107
  struct Case {
    const char* name;
    int add;
    double mul;
  };
  // For patch levels 100..107 the repaired pixels should read 140..147 in the brighter case and
  // 50..54 in the darker one, not the reference levels themselves.
  for (const Case& c : {Case{"brighter", 40, 1.0}, Case{"darker", 0, 0.5}}) {
    SCOPED_TRACE(c.name);
    cv::Mat exp;
    ref.convertTo(exp, CV_8UC3, c.mul, c.add);
    const cv::Mat want = exp.clone();
    exp(patch).setTo(cv::Scalar(0, 255, 0));
    zuv::MBB_HDR::suppressGhosts(ref, exp);
    // One level of slack covers rounding: halving maps neighbouring reference levels onto the same
    // exposure level.
    EXPECT_LE(maxDiff(exp(patch), want(patch)), 1.0);
    // Columns 0..49 end ten pixels short of the patch and must stay bit-exact. The pixels close
    // around the patch are left unchecked.
    EXPECT_EQ(maxDiff(exp(cv::Rect(0, 0, 50, 64)), want(cv::Rect(0, 0, 50, 64))), 0.0);
  }
}

// --- multi-band fusion -------------------------------------------------------

TEST(MultiBandFusion, RefusesWithoutToneMapping) {
  zuv::MBB_HDR fusion;
  // The output starts non-empty so that the final check can tell a release from an untouched
  // matrix. This refusal empties it, while a refused bracket leaves it as it was.
  cv::Mat out(4, 4, CV_8UC3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fusion.run(bracket({64, 32}), out), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Tone Mapping Method not set. "), std::string::npos);
  EXPECT_TRUE(out.empty());
}

TEST(MultiBandFusion, RefusesBadBracketsUntouched) {
  const std::vector<cv::Mat> good = bracket({64, 32});
  // A 64-column view of this 128-column image has the right size and type, but its rows are not
  // adjacent in memory, so only the continuity rule is broken.
  cv::Mat wide(32, 128, CV_8UC3, cv::Scalar::all(9));
  struct Case {
    const char* name;
    std::vector<cv::Mat> images;
  };
  const Case cases[] = {
      {"empty", {}},
      {"mixed sizes", {good[0], good[1], cv::Mat(32, 65, CV_8UC3, cv::Scalar::all(1))}},
      {"four channels", {good[0], cv::Mat(32, 64, CV_8UC4, cv::Scalar::all(1)), good[2]}},
      {"not continuous", {good[0], wide.colRange(0, 64), good[2]}},
      {"working side below 3", {cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(1))}},
  };
  for (const Case& c : cases) {
    // The images are compared after the refusal too: validation has to finish before ghost
    // suppression starts writing into the exposures.
    const std::vector<cv::Mat> before = deepCopy(c.images);
    zuv::MBB_HDR fusion;
    fusion.toneMappingMethod = 1;
    cv::Mat out(3, 3, CV_8UC3, cv::Scalar::all(7));
    EXPECT_EQ(fusion.run(c.images, out), -1) << c.name;
    EXPECT_EQ(out.size(), cv::Size(3, 3)) << c.name;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(maxDiff(c.images[i], before[i]), 0.0) << c.name;
  }
}

TEST(MultiBandFusion, OrderOfTheBracketDoesNotMatterAndTheCallersFollow) {
  const std::vector<cv::Mat> dark_first = bracket({240, 120});
  // Cloning gives this bracket its own buffers, so neither run disturbs the other and dark_first
  // stays available as the untouched original.
  std::vector<cv::Mat> bright_first = deepCopy({dark_first[2], dark_first[1], dark_first[0]});
  std::vector<cv::Mat> a = deepCopy(dark_first);
  zuv::MBB_HDR f1, f2;
  f1.toneMappingMethod = f2.toneMappingMethod = 1;
  cv::Mat r1, r2;
  ASSERT_EQ(f1.run(a, r1), 1);
  ASSERT_EQ(f2.run(bright_first, r2), 1);
  EXPECT_EQ(maxDiff(r1, r2), 0.0);
  // A quarter of 240 is 60, which is raised to the minimum of 200; the height follows in
  // proportion, 120 * 200 / 240 = 100.
  EXPECT_EQ(f2.workingWidth, 200);
  EXPECT_EQ(f2.workingHeight, 100);
  // Ghost suppression rewrote the outer exposures; the order is dark to bright.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(maxDiff(bright_first[k], a[k]), 0.0) << k;
  // The middle exposure is the reference for ghost suppression and therefore keeps its pixels.
  EXPECT_EQ(maxDiff(bright_first[1], dark_first[1]), 0.0);
  EXPECT_LT(zuv::MBB_HDR::sampledMean(bright_first[0]), zuv::MBB_HDR::sampledMean(bright_first[2]));
}

TEST(MultiBandFusion, WorkingWidths) {
  struct Case {
    int width, three, general;
  };
  // The widths fit a quarter of the frame, raised to the second argument but not beyond the frame
  // itself: 2000 gives 500 with a minimum of 200 and 1000 with a minimum of 1000, while 150 stays
  // 150.
  for (const Case& c : {Case{6000, 1500, 1500}, Case{2000, 500, 1000}, Case{150, 150, 150}}) {
    EXPECT_EQ(zuv::MBB_HDR::workingSize({c.width, 1000}, 200).width, c.three) << c.width;
    EXPECT_EQ(zuv::MBB_HDR::workingSize({c.width, 1000}, 1000).width, c.general) << c.width;
  }
  EXPECT_EQ(zuv::MBB_HDR::workingSize({6000, 3000}, 200).height, 750);
}

TEST(MultiBandFusion, CustomCentreServesTheGeneralPathOnly) {
  const std::vector<cv::Mat> three = bracket({160, 80});
  // The vector arrives by value but still shares its pixels with the caller, hence the deepCopy at
  // each call. The check inside is an EXPECT because gtest's ASSERT macros need a function
  // returning void.
  auto merge = [](std::vector<cv::Mat> images, bool custom) {
    zuv::MBB_HDR fusion;
    fusion.toneMappingMethod = 1;
    fusion.deghost = false;
    fusion.customCentreSet = custom;
    fusion.customCentre = 40.f;
    cv::Mat out;
    EXPECT_EQ(fusion.run(images, out), 1);
    return out;
  };
  // Exactly three exposures take a path that ignores the custom centre, so both results must be
  // identical; two or four exposures must react to it.
  EXPECT_EQ(maxDiff(merge(deepCopy(three), false), merge(deepCopy(three), true)), 0.0);
  const std::vector<cv::Mat> two = {three[0], three[2]};
  const std::vector<cv::Mat> four = {three[0], three[1], three[2], three[1]};
  EXPECT_GT(maxDiff(merge(deepCopy(two), false), merge(deepCopy(two), true)), 10.0);
  EXPECT_GT(maxDiff(merge(deepCopy(four), false), merge(deepCopy(four), true)), 10.0);
}

TEST(MultiBandFusion, OneExposureComesOutToneMapped) {
  const cv::Mat image = bracket({160, 80})[1];
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  // With a single exposure there is nothing to blend, so the grey of the output can be compared
  // directly with the tone-mapped grey of the input.
  for (int method : {2, 3}) {
    zuv::MBB_HDR fusion;
    fusion.toneMappingMethod = method;
    cv::Mat out;
    ASSERT_EQ(fusion.run({image.clone()}, out), 1);
    cv::Mat outGrey, want;
    cv::cvtColor(out, outGrey, cv::COLOR_BGR2GRAY);
    grey.convertTo(want, CV_32F);
    if (method == 2) zuv::toneMapHistogram(want);  // no tone map for other codes
    want.convertTo(want, CV_8U);
    cv::Mat diff;
    cv::absdiff(outGrey, want, diff);
    EXPECT_LE(cv::mean(diff)[0], 2.0) << method;
    cv::absdiff(outGrey, grey, diff);
    // Without this lower bound, a histogram tone map that changed nothing would pass the
    // comparison above as well.
    if (method == 2) EXPECT_GT(cv::mean(diff)[0], 10.0);  // equalised, not the input
  }
}

// --- gradient-domain fusion ----------------------------------------------------

TEST(GradientFusion, OrdersByBlueMeanWithTheExchangeSort) {
  zuv::GDF_HDR fusion;
  // Blue means are 5, 5 and 3, while green and red would suggest another order. Exchanging the
  // first entry with the last turns 0, 1, 2 into 2, 1, 0, and the tie is not exchanged again; a
  // stable sort would give 2, 0, 1.
  const std::vector<cv::Mat> images = {cv::Mat(20, 30, CV_8UC3, cv::Scalar(5, 90, 90)),
                                       cv::Mat(20, 30, CV_8UC3, cv::Scalar(5, 0, 0)),
                                       cv::Mat(20, 30, CV_8UC3, cv::Scalar(3, 200, 200))};
  fusion.orderByBrightness(images);
  EXPECT_EQ(fusion.order, (std::vector<int>{2, 1, 0}));
}

TEST(GradientFusion, LabelsMatchConnectedComponentsOnTheInterior) {
  cv::Mat u(12, 14, CV_8U, cv::Scalar(0));
  // A U whose arms meet only at the bottom, and a spiral.
  cv::rectangle(u, {2, 2, 2, 8}, 255, cv::FILLED);
  cv::rectangle(u, {8, 2, 2, 8}, 255, cv::FILLED);
  cv::rectangle(u, {2, 8, 8, 2}, 255, cv::FILLED);
  cv::Mat labels;
  // The return value is the highest label, not a count. Interior components are numbered from 2,
  // so one U returns 2, and its two arms, which look separate from above, must end up sharing that
  // label.
  EXPECT_EQ(zuv::GDF_HDR::labelComponents(u, labels), 2);
  EXPECT_EQ(cv::countNonZero(labels == 2), cv::countNonZero(u));

  cv::Mat random(60, 80, CV_8U);
  cv::randu(random, 0, 2);
  random.row(0).setTo(1);  // foreground on the frame keeps label 1
  const int highest = zuv::GDF_HDR::labelComponents(random, labels);
  EXPECT_EQ(cv::countNonZero(labels.row(0) == 1), 80);
  const cv::Rect inner(1, 1, 78, 58);
  cv::Mat want;
  // OpenCV counts the background as a component, so n stands for n - 1 real ones. Connectivity 4
  // means that diagonal neighbours do not join.
  const int n = cv::connectedComponents(random(inner), want, 4, CV_32S);
  EXPECT_EQ(highest, n);  // labels 2 .. n for the n - 1 components
  // OpenCV numbers components from 1 and this labelling from 2, so each label moves up by one and
  // the background is put back to 0. The comparison thus pins the numbering order as well as the
  // shapes.
  cv::Mat shifted = want + 1;
  shifted.setTo(0, want == 0);
  EXPECT_EQ(cv::countNonZero(labels(inner) != shifted), 0);

  // Regions are indexed by label, including 0 for the background and 1 for the frame, so there are
  // highest + 1 of them and together they hold each pixel once.
  const std::vector<zuv::GDF_HDR::Region> regions = zuv::GDF_HDR::collectRegions(labels, highest);
  ASSERT_EQ(int(regions.size()), highest + 1);
  size_t total = 0;
  for (const auto& r : regions) total += r.size();
  EXPECT_EQ(total, random.total());
  EXPECT_EQ(regions[1].front(), cv::Point(0, 0));
}

TEST(GradientFusion, GhostRegionsTakeOneExposure) {
  // Quarter images of means 10, 50 and 200 (and the middle at 20 or 100).
  struct Case {
    const char* name;
    int pixels;
    int middle;
    int chosen;  // -1: not resolved
  };
  // Distances to 70 decide the last three rows. Middle 20 is 50 away against 60 for level 10;
  // middle 100 is 30 away; middle 150 is 80 away, so level 60 at distance 10 wins.
  const Case cases[] = {{"24 pixels are ignored", 24, 50, -1},
                        {"25 pixels take the middle", 25, 50, 1},
                        {"middle at exactly 20: nearest 70", 25, 20, 1},
                        {"middle at exactly 100: nearest 70", 25, 100, 1},
                        {"middle far off: nearest 70", 25, 150, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuv::GDF_HDR fusion;
    const int levels[3] = {c.middle == 150 ? 60 : 10, c.middle, 200};
    for (int k = 0; k < 3; ++k) {
      fusion.quarterImages.push_back(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(levels[k])));
      fusion.weights.push_back(cv::Mat(10, 10, CV_32F, cv::Scalar(1 / 3.f)));
    }
    fusion.order = {0, 1, 2};
    // The region goes into slot 2 because slots 0 and 1 belong to the background and the frame
    // label.
    fusion.ghostRegions.resize(3);
    for (int i = 0; i < c.pixels; ++i) fusion.ghostRegions[2].emplace_back(i % 10, i / 10);
    fusion.resolveGhostRegions();
    // The region fills the 10 x 10 image row by row, so 25 pixels end at column 4 of row 2 and 24
    // pixels at column 3. Pixel (9, 9) lies outside in each case and must keep its third.
    const cv::Point last(c.pixels % 10 == 0 ? 9 : c.pixels % 10 - 1, (c.pixels - 1) / 10);
    for (int k = 0; k < 3; ++k) {
      const float want = c.chosen < 0 ? 1 / 3.f : k == c.chosen ? 1.f : 0.f;
      EXPECT_FLOAT_EQ(fusion.weights[k].at<float>(last), want) << k;
      EXPECT_FLOAT_EQ(fusion.weights[k].at<float>(9, 9), 1 / 3.f) << k;
    }
  }
}

TEST(GradientFusion, WithoutDeghostIdenticalExposuresWeighAThirdEach) {
  const cv::Mat image = bracket({160, 80})[1];
  const std::vector<cv::Mat> images = {image, image, image};
  zuv::GDF_HDR fusion;
  // The stages are called by hand in the order they depend on each other, each reading what the
  // previous one left in the object. No ghost stage runs in between.
  fusion.orderByBrightness(images);
  fusion.makeQuarterImages(images);
  fusion.computeWeights();
  fusion.normalizeWeights();
  fusion.smoothWeights(9);
  for (const cv::Mat& w : fusion.weights) {
    EXPECT_LE(cv::norm(w, cv::Mat(w.size(), CV_32F, cv::Scalar(1 / 3.f)), cv::NORM_INF), 1e-6);
  }
}

TEST(GradientFusion, MotionMaskIgnoresNearBlackPixels) {
  // Levels 8, 60, 100 of the darker exposure match 16, 120, 200 of the
  // brighter one, but blocks A and B trade places: both disagree.
  cv::Mat dark(40, 60, CV_8UC3, cv::Scalar::all(60)), bright(40, 60, CV_8UC3, cv::Scalar::all(120));
  // The blocks have equal areas, so both images hold 400 dark, 1600 middle and 400 bright pixels.
  // The level statistics still match although the positions do not.
  const cv::Rect a(5, 5, 20, 20), b(35, 5, 20, 20);
  dark(a).setTo(cv::Scalar::all(8));  // too dark to judge
  bright(a).setTo(cv::Scalar::all(200));
  dark(b).setTo(cv::Scalar::all(100));
  bright(b).setTo(cv::Scalar::all(16));
  const cv::Mat mask = zuv::GDF_HDR::motionMask(dark, bright);
  EXPECT_EQ(mask.at<uchar>(15, 15), 0);
  EXPECT_EQ(mask.at<uchar>(15, 45), 255);
  EXPECT_EQ(mask.at<uchar>(35, 5), 0);
}

TEST(GradientFusion, QuarterSizesAndOddSidesMerge) {
  struct Case {
    cv::Size size, quarter;
  };
  // Quarter sizes are truncated: 66 x 30 gives 16 x 7. The merged output must still come back at
  // the full 66 x 30.
  for (const Case& c : {Case{{1600, 1200}, {400, 300}}, Case{{2000, 1500}, {500, 375}}, Case{{66, 30}, {16, 7}}}) {
    const std::vector<cv::Mat> images = bracket(c.size);
    const std::vector<cv::Mat> before = deepCopy(images);
    zuv::GDF_HDR fusion;
    cv::Mat out;
    // Success is 0 here but 1 for the multi-band fusion; a refusal is -1 in both.
    ASSERT_EQ(fusion.run(images, out), 0) << c.size;
    EXPECT_EQ(fusion.quarterImages[0].size(), c.quarter);
    EXPECT_EQ(fusion.luminance.size(), c.quarter);
    ASSERT_EQ(out.size(), c.size);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(maxDiff(images[k], before[k]), 0.0);  // only read
    cv::Scalar mean, dev;
    cv::meanStdDev(out, mean, dev);
    // A flat image of the right size would pass the checks above, so the spread of the blue
    // channel must show real content.
    EXPECT_GT(dev[0], 20.0) << c.size;
  }
}

TEST(GradientFusion, RefusesBadBrackets) {
  const std::vector<cv::Mat> good = bracket({64, 32});
  struct Case {
    const char* name;
    std::vector<cv::Mat> images;
  };
  const Case cases[] = {{"two", {good[0], good[1]}},
                        {"narrower than 16", bracket({15, 40})},
                        {"mixed types", {good[0], good[1], cv::Mat(32, 64, CV_8UC1, cv::Scalar(3))}}};
  for (const Case& c : cases) {
    zuv::GDF_HDR fusion;
    cv::Mat out(3, 3, CV_8UC3, cv::Scalar::all(7));
    EXPECT_EQ(fusion.run(c.images, out), -1) << c.name;
    EXPECT_EQ(out.size(), cv::Size(3, 3)) << c.name;
  }
}

// --- facade ------------------------------------------------------------------

TEST(SaturationBoost, PushesChannelsFromTheirMean) {
  cv::Mat image(1, 3, CV_8UC3);
  image.at<cv::Vec3b>(0) = {100, 150, 200};
  image.at<cv::Vec3b>(1) = {77, 77, 77};
  image.at<cv::Vec3b>(2) = {0, 0, 255};
  // Each channel becomes mean + 1.3 * (value - mean). For 100, 150, 200 the mean is 150, giving
  // 85, 150, 215; for 0, 0, 255 the results -25.5 and 306 are clamped to 0 and 255.
  ASSERT_EQ(zuv::saturationBoost(image, 1.3f), 0);
  EXPECT_EQ(image.at<cv::Vec3b>(0), cv::Vec3b(85, 150, 215));
  EXPECT_EQ(image.at<cv::Vec3b>(1), cv::Vec3b(77, 77, 77));
  EXPECT_EQ(image.at<cv::Vec3b>(2), cv::Vec3b(0, 0, 255));
  cv::Mat big(33, 47, CV_8UC3);  // uneven thread ranges
  cv::randu(big, 0, 256);
  cv::Mat want = big.clone();
  want.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) {
    const float m = (p[0] + p[1] + p[2]) / 3.f;
    for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uchar>(int((p[k] - m) * 2.f + m));
  });
  ASSERT_EQ(zuv::saturationBoost(big, 2.f), 0);
  EXPECT_LE(maxDiff(big, want), 1.0);
  cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(3));
  EXPECT_EQ(zuv::saturationBoost(grey, 1.3f), -1);
}

TEST(HdrFacade, MethodsDeliverTheirFusionBoostedOrNot) {
  const std::vector<cv::Mat> images = bracket({160, 80});
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    cv::Mat direct;
    // Each side gets its own copy, since the multi-band fusion changes its inputs and a second run
    // on them would start from other pixels.
    std::vector<cv::Mat> a = deepCopy(images), b = deepCopy(images);
    if (method == 1) {
      zuv::GDF_HDR fusion;
      ASSERT_EQ(fusion.run(a, direct), 0);
    } else {
      zuv::MBB_HDR fusion;
      fusion.toneMappingMethod = method == 0 ? 1 : 2;
      ASSERT_EQ(fusion.run(a, direct), 1);
    }
    // Methods 0 and 1 are boosted by 1.3 after the fusion; method 2 is delivered as it comes.
    if (method != 2) zuv::saturationBoost(direct, 1.3f);
    zuv::HDR hdr;
    hdr.method = method;
    cv::Mat out;
    ASSERT_EQ(hdr.process(b, out), 0);
    EXPECT_EQ(maxDiff(out, direct), 0.0);
  }
}

TEST(HdrFacade, CustomCentreOnlyWhenSet) {
  const std::vector<cv::Mat> images = bracket({160, 80});
  auto merge = [&](bool set, float centre) {
    zuv::HDR hdr;
    hdr.deghost = false;
    hdr.customCentreSet = set;
    hdr.customCentre = centre;
    // Two exposures are used because a bracket of three ignores the custom centre, which would
    // make the last check fail.
    std::vector<cv::Mat> two = deepCopy({images[0], images[2]});
    cv::Mat out;
    EXPECT_EQ(hdr.process(two, out), 0);
    return out;
  };
  EXPECT_EQ(maxDiff(merge(false, 127.5f), merge(false, 30.f)), 0.0);
  EXPECT_GT(maxDiff(merge(false, 127.5f), merge(true, 30.f)), 10.0);
}

TEST(HdrFacade, FailuresLeaveTheOutput) {
  const cv::Mat kept(5, 5, CV_8UC3, cv::Scalar(1, 2, 3));
  struct Case {
    const char* name;
    int method;
    std::vector<cv::Mat> images;
  };
  const Case cases[] = {{"unknown method", 7, bracket({64, 32})},
                        {"refused by the multi-band fusion", 0, {}},
                        {"refused by the gradient-domain fusion", 1, bracket({64, 32})}};
  for (const Case& c : cases) {
    zuv::HDR hdr;
    hdr.method = c.method;
    std::vector<cv::Mat> images = c.images;
    // The gradient-domain fusion needs three exposures, so dropping one forces its refusal. Only
    // the local vector shrinks; the case table is const.
    if (c.method == 1) images.pop_back();
    cv::Mat out = kept.clone();
    EXPECT_EQ(hdr.process(images, out), -1) << c.name;
    EXPECT_EQ(maxDiff(out, kept), 0.0) << c.name;
  }
}

}  // namespace

namespace {

TEST(HdrFacade, BoostsIntoTheCallersRegion) {
  const std::vector<cv::Mat> images = bracket({64, 32});
  zuv::HDR hdr;
  cv::Mat whole;
  ASSERT_EQ(hdr.process(deepCopy(images), whole), 0);
  cv::Mat canvas(40, 80, CV_8UC3, cv::Scalar::all(9));
  // The region is a view into the canvas with the size and type of the result. The facade must
  // write through it: a newly allocated output would leave the canvas at 9.
  cv::Mat region = canvas(cv::Rect(8, 4, 64, 32));
  ASSERT_EQ(hdr.process(deepCopy(images), region), 0);
  EXPECT_EQ(maxDiff(canvas(cv::Rect(8, 4, 64, 32)), whole), 0.0);
  EXPECT_EQ(canvas.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));
}

}  // namespace
