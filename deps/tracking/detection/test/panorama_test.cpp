// Detection on generated panoramas (grey backdrop, saturated caps whose
// centres the generator's truth gives): the spherical detector with a
// colour detector and with the panorama net, and the saliency net.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "colour_detector.h"
#include "detection/saliency_detector.h"
#include "detection/spherical_detector.h"
#include "detection/yolov3_detector.h"
#include "generator/objects.h"
#include "onnx_nets.h"

namespace {

struct Panorama {
  cv::Mat image;
  std::vector<korv::CapTruth> caps;
};

Panorama Load(const char* variable) {
  Panorama p;
  const char* path = std::getenv(variable);
  if (path == nullptr) {
    ADD_FAILURE() << variable << " is not set";
    return p;
  }
  p.image = cv::imread(path);
  std::string error;
  EXPECT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", &p.caps, &error)) << error;
  return p;
}

// The direction of panorama position (column, row): longitude 2 pi column / W,
// latitude pi/2 - pi row / H.
cv::Vec3d Direction(double column, double row, const cv::Size& size) {
  const double lon = 2 * CV_PI * column / size.width, lat = CV_PI / 2 - CV_PI * row / size.height;
  return cv::Vec3d(std::cos(lon) * std::cos(lat), std::sin(lon) * std::cos(lat), std::sin(lat));
}

double DegreesApart(const cv::Rect2d& box, const korv::CapFrameTruth& truth, const cv::Size& size) {
  const cv::Vec3d a = Direction(box.x + box.width / 2, box.y + box.height / 2, size);
  const cv::Vec3d b = Direction(truth.column, truth.row, size);
  return std::acos(std::min(1.0, a.dot(b))) * 180 / CV_PI;
}

int ColourClass(const std::string& colour) { return colour == "red" ? 0 : colour == "green" ? 1 : 2; }

TEST(PanoramaDetection, AColourDetectorFindsTheSeamCapOnceAndWhole) {
  const Panorama p = Load("BVA_SEAM_CAP");
  ASSERT_FALSE(p.image.empty());
  ASSERT_EQ(1u, p.caps.size());
  auto colours = std::make_shared<bva_test::ColourDetector>();
  bva::SphericalDetector detector(colours, p.image.cols, p.image.rows);
  std::vector<bva::Detection> found;
  ASSERT_EQ(0, detector.detect(p.image, found, true));
  EXPECT_EQ(4, colours->calls());
  ASSERT_EQ(1u, found.size());
  const cv::Rect2d& box = found[0].box;
  EXPECT_TRUE(box.x < 0 || box.x + box.width > p.image.cols) << box;
  EXPECT_LT(DegreesApart(box, p.caps[0].frames[0], p.image.size()), 0.5) << box;
  EXPECT_EQ("person", found[0].className);
}

class PanoramaNet : public testing::Test {
 protected:
  void SetUp() override {
    // Per test: ctest runs the tests of this fixture at once, each a process.
    const std::string dir = testing::TempDir() + "/bva_panorama_" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
    ASSERT_TRUE(bva_test::WritePanoramaNet(dir + "net.onnx", {}));
    ASSERT_TRUE(bva_test::WritePanoramaNames(dir + "net.names"));
    // One box size for every colour, about a 6-degree cap seen in a view.
    bva::AnchorTable anchors = bva::kTrackingAnchors;
    anchors[2] = {20, 20, 20, 20, 20, 20};
    yolo_ = std::make_shared<bva::MNNYolov3Detector>(dir + "net.onnx", dir + "net.names", anchors, 0.4f, 0.45f,
                                                     cv::Size(416, 416), -1);
    ASSERT_EQ(0, yolo_->open());
  }

  std::shared_ptr<bva::MNNYolov3Detector> yolo_;
};

TEST_F(PanoramaNet, FindsEachCapWithItsClass) {
  for (const char* fixture : {"BVA_SEAM_CAP", "BVA_THREE_CAPS"}) {
    SCOPED_TRACE(fixture);
    const Panorama p = Load(fixture);
    ASSERT_FALSE(p.image.empty());
    bva::SphericalDetector detector(yolo_, p.image.cols, p.image.rows);
    std::vector<bva::Detection> found;
    ASSERT_EQ(0, detector.detect(p.image, found, true));
    ASSERT_EQ(p.caps.size(), found.size());
    for (const auto& cap : p.caps) {
      const bva::Detection* best = nullptr;
      for (const auto& d : found) {
        if (!best || DegreesApart(d.box, cap.frames[0], p.image.size()) <
                         DegreesApart(best->box, cap.frames[0], p.image.size())) {
          best = &d;
        }
      }
      EXPECT_LT(DegreesApart(best->box, cap.frames[0], p.image.size()), 4.0) << cap.colour << " " << best->box;
      EXPECT_EQ(ColourClass(cap.colour), best->classId) << cap.colour;
      EXPECT_EQ(bva_test::ColourClassName(ColourClass(cap.colour)), best->className);
    }
  }
}

// Whether the region holds the position, directly or one panorama width on.
bool Holds(const cv::Rect2d& box, double column, double row, int width, bool wrapped) {
  const bool inRows = row >= box.y && row <= box.y + box.height;
  const bool direct = column >= box.x && column <= box.x + box.width;
  const bool onceRound = column + width >= box.x && column + width <= box.x + box.width;
  return inRows && (direct || (wrapped && onceRound));
}

TEST(PanoramaSaliency, RegionsHoldTheRedCaps) {
  const std::string net = testing::TempDir() + "/bva_panorama_saliency.onnx";
  ASSERT_TRUE(bva_test::WriteSaliencyNet(net, 64));
  bva::MNNFcnSaliencyDetector detector(net, {832, 416}, 0.f, 0);
  ASSERT_EQ(0, detector.open());

  // The seam cap: its region runs on from the right edge into the wrapped
  // margin, past the panorama's width.
  const Panorama seam = Load("BVA_SEAM_CAP");
  ASSERT_FALSE(seam.image.empty());
  std::vector<bva::SalientRegion> regions;
  ASSERT_EQ(0, detector.detect(seam.image, true, regions));
  const auto& centre = seam.caps[0].frames[0];
  int holding = 0;
  for (const auto& r : regions) {
    if (Holds(r.box, centre.column, centre.row, seam.image.cols, true)) {
      ++holding;
      EXPECT_GT(r.box.x + r.box.width, seam.image.cols) << r.box;
    }
  }
  EXPECT_EQ(1, holding);

  // The red cap near the left edge is also whole in the margin: that region
  // is moved back by one width onto the first, both hold its centre.
  const Panorama three = Load("BVA_THREE_CAPS");
  ASSERT_FALSE(three.image.empty());
  ASSERT_EQ(0, detector.detect(three.image, true, regions));
  for (const auto& cap : three.caps) {
    if (cap.colour != "red") continue;
    int direct = 0;
    for (const auto& r : regions) direct += Holds(r.box, cap.frames[0].column, cap.frames[0].row, three.image.cols, false);
    EXPECT_EQ(2, direct);
  }
  // Green and blue have no red excess: only the red cap's two regions.
  EXPECT_EQ(2u, regions.size());
}

}  // namespace
