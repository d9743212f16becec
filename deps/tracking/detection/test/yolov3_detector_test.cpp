// The YOLOv3 detector: letterbox and restore, decoding of one output scale,
// and whole detections through small nets the tests write themselves.

#include "detection/yolov3_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "detection/private/network_runtime.h"
#include "onnx_nets.h"

namespace {

// Named after the running test: ctest runs each test as a process of its own,
// several at once, and they must not write one another's nets.
std::string Path(const std::string& name) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "/bva_yolo_" + (test ? std::string(test->name()) + "_" : "") + name;
}

// A 1 x channels x h x w output with every element 0 but those set.
cv::Mat Output(int channels, int h, int w) {
  const int sizes[4] = {1, channels, h, w};
  return cv::Mat(4, sizes, CV_32F, cv::Scalar(0));
}

float& At(cv::Mat& m, int c, int y, int x) { return m.ptr<float>(0, c)[y * m.size[3] + x]; }

TEST(Letterbox, KeepsTheInputSizeAndCentresOthersOnGrey) {
  const cv::Mat square(416, 416, CV_8UC3, cv::Scalar(1, 2, 3));
  float scale = 0, padX = -1, padY = -1;
  const cv::Mat same = bva::letterbox(square, {416, 416}, &scale, &padX, &padY);
  EXPECT_EQ(square.data, same.data);
  EXPECT_EQ(1.f, scale);
  EXPECT_EQ(0.f, padX);
  EXPECT_EQ(0.f, padY);

  const cv::Mat wide(960, 1920, CV_8UC3, cv::Scalar(200, 10, 60));
  const cv::Mat boxed = bva::letterbox(wide, {416, 416}, &scale, &padX, &padY);
  ASSERT_EQ(cv::Size(416, 416), boxed.size());
  EXPECT_FLOAT_EQ(416.f / 1920.f, scale);
  EXPECT_EQ(0.f, padX);
  EXPECT_EQ(104.f, padY);
  // 104 grey rows above and below, the picture between.
  EXPECT_EQ(cv::Vec3b(127, 127, 127), boxed.at<cv::Vec3b>(103, 200));
  EXPECT_EQ(cv::Vec3b(200, 10, 60), boxed.at<cv::Vec3b>(104, 200));
  EXPECT_EQ(cv::Vec3b(200, 10, 60), boxed.at<cv::Vec3b>(311, 200));
  EXPECT_EQ(cv::Vec3b(127, 127, 127), boxed.at<cv::Vec3b>(312, 200));

  const cv::Rect2d restored = bva::restoreBox({100, 154, 40, 40}, 1920, 960, scale, padX, padY);
  EXPECT_NEAR(461.5, restored.x, 0.1);
  EXPECT_NEAR(230.8, restored.y, 0.1);
  EXPECT_NEAR(184.6, restored.width, 0.1);
  EXPECT_NEAR(184.6, restored.height, 0.1);
  // Boxes past the picture are clamped to it.
  const cv::Rect2d edge = bva::restoreBox({-20, 90, 500, 400}, 1920, 960, scale, padX, padY);
  EXPECT_EQ(0, edge.x);
  EXPECT_EQ(0, edge.y);
  EXPECT_FLOAT_EQ(1919.f, static_cast<float>(edge.x + edge.width));
  EXPECT_FLOAT_EQ(959.f, static_cast<float>(edge.y + edge.height));
}

TEST(FeatureMap, ReadsChannelFirstOutputsOfThreeOrFourDimensions) {
  const int sizes3[3] = {5, 2, 3};
  cv::Mat three(3, sizes3, CV_32F);
  for (int i = 0; i < 30; ++i) three.ptr<float>()[i] = static_cast<float>(i);
  const bva::MNNFeatureMap map(three);
  EXPECT_EQ(5, map.channels());
  EXPECT_EQ(2, map.height());
  EXPECT_EQ(3, map.width());
  EXPECT_EQ(4 * 6 + 1 * 3 + 2, map.at(0, 4, 1, 2));

  cv::Mat four = Output(4, 3, 2);
  At(four, 3, 2, 1) = 7;
  const bva::MNNFeatureMap map4(four);
  EXPECT_EQ(7, map4.at(0, 3, 2, 1));
  EXPECT_EQ(0, map4.at(0, 2, 2, 1));
}

