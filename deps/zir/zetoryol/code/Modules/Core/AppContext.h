#pragma once
//------------------------------------------------------------------------------
//  Core/AppContext.h
//  The engine modules one application (or offscreen environment) uses.
//------------------------------------------------------------------------------
#include "Core/Ptr.h"
#include "Core/PlatformData.h"

namespace Oryol {

class Core;
class Gfx;
class Input;

class AppContext {
public:
    AppContext();
    ~AppContext();

    Core* core() const { return this->core_; }
    /// the graphics and input modules, null until those modules are built in
    Gfx* gfx() const { return this->gfx_; }
    Input* input() const { return this->input_; }

    Ptr<PlatformData> platformData;

private:
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Core* core_;
    Gfx* gfx_;
    Input* input_;
};

} // namespace Oryol
