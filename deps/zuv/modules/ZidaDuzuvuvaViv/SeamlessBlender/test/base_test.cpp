// Settings and belt geometry of the seamless blender base, the base's
// refusals, the front's choice of implementation, the tone table and the
// fisheye colour-adjust map.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/GammaLut.h"
#include "ZidaDuzuvuvaViv/opencl2_svm/seamless_blender/seamless_blender_cl2_svm.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/private/GpuSeamlessBlenders.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/test/seamless_test_util.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Info lines go to standard output, errors to standard error.
void captureLog() {
  // GoogleTest allows one capture per stream at a time, so each captureLog must be followed by
  // capturedLog before the next one starts.
  CaptureStdout();
  CaptureStderr();
}
std::string capturedLog() {
  // Ends both captures. Standard output comes first in the result, whatever order the lines were
  // written in.
  std::string out = GetCapturedStdout();
  return out + GetCapturedStderr();
}

// Overrides just these two, so the other calls made on it in the tests reach the base's own code.
class BareBlender : public kor::SeamlessBlenderBase {
 public:
  void setRotationMatrix(cv::InputArray) override {}
  int init(const std::string&) override { return 0; }
};

TEST(SeamlessBase, BeltSizeFollowsLevelAndBlendAngle) {
  struct Case {
    float angle;  // < 0: not set
    int level;
    int width, height;
  };
  // The full belt is 180 x 3240, or 36 wide at angle 0. Level 0 divides both sides by 3 (180 / 3 =
  // 60, 3240 / 3 = 1080), level 1 by 2 (90 and 1620), and levels 2 and -1 keep the full size.
  const Case cases[] = {{-1, 0, 60, 1080}, {-1, 1, 90, 1620}, {-1, 2, 180, 3240}, {-1, -1, 180, 3240},
                        {16, 0, 60, 1080}, {0, 0, 12, 1080},  {0, 2, 36, 3240}};
  for (const Case& c : cases) {
    BareBlender b;
    b.setScaleLevel(c.level);
    // The angle comes after the level, so setBlendAngle must keep the level's reduction: angle 0
    // at level 0 gives 36 / 3 = 12, not 36.
    if (c.angle >= 0) b.setBlendAngle(c.angle);
    EXPECT_EQ(b.beltWidth(), c.width) << c.angle << " " << c.level;
    EXPECT_EQ(b.beltHeight(), c.height) << c.angle << " " << c.level;
    EXPECT_EQ(b.fullBeltHeight(), 3240);
    EXPECT_EQ(b.fullBeltWidth(), c.angle == 0 ? 36 : 180);
  }
  BareBlender fresh;  // the constructor does not apply level 0
  EXPECT_EQ(fresh.beltWidth(), 180);
  EXPECT_EQ(fresh.beltHeight(), 3240);
}

TEST(SeamlessBase, BlendRatioReachesTheTemplateBlender) {
  struct Case {
    float ratio, stored, templateAngle;
  };
  // The ratio is clamped to 0..1 and then scaled to 16 degrees: 0.25 * 16 = 4, and 1.7 becomes 1,
  // so 16.
  const Case cases[] = {{-0.5f, 0.0f, 0.0f}, {1.7f, 1.0f, 16.0f}, {0.25f, 0.25f, 4.0f}};
  for (const Case& c : cases) {
    kor::SeamlessBlenderNV12 b;
    b.setBlenderType(4);
    b.setOutputSize(360, 180);
    // Set while there is no template blender yet, so init has to carry the ratio over to the one
    // it makes.
    b.setBlendRatio(c.ratio);
    EXPECT_FLOAT_EQ(b.blendRatio(), c.stored);
    b.init(seamtest::twoLensOffset(256, 2));
    ASSERT_TRUE(b.templateBlender());
    EXPECT_FLOAT_EQ(b.templateBlender()->blendAngle(), c.templateAngle) << c.ratio;
  }
}

TEST(SeamlessBase, InputSizeBeforeOffsetRecordsTwoLenses) {
  BareBlender b;
  // With no offset to give the lens count, two lenses are assumed, and each records the full size
  // given rather than half of it.
  b.setInputImageSize(3840, 1920);
  EXPECT_EQ(b.lensCount(), 2);
  EXPECT_EQ(b.inputWidths(), (std::vector<int>{3840, 3840}));
  EXPECT_EQ(b.inputHeights(), (std::vector<int>{1920, 1920}));
}