TEST(Softmax, StaysFiniteForLargeLogits) {
  std::vector<float> v = {1000, 1000, -1000};
  bva::softmax(v);
  EXPECT_FLOAT_EQ(0.5f, v[0]);
  EXPECT_FLOAT_EQ(0.5f, v[1]);
  EXPECT_EQ(0.f, v[2]);
}

TEST(ClassNames, TrimsBlanksAndSkipsEmptyLines) {
  ASSERT_TRUE(bva_test::WriteLines(Path("names.txt"), {"  person\t", "", " \r", "car\r", "hot dog "}));
  std::vector<std::string> names;
  ASSERT_TRUE(bva::readClassNames(Path("names.txt"), names));
  EXPECT_EQ((std::vector<std::string>{"person", "car", "hot dog"}), names);
  EXPECT_FALSE(bva::readClassNames(Path("missing.txt"), names));
}

struct ParseCase {
  const char* what;
  int classes;
  float threshold;
  std::vector<float> logits;  // class logits of the one live anchor
  bool decoded;
  int classId;
  float score;  // with objectness sigmoid(0) = 0.5
};

TEST(FeatureMapParser, DecodesAnchorsAtTheThreshold) {
  const float half = 0.5f;
  const ParseCase cases[] = {
      {"objectness equal to the threshold", 2, half, {0, 3}, true, 1, half * (std::exp(3.f) / (1 + std::exp(3.f)))},
      {"objectness just below", 2, std::nextafter(half, 1.f), {0, 3}, false, 0, 0},
      {"one class: objectness alone", 1, 0.3f, {-4}, true, 0, half},
      {"equal probabilities: the lower id", 3, 0.3f, {2, 2, 2}, true, 0, half / 3},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int per = c.classes + 5;
    cv::Mat out = Output(3 * per, 13, 13);
    // Every anchor silent but anchor 1 of cell (x 4, y 6).
    for (int a = 0; a < 3; ++a)
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) At(out, a * per + 4, y, x) = -50;
    At(out, per + 4, 6, 4) = 0;
    At(out, per + 2, 6, 4) = std::log(2.f);  // tw: twice the anchor's width
    for (int k = 0; k < c.classes; ++k) At(out, per + 5 + k, 6, 4) = c.logits[k];
    const bva::FeatureMapParser parser(c.classes, 0, c.threshold, bva::kTrackingAnchors[0]);
    std::vector<int> ids = {9};
    std::vector<cv::Rect> boxes = {{}};
    std::vector<float> scores = {9};
    parser.parse(416, 416, bva::MNNFeatureMap(out), ids, boxes, scores);
    ASSERT_EQ(c.decoded ? 2u : 1u, ids.size());  // appended behind what was there
    if (!c.decoded) continue;
    EXPECT_EQ(c.classId, ids[1]);
    EXPECT_FLOAT_EQ(c.score, scores[1]);
    // Cell centre (4.5, 6.5) x 32; anchor 1 of the stride-32 row is 119 x 254.
    EXPECT_NEAR(4.5 * 32, boxes[1].x + boxes[1].width / 2.0, 1.0);
    EXPECT_NEAR(6.5 * 32, boxes[1].y + boxes[1].height / 2.0, 1.0);
    EXPECT_NEAR(2 * 119, boxes[1].width, 1.0);
    EXPECT_NEAR(254, boxes[1].height, 1.0);
  }
}

