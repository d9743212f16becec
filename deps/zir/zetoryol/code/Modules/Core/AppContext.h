#pragma once
//------------------------------------------------------------------------------
//  Core/AppContext.h
//  The engine modules one application (or offscreen environment) uses:
//  platform data, Core, and the graphics and input modules, which their
//  creator installs together with the function that frees them.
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
    Gfx* gfx() const { return this->gfx_; }
    Input* input() const { return this->input_; }

    /// installs the graphics module; del frees it when the context goes
    void setGfx(Gfx* gfx, void (*del)(Gfx*));
    /// installs the input module; del frees it when the context goes
    void setInput(Input* input, void (*del)(Input*));

    Ptr<PlatformData> platformData;

private:
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Core* core_;
    Gfx* gfx_ = nullptr;
    void (*gfxDeleter_)(Gfx*) = nullptr;
    Input* input_ = nullptr;
    void (*inputDeleter_)(Input*) = nullptr;
};

} // namespace Oryol
