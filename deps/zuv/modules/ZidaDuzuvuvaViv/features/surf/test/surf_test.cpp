// SURF by its properties: there is no reference implementation to compare
// with, so the tests check what the detector must do to images whose
// answer is known (blobs, turned and scaled copies).

#include "ZidaDuzuvuvaViv/features/surf/surf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

namespace {

using cv::kor::features2d::SURF;

// The values equal the defaults of create, and each call builds a new detector, so no settings or
// state pass from one use to the next.
cv::Ptr<SURF> calibrationSurf() { return SURF::create(100, 4, 3, false, false); }

// Grey image of random blobs, bars and corners: enough structure for some
// hundreds of key points.
cv::Mat texture(int size, uint32_t seed) {
  // A seed repeats the same image within one build, but std::uniform_int_distribution may yield
  // other numbers with another standard library. That is why the tests using this image set loose
  // lower bounds on key point counts instead of exact ones.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pos(0, size - 1), radius(3, 18), level(0, 255);
  cv::Mat image(size, size, CV_8U, cv::Scalar(120));
  for (int i = 0; i < 220; ++i) {
    const cv::Point p(pos(random), pos(random));
    if (i % 3 == 0) {
      cv::circle(image, p, radius(random), cv::Scalar(level(random)), -1, cv::LINE_AA);
    } else if (i % 3 == 1) {
      // With radius between 3 and 18, the opposite corner lies 3 to 18 pixels right and 6 to 36
      // pixels down. Shapes may run over the border, where OpenCV clips them.
      cv::rectangle(image, p, p + cv::Point(radius(random), 2 * radius(random)), cv::Scalar(level(random)), -1);
    } else {
      // The corners cannot fall on one line: the cross product of the two edges is r1 * r2 - 3 *
      // 2, at least 9 - 6 = 3.
      const std::vector<cv::Point> tri = {p, p + cv::Point(radius(random), 3), p + cv::Point(2, radius(random))};
      cv::fillConvexPoly(image, tri, cv::Scalar(level(random)), cv::LINE_AA);
    }
  }
  cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
  return image;
}

// Smoothed uniform noise: blob-like structure at every position.
cv::Mat smoothNoise(int size, uint64_t seed, double sigma) {
  cv::Mat noise(size, size, CV_8U);
  // The upper bound is exclusive, so the pixels cover 0 to 255.
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), sigma);
  // Blurring averages neighbours and pulls the values towards the middle, so the range is
  // stretched back to the full 0 to 255 to regain contrast.
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  return noise;
}

cv::Mat gaussianBlob(int size, cv::Point2f center, float sigma) {
  cv::Mat image(size, size, CV_8U);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d2 = (x - center.x) * (x - center.x) + (y - center.y) * (y - center.y);
      // The background is 40 and the peak at most 240, so nothing is clipped and the blob keeps
      // its Gaussian shape. At one sigma from the centre the value is 40 + 200 * 0.607, about 161.
      image.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(40 + 200 * std::exp(-d2 / (2 * sigma * sigma)));
    }
  }
  return image;
}

// Relies on the detector returning key points strongest first. The vector must not be empty and
// must outlive the returned reference.
const cv::KeyPoint& strongest(const std::vector<cv::KeyPoint>& keypoints) { return keypoints.front(); }

TEST(Surf, SameResultWithOneAndEightThreads) {
  const cv::Mat image = texture(320, 1);
  const int threads = cv::getNumThreads();
  std::vector<cv::KeyPoint> k1, k8;
  cv::Mat d1, d8;
  cv::setNumThreads(1);
  calibrationSurf()->detectAndCompute(image, cv::noArray(), k1, d1);
  cv::setNumThreads(8);
  calibrationSurf()->detectAndCompute(image, cv::noArray(), k8, d8);
  // The thread count is global to the process. It is restored before the first ASSERT, since a
  // failing ASSERT leaves the test at once and would pass the changed count on to later tests.
  cv::setNumThreads(threads);
  ASSERT_GT(k1.size(), 100u);
  ASSERT_EQ(k1.size(), k8.size());
  for (size_t i = 0; i < k1.size(); ++i) {
    // The comparison is exact and by index, so both the floating-point values and the order of the
    // key points must not depend on how the work is split.
    EXPECT_EQ(k1[i].pt, k8[i].pt) << i;
    EXPECT_EQ(k1[i].size, k8[i].size) << i;
    EXPECT_EQ(k1[i].angle, k8[i].angle) << i;
    EXPECT_EQ(k1[i].response, k8[i].response) << i;
  }
  EXPECT_EQ(cv::norm(d1, d8, cv::NORM_INF), 0.0);
  // Strongest first.
  for (size_t i = 1; i < k1.size(); ++i) EXPECT_GE(k1[i - 1].response, k1[i].response);
}

