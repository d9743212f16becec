// The engine's GLFW form under Xvfb: the pool of hidden windows, offscreen
// and on-screen displays, offscreen environments on pooled windows, and the
// GLFW input manager's tables.
#include <gtest/gtest.h>
#include <GLFW/glfw3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "Core/Core.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "Gfx/private/glfw/glfwDisplayMgr.h"
#include "Input/private/glfw/glfwInputMgr.h"

// Exercises the GLFW backend from the window pool up through displays and offscreen environments
// to input. The fixture sets the platform up once, and its tests share one process-wide pool of
// fifteen windows, so each gives back what it takes and several finish by checking the idle count.
// The input table test feeds events by hand and needs no window. The last test starts the same
// binary again without display variables, using the environment list declared here.
extern char** environ;

using namespace Oryol;
using namespace Oryol::_priv;

namespace {

// The suite set-up runs once, before the first test of the fixture, and stage 0 comes before stage
// 1. Tests that must do without a display use plain TEST instead, so they do not depend on this
// set-up.
class GlfwBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PlatformSetupStage0();
        ASSERT_TRUE(PlatformSetupStage1());
    }
};

/// clears a w x h render target of env and reads it back
std::vector<uint8_t> clearAndRead(OffscreenEnv& env, int w, int h, const GfxColor& color) {
    Gfx* gfx = env.gfx();
    const Id tex = gfx->CreateResource(TextureSetup::RenderTarget2D(w, h));
    const Id pass = gfx->CreateResource(PassSetup::WithAttachments(tex));
    // The clear belongs to the start of the pass, so an empty pass is enough to fill the target.
    gfx->BeginPass(pass, PassAction::Clear(color));
    gfx->EndPass();
    // Four bytes per pixel: a 3 x 2 target reads back as 24 bytes.
    std::vector<uint8_t> rgba(w * h * 4, 0);
    gfx->ReadPixels(0, 0, w, h, PixelFormat::RGBA8, rgba.data(), pass);
    gfx->CommitFrame();
    // Destroys everything the environment's Gfx holds, not just this target.
    gfx->DestroyResources(ResourceLabel::All);
    return rgba;
}

} // namespace

TEST_F(GlfwBackend, PoolHoldsFifteenHiddenCoreProfileWindows) {
    OffscreenWindowPool& pool = OffscreenWindowPool::Get();
    EXPECT_EQ(pool.PoolSize(), 15);
    EXPECT_EQ(pool.IdleCount(), 15);
    GLFWwindow* w = pool.Acquire();
    // An assertion, because the attribute queries below need a window.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(glfwGetWindowAttrib(w, GLFW_VISIBLE), GLFW_FALSE);
    EXPECT_EQ(glfwGetWindowAttrib(w, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    // Major and minor are folded into one number, so 3.3 becomes 33 and 4.6 becomes 46; at least
    // 3.3 is required.
    EXPECT_GE(glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MAJOR) * 10 + glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MINOR), 33);
    pool.Release(w);
    EXPECT_EQ(pool.IdleCount(), 15);
}

TEST_F(GlfwBackend, OffscreenDisplaysTakeTheWindowsInTurn) {
    GfxSetup setup = GfxSetup::Offscreen(nullptr);
    glfwDisplayMgr a;
    ASSERT_TRUE(a.SetupDisplay(setup, gfxPointers()));
    // Kept past the discard for comparison; the pool keeps its windows, so the next display cannot
    // be given a new window at the same address.
    GLFWwindow* first = a.Window();
    EXPECT_EQ(glfwGetCurrentContext(), first);
    const DisplayAttrs& attrs = a.GetDisplayAttrs();
    EXPECT_EQ(attrs.FramebufferWidth, 2);
    EXPECT_EQ(attrs.FramebufferHeight, 2);
    EXPECT_EQ(attrs.WindowWidth, 2);
    EXPECT_EQ(attrs.WindowHeight, 2);
    EXPECT_EQ(attrs.WindowPosX, 0);
    EXPECT_EQ(attrs.WindowPosY, 0);
    EXPECT_FALSE(a.QuitRequested());
    a.DiscardDisplay();
    // Discarding also releases the context from this thread, which leaves it free to be made
    // current elsewhere.
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);

    // the released window went to the back of the queue
    glfwDisplayMgr b;
    ASSERT_TRUE(b.SetupDisplay(setup, gfxPointers()));
    EXPECT_NE(b.Window(), first);
    b.DiscardDisplay();
    EXPECT_EQ(OffscreenWindowPool::Get().IdleCount(), 15);
}

