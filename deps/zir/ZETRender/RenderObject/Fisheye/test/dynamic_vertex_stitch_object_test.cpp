// The per-vertex panorama on GL: without a readout sweep it draws what the
// plain panorama draws (the lower seam always narrowed), unstabilized and
// under a moving gyro; it recomputes only for a new frame or new
// stabilizer data; a stabilizer answering one quaternion short changes
// nothing in either per-vertex object and says so; it refuses what it
// cannot draw.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/Fisheye/test/moving_gyro.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"

namespace zetrender {
namespace {

using test::RenderContext;
using namespace test::two_lens;

const int kPanoW = 2 * kLens, kPanoH = kLens;

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// The log lines (stderr and stdout) written while `body` runs.
std::string LogOf(const std::function<void()>& body) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
}

bool AllIdentity(const std::vector<glm::mat3>& rotations) {
  for (const glm::mat3& r : rotations) {
    if (r != glm::mat3(1.0f)) return false;
  }
  return !rotations.empty();
}

// Counts the batched queries (more than one time) and can answer them one
// quaternion short; its data version moves on demand.
class CountingStabilizer : public SequenceStabilizer {
 public:
  using SequenceStabilizer::SequenceStabilizer;
  std::vector<glm::quat> GetMultipleStabilizerQuaternions(const std::vector<double>& times) override {
    std::vector<glm::quat> q = SequenceStabilizer::GetMultipleStabilizerQuaternions(times);
    if (times.size() > 1) {
      batches++;
      if (dropOne) q.pop_back();
    }
    return q;
  }
  bool CheckUpdated(int known, int& current) override {
    current = version;
    return known != version;
  }
  std::atomic<int> batches{0};  // the processor stitch asks in parts side by side
  bool dropOne = false;
  int version = 0;
};

TEST(DynamicVertexDoubleFisheyeStitchObjectTest, WithoutSweepDrawsLikeThePlainPanorama) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  for (bool twoTextures : {false, true}) {
    SCOPED_TRACE(twoTextures ? "two textures" : "one frame");
    FisheyeRenderParams params;
    params.imageLayout = twoTextures ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::HORIZONTAL_MERGED;
    params.fisheyeModel = Model(10, true);
    auto plain = std::make_shared<DoubleFishEyeStitchObject>(params);
    params.fisheyeModel = Model(10, false);  // narrowed all the same
    auto dynamic = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(params);
    plain->SetStabilizerMode(0);
    dynamic->SetStabilizerMode(0);
    ASSERT_EQ(plain->Init(rc.context()), 0);
    ASSERT_EQ(dynamic->Init(rc.context()), 0);
    EXPECT_EQ(dynamic->RequiredTextureCount(), twoTextures ? 2 : 1);
    EXPECT_EQ(dynamic->ShaderSetups().count("OES"), 0u);
    EXPECT_EQ(dynamic->GetFsParam(), glm::vec4(0.0f, 1.0f, 10.0f, 0.0f));
    test::TestFrame frame = twoTextures ? test::MakeTestFrame(rc, {LensFrame(0, 1), LensFrame(1, 1)})
                                        : test::MakeTestFrame(rc, {LensFrame(0, 2)});
    ASSERT_TRUE(plain->UpdateMediaTextures(frame.data(), 0));
    ASSERT_TRUE(dynamic->UpdateMediaTextures(frame.data(), 0));
    const std::vector<uint8_t> unstabilized = DrawSeenBy(rc, *plain, camera, kPanoW, kPanoH);
    EXPECT_LE(MaxDiff(DrawSeenBy(rc, *dynamic, camera, kPanoW, kPanoH), unstabilized), 1);

    // a moving gyro read out at once: every vertex turned like the plain
    // panorama at the frame's time
    const std::shared_ptr<SequenceStabilizer> stabilizer = test::MovingStabilizer(0.0f);
    for (auto object : {std::static_pointer_cast<FisheyeRenderObject>(plain),
                        std::static_pointer_cast<FisheyeRenderObject>(dynamic)}) {
      object->SetStabilizer(stabilizer);
      object->SetStabilizerMode(1);
      ASSERT_TRUE(object->UpdateMediaTextures(frame.data(), 400));
    }
    const std::vector<uint8_t> stabilized = DrawSeenBy(rc, *plain, camera, kPanoW, kPanoH);
    EXPECT_GT(MaxDiff(stabilized, unstabilized), 50);  // the turn shows
    EXPECT_LE(MaxDiff(DrawSeenBy(rc, *dynamic, camera, kPanoW, kPanoH), stabilized), 1);
    EXPECT_FALSE(AllIdentity(dynamic->GetVertexRotations()));

    // switched off: back to the unstabilized panorama, not the last warp
    dynamic->SetStabilizerMode(0);
    EXPECT_LE(MaxDiff(DrawSeenBy(rc, *dynamic, camera, kPanoW, kPanoH), unstabilized), 1);
    EXPECT_TRUE(AllIdentity(dynamic->GetVertexRotations()));
  }
}