TEST(Surf, BrokenPreconditionsRaiseAssertions) {
  const char* const detect = "cv::kor::features2d::SURF_Impl::detectAndCompute";
  const std::string imageText = "!_img.empty() && CV_MAT_DEPTH(imgtype) == CV_8U && (imgcn == 1 || imgcn == 3 || imgcn == 4)";
  struct Case {
    cv::Mat image, mask;
    // When set, the call asks for provided key points to be described but passes no descriptor
    // output.
    bool provided;
    double threshold;
    int octaves, layers;
    std::string text;
  };
  const cv::Mat grey(64, 64, CV_8U, cv::Scalar(5));
  // Each row breaks one condition and keeps the others valid, so the expected text identifies the
  // check that fired. The texts must match the detector's conditions character for character.
  const Case cases[] = {
      {cv::Mat(), {}, false, 100, 4, 3, imageText},
      {cv::Mat(64, 64, CV_16U, cv::Scalar(5)), {}, false, 100, 4, 3, imageText},
      {cv::Mat(64, 64, CV_8UC2, cv::Scalar(5, 5)), {}, false, 100, 4, 3, imageText},
      {grey, {}, true, 100, 4, 3, "_descriptors.needed() || !useProvidedKeypoints"},
      {grey, cv::Mat(32, 64, CV_8U, cv::Scalar(1)), false, 100, 4, 3,
       "mask.empty() || (mask.type() == CV_8U && mask.size() == img.size())"},
      {grey, cv::Mat(64, 64, CV_16U, cv::Scalar(1)), false, 100, 4, 3,
       "mask.empty() || (mask.type() == CV_8U && mask.size() == img.size())"},
      {grey, {}, false, -1, 4, 3, "hessianThreshold >= 0"},
      {grey, {}, false, 100, 0, 3, "nOctaves > 0"},
      {grey, {}, false, 100, 4, 0, "nOctaveLayers > 0"},
  };
  for (const Case& c : cases) {
    // Creation stands outside the try block: bad parameters must be accepted here and raise only
    // in detectAndCompute.
    auto surf = SURF::create(c.threshold, c.octaves, c.layers, false, false);
    std::vector<cv::KeyPoint> keypoints;
    try {
      if (c.provided) {
        surf->detectAndCompute(c.image, c.mask, keypoints, cv::noArray(), true);
      } else {
        cv::Mat descriptors;
        surf->detectAndCompute(c.image, c.mask, keypoints, descriptors);
      }
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.code, -215);
      EXPECT_EQ(e.err, c.text);
      EXPECT_EQ(e.func, detect);
    }
  }
}

