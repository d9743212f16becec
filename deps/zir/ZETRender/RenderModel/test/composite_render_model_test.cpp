// The composite model: layout rectangles, how the input group is shared out
// between sub-models, and the placement of the planes that show them.
#include <gtest/gtest.h>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"
#include "Media/test/frame_test_support.h"
#include "RenderModel/CompositeRenderModel.h"

namespace zetrender {
namespace {

using test::RenderContext;

// Keeps each frame it is handed, a null one included, together with its time, and reports success.
// The tests can then read off what the composite passed to a sub-model without drawing anything.
class FeedModel : public RenderModel {
 public:
  FeedModel() : RenderModel(RenderModelType(RenderModelType::PLANE)) {}
  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) override { return true; }
  int32_t RequiredTextureCount() override { return 1; }
  Oryol::Camera* GetCamera() override { return &camera_; }

  // Both lists grow by one entry per update, so frames[i] and times[i] belong to the same call and
  // the size tells how many updates arrived.
  std::vector<std::shared_ptr<FrameTextureData>> frames;
  std::vector<double> times;

 protected:
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>& frame, double time) override {
    frames.push_back(frame);
    times.push_back(time);
    return true;
  }
  void OnInit() override {}

 private:
  Oryol::OrthographicCamera camera_;
};

// The int constructor means pixels, which the ratio scales; the float one means fractions of the
// parent, which ignore it. The flipped rectangle counts y from the other edge: parent height minus
// y minus height.
TEST(SubModelLayoutTest, RatiosAndPixelsInTheParent) {
  struct Case {
    SubModelLayout layout;
    int anchor;
    float ratio;
    TargetRect expected;
    float flippedY;
  };
  const TargetRect parent(0, 0, 1000, 500);
  // With anchor 1 the offset names the centre: x = 0.5 * 1000 - 500 / 2 = 250 and y = 0.5 * 500 -
  // 250 / 2 = 125. The pixel case at ratio 2 turns 10, 20, 30, 40 into 20, 40, 60, 80, and its
  // flipped y is 500 - 40 - 80 = 380. A default layout fills the parent.
  for (const Case& c : {Case{SubModelLayout(0.5f, 0.5f, 0.5f, 0.5f), 1, 1.0f, {250, 125, 500, 250}, 125},
                        Case{SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f), 0, 1.0f, {500, 0, 500, 500}, 0},
                        Case{SubModelLayout(10, 20, 30, 40), 0, 2.0f, {20, 40, 60, 80}, 380},
                        Case{SubModelLayout(0, 0, 1.0f, 0.5f), 0, 1.0f, {0, 0, 1000, 250}, 250},
                        Case{SubModelLayout(), 0, 1.0f, {0, 0, 1000, 500}, 0}}) {
    SubModelLayout layout = c.layout;
    layout.anchor = c.anchor;
    EXPECT_EQ(c.expected, layout.ComputeRect(parent, c.ratio));
    TargetRect flipped = c.expected;
    flipped.y = c.flippedY;
    EXPECT_EQ(flipped, layout.ComputeRectFlipped(parent, c.ratio));
  }
  // The parent's corner is not added.
  EXPECT_EQ(TargetRect(250, 125, 500, 250),
            SubModelLayout(0.25f, 0.25f, 0.5f, 0.5f).ComputeRect(TargetRect(100, 100, 1000, 500), 1.0f));
}

class CompositeInputTest : public ::testing::Test {
 protected:
  // The render target is created under a resource label of its own, and that label goes into the
  // MediaTexture along with the id. Push and pop must stay paired around the creation.
  std::shared_ptr<MediaTexture> Texture() {
    Oryol::Gfx* g = rc.gfx();
    const Oryol::ResourceLabel label = g->PushResourceLabel();
    const Oryol::Id id = g->CreateResource(Oryol::TextureSetup::RenderTarget2D(8, 4));
    g->PopResourceLabel();
    return std::make_shared<MediaTexture>(g, 8, 4, id, label);
  }
  // Sub-model i reads the group textures listed in inputs[i]. The models are appended to the
  // fixture's list, so models[i] matches inputs[i] as long as a test calls this once.
  std::shared_ptr<CompositeRenderModel> Composite(const std::vector<std::vector<uint64_t>>& inputs) {
    CompositeSetup setup;
    for (size_t i = 0; i < inputs.size(); i++) {
      models.push_back(std::make_shared<FeedModel>());
      setup.subModels.emplace_back(models.back(), SubModelLayout(), "", inputs[i]);
    }
    return std::make_shared<CompositeRenderModel>(setup);
  }

  // Declared before the models, so it is destroyed after them: the frames they recorded let go of
  // their textures while the context still exists.
  RenderContext rc;
  std::vector<std::shared_ptr<FeedModel>> models;
};

