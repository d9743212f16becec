#pragma once
//------------------------------------------------------------------------------
//  Input/Input.h
//  The input facade of one application: set-up, subscriptions and device
//  queries. Render thread only (the host posts its events there).
//------------------------------------------------------------------------------
#include <functional>
#include "Core/String/StringAtom.h"
#include "Input/InputDevices.h"
#include "Input/InputEvent.h"
#include "Input/InputSetup.h"

namespace Oryol {

class AppContext;
namespace _priv { class inputMgr; }

class Input {
public:
    typedef std::function<void(const InputEvent&)> Callback;

    Input();
    ~Input();

    /// creates the input manager and plugs it into the host window
    void Setup(AppContext* appContext, const InputSetup& setup = InputSetup());
    void Discard();
    bool IsValid() const { return nullptr != this->mgr; }

    /// ids are 1, 2, 3, ... in call order and never reused
    int Subscribe(Callback callback);
    /// an id that is not present is ignored
    void Unsubscribe(int id);
    void AddGamepadMapping(const StringAtom& id, const GamepadMapping& mapping);
    /// the handler answering each mouse-button event with a pointer lock
    /// (the on-screen back-ends hide and capture the cursor on Enable)
    void SetPointerLockHandler(Oryol::Mouse::PointerLockHandler handler);

    const Oryol::Keyboard& Keyboard() const;
    const Oryol::Mouse& Mouse() const;
    const Oryol::Touchpad& Touchpad() const;
    const Oryol::Sensors& Sensors() const;
    const Oryol::Gamepad& Gamepad(int index) const;

    bool KeyDown(Key::Code key) const { return this->Keyboard().KeyDown(key); }
    bool KeyUp(Key::Code key) const { return this->Keyboard().KeyUp(key); }
    bool KeyPressed(Key::Code key) const { return this->Keyboard().KeyPressed(key); }
    bool MouseButtonDown(MouseButton::Code b) const { return this->Mouse().ButtonDown(b); }
    bool MouseButtonUp(MouseButton::Code b) const { return this->Mouse().ButtonUp(b); }
    bool MouseButtonPressed(MouseButton::Code b) const { return this->Mouse().ButtonPressed(b); }
    const glm::vec2& MousePosition() const { return this->Mouse().Position(); }
    const glm::vec2& MouseMovement() const { return this->Mouse().Movement(); }
    const glm::vec2& MouseScroll() const { return this->Mouse().Scroll(); }

    /// the manager (null when not set up)
    _priv::inputMgr* Mgr() const { return this->mgr; }
    AppContext* Context() const { return this->appContext; }

private:
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    _priv::inputMgr* mgr = nullptr;
    AppContext* appContext = nullptr;
};

} // namespace Oryol