TEST(SeamlessBase, ColourAdjustmentOnlyForBgrAndRaw) {
  for (int type : {0, 4, 9, 13}) {
    BareBlender b;
    // The type must be known first, since it decides whether the next call takes effect.
    b.setBlenderType(type);
    b.setUseColorAdjustment(true);
    EXPECT_EQ(b.useColorAdjustment(), type == 0 || type == 13) << type;
  }
}

TEST(SeamlessBase, StopReturnsTheOldFlag) {
  BareBlender b;
  // The answer is the flag as it was before the call: 0 on the first stop, -1 on the second
  // because the first has set it.
  EXPECT_EQ(b.stop(), 0);
  EXPECT_EQ(b.stop(), -1);
}

TEST(SeamlessBase, UnsupportedOperationsLogTheirLine) {
  BareBlender b;
  // The output starts empty and is shared by the calls below, so finding it empty at the end shows
  // that none of them wrote to it.
  cv::Mat m(4, 4, CV_8UC1, cv::Scalar(7)), out;
  // Each call is held as a function so that the loop can run it inside its own log capture. The
  // blend, setImage and setFrame cases answer 0 although they do nothing, which leaves the log
  // line as the sign of refusal; getAlphaIndex answers -1.
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  const std::string q = "not supported function:kor::SeamlessBlenderBase::";
  const Case cases[] = {
      {[&] { b.setBeltImgAccuracyLevel(1); }, "not supported function"},
      {[&] { b.setFisheye2SphereMap(m); }, "not supported function"},
      {[&] { b.setTemplateAlpha(m); }, "not supported function"},
      {[&] { b.resetDynamicStitcher(); }, "not supported function"},
      {[&] { EXPECT_EQ(b.blendImage(m, out), 0); }, "not supported blendImage type"},
      {[&] { EXPECT_EQ(b.blendImageWithNotSetImage(m, out), 0); }, "not supported blendImage type"},
      {[&] { EXPECT_EQ(b.blendFrame(m, m, out), 0); }, "not supported blendFrame type"},
      {[&] { EXPECT_EQ(b.blendFrame(m, out), 0); }, "not supported blendFrame type"},
      {[&] { EXPECT_EQ(b.setImage(m), 0); }, "not supported"},
      {[&] { EXPECT_EQ(b.setFrame(m, m), 0); }, "not supported"},
      {[&] { b.getLeftMap(out, 1); }, "not supported function:kor::SeamlessBlenderBase::getLeftMap"},
      {[&] { b.getRightTemplateAlpha(out, 0); },
       "not supported function:kor::SeamlessBlenderBase::getRightTemplateAlpha"},
      {[&] { EXPECT_EQ(b.getAlphaIndex(), -1); }, "not supported function:kor::SeamlessBlenderBase::getAlphaIndex"},
  };
  for (const Case& c : cases) {
    // Captured anew for each case, so a line from an earlier call cannot satisfy the search.
    CaptureStdout();
    c.call();
    const std::string log = GetCapturedStdout();
    // The level mark of an info line.
    EXPECT_NE(log.find(" I "), std::string::npos) << log;
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
  }
  EXPECT_TRUE(out.empty());
}

TEST(SeamlessFront, RejectsUnlistedCodesWithTheErrorLine) {
  // The gaps between the supported codes, one past the largest, and a negative one.
  for (int type : {3, 6, 8, 12, 14, 16, 18, -1}) {
    // The line is logged by the constructor, so the capture has to start before the object is
    // made.
    captureLog();
    kor::SeamlessBlender b(type, 0);
    const std::string log = capturedLog();
    EXPECT_NE(log.find("not support blender type"), std::string::npos) << type << log;
    EXPECT_FALSE(b.implementation());
    // Every call is refused without touching anything.
    cv::Mat out;
    // The offset itself is valid, so the -1 comes from the missing implementation.
    EXPECT_EQ(b.init(seamtest::twoLensOffset(64, 2)), -1);
    EXPECT_EQ(b.getAlphaIndex(), -1);
    EXPECT_EQ(b.blendImage(cv::Mat(4, 4, CV_8UC1), out), -1);
    // These return nothing; what is tested is that they get past a null implementation without a
    // crash.
    b.setTemplateAlpha(cv::Mat());
    b.setFrame(std::vector<cv::_InputArray>{});
    EXPECT_TRUE(out.empty());
  }
}

