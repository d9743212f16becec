// The four-view spherical detector: its view tables against an independent
// reference of the unified projection, the view-border and class filters,
// the mapping of boxes back to the panorama and the soft suppression.

#include "detection/spherical_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <Eigen/Geometry>

namespace {

constexpr int W = 2048, H = 1024;

// Hands out prepared detections, one list per view in call order.
class ScriptedDetector : public bva::Detector {
 public:
  explicit ScriptedDetector(std::vector<std::vector<bva::Detection>> views, int code = 0)
      : views_(std::move(views)), code_(code) {}
  int open() const override { return 0; }
  int detect(const cv::Mat& image, std::vector<bva::Detection>& out, bool nms) override {
    EXPECT_TRUE(nms);
    EXPECT_EQ(cv::Size(416, 416), image.size());
    const size_t view = calls_++ % 4;
    if (view < views_.size()) out.insert(out.end(), views_[view].begin(), views_[view].end());
    return code_;
  }

 private:
  std::vector<std::vector<bva::Detection>> views_;
  int code_;
  size_t calls_ = 0;
};

bva::Detection Det(double x, double y, double w, double h, float score = 0.9f, const char* name = "person") {
  bva::Detection d;
  d.className = name;
  d.score = score;
  d.box = cv::Rect2d(x, y, w, h);
  return d;
}

// Column distance on the cyclic panorama.
double ColumnGap(double a, double b) {
  const double d = std::fmod(std::abs(a - b), W);
  return std::min(d, W - d);
}

TEST(ViewCamera, ARayNinetyDegreesOffTheAxisLandsOnTheViewEdge) {
  const bva::ViewCamera camera;
  EXPECT_NEAR(0.425, camera.focal, 1e-12);
  const cv::Vec3f right = camera.unproject(1.0f, 0.5f), top = camera.unproject(0.5f, 0.0f);
  EXPECT_NEAR(0, right[0], 1e-6);
  EXPECT_NEAR(1, right[1], 1e-6);
  EXPECT_NEAR(0, top[0], 1e-6);
  EXPECT_NEAR(1, top[2], 1e-6);  // above the centre looks up
  const cv::Vec3f centre = camera.unproject(0.5f, 0.5f);
  EXPECT_NEAR(1, centre[0], 1e-7);
}

// The reference lifts each view point with the unified model's closed form
// (Mei's lifting), turns it with Eigen and maps it to the panorama, all in
// double precision.
TEST(SphericalDetector, ViewMapsMatchADoublePrecisionReference) {
  bva::SphericalDetector detector(std::make_shared<ScriptedDetector>(std::vector<std::vector<bva::Detection>>{}), W, H);
  const double xi = 0.85, focal = 0.425;
  double worst = 0;
  for (int j = 0; j < 4; ++j) {
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(j * M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const cv::Mat& map = detector.viewMap(j);
    ASSERT_EQ(CV_32FC2, map.type());
    ASSERT_EQ(cv::Size(416, 416), map.size());
    for (int r = 0; r < 416; r += 5) {
      for (int c = 0; c < 416; c += 5) {
        const double b = (c / 416.0 - 0.5) / focal, a = (r / 416.0 - 0.5) / focal;
        const double rr = a * a + b * b;
        const double k = (xi + std::sqrt(1 + (1 - xi * xi) * rr)) / (rr + 1);
        // Camera frame (right, down, forward) to the view's (forward, right, up).
        const Eigen::Vector3d ray = turn * Eigen::Vector3d(k - xi, k * b, -k * a).normalized();
        double lon = std::atan2(ray.y(), ray.x());
        if (lon < 0) lon += 2 * M_PI;
        const double lat = std::atan2(ray.z(), std::hypot(ray.x(), ray.y()));
        const cv::Vec2f got = map.at<cv::Vec2f>(r, c);
        worst = std::max({worst, ColumnGap(got[0], W * lon / (2 * M_PI)), std::abs(got[1] - H * (M_PI / 2 - lat) / M_PI)});
      }
    }
    // The view's centre looks at longitude j x 90 degrees on the horizon.
    const cv::Vec2f centre = map.at<cv::Vec2f>(208, 208);
    EXPECT_NEAR(0, ColumnGap(centre[0], j * W / 4.0), 1e-2) << "view " << j;
    EXPECT_NEAR(H / 2.0, centre[1], 1e-2);
  }
  EXPECT_LT(worst, 0.01);
}

TEST(SphericalDetector, DropsBoxesAtTheViewSidesAndOtherClasses) {
  // View 0: margins max(5, 0.1 w) on the left and right; view 1: the class filter.
  std::vector<std::vector<bva::Detection>> views = {
      {Det(5, 100, 20, 20), Det(5.01, 150, 20, 20, 0.8f), Det(10, 200, 100, 40), Det(10.5, 300, 100, 40, 0.7f),
       Det(416 - 5 - 20, 250, 20, 20), Det(200, 0, 10, 10, 0.6f)},
      {Det(200, 150, 30, 30, 0.9f, "car"), Det(200, 250, 30, 30, 0.9f, "dog")},
  };
  bva::SphericalDetector detector(std::make_shared<ScriptedDetector>(views), W, H);
  detector.classNames = {"person", "dog"};
  std::vector<bva::Detection> found = {Det(0, 0, 1, 1)};  // replaced
  ASSERT_EQ(0, detector.detect(cv::Mat(H, W, CV_8UC3, cv::Scalar::all(128)), found, false));
  std::vector<float> scores;
  for (const auto& d : found) scores.push_back(d.score);
  // Kept: 5.01 (> 5), 10.5 (> 10), the top-edge box (vertical edges are not tested), the dog.
  ASSERT_EQ(4u, found.size());
  EXPECT_FLOAT_EQ(0.8f, found[0].score);
  EXPECT_FLOAT_EQ(0.7f, found[1].score);
  EXPECT_FLOAT_EQ(0.6f, found[2].score);
  EXPECT_EQ("dog", found[3].className);
}

TEST(SphericalDetector, ASeamBoxOfViewZeroStartsLeftOfZero) {
  bva::SphericalDetector detector(std::make_shared<ScriptedDetector>(std::vector<std::vector<bva::Detection>>{}), W, H);
  const cv::Rect2d seam = detector.viewBoxToPanorama({188, 188, 40, 40}, 0);
  EXPECT_LT(seam.x, 0);
  EXPECT_GT(seam.x + seam.width, 0);
  EXPECT_NEAR(0, seam.x + seam.width / 2, 1.0);
  EXPECT_NEAR(H / 2.0, seam.y + seam.height / 2, 1.0);
}

TEST(SphericalDetector, SizeCorrectionShrinksBoxesWhoseCentreIsOffTheirCorners) {
  // Off the horizon the mapped corners spread unevenly about the mapped
  // centre; a high decay then shrinks the box, no decay keeps the corners' extent.
  auto inner = std::make_shared<ScriptedDetector>(std::vector<std::vector<bva::Detection>>{});
  bva::SphericalDetectorParams none;
  none.sizeDecay = 0;
  bva::SphericalDetectorParams strong;
  strong.sizeDecay = 0.01;
  const bva::SphericalDetector plain(inner, W, H, none), decayed(inner, W, H, strong);
  const cv::Rect2d box(180, 40, 60, 60);
  const cv::Rect2d a = plain.viewBoxToPanorama(box, 1), b = decayed.viewBoxToPanorama(box, 1);
  EXPECT_LT(b.height, a.height * 0.95);
  // At the view's centre the box is symmetric about its centre: nothing changes.
  const cv::Rect2d c = plain.viewBoxToPanorama({188, 188, 40, 40}, 1), d = decayed.viewBoxToPanorama({188, 188, 40, 40}, 1);
  EXPECT_NEAR(c.width, d.width, 0.05 * c.width);
  EXPECT_NEAR(c.height, d.height, 0.05 * c.height);
}

TEST(SphericalDetector, SoftSuppressionAcrossTheSeam) {
  bva::SphericalDetectorParams params;  // decay 10, threshold 0.2
  const bva::SphericalDetector detector(std::make_shared<ScriptedDetector>(std::vector<std::vector<bva::Detection>>{}),
                                        1000, 500, params);
  // b overlaps a across the seam with IoU 1/3; c overlaps a by t: IoU t / (20 - t).
  const cv::Rect2d a(-5, 100, 10, 100);
  struct Case {
    double t;
    float cScore;
  } cases[] = {{0.198, 0.3f},  // IoU 0.009999: untouched
               {0.2, static_cast<float>(0.3 * std::exp(-std::pow(0.2 / 19.8, 2) * 10))}};
  for (const Case& c : cases) {
    std::vector<bva::Detection> d = {Det(990, 100, 10, 100, 0.5f), Det(a.x, a.y, a.width, a.height, 0.9f),
                                     Det(5 - c.t, 100, 10, 100, 0.3f)};
    detector.suppressDuplicates(d);
    // a is taken first; b is scaled by exp(-(1/3)^2 x 10) to 0.165 and dropped.
    ASSERT_EQ(2u, d.size());
    EXPECT_FLOAT_EQ(0.9f, d[0].score);
    EXPECT_FLOAT_EQ(c.cScore, d[1].score);
  }

  // A weaker duplicate that stays above the threshold keeps its scaled score.
  std::vector<bva::Detection> two = {Det(100, 100, 10, 100, 0.8f), Det(109, 100, 10, 100, 0.9f)};
  const double iou = 1.0 / 19;
  detector.suppressDuplicates(two);
  ASSERT_EQ(2u, two.size());
  EXPECT_NEAR(0.8 * std::exp(-iou * iou * 10), two[0].score, 1e-6);

  // All scores 0: nothing is taken and nothing survives.
  std::vector<bva::Detection> zeros = {Det(0, 0, 10, 10, 0), Det(5, 0, 10, 10, 0)};
  detector.suppressDuplicates(zeros);
  EXPECT_TRUE(zeros.empty());
}

TEST(SphericalDetector, AnswersTheInnerCodeOnlyWhenEveryViewFailed) {
  std::vector<bva::Detection> found;
  const cv::Mat pano(H, W, CV_8UC3, cv::Scalar::all(128));
  bva::SphericalDetector failing(std::make_shared<ScriptedDetector>(std::vector<std::vector<bva::Detection>>{}, 3), W, H);
  EXPECT_EQ(3, failing.detect(pano, found, true));
  EXPECT_EQ(bva::kEmptyImage, failing.detect(cv::Mat(), found, true));
  // The status is the inner detector's.
  struct Broken : ScriptedDetector {
    Broken() : ScriptedDetector({}) {}
    int open() const override { return 20; }
  };
  EXPECT_EQ(20, bva::SphericalDetector(std::make_shared<Broken>(), W, H).open());
}

}  // namespace
