#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gfxPointers.h
//  How the parts of one Gfx object reach each other.
//------------------------------------------------------------------------------
#include "Gfx/private/resource.h"

namespace Oryol {
namespace _priv {

class glRenderer;
// the display manager of the engine's form: GLFW windows or the Qt host
#if ORYOL_GLFW
class glfwDisplayMgr;
typedef glfwDisplayMgr displayMgr;
#else
class qtDisplayMgr;
typedef qtDisplayMgr displayMgr;
#endif
class gfxResourceContainer;

struct gfxPointers {
    glRenderer* renderer = nullptr;
    _priv::displayMgr* displayMgr = nullptr;
    gfxResourceContainer* resContainer = nullptr;
    _priv::meshPool* meshPool = nullptr;
    _priv::shaderPool* shaderPool = nullptr;
    _priv::texturePool* texturePool = nullptr;
    _priv::pipelinePool* pipelinePool = nullptr;
    _priv::renderPassPool* renderPassPool = nullptr;
};

} // namespace _priv
} // namespace Oryol
