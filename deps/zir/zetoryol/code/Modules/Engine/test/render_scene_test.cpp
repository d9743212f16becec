// Render objects on an offscreen context: a scene of meshes made by the
// mesh builder drawn into a pooled pass and read back against the expected
// picture; Init, label and group rules; the pass pool's reuse and eviction.
#include <gtest/gtest.h>
#include <vector>
#include "Assets/Gfx/MeshBuilder.h"
#include "Core/AppContext.h"
#include "Core/private/qt/platform.h"
#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderObject.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"

using namespace Oryol;

namespace {

const glm::vec3 Up(0, 1, 0);

const char* vsSource =
    "#version 330\n"
    "uniform vec4 VSParam[4];\n"
    "in vec4 position;\n"
    "in vec4 color0;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  mat4 mvp = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n"
    "  gl_Position = mvp * position; color = color0;\n"
    "}\n";
const char* fsSource =
    "#version 330\n"
    "in vec4 color;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = color; }\n";

/// a unit quad around the origin in one colour, built with the mesh builder
class QuadObject : public RenderObject {
public:
    QuadObject(const std::string& name, uint8_t r, uint8_t g, uint8_t b) : RenderObject(name, Up), r(r), g(g), b(b) {}

    int OnSetup() override {
        setups++;
        MeshBuilder mb;
        mb.NumVertices = 4;
        mb.NumIndices = 6;
        mb.IndexType = IndexType::Index32;
        mb.Layout = VertexLayout({{VertexAttr::Position, VertexFormat::Float3}, {VertexAttr::Color0, VertexFormat::UByte4N}});
        mb.PrimitiveGroups.Add(PrimitiveGroup(0, 6));
        mb.Begin();
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (uint32_t i = 0; i < 4; i++) {
            mb.Vertex3(i, VertexAttr::Position, corners[i][0], corners[i][1], 0.0f);
            mb.Vertex4(i, VertexAttr::Color0, r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
        }
        mb.Triangle(0, 0, 1, 2).Triangle(1, 0, 2, 3);
        SetupAndData<MeshSetup> mesh = mb.Build();
        this->mesh = gfx()->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());

        ShaderSetup shd(Locator::NonShared());
        shd.SetInputLayout(mesh.Setup.Layout);
        shd.SetProgramFromSources(ShaderLang::GLSL330, vsSource, fsSource);
        shd.AddUniformBlock("VSParam", "vsParams", 0, 64, ShaderStage::VS, 0);
        const Id shader = gfx()->CreateResource(shd);
        PipelineSetup pip = PipelineSetup::WithLayoutAndShader(mesh.Setup.Layout, shader);
        pip.DepthStencilState.DepthWriteEnabled = false;
        pip.DepthStencilState.DepthCmpFunc = CompareFunc::Always;
        this->pipeline = gfx()->CreateResource(pip);
        return failSetup;
    }
    int OnRender(Camera* camera) override {
        renders++;
        const glm::mat4 mvp = camera->ProjectionMatrix() * camera->GetWorldMatrixMat() * GetWorldMatrix();
        DrawState ds;
        ds.Pipeline = pipeline;
        ds.Mesh[0] = mesh;
        gfx()->ApplyDrawState(ds);
        gfx()->ApplyUniformBlock(ShaderStage::VS, 0, 0, &mvp, sizeof(mvp));
        gfx()->Draw(0);
        return renderResult;
    }

    uint8_t r, g, b;
    Id mesh, pipeline;
    int setups = 0;
    int renders = 0;
    int failSetup = 0;
    int renderResult = 0;
};

/// a render object that creates nothing
class Plain : public RenderObject {
public:
    explicit Plain(const std::string& name, int setupResult = 0) : RenderObject(name, Up), setupResult(setupResult) {}
    int OnSetup() override { setups++; return setupResult; }
    int OnRender(Camera*) override { return renderResult; }
    int setupResult;
    int setups = 0;
    int renderResult = 0;
};

class FailingGroup : public RenderObjectGroup {
public:
    FailingGroup() : RenderObjectGroup("failing", Up) {}
    int OnSetup() override { return 3; }
};

class RenderSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx* g = new Gfx();
        g->SetAppContext(&ctx);
        ASSERT_TRUE(g->Setup(GfxSetup::Offscreen(nullptr)));
        ctx.setGfx(g, [](Gfx* gfx) {
            if (gfx->IsValid()) gfx->Discard();
            delete gfx;
        });
    }
    Gfx* gfx() { return ctx.gfx(); }
    ResourceState::Code state(const Id& id) { return gfx()->QueryResourceInfo(id).State; }
    AppContext ctx;
};

} // namespace