TEST(ImageProcess, NormalisesEachChannelInRgbOrder) {
  const cv::Mat uniform(4, 6, CV_8UC3, cv::Scalar(10, 100, 200));  // B, G, R
  const cv::Mat yolo = bva::imageToBlob(uniform, bva::kYolov3Process);
  ASSERT_EQ(4, yolo.dims);
  EXPECT_EQ(3, yolo.size[1]);
  EXPECT_EQ(4, yolo.size[2]);
  EXPECT_EQ(6, yolo.size[3]);
  EXPECT_FLOAT_EQ(200 / 255.f, yolo.ptr<float>(0, 0)[23]);
  EXPECT_FLOAT_EQ(100 / 255.f, yolo.ptr<float>(0, 1)[23]);
  EXPECT_FLOAT_EQ(10 / 255.f, yolo.ptr<float>(0, 2)[23]);
  const cv::Mat saliency = bva::imageToBlob(uniform, bva::kSaliencyProcess);
  EXPECT_NEAR((200 - 123.68) * 0.01712, saliency.ptr<float>(0, 0)[7], 1e-5);
  EXPECT_NEAR((100 - 116.78) * 0.0175, saliency.ptr<float>(0, 1)[7], 1e-5);
  EXPECT_NEAR((10 - 103.94) * 0.01742, saliency.ptr<float>(0, 2)[7], 1e-5);
}

// Detections of the decoding net: a coloured 32 x 32 square on stride-32
// cell (5, 7) of a grey image.
class DecodingNet : public testing::Test {
 protected:
  static cv::Mat Square(const cv::Scalar& colour, cv::Size size = {416, 416}) {
    cv::Mat image(size, CV_8UC3, cv::Scalar::all(127));
    image(cv::Rect(160, 224, 32, 32)).setTo(colour);
    return image;
  }

  std::unique_ptr<bva::MNNYolov3Detector> Make(const bva_test::DecodingNetOptions& o,
                                               const std::vector<std::string>& names,
                                               const bva::AnchorTable& anchors = bva::kDefaultAnchors, int device = 0) {
    const std::string tag = std::to_string(++made_);
    EXPECT_TRUE(bva_test::WriteDecodingNet(Path("decoding" + tag + ".onnx"), o));
    EXPECT_TRUE(bva_test::WriteLines(Path("decoding" + tag + ".names"), names));
    return std::make_unique<bva::MNNYolov3Detector>(Path("decoding" + tag + ".onnx"), Path("decoding" + tag + ".names"),
                                                    anchors, 0.4f, 0.45f, cv::Size(416, 416), device);
  }

  static bva_test::DecodingNetOptions TwoClasses() {
    bva_test::DecodingNetOptions o;
    o.classes = 2;
    o.classWeights = {{4, 0, 0}, {0, 0, 4}};  // "red" from R, "blue" from B
    return o;
  }

  int made_ = 0;
};