TEST(Surf, UprightAndDescriptorLength) {
  const cv::Mat image = texture(256, 2);
  for (bool extended : {false, true}) {
    for (bool upright : {false, true}) {
      auto surf = SURF::create(100, 4, 3, extended, upright);
      EXPECT_EQ(surf->descriptorSize(), extended ? 128 : 64);
      EXPECT_EQ(surf->descriptorType(), CV_32F);
      EXPECT_EQ(surf->defaultNorm(), cv::NORM_L2);
      std::vector<cv::KeyPoint> keypoints;
      cv::Mat descriptors;
      surf->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
      ASSERT_GT(keypoints.size(), 50u);
      ASSERT_EQ(descriptors.rows, static_cast<int>(keypoints.size()));
      ASSERT_EQ(descriptors.cols, extended ? 128 : 64);
      int not270 = 0;
      for (size_t i = 0; i < keypoints.size(); ++i) {
        EXPECT_NEAR(cv::norm(descriptors.row(static_cast<int>(i))), 1.0, 1e-5);
        // An upright detector reports the constant 270, so exact comparison works. A detector that
        // computes orientations may still hit 270 now and then, hence the demand below for only
        // more than half to differ.
        if (keypoints[i].angle != 270.0f) ++not270;
        EXPECT_TRUE(keypoints[i].class_id == 1 || keypoints[i].class_id == -1);
      }
      if (upright) {
        EXPECT_EQ(not270, 0);
      } else {
        EXPECT_GT(not270, static_cast<int>(keypoints.size()) / 2);
      }
    }
  }
  // A vector of floats receives the descriptors as one run.
  std::vector<cv::KeyPoint> keypoints;
  std::vector<float> flat;
  cv::Mat rows;
  calibrationSurf()->detectAndCompute(image, cv::noArray(), keypoints, flat);
  calibrationSurf()->detectAndCompute(image, cv::noArray(), keypoints, rows);
  ASSERT_EQ(flat.size(), keypoints.size() * 64);
  // The Mat wraps the vector's data as one column, and reshape cuts it into rows of 64: 100 key
  // points would give 6400 floats, then 100 x 64. The size check above must come first, as reshape
  // and norm raise on sizes that do not fit.
  EXPECT_EQ(cv::norm(cv::Mat(flat).reshape(1, rows.rows), rows, cv::NORM_INF), 0.0);
}

TEST(Surf, BlobIsFoundAtItsCentreAndItsSizeFollowsTheScale) {
  // The box-filter response of a Gaussian blob peaks at a wavelet size of
  // about 5.7 sigma: a sigma of 2 would peak below the first searched layer
  // (15), so the blob here has sigma 2.75 (wavelet size 16).
  const cv::Point2f center(40.3f, 38.6f);
  auto surf = SURF::create(10, 4, 3, false, false);
  std::vector<cv::KeyPoint> small, large;
  surf->detect(gaussianBlob(80, center, 2.75f), small);
  surf->detect(gaussianBlob(160, center * 2, 5.5f), large);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  EXPECT_NEAR(strongest(small).pt.x, center.x, 0.5);
  EXPECT_NEAR(strongest(small).pt.y, center.y, 0.5);
  EXPECT_EQ(strongest(small).class_id, -1);  // a bright blob: negative trace
  EXPECT_NEAR(strongest(large).pt.x, 2 * center.x, 1.0);
  EXPECT_NEAR(strongest(large).pt.y, 2 * center.y, 1.0);
  EXPECT_EQ(strongest(small).size, 16);
  // By the 5.7 sigma rule the large blob peaks near 5.7 * 5.5 = 31.4, and 31.4 / 16 is about 1.96.
  // The tolerance leaves room for the discrete steps between layer sizes.
  EXPECT_NEAR(strongest(large).size / strongest(small).size, 2.0, 0.3);
}

TEST(Surf, QuarterTurnAddsNinetyDegrees) {
  const cv::Mat image = texture(256, 3);
  cv::Mat turned;
  cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
  std::vector<cv::KeyPoint> a, b;
  calibrationSurf()->detect(image, a);
  calibrationSurf()->detect(turned, b);
  int compared = 0, agreeing = 0;
  for (const cv::KeyPoint& p : a) {
    // Clockwise: (x, y) -> (H - 1 - y, x).
    const cv::Point2f q(image.rows - 1 - p.pt.y, p.pt.x);
    for (const cv::KeyPoint& r : b) {
      // Size has to agree too, because key points of different scales can share a position and
      // have different orientations.
      if (cv::norm(r.pt - q) < 0.3 && r.size == p.size) {
        ++compared;
        // Adding 720 keeps the dividend positive, as fmod keeps the sign. For example, 10 - 280 =
        // -270 becomes 450, which reduces to 90.
        const float d = std::fmod(r.angle - p.angle + 720.0f, 360.0f);
        if (std::fabs(d - 90.0f) <= 2.0f) ++agreeing;
        break;
      }
    }
  }
  // Without a minimum number of pairs, the ratio below would hold trivially for 0 of 0.
  ASSERT_GT(compared, 50);
  EXPECT_GE(agreeing, compared * 9 / 10) << agreeing << " of " << compared;
}