// A per-vertex object over one side-by-side frame, stabilized by a moving
// gyro read out over 30 ms through a counting stabilizer.
template <class Object>
struct Counted {
  explicit Counted(RenderContext& rc) : stabilizer(test::MovingStabilizer<CountingStabilizer>(30.0f)) {
    FisheyeRenderParams params;
    params.fisheyeModel = Model(10, false);
    object = std::make_shared<Object>(params);
    object->SetStabilizer(stabilizer);
    object->SetStabilizerMode(1);
    initialized = 0 == object->Init(rc.context());
    frame = test::MakeTestFrame(rc, {LensFrame(0, 2)});
  }
  std::shared_ptr<CountingStabilizer> stabilizer;
  std::shared_ptr<Object> object;
  bool initialized = false;
  test::TestFrame frame;
};

TEST(DynamicVertexDoubleFisheyeStitchObjectTest, RecomputesForANewFrameOrNewDataOnly) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  Counted<DynamicVertexDoubleFisheyeStitchObject> counted(rc);
  ASSERT_TRUE(counted.initialized);
  const auto& pano = counted.object;
  const auto& stabilizer = counted.stabilizer;
  test::TestFrame& frame = counted.frame;
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  auto draw = [&] { DrawSeenBy(rc, *pano, camera, kPanoW, kPanoH); };

  ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 400));
  draw();
  EXPECT_EQ(stabilizer->batches, 1);
  // the new mode's data check comes one draw later; then nothing is new
  draw();
  const int settled = stabilizer->batches;
  EXPECT_LE(settled, 2);
  draw();
  draw();
  EXPECT_EQ(stabilizer->batches, settled);
  const std::vector<glm::mat3> at400 = pano->GetVertexRotations();

  stabilizer->version++;  // new stabilizer data
  draw();
  EXPECT_EQ(stabilizer->batches, settled + 1);
  ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 440));  // a new frame
  draw();
  EXPECT_EQ(stabilizer->batches, settled + 2);
  EXPECT_NE(pano->GetVertexRotations(), at400);

  // one quaternion short: the line, and the rotations of the last update
  const std::vector<glm::mat3> at440 = pano->GetVertexRotations();
  stabilizer->dropOne = true;
  ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 480));
  const std::string log = LogOf(draw);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("failed get quat list from stabilizer, expect: (\\d+), got: (\\d+)")))
      << log;
  EXPECT_GT(std::stoul(m[1]), pano->GetVertexRotations().size());  // the band's vertices twice
  EXPECT_EQ(std::stoul(m[2]) + 1, std::stoul(m[1]));
  EXPECT_EQ(pano->GetVertexRotations(), at440);
}

