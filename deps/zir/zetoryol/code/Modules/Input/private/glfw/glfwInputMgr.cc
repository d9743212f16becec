//------------------------------------------------------------------------------
//  glfwInputMgr.cc
//------------------------------------------------------------------------------
#include "Input/private/glfw/glfwInputMgr.h"
#include <GLFW/glfw3.h>
#include <mutex>
#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Core/Log.h"
#include "Gfx/private/glfw/glfwDisplayMgr.h"

namespace Oryol {
namespace _priv {

// Set by the constructor and cleared by the destructor, so one manager at most may live at a time.
glfwInputMgr* glfwInputMgr::self = nullptr;

namespace {

// One past 348, the highest code in the ranges below.
const int NumGlfwKeys = 349;

/// GLFW key code to engine key: the mapped codes in ascending order take
/// the engine codes 1, 2, 3, ...
const int* keyTable() {
    // Codes outside the ranges keep 0, which is Key::InvalidKey.
    static int table[NumGlfwKeys] = {};
    static std::once_flag once;
    // The table is filled once, even if several threads ask for it at the same time.
    std::call_once(once, [] {
        static const int ranges[][2] = {
            {32, 32}, {39, 39}, {44, 57}, {59, 59}, {61, 61}, {65, 93}, {96, 96}, {161, 162},
            {256, 269}, {280, 284}, {290, 314}, {320, 336}, {340, 348},
        };
        // Counting gives 32 the key 1, 39 the key 2, 44 to 57 the keys 3 to 16, 59 and 61 the keys
        // 17 and 18, and so 65 the key 19, which is Key::A. Changing a range shifts the keys after
        // it.
        int engineKey = 1;
        for (const auto& r : ranges) {
            for (int k = r[0]; k <= r[1]; k++) {
                table[k] = engineKey++;
            }
        }
        // The ranges hold 120 codes, so the counter must stop at 121; otherwise table and enum
        // have drifted apart.
        o_assert(engineKey == Key::NumKeys);
    });
    return table;
}

// An axis row holds the raw axis number, the scale and the bias, in that order. The array sizes
// are part of the parameter types, so a table of the wrong length does not compile.
GamepadMapping makeMapping(const int (&buttons)[GamepadMapping::NumButtons],
                           const float (&axes)[GamepadMapping::NumAxes][3]) {
    GamepadMapping m;
    for (int i = 0; i < GamepadMapping::NumButtons; i++) {
        m.Buttons[i] = buttons[i];
    }
    for (int i = 0; i < GamepadMapping::NumAxes; i++) {
        m.Axes[i].Axis = int32_t(axes[i][0]);
        m.Axes[i].Scale = axes[i][1];
        m.Axes[i].Bias = axes[i][2];
    }
    return m;
}

// The window whose callbacks are installed, or null when there is none; managerOf compares against
// it.
GLFWwindow* callbackWindow = nullptr;

glfwInputMgr* managerOf(GLFWwindow* window);

} // anonymous namespace

glfwInputMgr::glfwInputMgr() {
    o_assert(nullptr == self);
    self = this;
}

glfwInputMgr::~glfwInputMgr() {
    // Covers a manager destroyed without a discard, so no window callback or run-loop entry
    // outlives it.
    if (this->valid) {
        this->discard();
    }
    o_assert(nullptr != self);
    self = nullptr;
}

// The bounds test also catches GLFW_KEY_UNKNOWN, which is -1.
int
glfwInputMgr::mapKey(int glfwKey) {
    if (glfwKey < 0 || glfwKey >= NumGlfwKeys) {
        return 0;
    }
    return keyTable()[glfwKey];
}

int
glfwInputMgr::mapButton(int glfwButton) {
    switch (glfwButton) {
        // GLFW counts left, right, middle, while the engine counts left, middle, right.
        case GLFW_MOUSE_BUTTON_1: return MouseButton::Left;
        case GLFW_MOUSE_BUTTON_2: return MouseButton::Right;
        case GLFW_MOUSE_BUTTON_3: return MouseButton::Middle;
        default: return -1;
    }
}

void
glfwInputMgr::addBuiltinMappings(inputMgrBase& mgr) {
    // The position is the engine's button and the value the raw button bit; -1 means the pad has
    // no such button, and Gamepad::mapped then answers false.
    static const int defButtons[GamepadMapping::NumButtons] = {0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 12, 13, 11, -1};
    // Scale and bias of 0.5 turn a raw range of -1 to 1 into 0 to 1: -1 gives 0, 0 gives 0.5 and 1
    // gives 1. A scale of -1 flips the direction.
    static const float defAxes[GamepadMapping::NumAxes][3] = {
        {0, 1, 0}, {1, -1, 0}, {2, 1, 0}, {3, -1, 0}, {4, 0.5f, 0.5f}, {5, 0.5f, 0.5f}};
    static const int wlButtons[GamepadMapping::NumButtons] = {1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 16, 17, 15, 13};
    static const float wlAxes[GamepadMapping::NumAxes][3] = {
        {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {5, 1, 0}, {3, 0.5f, 0.5f}, {4, 0.5f, 0.5f}};
    mgr.AddGamepadMapping("__default", makeMapping(defButtons, defAxes));
    mgr.AddGamepadMapping("Wireless Controller", makeMapping(wlButtons, wlAxes));
}

bool
glfwInputMgr::setup(const InputSetup& setup) {
    addBuiltinMappings(*this);
    inputMgrBase::setup(setup);
    this->keyboard.attached = true;
    this->mouse.attached = true;
    this->glfwWindow = glfwDisplayMgr::getGlfwWindow();
    // No callback or run-loop entry has been added yet, so undoing the base setup is enough here.
    if (nullptr == this->glfwWindow) {
        Log::Error("glfwInputMgr: Gfx::Setup must be called before Input::Setup!\n");
        inputMgrBase::discard();
        return false;
    }
    // Must be set before events arrive, or managerOf would turn them away.
    callbackWindow = this->glfwWindow;
    // GLFW takes plain function pointers, so these lambdas cannot capture the manager and look it
    // up through managerOf instead.
    glfwSetKeyCallback(this->glfwWindow, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        if (glfwInputMgr* m = managerOf(w)) m->onKey(key, scancode, action, mods);
    });
    glfwSetCharCallback(this->glfwWindow, [](GLFWwindow* w, unsigned int c) {
        if (glfwInputMgr* m = managerOf(w)) m->onChar(c);
    });
    glfwSetMouseButtonCallback(this->glfwWindow, [](GLFWwindow* w, int button, int action, int mods) {
        if (glfwInputMgr* m = managerOf(w)) m->onMouseButton(button, action, mods);
    });
    glfwSetCursorPosCallback(this->glfwWindow, [](GLFWwindow* w, double x, double y) {
        if (glfwInputMgr* m = managerOf(w)) m->onCursorPos(x, y);
    });
    glfwSetCursorEnterCallback(this->glfwWindow, [](GLFWwindow*, int) {});
    glfwSetScrollCallback(this->glfwWindow, [](GLFWwindow* w, double dx, double dy) {
        if (glfwInputMgr* m = managerOf(w)) m->onScroll(dx, dy);
    });
    // without an engine context (tests) no run-loop callbacks are added
    Core* core = this->appContext ? this->core() : nullptr;
    if (core && core->IsValid()) {
        // Pads are polled before the frame so that it sees fresh state, and the reset after the
        // frame ends the one-frame marks. Both lambdas hold this manager's pointer, so discard has
        // to remove them.
        this->preRunLoopId = core->PreRunLoop()->Add([this] { this->pollGamepads(); });
        this->postRunLoopId = core->PostRunLoop()->Add([this] { this->reset(); });
        this->runLoopsAdded = true;
    }
    return true;
}

void
glfwInputMgr::discard() {
    // Null when setup found no window, in which case no callbacks were installed.
    if (this->glfwWindow) {
        glfwSetKeyCallback(this->glfwWindow, nullptr);
        glfwSetCharCallback(this->glfwWindow, nullptr);
        glfwSetMouseButtonCallback(this->glfwWindow, nullptr);
        glfwSetCursorPosCallback(this->glfwWindow, nullptr);
        glfwSetCursorEnterCallback(this->glfwWindow, nullptr);
        glfwSetScrollCallback(this->glfwWindow, nullptr);
        this->glfwWindow = nullptr;
        callbackWindow = nullptr;
    }
    if (this->runLoopsAdded) {
        Core* core = this->core();
        // The core may already be down, and then there are no loops left to remove the entries
        // from.
        if (core && core->IsValid()) {
            core->PreRunLoop()->Remove(this->preRunLoopId);
            core->PostRunLoop()->Remove(this->postRunLoopId);
        }
        this->runLoopsAdded = false;
    }
    inputMgrBase::discard();
}

void
glfwInputMgr::onKey(int key, int /*scancode*/, int action, int /*mods*/) {
    const int engineKey = mapKey(key);
    // Keys without an engine code are dropped here, so the keyboard does not see key 0.
    if (0 == engineKey) {
        return;
    }
    if (GLFW_PRESS == action) {
        Log::Info("glfw key value: %x\n", engineKey);
        this->keyboard.onKeyDown(Key::Code(engineKey));
    }
    else if (GLFW_REPEAT == action) {
        this->keyboard.onKeyRepeat(Key::Code(engineKey));
    }
    else if (GLFW_RELEASE == action) {
        this->keyboard.onKeyUp(Key::Code(engineKey));
    }
}

void
glfwInputMgr::onChar(unsigned int codepoint) {
    this->keyboard.onChar(wchar_t(codepoint));
}

void
glfwInputMgr::onMouseButton(int button, int action, int /*mods*/) {
    const int b = mapButton(button);
    // Buttons beyond the first three have no engine counterpart.
    if (b < 0) {
        return;
    }
    // DontCare leaves the cursor mode as it is. The window is tested below because this method may
    // be called directly, without a setup.
    PointerLockMode::Code lock = PointerLockMode::DontCare;
    if (GLFW_PRESS == action) {
        lock = this->mouse.onButtonDown(MouseButton::Code(b));
    }
    else if (GLFW_RELEASE == action) {
        lock = this->mouse.onButtonUp(MouseButton::Code(b));
    }
    if (this->glfwWindow && PointerLockMode::Enable == lock) {
        glfwSetInputMode(this->glfwWindow, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    }
    else if (this->glfwWindow && PointerLockMode::Disable == lock) {
        glfwSetInputMode(this->glfwWindow, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
}

void
glfwInputMgr::onCursorPos(double x, double y) {
    this->mouse.onMove(glm::vec2(float(x), float(y)));
}

void
glfwInputMgr::onScroll(double dx, double dy) {
    this->mouse.onScroll(glm::vec2(float(dx), float(dy)));
}

// Works out the button edges by comparing the raw buttons with the pressed bits left by the
// previous poll, so it should run once per frame.
void
glfwInputMgr::updateGamepad(int index, bool present, const char* name, const unsigned char* buttons,
                            int numButtons, const float* axes, int numAxes) {
    if (index < 0 || index >= MaxNumGamepads) {
        return;
    }
    Gamepad& pad = this->gamepads[index];
    if (!present) {
        // State is cleared only on the change from attached to absent. Gamepad::reset leaves the
        // pressed bits alone, so they are cleared separately.
        if (pad.attached) {
            pad.attached = false;
            pad.reset();
            pad.pressed = 0;
        }
        return;
    }
    if (!pad.attached) {
        pad.attached = true;
        // The name may be null, and the id is then made from an empty string.
        pad.id = StringAtom(name ? name : "");
        // Looked up on attaching, not on later polls of the same pad.
        pad.mapping = this->GamepadMappingFor(pad.id);
        pad.reset();
        pad.pressed = 0;
    }
    // Edges last for one poll. If bit 0 was pressed and now just button 1 is held, up becomes 1,
    // down becomes 2 and pressed becomes 2.
    pad.down = 0;
    pad.up = 0;
    // The masks have 32 bits, so buttons past that are ignored.
    const int nb = numButtons < 32 ? numButtons : 32;
    for (int i = 0; i < nb; i++) {
        const uint32_t bit = 1u << i;
        if (buttons[i] == GLFW_PRESS) {
            if (0 == (pad.pressed & bit)) {
                pad.down |= bit;
            }
            pad.pressed |= bit;
        }
        else if (pad.pressed & bit) {
            pad.up |= bit;
            pad.pressed &= ~bit;
        }
    }
    const int na = numAxes < Gamepad::NumRawAxes ? numAxes : Gamepad::NumRawAxes;
    for (int i = 0; i < na; i++) {
        pad.axes[i] = axes[i];
    }
}

void
glfwInputMgr::pollGamepads() {
    for (int i = 0; i < MaxNumGamepads; i++) {
        const bool present = glfwJoystickPresent(GLFW_JOYSTICK_1 + i);
        int nb = 0;
        int na = 0;
        // A pad can vanish between these calls and GLFW then answers null, so the counts passed on
        // below fall to 0 and the null arrays are not read.
        const unsigned char* buttons = present ? glfwGetJoystickButtons(GLFW_JOYSTICK_1 + i, &nb) : nullptr;
        const float* axes = present ? glfwGetJoystickAxes(GLFW_JOYSTICK_1 + i, &na) : nullptr;
        this->updateGamepad(i, present, present ? glfwGetJoystickName(GLFW_JOYSTICK_1 + i) : nullptr, buttons,
                            buttons ? nb : 0, axes, axes ? na : 0);
    }
}

namespace {
// Events from another window, or arriving after discard, get null and the callbacks do nothing.
glfwInputMgr* managerOf(GLFWwindow* window) {
    return window == callbackWindow ? glfwInputMgr::current() : nullptr;
}
} // anonymous namespace

} // namespace _priv
} // namespace Oryol