TEST(Surf, TurnedAndScaledCopyMatches) {
  const cv::Mat image = smoothNoise(300, 1, 2.5);
  // Turns by 30 degrees and enlarges 1.5 times about (150, 150), which stays in place. Parts of
  // the image therefore leave the 450 x 450 frame, and uncovered areas are filled by reflection.
  const cv::Mat T = cv::getRotationMatrix2D(cv::Point2f(150, 150), 30, 1.5);
  cv::Mat warped;
  cv::warpAffine(image, warped, T, cv::Size(450, 450), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  calibrationSurf()->detectAndCompute(image, cv::noArray(), ka, da);
  calibrationSurf()->detectAndCompute(warped, cv::noArray(), kb, db);
  std::vector<cv::DMatch> matches;
  // Cross-checking keeps only pairs in which each descriptor is the other's nearest.
  cv::BFMatcher(cv::NORM_L2, true).match(da, db, matches);
  ASSERT_GT(matches.size(), 50u);
  int fitting = 0;
  for (const cv::DMatch& m : matches) {
    const cv::Point2f p = ka[m.queryIdx].pt;
    // warpAffine takes T as the map from source to result, so the same matrix predicts where a key
    // point should land.
    const cv::Point2f want(static_cast<float>(T.at<double>(0, 0) * p.x + T.at<double>(0, 1) * p.y + T.at<double>(0, 2)),
                           static_cast<float>(T.at<double>(1, 0) * p.x + T.at<double>(1, 1) * p.y + T.at<double>(1, 2)));
    if (cv::norm(kb[m.trainIdx].pt - want) < 2.0) ++fitting;
  }
  // Points moved out of the frame have no true partner but can still be paired, so a share of
  // misfits is expected.
  EXPECT_GE(fitting, static_cast<int>(matches.size() * 0.6)) << fitting << " of " << matches.size();
}

TEST(Surf, NoKeypointsLeaveTheDescriptorsAlone) {
  const cv::Mat flat(100, 100, CV_8U, cv::Scalar(77));
  std::vector<cv::KeyPoint> keypoints = {cv::KeyPoint(5, 5, 9)};
  cv::Mat descriptors(3, 64, CV_32F, cv::Scalar(7));
  // An unchanged data pointer shows that the matrix was not reallocated, which equal contents
  // alone would not prove.
  const uchar* data = descriptors.data;
  calibrationSurf()->detectAndCompute(flat, cv::noArray(), keypoints, descriptors);
  EXPECT_TRUE(keypoints.empty());
  EXPECT_EQ(descriptors.data, data);
  EXPECT_EQ(descriptors.rows, 3);
  EXPECT_EQ(cv::countNonZero(descriptors != 7), 0);
  // An image smaller than the first wavelet finds nothing, without error.
  calibrationSurf()->detectAndCompute(cv::Mat(8, 8, CV_8U, cv::Scalar(3)), cv::noArray(), keypoints, descriptors);
  EXPECT_TRUE(keypoints.empty());
}

TEST(Surf, MaskLimitsDetection) {
  const cv::Mat image = texture(256, 5);
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  mask(cv::Rect(0, 0, 128, 256)).setTo(255);
  std::vector<cv::KeyPoint> keypoints;
  calibrationSurf()->detect(image, keypoints, mask);
  ASSERT_GT(keypoints.size(), 20u);
  // A key point's centre may lie past the mask edge by less than half its size: with size 20, x
  // must stay below 138.
  for (const cv::KeyPoint& k : keypoints) EXPECT_LT(k.pt.x, 128 + k.size / 2) << k.pt;
}

TEST(Surf, ProvidedKeypointsAreOnlyDescribed) {
  const cv::Mat image = texture(200, 6);
  // The fractional coordinates would reveal rounding or refinement of the position. Both are exact
  // in float, so they can be compared for equality.
  std::vector<cv::KeyPoint> keypoints = {cv::KeyPoint(100.5f, 90.25f, 20), cv::KeyPoint(50, 150, 15)};
  cv::Mat descriptors;
  calibrationSurf()->detectAndCompute(image, cv::noArray(), keypoints, descriptors, true);
  ASSERT_EQ(keypoints.size(), 2u);
  EXPECT_EQ(keypoints[0].pt, cv::Point2f(100.5f, 90.25f));
  EXPECT_EQ(descriptors.rows, 2);
  EXPECT_NEAR(cv::norm(descriptors.row(1)), 1.0, 1e-5);
}

}  // namespace