TEST_F(CompositeInputTest, SharesTheGroupsTexturesOutByIndex) {
  ASSERT_TRUE(rc.IsValid());
  auto a = Texture(), b = Texture();
  auto two = std::make_shared<MediaTextureGroup>(rc.gfx(), nullptr, std::vector<std::shared_ptr<MediaTexture>>{a, b});
  auto composite = Composite({{0}, {1}, {}});
  // Three sub-models that need one texture each give 3, although the input lists name just the
  // indices 0 and 1.
  EXPECT_EQ(3, composite->RequiredTextureCount());
  EXPECT_TRUE(composite->UpdateSubModelsInputTextureGroup(two));
  ASSERT_EQ(1u, models[0]->frames.size());
  ASSERT_EQ(1, models[0]->frames[0]->ImageTextureCount());
  EXPECT_EQ(a, models[0]->frames[0]->GetTextureByIndex(0)->mediaTexture_);
  ASSERT_EQ(1, models[1]->frames[0]->ImageTextureCount());
  EXPECT_EQ(b, models[1]->frames[0]->GetTextureByIndex(0)->mediaTexture_);
  EXPECT_EQ(two->GetSingleFrameTexture(), models[2]->frames[0]) << "empty inputs take the frame unchanged";

  // {1} over a frame with one texture fails the range check: no textures.
  auto one = std::make_shared<MediaTextureGroup>(rc.gfx(), nullptr, std::vector<std::shared_ptr<MediaTexture>>{a});
  // The update still reports success when one sub-model's index is out of range, and that
  // sub-model is updated too, with a frame that exists but holds no texture.
  EXPECT_TRUE(composite->UpdateSubModelsInputTextureGroup(one));
  ASSERT_EQ(2u, models[1]->frames.size());
  ASSERT_NE(nullptr, models[1]->frames[1]);
  EXPECT_EQ(0, models[1]->frames[1]->ImageTextureCount());
  EXPECT_EQ(1, models[0]->frames[1]->ImageTextureCount());

  // A group without textures gives every sub-model no frame at time 0.
  EXPECT_TRUE(composite->UpdateSubModelsInputTextureGroup(std::make_shared<MediaTextureGroup>(nullptr)));
  EXPECT_TRUE(composite->UpdateSubModelsInputTextureGroup(nullptr));
  for (const auto& model : models) {
    // Two updates with textures and two without make four entries; indices 2 and 3 are the empty
    // group and the null group.
    ASSERT_EQ(4u, model->frames.size());
    EXPECT_EQ(nullptr, model->frames[2]);
    EXPECT_EQ(nullptr, model->frames[3]);
    EXPECT_EQ(0.0, model->times[2]);
  }
}

TEST_F(CompositeInputTest, PlanesArePlacedOnlyWhenTheViewportOrALayoutChanges) {
  ASSERT_TRUE(rc.IsValid());
  CompositeSetup setup;
  setup.subModels.emplace_back(std::make_shared<FeedModel>(), SubModelLayout(0, 0, 0.5f, 1.0f), "left",
                               std::vector<uint64_t>{0});
  setup.subModels.emplace_back(std::make_shared<FeedModel>(), SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f), "",
                               std::vector<uint64_t>{0});
  auto composite = std::make_shared<CompositeRenderModel>(setup);
  composite->Init(rc.context());
  // A sub-model's plane is found by the name given in the setup; an empty name falls back to
  // "composite_object_" and the sub-model's index, here 1.
  auto left = composite->GetScene().FindChildByName("left");
  auto right = composite->GetScene().FindChildByName("composite_object_1");
  ASSERT_NE(nullptr, left);
  ASSERT_NE(nullptr, right);

  Oryol::RenderPassPool pool(rc.context(), 1);
  Oryol::PooledPass pass = pool.Obtain(400, 200, true, false, Oryol::TextureWrapMode::ClampToEdge);
  // The same rectangle is used for each draw, so between draws nothing but a layout change can
  // cause a new placement.
  auto draw = [&] {
    rc.gfx()->BeginPass(pass.pass);
    EXPECT_EQ(0, composite->RenderScene({0, 0, 400, 200}));
    rc.gfx()->EndPass();
  };
  draw();
  // The viewport spans -1 to 1 on both axes. The left half is therefore centred at x = -0.5, and
  // scale 0.5 makes it half as wide.
  EXPECT_NEAR(-0.5f, left->GetPosition().x, 1e-6);
  EXPECT_NEAR(0.5f, right->GetPosition().x, 1e-6);
  EXPECT_NEAR(0.5f, left->GetScale().x, 1e-6);
  EXPECT_NEAR(1.0f, left->GetScale().y, 1e-6);

  // A position no layout would give serves as a marker: it survives the next draw unless the
  // planes are placed again.
  left->SetPosition(glm::vec3(9, 9, 0));
  draw();
  EXPECT_EQ(9.0f, left->GetPosition().x) << "same viewport: not placed again";
  composite->SetSubModelLayout(SubModelLayout(0, 0, 1.0f, 0.5f), 0);
  draw();
  // The new layout covers rows 0 to 100 of 200 from the top. Its centre is 150 from the bottom,
  // and 150 / 200 * 2 - 1 = 0.5.
  EXPECT_NEAR(0.0f, left->GetPosition().x, 1e-6);
  EXPECT_NEAR(0.5f, left->GetPosition().y, 1e-6) << "the upper half, y counted from the bottom";
  EXPECT_NEAR(0.5f, left->GetScale().y, 1e-6);
  pool.Release(pass);
}

}  // namespace
}  // namespace zetrender
