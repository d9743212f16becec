#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/displayMgr.h
//  The display manager of the engine's form (ORYOL_GLFW: hidden GLFW
//  windows; otherwise the Qt host).
//------------------------------------------------------------------------------
#if ORYOL_GLFW
#include "Gfx/private/glfw/glfwDisplayMgr.h"
#else
#include "Gfx/private/qt/qtDisplayMgr.h"
#endif