TEST(SeamlessFront, PicksTheImplementationOfTheCode) {
  for (int type : {1, 5, 10}) {
    kor::SeamlessBlender b(type, 0);
    // The three codes give the same class, so the type it holds is what tells them apart.
    auto* cuda = dynamic_cast<kor::CudaSeamlessBlenderImpl*>(b.implementation().get());
    ASSERT_NE(cuda, nullptr) << type;
    EXPECT_EQ(cuda->blenderType(), type);
  }
  // A mode other than 0 shows that the value was passed on. It is read from the implementation
  // because the front keeps a copy of its own.
  kor::SeamlessBlender bgr(0, 7);
  EXPECT_NE(dynamic_cast<kor::SeamlessBlenderBGR*>(bgr.implementation().get()), nullptr);
  EXPECT_EQ(bgr.implementation()->outputMode(), 7);
  kor::SeamlessBlender nv12(4, 0);
  EXPECT_NE(dynamic_cast<kor::SeamlessBlenderNV12*>(nv12.implementation().get()), nullptr);
  kor::SeamlessBlender yuv(9, 0);
  EXPECT_NE(dynamic_cast<kor::SeamlessBlenderYUV420P*>(yuv.implementation().get()), nullptr);
  kor::SeamlessBlender raw(13, 0);
  EXPECT_NE(dynamic_cast<kor::SeamlessBlenderRaw*>(raw.implementation().get()), nullptr);
  // The object is made even though the probe below finds no OpenCL GPU: the code alone decides.
  kor::SeamlessBlender cl(7, 0);
  EXPECT_NE(dynamic_cast<kor::OpenclSeamlessBlenderNV12*>(cl.implementation().get()), nullptr);

  CaptureStdout();
  kor::SeamlessBlender svm(17, 0);
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("seamless blender type opecl2 svm"), std::string::npos) << log;
  auto* s = dynamic_cast<kor::SeamlessBlenderCl2Svm*>(svm.implementation().get());
  ASSERT_NE(s, nullptr);
  // Two different values, so that a swap of context and display would show.
  svm.setGlContext(11, 22);
  EXPECT_EQ(s->glContext(), 11u);
  EXPECT_EQ(s->glDisplay(), 22u);
  // These two hold on a machine without a CUDA device or an OpenCL GPU and would fail on one that
  // has them.
  EXPECT_FALSE(kor::SeamlessBlender::isCudaAvailable());
  EXPECT_FALSE(kor::SeamlessBlender::isOpenclAvailable());  // PoCL has no GPU device
}

// init answers the blender's own set-up: 0 when it is set up, -1 when its
// template blender refuses the offset or the output size, or the offset has
// one lens only.
TEST(SeamlessFront, InitAnswersTheBlendersOwnSetUp) {
  // Built by hand because the helper describes two lenses. Each list has one entry, to match the
  // lens count.
  kor::OffsetParams one;
  one.setLensCount(1);
  one.setVersion(3);
  one.setLensTypes({2});
  one.setImageSizes({128}, {128});
  one.setLensCircles({64.f}, {64.f}, {58.f});
  one.setRotations({0.f}, {0.f}, {0.f});
  std::string oneLens;
  one.toString(oneLens);
  struct Case {
    const char* what;
    std::string offset;
    cv::Size output;
    int expected;
  };
  // Each failing case departs from the first in one thing, either the offset or the output size,
  // so the cause of its -1 is clear.
  const Case cases[] = {
      {"two lenses", seamtest::twoLensOffset(128, 2), {360, 180}, 0},
      {"no offset", "not an offset", {360, 180}, -1},
      {"one lens", oneLens, {360, 180}, -1},
      {"no output size", seamtest::twoLensOffset(128, 2), {0, 0}, -1},
  };
  for (const Case& c : cases) {
    kor::SeamlessBlender b(0, 0);
    b.setOutputSize(c.output.width, c.output.height);
    EXPECT_EQ(b.init(c.offset), c.expected) << c.what;
  }
}

