//------------------------------------------------------------------------------
//  Input.cc
//------------------------------------------------------------------------------
#include "Input/Input.h"
#include "Core/Assertion.h"
#include "Input/private/inputMgr.h"

namespace Oryol {

namespace {
// answers of a facade that is not set up: detached, zeroed devices
const Keyboard nullKeyboard;
// Built on first use and then kept, so the returned reference stays good.
const Mouse& nullMouse() { static const Mouse m; return m; }
const Touchpad& nullTouchpad() { static const Touchpad t; return t; }
const Sensors nullSensors;
const Gamepad nullGamepad;
} // namespace

Input::Input() {}

Input::~Input() {
    // A facade that was not set up, or was already discarded, has no manager left to take down.
    if (this->mgr) {
        this->Discard();
    }
}

void
Input::Setup(AppContext* ctx, const InputSetup& setup) {
    // A second Setup needs a Discard in between.
    o_assert(nullptr == this->mgr);
    o_assert(ctx);
    this->mgr = new _priv::inputMgr();
    this->appContext = ctx;
    // Must be in place before setup runs, because the GLFW manager goes through it to the engine
    // core whose run loops it joins.
    this->mgr->appContext = ctx;
    this->mgr->setup(setup);
}

void
Input::Discard() {
    o_assert(this->mgr);
    this->mgr->discard();
    delete this->mgr;
    // Null marks the facade as not set up, which the accessors and the destructor test for.
    this->mgr = nullptr;
}

int
Input::Subscribe(Callback callback) {
    o_assert(this->mgr);
    return this->mgr->subscribers.add(std::move(callback));
}

void
Input::SetPointerLockHandler(Oryol::Mouse::PointerLockHandler handler) {
    o_assert(this->mgr);
    this->mgr->mouse.pointerLockHandler = std::move(handler);
}

void
Input::Unsubscribe(int id) {
    // Unlike Subscribe this accepts a missing manager, so a subscriber may still sign off after
    // Discard.
    if (this->mgr) {
        this->mgr->subscribers.remove(id);
    }
}

void
Input::AddGamepadMapping(const StringAtom& id, const GamepadMapping& mapping) {
    o_assert(this->mgr);
    this->mgr->AddGamepadMapping(id, mapping);
}

// Ask again after Setup or Discard instead of keeping the reference, since the answer switches
// between the manager's device and the detached one.
const Keyboard& Input::Keyboard() const { return this->mgr ? this->mgr->keyboard : nullKeyboard; }
const Mouse& Input::Mouse() const { return this->mgr ? this->mgr->mouse : nullMouse(); }
const Touchpad& Input::Touchpad() const { return this->mgr ? this->mgr->touchpad : nullTouchpad(); }
const Sensors& Input::Sensors() const { return this->mgr ? this->mgr->sensors : nullSensors; }

const Gamepad&
Input::Gamepad(int index) const {
    // An index outside 0 to MaxNumGamepads - 1 gets the detached pad instead of reading past the
    // array.
    if (!this->mgr || index < 0 || index >= _priv::inputMgrBase::MaxNumGamepads) {
        return nullGamepad;
    }
    return this->mgr->gamepads[index];
}

} // namespace Oryol