TEST_F(GlfwBackend, SixteenthDisplayFailsWithoutEndingTheProcess) {
    GfxSetup setup = GfxSetup::Offscreen(nullptr);
    std::vector<std::unique_ptr<glfwDisplayMgr>> displays;
    // Fifteen live displays drain the pool, so the next request finds no idle window.
    for (int i = 0; i < 15; i++) {
        displays.emplace_back(new glfwDisplayMgr());
        ASSERT_TRUE(displays.back()->SetupDisplay(setup, gfxPointers())) << i;
    }
    glfwDisplayMgr extra;
    // Output is captured around the failing call alone, so the message found must come from it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(extra.SetupDisplay(setup, gfxPointers()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("offscreen window is not sufficient, pool size: 15"), std::string::npos) << err;
    EXPECT_FALSE(extra.IsDisplayValid());

    // once one is given back, the next display gets it
    displays.front()->DiscardDisplay();
    EXPECT_TRUE(extra.SetupDisplay(setup, gfxPointers()));
    extra.DiscardDisplay();
    // Destroys all fifteen displays, including the front one that was already discarded. A count
    // of exactly 15 afterwards shows that its window was not returned twice.
    displays.clear();
    EXPECT_EQ(OffscreenWindowPool::Get().IdleCount(), 15);
}