TEST(SeamlessFront, CallsBeforeInitAreIgnored) {
  kor::SeamlessBlender b(0, 0);
  cv::Mat m = cv::Mat::eye(3, 3, CV_32F);
  CaptureStdout();
  b.setTemplateAlpha(m);
  b.setRotationMatrix(m);
  b.setLogoImage(cv::Mat(4, 4, CV_8UC3));
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("called before init"), std::string::npos) << log;
  // stop before init answers 0 and still stops the blender init creates.
  EXPECT_EQ(b.stop(), 0);
  b.setOutputSize(360, 180);
  b.init(seamtest::twoLensOffset(128, 2));
  // templateBlender belongs to SeamlessBlenderImpl and not to the front's base type, hence the
  // cast.
  auto* impl = dynamic_cast<kor::SeamlessBlenderImpl*>(b.implementation().get());
  ASSERT_TRUE(impl && impl->templateBlender());
  EXPECT_EQ(impl->templateBlender()->stopFlag(), -1);
}

TEST(GammaLut, Tables) {
  // Starts with five entries of 9 to show that the table is resized and refilled. Its size is
  // white + 1, so white 0 leaves the single entry 0.
  std::vector<uint8_t> t(5, 9);
  zuv::isp::MakeGammaLut(t, 0, true);
  EXPECT_EQ(t, std::vector<uint8_t>{0});
  // False gives the plain gamma curve; true, used further down, puts the S-curve on top of it.
  zuv::isp::MakeGammaLut(t, 255, false);
  ASSERT_EQ(t.size(), 256u);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  // Gamma 1/2.2: 64/255 -> 0.5334, 128/255 -> 0.7311.
  EXPECT_EQ(t[64], 136);
  // 0.7311 * 255 = 186.4, which gives 186.
  EXPECT_EQ(t[128], 186);
  std::vector<uint8_t> s;
  zuv::isp::MakeGammaLut(s, 255, true);
  // Dividing by sin(1.428) pins the ends of the S-curve: c = 0 gives (-1 + 1) / 2 = 0 and c = 1
  // gives (1 + 1) / 2 = 1.
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[255], 255);
  // The S-curve: (sin((c - 0.5) * 2.856) / sin(1.428) + 1) / 2 at c = 0.5334 and 0.7311.
  EXPECT_EQ(s[64], 140);
  // Entries are rounded, not cut off: the value for 64 is 0.548, and 0.5482 * 255 = 139.8 gives
  // 140.
  EXPECT_EQ(s[128], 206);
}

TEST(GammaLut, ApplyMapsEveryRowOnce) {
  std::vector<uint8_t> table(100);
  // The entries run from 1 to 100, so none equals the 0xEE fill (238) and a row left out is
  // noticed.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i + 1);
  for (int rows : {7, 10}) {
    cv::Mat src(rows, 5, CV_16UC1);
    // The values reach 34 with 7 rows and 49 with 10, inside the table, so the last pixel alone
    // tests the upper limit.
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < 5; ++j) src.at<uint16_t>(i, j) = static_cast<uint16_t>(i * 5 + j);
    src.at<uint16_t>(rows - 1, 4) = 60000;  // past the table: the last entry
    // Two extra rows stand guard: a write past the last row lands in them and is counted below.
    cv::Mat big(rows + 2, 5, CV_8UC1, cv::Scalar(0xEE));
    cv::Mat dst = big.rowRange(0, rows);
    // A second header on the same pixels. If ApplyLut gave its output a new buffer, view would
    // move to it and dst would keep the fill and fail.
    cv::Mat view = dst;
    ASSERT_EQ(zuv::isp::ApplyLut(src, view, table).code, 0);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < 5; ++j) {
        const int v = src.at<uint16_t>(i, j);
        EXPECT_EQ(dst.at<uint8_t>(i, j), v < 100 ? v + 1 : 100) << rows << " " << i << " " << j;
      }
    EXPECT_EQ(cv::countNonZero(big.rowRange(rows, rows + 2) != 0xEE), 0) << "wrote past row " << rows;
  }
}