TEST_F(DecodingNet, ARedSquareGivesTheComputedBox) {
  auto detector = Make(TwoClasses(), {"red", "blue"});
  ASSERT_EQ(0, detector->open());
  std::vector<bva::Detection> found;
  ASSERT_EQ(0, detector->detect(Square(cv::Scalar(0, 0, 255)), found, true));
  ASSERT_EQ(1u, found.size());
  // The box of cell (5, 7) and anchor 0 (116 x 90) of stride 32, as decoded.
  const float W = 416, gw = 13;
  const int cx = static_cast<int>(W * ((0.5f + 5) / gw)), cy = static_cast<int>(W * ((0.5f + 7) / gw));
  const int bw = static_cast<int>(W * (1.f * 116 * (1 / 32.f) / gw));
  const int bh = static_cast<int>(W * (1.f * 90 * (1 / 32.f) / gw));
  EXPECT_NEAR(176, cx, 1);
  EXPECT_NEAR(240, cy, 1);
  EXPECT_NEAR(116, bw, 1);
  const cv::Rect2d want(cx - bw / 2, cy - bh / 2, bw, bh);
  EXPECT_EQ(want, found[0].box);
  EXPECT_EQ(0, found[0].classId);
  EXPECT_EQ("red", found[0].className);
  // Objectness sigmoid(20 x 1 - 5), class 0 at e^4 / (e^4 + 1).
  const float p = std::exp(4.f) / (std::exp(4.f) + 1);
  EXPECT_NEAR(p / (1 + std::exp(-15.f)), found[0].score, 1e-5);

  // A blue square: R - G - B is negative, no objectness.
  found.clear();
  ASSERT_EQ(0, detector->detect(Square(cv::Scalar(255, 0, 0)), found, true));
  EXPECT_TRUE(found.empty());

  // BGRA detects like BGR; detect appends.
  cv::Mat bgra;
  cv::cvtColor(Square(cv::Scalar(0, 0, 255)), bgra, cv::COLOR_BGR2BGRA);
  ASSERT_EQ(0, detector->detect(bgra, found, true));
  ASSERT_EQ(0, detector->detect(Square(cv::Scalar(0, 0, 255)), found, true));
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(found[0].box, found[1].box);
  EXPECT_EQ(found[0].score, found[1].score);

  // Bad images append nothing.
  EXPECT_EQ(bva::kEmptyImage, detector->detect(cv::Mat(), found, true));
  EXPECT_EQ(bva::kBadChannels, detector->detect(cv::Mat(416, 416, CV_8UC1, cv::Scalar(0)), found, true));
  EXPECT_EQ(bva::kBadChannels, detector->detect(cv::Mat(416, 416, CV_8UC2, cv::Scalar(0)), found, true));
  EXPECT_EQ(2u, found.size());
}

TEST_F(DecodingNet, ALetterboxedImageGivesTheBoxInItsOwnPixels) {
  auto detector = Make(TwoClasses(), {"red", "blue"});
  // 832 x 832 scales by one half: the square falls on the same cell.
  cv::Mat big(832, 832, CV_8UC3, cv::Scalar::all(127));
  big(cv::Rect(320, 448, 64, 64)).setTo(cv::Scalar(0, 0, 255));
  std::vector<bva::Detection> found;
  ASSERT_EQ(0, detector->detect(big, found, true));
  ASSERT_EQ(1u, found.size());
  EXPECT_NEAR(352, found[0].box.x + found[0].box.width / 2, 2);
  EXPECT_NEAR(480, found[0].box.y + found[0].box.height / 2, 2);
  EXPECT_NEAR(232, found[0].box.width, 2);
}

TEST_F(DecodingNet, SuppressionMergesTheScalesAndOffKeepsThemAll) {
  bva_test::DecodingNetOptions o = TwoClasses();
  o.open[1] = true;
  // Equal anchors on every scale: the square's five boxes (one on stride 32,
  // four on stride 16) overlap by more than the suppression threshold.
  bva::AnchorTable same;
  for (auto& row : same) row = {128, 128, 128, 128, 128, 128};
  auto detector = Make(o, {"red", "blue"}, same);
  std::vector<bva::Detection> merged, all;
  ASSERT_EQ(0, detector->detect(Square(cv::Scalar(0, 0, 255)), merged, true));
  ASSERT_EQ(0, detector->detect(Square(cv::Scalar(0, 0, 255)), all, false));
  EXPECT_EQ(1u, merged.size());
  ASSERT_EQ(5u, all.size());
  EXPECT_NEAR(176, all[0].box.x + all[0].box.width / 2, 1);  // stride 32 first
  EXPECT_NEAR(168, all[1].box.x + all[1].box.width / 2, 1);
}

TEST_F(DecodingNet, AnEmptyClassListGivesEmptyNames) {
  bva_test::DecodingNetOptions o;
  o.classes = 0;
  auto detector = Make(o, {});
  ASSERT_EQ(0, detector->open());
  std::vector<bva::Detection> found;
  ASSERT_EQ(0, detector->detect(Square(cv::Scalar(0, 0, 255)), found, true));
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(0, found[0].classId);
  EXPECT_EQ("", found[0].className);
  EXPECT_NEAR(1.0, found[0].score, 1e-5);  // objectness alone
}

