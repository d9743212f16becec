#pragma once
//------------------------------------------------------------------------------
//  Gfx/private/gfxPointers.h
//  How the parts of one Gfx object reach each other.
//------------------------------------------------------------------------------
#include "Gfx/private/resource.h"

namespace Oryol {
namespace _priv {

class glRenderer;
class qtDisplayMgr;
class gfxResourceContainer;

struct gfxPointers {
    glRenderer* renderer = nullptr;
    qtDisplayMgr* displayMgr = nullptr;
    gfxResourceContainer* resContainer = nullptr;
    _priv::meshPool* meshPool = nullptr;
    _priv::shaderPool* shaderPool = nullptr;
    _priv::texturePool* texturePool = nullptr;
    _priv::pipelinePool* pipelinePool = nullptr;
    _priv::renderPassPool* renderPassPool = nullptr;
};

} // namespace _priv
} // namespace Oryol