TEST_F(GlfwBackend, OffscreenEnvironmentsRenderOnTheirOwnThreadsAndGiveTheWindowBack) {
    // two render threads at once, each with its own pooled context, twice
    for (int round = 0; round < 2; round++) {
        // Sized before the threads start, so each thread writes its own element and the outer
        // vector does not reallocate under them.
        std::vector<std::vector<uint8_t>> results(2);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; t++) {
            // The index is captured by value because the loop variable moves on while the thread
            // runs.
            threads.emplace_back([t, &results] {
                OffscreenEnv env;
                // A failed assertion leaves only this lambda; the result then stays empty and the
                // size checks after the join report it.
                ASSERT_TRUE(env.IsValid());
                // Nothing is shared and no count was given, so the default of 4 applies.
                EXPECT_EQ(env.gfx()->GetGfxSetup().SampleCount, 4);
                results[t] = clearAndRead(env, 3, 2, t == 0 ? GfxColor(0.2f, 0.4f, 0.6f, 1.0f)
                                                            : GfxColor(1.0f, 0.0f, 0.0f, 1.0f));
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        ASSERT_EQ(results[0].size(), 24u);
        ASSERT_EQ(results[1].size(), 24u);
        // Colour channels scale by 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153. Different
        // colours per thread would expose one context drawing into the other's target.
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(results[0][i * 4 + 0], 51);
            EXPECT_EQ(results[0][i * 4 + 1], 102);
            EXPECT_EQ(results[0][i * 4 + 2], 153);
            EXPECT_EQ(results[1][i * 4 + 0], 255);
            EXPECT_EQ(results[1][i * 4 + 1], 0);
        }
        // Each environment ended with its thread, before the join, so both windows must be idle
        // again. The second round repeats this with a pool that has already been used.
        EXPECT_EQ(OffscreenWindowPool::Get().IdleCount(), 15);
    }
}

TEST_F(GlfwBackend, OnScreenWindowUnderXvfb) {
    glfwDisplayMgr display;
    ASSERT_TRUE(display.SetupDisplay(GfxSetup::Window(64, 48, "on-screen"), gfxPointers()));
    ASSERT_NE(display.Window(), nullptr);
    // The static accessor names the on-screen window while it exists and returns null after the
    // discard.
    EXPECT_EQ(glfwDisplayMgr::getGlfwWindow(), display.Window());
    EXPECT_EQ(display.GetDisplayAttrs().FramebufferWidth, 64);
    EXPECT_EQ(display.GetDisplayAttrs().FramebufferHeight, 48);
    display.ProcessSystemEvents();
    EXPECT_FALSE(display.QuitRequested());
    // Sets the same flag GLFW sets when the user closes the window.
    glfwSetWindowShouldClose(display.Window(), GLFW_TRUE);
    EXPECT_TRUE(display.QuitRequested());
    display.DiscardDisplay();
    EXPECT_EQ(glfwDisplayMgr::getGlfwWindow(), nullptr);
    // An on-screen display makes its own window, so the pool is untouched.
    EXPECT_EQ(OffscreenWindowPool::Get().IdleCount(), 15);
}

// The button handler's answer locks the pointer (cursor disabled) and
// unlocks it (cursor normal); no answer leaves the cursor as it is.
TEST_F(GlfwBackend, ButtonHandlerLocksAndUnlocksThePointer) {
    glfwDisplayMgr display;
    ASSERT_TRUE(display.SetupDisplay(GfxSetup::Window(64, 48, "pointer"), gfxPointers()));
    {
        // The inner scope ends the input manager before the display and its window are discarded.
        glfwInputMgr input;
        ASSERT_TRUE(input.setup(InputSetup()));
        std::vector<int32_t> asked;
        // The handler is asked on press and release of any button here. It records each event
        // type, so the comparison at the end proves that the right button's release reached it too
        // and was answered with DontCare.
        input.mouse.pointerLockHandler = [&asked](const InputEvent& e) {
            asked.push_back(e.Type);
            if (e.Button != MouseButton::Left) return PointerLockMode::DontCare;
            return e.Type == InputEvent::MouseButtonDown ? PointerLockMode::Enable : PointerLockMode::Disable;
        };
        EXPECT_EQ(glfwGetInputMode(display.Window(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
        input.onMouseButton(GLFW_MOUSE_BUTTON_1, GLFW_PRESS, 0);
        // Enabling the lock shows up as GLFW's disabled cursor mode.
        EXPECT_EQ(glfwGetInputMode(display.Window(), GLFW_CURSOR), GLFW_CURSOR_DISABLED);
        input.onMouseButton(GLFW_MOUSE_BUTTON_2, GLFW_RELEASE, 0);  // right: no answer
        EXPECT_EQ(glfwGetInputMode(display.Window(), GLFW_CURSOR), GLFW_CURSOR_DISABLED);
        input.onMouseButton(GLFW_MOUSE_BUTTON_1, GLFW_RELEASE, 0);
        EXPECT_EQ(glfwGetInputMode(display.Window(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
        EXPECT_EQ(asked, (std::vector<int32_t>{InputEvent::MouseButtonDown, InputEvent::MouseButtonUp,
                                              InputEvent::MouseButtonUp}));
        input.discard();
    }
    display.DiscardDisplay();
}

TEST(GlfwInput, KeyTableButtonsAndPadMappings) {
    glfwInputMgr input;
    // an unmapped or out-of-range code reports no key at all
    for (int code : {33, -1, 349}) {
        input.onKey(code, 0, GLFW_PRESS, 0);
    }
    // Starts at 1 because 0 is the mapping's answer for no key.
    for (int key = 1; key < Key::NumKeys; key++) {
        EXPECT_FALSE(input.keyboard.KeyPressed(Key::Code(key))) << key;
    }
    struct KeyCase { int glfwKey; int engineKey; };
    // An expected 0 means no key. 33 falls into a gap between GLFW's codes 32 and 39, 348 is the
    // last code GLFW defines, and 349 is the first one past it.
    const KeyCase keys[] = {{32, 1}, {39, 2}, {65, Key::A}, {256, Key::Escape}, {290, Key::F1}, {320, Key::Num0},
                            {348, 120}, {33, 0}, {-1, 0}, {349, 0}, {1000, 0}};
    for (const KeyCase& k : keys) {
        EXPECT_EQ(glfwInputMgr::mapKey(k.glfwKey), k.engineKey) << k.glfwKey;
        input.onKey(k.glfwKey, 0, GLFW_PRESS, 0);
        if (k.engineKey) {
            EXPECT_TRUE(input.keyboard.KeyDown(Key::Code(k.engineKey))) << k.glfwKey;
        }
        // Clears the key state, so a key left down by one case cannot satisfy the next.
        input.reset();
    }

    EXPECT_EQ(glfwInputMgr::mapButton(0), MouseButton::Left);
    EXPECT_EQ(glfwInputMgr::mapButton(1), MouseButton::Right);
    EXPECT_EQ(glfwInputMgr::mapButton(2), MouseButton::Middle);
    // Buttons report -1 when unmapped, since 0 has to stay usable as a real button code.
    EXPECT_EQ(glfwInputMgr::mapButton(3), -1);
    input.onMouseButton(1, GLFW_PRESS, 0);
    EXPECT_TRUE(input.mouse.ButtonDown(MouseButton::Right));
    EXPECT_FALSE(input.mouse.ButtonDown(MouseButton::Middle));

    // Registered before the first pad update, so that the mappings are there when a pad is matched
    // by its name.
    glfwInputMgr::addBuiltinMappings(input);
    const unsigned char pressed[2] = {GLFW_PRESS, GLFW_RELEASE};
    const float axes[1] = {0.25f};
    input.updateGamepad(0, true, "Some Unknown Pad", pressed, 2, axes, 1);
    input.updateGamepad(1, true, "Wireless Controller", pressed, 2, axes, 1);
    // A pad with an unlisted name gets this default table: slot 8 holds 6 and slot 13 holds 12.
    // The second pad is matched by name and differs from it, with 1 in slot 0.
    const int defaults[17] = {0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 12, 13, 11, -1};
    for (int i = 0; i < 17; i++) {
        EXPECT_EQ(input.gamepads[0].mapping.Buttons[i], defaults[i]) << i;
    }
    EXPECT_EQ(input.gamepads[0].mapping.Axes[1].Scale, -1.0f);
    EXPECT_EQ(input.gamepads[1].mapping.Buttons[0], 1);
    EXPECT_EQ(input.gamepads[1].mapping.Axes[3].Axis, 5);
    // Down marks the update in which the button changes to pressed; while it is held, only the
    // pressed state stays true.
    EXPECT_TRUE(input.gamepads[0].RawButtonDown(0));
    EXPECT_FLOAT_EQ(input.gamepads[0].RawAxis(0), 0.25f);
    // held: pressed, no longer down; released: up
    input.updateGamepad(0, true, "Some Unknown Pad", pressed, 2, axes, 1);
    EXPECT_FALSE(input.gamepads[0].RawButtonDown(0));
    EXPECT_TRUE(input.gamepads[0].RawButtonPressed(0));
    const unsigned char released[2] = {GLFW_RELEASE, GLFW_RELEASE};
    input.updateGamepad(0, true, "Some Unknown Pad", released, 2, axes, 1);
    EXPECT_TRUE(input.gamepads[0].RawButtonUp(0));
    EXPECT_FALSE(input.gamepads[0].RawButtonPressed(0));
}

// Without a display server the platform set-up and the environments fail
// with error lines; the process goes on. Runs in a child without DISPLAY.
TEST(GlfwNoDisplay, SetupFailsAndTheProcessLives) {
    // The variable tells the two roles apart. The parent, without it, starts the child and judges
    // its exit status; the child skips this block and does the actual checks.
    if (nullptr == std::getenv("KOR_GLFW_CHILD")) {
        std::vector<std::string> env;
        for (char** e = environ; *e; e++) {
            // rfind with position 0 is a prefix test, so only variables with exactly these names
            // are dropped. The Wayland one goes too, since GLFW could otherwise connect through
            // it.
            if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("WAYLAND_DISPLAY=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        env.emplace_back("KOR_GLFW_CHILD=1");
        std::vector<char*> envp;
        // Pointers are taken only once env is complete, because a growing vector would move the
        // strings and leave them dangling.
        for (auto& s : env) {
            envp.push_back(&s[0]);
        }
        // posix_spawn finds the end of the environment by this null entry.
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        // Limits the child to this suite, so the tests that need a display do not run there.
        std::string filter = "--gtest_filter=GlfwNoDisplay.*";
        // argv takes mutable char pointers, hence the two local strings.
        char* argv[] = {&self[0], &filter[0], nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal or an abort fails here; exit status 0 then means that its own
        // expectations held.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlatformSetupStage1());
    {
        // The scope also destroys the failed environment, so the destructor's path without a valid
        // Gfx is run as well.
        OffscreenEnv env;
        EXPECT_FALSE(env.IsValid());
    }
    EXPECT_FALSE(PlatformSetupStage1());  // a later call tries again
    const std::string err = testing::internal::GetCapturedStderr();
    // One message comes from the platform set-up, the other from asking an uninitialised pool for
    // a window.
    EXPECT_NE(err.find("glfwDisplayMgr: failed to setup GLFW!"), std::string::npos) << err;
    EXPECT_NE(err.find("window pool not inited"), std::string::npos) << err;
}