TEST_F(DecodingNet, RunsThroughOpenCl) {
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer's exit check stops the world among PoCL's worker threads
  // and its tracer crashes now and then: the plain build runs this case.
  GTEST_SKIP() << "OpenCL under AddressSanitizer";
#endif
  auto cpu = Make(TwoClasses(), {"red", "blue"});
  auto gpu = Make(TwoClasses(), {"red", "blue"}, bva::kDefaultAnchors, 1);
  ASSERT_EQ(0, gpu->open());
  std::vector<bva::Detection> a, b;
  ASSERT_EQ(0, cpu->detect(Square(cv::Scalar(0, 0, 255)), a, true));
  ASSERT_EQ(0, gpu->detect(Square(cv::Scalar(0, 0, 255)), b, true));
  ASSERT_EQ(1u, b.size());
  EXPECT_EQ(a[0].box, b[0].box);
  EXPECT_NEAR(a[0].score, b[0].score, 1e-4);
}

TEST_F(DecodingNet, ConstructionFailuresAreItsStatus) {
  std::vector<bva::Detection> found;
  const cv::Mat image = Square(cv::Scalar(0, 0, 255));

  bva_test::WriteDecodingNet(Path("status.onnx"), TwoClasses());
  bva_test::WriteLines(Path("status.names"), {"red", "blue"});
  auto noNames = std::make_unique<bva::MNNYolov3Detector>(Path("status.onnx"), Path("absent.names"),
                                                          bva::kDefaultAnchors, 0.4f, 0.45f, cv::Size(416, 416), 0);
  EXPECT_EQ(bva::kNoClassNames, noNames->open());
  EXPECT_EQ(bva::kNoClassNames, noNames->status());
  EXPECT_EQ(bva::kNoClassNames, noNames->detect(image, found, true));

  auto noModel = std::make_unique<bva::MNNYolov3Detector>(Path("absent.onnx"), Path("status.names"),
                                                          bva::kDefaultAnchors, 0.4f, 0.45f, cv::Size(416, 416), 0);
  EXPECT_EQ(bva::kModelNotLoaded, noModel->open());
  EXPECT_EQ(bva::kModelNotLoaded, noModel->detect(image, found, true));
  noModel.reset();

  // A model file of the original runtime's own format.
  std::ofstream(Path("model.mnn"), std::ios::binary) << std::string("\x08\x00\x00\x00MNNmodel\x01\x02", 14);
  bva::MNNYolov3Detector mnn(Path("model.mnn"), Path("status.names"), bva::kDefaultAnchors, 0.4f, 0.45f,
                             cv::Size(416, 416), 0);
  EXPECT_EQ(bva::kModelNotLoaded, mnn.open());

  // Three class names on a one-class net: the outputs do not fit.
  bva_test::DecodingNetOptions one;
  one.classes = 1;
  EXPECT_EQ(bva::kNetworkUnfit, Make(one, {"a", "b", "c"})->open());
  // Outputs without three anchors' worth of channels.
  bva_test::DecodingNetOptions thin = TwoClasses();
  thin.channelsOverride = 7;
  auto unfit = Make(thin, {"red", "blue"});
  EXPECT_EQ(bva::kNetworkUnfit, unfit->open());
  EXPECT_EQ(bva::kNetworkUnfit, unfit->detect(image, found, true));
  // An input the strides do not divide into the outputs' grids.
  bva::MNNYolov3Detector odd(Path("status.onnx"), Path("status.names"), bva::kDefaultAnchors, 0.4f, 0.45f,
                             cv::Size(16, 16), 0);
  EXPECT_EQ(bva::kNetworkUnfit, odd.open());
  EXPECT_TRUE(found.empty());
}

}  // namespace