TEST_F(RenderSceneTest, SceneOfBuiltMeshesMatchesTheExpectedPicture) {
    const int W = 8, H = 8;
    auto scene = std::make_shared<Scene>("scene", Up);
    auto group = std::make_shared<RenderObjectGroup>("group", Up);
    auto red = std::make_shared<QuadObject>("red", 255, 0, 0);
    auto green = std::make_shared<QuadObject>("green", 0, 255, 0);
    scene->AddChild(group);
    group->AddChild(red);
    ASSERT_EQ(scene->Init(&ctx), 0);
    EXPECT_TRUE(red->IsInited());
    // added below an initialised scene: initialised on the spot
    group->AddChild(green);
    EXPECT_TRUE(green->IsInited());
    EXPECT_EQ(state(green->mesh), ResourceState::Valid);
    EXPECT_EQ(state(green->pipeline), ResourceState::Valid);

    // red fills the top-right quadrant, green the bottom-left one; the
    // group's offset moves both, the camera looks straight down -z
    group->SetPosition(glm::vec3(0.25f, 0.0f, 0.0f));
    red->SetPosition(glm::vec3(0.25f, 0.5f, 0.0f));
    green->SetPosition(glm::vec3(-0.75f, -0.5f, 0.0f));
    OrthographicCamera camera;

    RenderPassPool pool(&ctx, 2);
    PooledPass target = pool.Obtain(W, H, false, false, TextureWrapMode::ClampToEdge);
    ASSERT_EQ(state(target.pass), ResourceState::Valid);
    gfx()->BeginPass(target.pass, PassAction::Clear(GfxColor(0, 0, 1, 1)));
    scene->OnBeforeRenderPass(&camera);
    EXPECT_EQ(scene->OnRender(&camera), 0);
    scene->OnAfterRenderPass(&camera);
    gfx()->EndPass();
    std::vector<uint8_t> px(W * H * 4);
    gfx()->ReadPixels(0, 0, W, H, PixelFormat::RGBA8, px.data(), target.pass);
    gfx()->CommitFrame();

    // read-back rows start at the bottom
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint8_t* p = &px[(y * W + x) * 4];
            uint8_t er = 0, eg = 0, eb = 255;
            if (x >= W / 2 && y >= H / 2) { er = 255; eb = 0; }
            if (x < W / 2 && y < H / 2) { eg = 255; eb = 0; }
            EXPECT_EQ(p[0], er) << x << "," << y;
            EXPECT_EQ(p[1], eg) << x << "," << y;
            EXPECT_EQ(p[2], eb) << x << "," << y;
        }
    }
    pool.Release(target);

    // group forwarding returns the last non-zero child result
    red->renderResult = 5;
    EXPECT_EQ(group->OnRender(&camera), 5);
    green->renderResult = 2;
    EXPECT_EQ(scene->OnRender(&camera), 2);

    // resources go with the object, by its label
    const Id redMesh = red->mesh;
    group->RemoveChild(red);
    red.reset();
    gfx()->CommitFrame();
    EXPECT_NE(state(redMesh), ResourceState::Valid);
    EXPECT_EQ(state(green->mesh), ResourceState::Valid);
}