TEST(GammaLut, ApplyRefusesWhatItCannotMap) {
  // Every entry is 1 and the outputs start at 0, so the zero counts at the end prove that a
  // refused call wrote nothing.
  std::vector<uint8_t> table(256, 1);
  cv::Mat src(100, 100, CV_16UC1, cv::Scalar(3));
  // One column narrower than the source, which is refused rather than cropped.
  cv::Mat narrow(100, 99, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(zuv::isp::ApplyLut(src, narrow, table).code, -10);
  cv::Mat ok(100, 100, CV_8UC1, cv::Scalar(0));
  // A list as the source has its own code, -2; wrong sizes and depths give -10.
  std::vector<cv::Mat> list{src};
  EXPECT_EQ(zuv::isp::ApplyLut(list, ok, table).code, -2);
  cv::Mat src8(100, 100, CV_8UC1, cv::Scalar(3));
  EXPECT_EQ(zuv::isp::ApplyLut(src8, ok, table).code, -10);
  cv::Mat dst16(100, 100, CV_16UC1, cv::Scalar(0));
  EXPECT_EQ(zuv::isp::ApplyLut(src, dst16, table).code, -10);
  EXPECT_EQ(cv::countNonZero(ok), 0);
  EXPECT_EQ(cv::countNonZero(narrow), 0);
}

TEST(ColourAdjustMap, RadialGainsOfBothLenses) {
  // A 2000 x 1000 frame with circles of radius 400 at (500, 500), (1500, 500).
  kor::SeamlessBlenderNV12 b;
  // The offset is enough for this map; init and a template blender are not needed.
  b.setOffset(seamtest::twoLensOffset(1000, 2, 400.0f));
  cv::Mat g;
  b.calcFisheyeColorAdjustMap(g, 2000, 1000);
  ASSERT_EQ(g.type(), CV_32FC1);
  ASSERT_EQ(g.size(), cv::Size(2000, 1000));
  struct Case {
    int x, y;
    float gain, tol;
  };
  // Distances count in parts of the radius 400. 300 is 0.75, still inside the flat part with gain
  // 1; 400 is the rim, where lens 0 and lens 1 have different gains; 402 is 1.005, still raised;
  // 404 is 1.01, back to 1. A tolerance of 0 asks for exactly 1.
  const Case cases[] = {
      {500, 500, 1.0f, 0},          {500 + 300, 500, 1.0f, 0},      {500 + 400, 500, 1.08617f, 1e-5f},
      {500, 500 - 402, 1.095749f, 2e-4f}, {500 + 404, 500, 1.0f, 0}, {500, 500 + 450, 1.0f, 0},
      {1500 + 400, 500, 1.07952f, 1e-5f}, {1500, 500 + 300, 1.0f, 0}, {1500, 500 - 404, 1.0f, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(g.at<float>(c.y, c.x), c.gain, c.tol) << c.x << ", " << c.y;
  // Between 0.88 and 1.00 of the radius lens 0 rises above 1.
  EXPECT_GT(g.at<float>(500, 500 + 380), 1.0f);
  // 380 / 400 = 0.95 lies on the rise, so the gain must be below its value at the rim.
  EXPECT_LT(g.at<float>(500, 500 + 380), 1.08617f);
}

TEST(ColourAdjustMap, ReducedMapIsABilinearResize) {
  kor::SeamlessBlenderNV12 b;
  b.setOffset(seamtest::twoLensOffset(2880, 2));
  cv::Mat full, small, expected;
  b.calcFisheyeColorAdjustMap(full, 5760, 2880);
  b.calcFisheyeColorAdjustMap(small, 1440, 720);
  // A small map must equal the full-size one scaled down, with no difference at all, so it cannot
  // be worked out directly on the small grid.
  cv::resize(full, expected, cv::Size(1440, 720), 0, 0, cv::INTER_LINEAR);
  ASSERT_EQ(small.size(), cv::Size(1440, 720));
  EXPECT_EQ(cv::norm(small, expected, cv::NORM_INF), 0.0);
  // Two maps of plain ones would also match, so some gain must differ from 1 by more than 0.05.
  EXPECT_GT(cv::norm(small, cv::Mat::ones(720, 1440, CV_32F), cv::NORM_INF), 0.05);
  // A list is refused as output and stays empty.
  std::vector<cv::Mat> list;
  b.calcFisheyeColorAdjustMap(list, 100, 50);
  EXPECT_TRUE(list.empty());
}

}  // namespace
