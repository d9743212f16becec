#pragma once
//------------------------------------------------------------------------------
//  Input/private/glfw/glfwInputMgr.h
//  Input from an on-screen GLFW window: keys, characters, mouse and scroll
//  through the window's callbacks, gamepads polled before each frame.
//------------------------------------------------------------------------------
#include "Core/RunLoop.h"
#include "Input/private/inputMgrBase.h"

struct GLFWwindow;

namespace Oryol {
namespace _priv {

class glfwInputMgr : public inputMgrBase {
public:
    glfwInputMgr();
    ~glfwInputMgr();

    /// false (with an error line) when no on-screen display is set up
    bool setup(const InputSetup& setup);
    void discard();

    /// the engine key of a GLFW key code, 0 for none
    static int mapKey(int glfwKey);
    /// the engine mouse button of a GLFW button, -1 for none
    static int mapButton(int glfwButton);
    /// the live input manager, or null
    static glfwInputMgr* current() { return self; }
    /// the built-in mappings, "__default" among them
    static void addBuiltinMappings(inputMgrBase& mgr);

    // the window's callbacks, also called directly by tests
    void onKey(int key, int scancode, int action, int mods);
    void onChar(unsigned int codepoint);
    /// reports the button and applies the pointer lock the handler answers
    /// (GLFW_CURSOR disabled on Enable, normal on Disable)
    void onMouseButton(int button, int action, int mods);
    void onCursorPos(double x, double y);
    void onScroll(double dx, double dy);
    /// one pad's state from raw buttons and axes (present or not)
    void updateGamepad(int index, bool present, const char* name, const unsigned char* buttons, int numButtons,
                       const float* axes, int numAxes);

private:
    void pollGamepads();

    static glfwInputMgr* self;
    GLFWwindow* glfwWindow = nullptr;
    RunLoop::Id preRunLoopId = 0;
    RunLoop::Id postRunLoopId = 0;
    bool runLoopsAdded = false;
};

} // namespace _priv
} // namespace Oryol