TEST_F(RenderSceneTest, InitRulesAndGroups) {
    Plain once("once");
    EXPECT_EQ(once.Init(&ctx), 0);
    EXPECT_EQ(once.Init(&ctx), 0);
    EXPECT_EQ(once.setups, 1);
    EXPECT_NE(once.GetResourceLabel(), ResourceLabel(ResourceLabel::Invalid));

    // a group whose own setup fails leaves its children alone
    auto failing = std::make_shared<FailingGroup>();
    auto child = std::make_shared<Plain>("child");
    failing->AddChild(child);
    EXPECT_EQ(failing->Init(&ctx), 3);
    EXPECT_FALSE(child->IsInited());

    // the last non-zero child result of Init wins; plain nodes are skipped
    auto group = std::make_shared<RenderObjectGroup>("g", Up);
    auto a = std::make_shared<Plain>("a", 4);
    auto b = std::make_shared<Plain>("b", 0);
    auto plainNode = std::make_shared<Object3D>("node", Up);
    group->AddChild(a);
    group->AddChild(plainNode);
    group->AddChild(b);
    EXPECT_EQ(group->Init(&ctx), 4);
    EXPECT_TRUE(b->IsInited());

    // a render object below a plain node of an initialised scene is
    // initialised; below an uninitialised tree nothing happens
    auto late = std::make_shared<Plain>("late");
    plainNode->AddChild(late);
    EXPECT_TRUE(late->IsInited());
    auto loose = std::make_shared<Object3D>("loose", Up);
    auto notYet = std::make_shared<Plain>("notYet");
    loose->AddChild(notYet);
    EXPECT_FALSE(notYet->IsInited());
    group->RemoveChild(a);
    group->RemoveChild(b);
    plainNode->RemoveChild(late);
}

TEST_F(RenderSceneTest, PassPoolReusesAndEvicts) {
    RenderPassPool pool(&ctx, 1);
    PooledPass a = pool.Obtain(16, 8, true, false, TextureWrapMode::ClampToEdge);
    ASSERT_EQ(state(a.pass), ResourceState::Valid);
    EXPECT_EQ(a.textureSetup.DepthFormat, PixelFormat::DEPTH);
    EXPECT_EQ(a.textureSetup.Sampler.MinFilter, unsigned(TextureFilterMode::Linear));
    pool.Release(a);
    PooledPass again = pool.Obtain(16, 8, true, false, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(again.pass, a.pass);
    EXPECT_EQ(pool.Size(), 0u);
    pool.Release(again);
    // another wrap mode or depth: a new pass
    PooledPass other = pool.Obtain(16, 8, true, false, TextureWrapMode::Repeat);
    EXPECT_NE(other.pass, a.pass);
    gfx()->CommitFrame();
    // capacity 1: that Obtain evicted the idle entry, and only it
    EXPECT_NE(state(a.pass), ResourceState::Valid);
    EXPECT_EQ(state(other.pass), ResourceState::Valid);

    PooledPass b = pool.Obtain(4, 4, false, false, TextureWrapMode::ClampToEdge);
    pool.Release(other);
    pool.Release(b);  // Release never evicts: two idle entries
    EXPECT_EQ(pool.Size(), 2u);
    PooledPass c = pool.Obtain(2, 2, false, false, TextureWrapMode::ClampToEdge);
    gfx()->CommitFrame();
    EXPECT_NE(state(other.pass), ResourceState::Valid);  // the older one went
    EXPECT_EQ(state(b.pass), ResourceState::Valid);
    EXPECT_EQ(state(c.pass), ResourceState::Valid);

    // multisample asks for 4 samples when render targets support it
    PooledPass ms = pool.Obtain(4, 4, false, true, TextureWrapMode::ClampToEdge);
    const int expected = gfx()->QueryFeature(GfxFeature::MSAARenderTargets) ? 4 : 1;
    EXPECT_EQ(ms.textureSetup.SampleCount, expected);
    if (expected == 4) {
        EXPECT_NE(ms.pass, b.pass);  // the idle single-sampled 4x4 does not match
    }
    pool.Release(c);
    pool.Release(ms);
    pool.Clear();
    gfx()->CommitFrame();
    EXPECT_NE(state(c.pass), ResourceState::Valid);
    EXPECT_NE(state(ms.pass), ResourceState::Valid);
    EXPECT_EQ(pool.Size(), 0u);
}

TEST_F(RenderSceneTest, DestructionAfterGfxDiscardOnlyWarns) {
    auto obj = std::make_unique<Plain>("late");
    obj->Init(&ctx);
    gfx()->Discard();
    obj.reset();  // warns, releases nothing, does not abort
    SUCCEED();
}