// The processor stitcher turns its nodes in parts of node rows side by
// side: each node as the object's rotations for the whole grid at once turn
// it, and on a short answer the last turn stays, with the line.
TEST(DynamicVertexDoubleFisheyeStitchObjectTest, ProcessorTurnInPartsIsTheWholeGridsTurn) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  Counted<DynamicVertexDoubleFisheyeStitchObject> counted(rc);
  ASSERT_TRUE(counted.initialized);
  const auto& pano = counted.object;
  ASSERT_TRUE(pano->UpdateMediaTextures(counted.frame.data(), 400));
  // cells of 2 pixels: 52 node rows, seven parts
  auto stitcher = TwoLensCpuStitcher::ForObject(*pano, 203, 101);
  ASSERT_TRUE(stitcher);
  ASSERT_EQ(stitcher->NodeRows(), 52);
  ASSERT_TRUE(stitcher->UpdateTurn(*pano));

  std::vector<glm::mat3> whole;
  ASSERT_TRUE(pano->StitchRotationsFor(stitcher->NodeDirections(), whole));
  EXPECT_FALSE(AllIdentity(whole));
  TwoLensCpuStitcher reference(*pano->GetParams().fisheyeModel, true, 203, 101);
  reference.SetTurn(glm::mat3(pano->GetOrientationMatrix()), whole);
  const auto& nodes = stitcher->Nodes();
  const auto& expected = reference.Nodes();
  ASSERT_EQ(nodes.size(), expected.size());
  size_t differing = 0;
  for (size_t n = 0; n < nodes.size(); n++) {
    const bool same = nodes[n].t1 == expected[n].t1 && nodes[n].t2 == expected[n].t2 &&
                      nodes[n].alpha == expected[n].alpha && nodes[n].p == expected[n].p;
    if (!same && ++differing <= 3) ADD_FAILURE() << "node " << n;
  }
  EXPECT_EQ(differing, 0u);

  const std::vector<TwoLensCpuStitcher::Node> at400 = nodes;
  ASSERT_TRUE(pano->UpdateMediaTextures(counted.frame.data(), 440));
  counted.stabilizer->dropOne = true;
  bool turned = true;
  const std::string log = LogOf([&] { turned = stitcher->UpdateTurn(*pano); });
  EXPECT_FALSE(turned);
  EXPECT_NE(log.find("failed get quat list from stabilizer"), std::string::npos) << log;
  ASSERT_EQ(stitcher->Nodes().size(), at400.size());
  for (size_t n = 0; n < at400.size(); n++) {
    if (stitcher->Nodes()[n].p != at400[n].p) {
      ADD_FAILURE() << "node " << n << " turned on a short answer";
      break;
    }
  }
}

TEST(DynamicVertexDoubleFisheyeStitchObjectTest, SphereKeepsItsBuffersOnAShortAnswer) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  Counted<DynamicVertexDoubleFisheyeRenderObject> counted(rc);
  ASSERT_TRUE(counted.initialized);
  const auto& sphere = counted.object;
  const auto& stabilizer = counted.stabilizer;
  test::TestFrame& frame = counted.frame;
  Oryol::PerspectiveCamera camera(glm::radians(90.0f), 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  ASSERT_TRUE(sphere->UpdateMediaTextures(frame.data(), 400));
  DrawSeenBy(rc, *sphere, camera, 64, 64);
  const std::vector<glm::mat3> rotations = sphere->GetVertexRotations();
  const uint32_t indices = sphere->GetDrawIndexCount();
  ASSERT_GT(indices, 0u);

  stabilizer->dropOne = true;
  ASSERT_TRUE(sphere->UpdateMediaTextures(frame.data(), 440));
  const std::string log = LogOf([&] { DrawSeenBy(rc, *sphere, camera, 64, 64); });
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("expect quat list size: (\\d+), got: (\\d+)"))) << log;
  EXPECT_EQ(std::stoul(m[2]) + 1, std::stoul(m[1]));
  EXPECT_EQ(sphere->GetVertexRotations(), rotations);
  EXPECT_EQ(sphere->GetDrawIndexCount(), indices);
}

TEST(DynamicVertexDoubleFisheyeStitchObjectTest, RefusesWhatItCannotDraw) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    const char* what;
    int slices;
    uint8_t stacks;
    size_t lenses;
  } cases[] = {{"one lens", 100, 50, 1}, {"grid beyond 16-bit indices", 300, 255, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FisheyeRenderParams params;
    params.fisheyeModel = Model(10, false);
    params.fisheyeModel->imageModels.resize(c.lenses);
    params.sliceCount = c.slices;
    params.stackCount = c.stacks;
    auto pano = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(params);
    EXPECT_EQ(pano->Init(rc.context()), 1);
    EXPECT_TRUE(pano->GetVertexRotations().empty());
  }
}

}  // namespace
}  // namespace zetrender
