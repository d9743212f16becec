#pragma once
//------------------------------------------------------------------------------
//  Input/private/inputMgr.h
//  The input manager of the engine's form (ORYOL_GLFW: a GLFW window;
//  otherwise the Qt host).
//------------------------------------------------------------------------------
#if ORYOL_GLFW
#include "Input/private/glfw/glfwInputMgr.h"
#else
#include "Input/private/qt/qtInputMgr.h"
#endif

namespace Oryol {
namespace _priv {

#if ORYOL_GLFW
class inputMgr : public glfwInputMgr {};
#else
class inputMgr : public qtInputMgr {};
#endif

} // namespace _priv
} // namespace Oryol
