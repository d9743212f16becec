//------------------------------------------------------------------------------
//  AppContext.cc
//------------------------------------------------------------------------------
#include "Core/AppContext.h"
#include "Core/Core.h"

namespace Oryol {

AppContext::AppContext() : core_(new Core()) {}

AppContext::~AppContext() {
    // graphics first: its discard may still reach the core's run loops
    this->setGfx(nullptr, nullptr);
    this->setInput(nullptr, nullptr);
    delete this->core_;
    this->core_ = nullptr;
    this->platformData = nullptr;
}

void
AppContext::setGfx(Gfx* gfx, void (*del)(Gfx*)) {
    if (this->gfx_ && this->gfxDeleter_) {
        this->gfxDeleter_(this->gfx_);
    }
    this->gfx_ = gfx;
    this->gfxDeleter_ = del;
}

void
AppContext::setInput(Input* input, void (*del)(Input*)) {
    if (this->input_ && this->inputDeleter_) {
        this->inputDeleter_(this->input_);
    }
    this->input_ = input;
    this->inputDeleter_ = del;
}

} // namespace Oryol
