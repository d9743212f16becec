//------------------------------------------------------------------------------
//  qtInputMgr.cc
//------------------------------------------------------------------------------
#include "Input/private/qt/qtInputMgr.h"
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include "Core/AppContext.h"
#include "Core/Core.h"
#include "Core/Log.h"
#include "Core/PlatformData.h"
#include "Core/RunLoop.h"
#include "Gfx/Gfx.h"

namespace Oryol {
namespace _priv {

namespace {

// Translates Qt key, mouse and wheel events into engine input and hands them to the render thread.
// setup registers the manager as the bridge's listener and hooks the per-frame reset; the event
// handlers then run on the GUI thread, copy plain values out of the Qt event and pass a closure to
// post. Device state changes only inside those closures, which also do the key lookup and pixel
// scaling. discard undoes both registrations and swaps lifeToken, so closures queued earlier drop
// out.
const std::unordered_map<int, int>& keyTable() {
    static std::unordered_map<int, int> table;
    static std::once_flag once;
    // The GUI and render threads may both get here. call_once makes late callers wait until the
    // fill is complete; after that the table is only read, so lookups need no lock.
    std::call_once(once, [] {
        auto& t = table;
        t[Qt::Key_Space] = Key::Space;
        t[Qt::Key_Apostrophe] = Key::Apostrophe;
        t[Qt::Key_Comma] = Key::Comma;
        t[Qt::Key_Slash] = Key::Slash;
        t[Qt::Key_Semicolon] = Key::Semicolon;
        // Relies on both enums listing the letters without gaps: i = 2 maps Qt::Key_C to Key::A +
        // 2.
        for (int i = 0; i < 26; i++) {
            t[Qt::Key_A + i] = Key::A + i;
        }
        t[Qt::Key_BracketLeft] = Key::LeftBracket;
        t[Qt::Key_Backslash] = Key::BackSlash;
        t[Qt::Key_BracketRight] = Key::RightBracket;
        t[Qt::Key_QuoteLeft] = Key::GraveAccent;
        t[Qt::Key_Escape] = Key::Escape;
        t[Qt::Key_Return] = Key::Enter;
        t[Qt::Key_Tab] = Key::Tab;
        t[Qt::Key_Backspace] = Key::BackSpace;
        t[Qt::Key_Insert] = Key::Insert;
        t[Qt::Key_Delete] = Key::Delete;
        t[Qt::Key_Right] = Key::Right;
        t[Qt::Key_Left] = Key::Left;
        t[Qt::Key_Down] = Key::Down;
        t[Qt::Key_Up] = Key::Up;
        t[Qt::Key_PageUp] = Key::PageUp;
        t[Qt::Key_PageDown] = Key::PageDown;
        t[Qt::Key_Home] = Key::Home;
        t[Qt::Key_End] = Key::End;
        t[Qt::Key_CapsLock] = Key::CapsLock;
        t[Qt::Key_ScrollLock] = Key::ScrollLock;
        t[Qt::Key_NumLock] = Key::NumLock;
        t[Qt::Key_Print] = Key::PrintScreen;
        t[Qt::Key_Pause] = Key::Pause;
        for (int i = 0; i < 25; i++) {
            t[Qt::Key_F1 + i] = Key::F1 + i;
        }
        // Qt gives main-keyboard and keypad digits the same code
        for (int i = 0; i < 10; i++) {
            t[Qt::Key_0 + i] = Key::Num0 + i;
        }
        t[Qt::Key_Period] = Key::NumDecimal;
        t[Qt::Key_division] = Key::NumDivide;
        t[Qt::Key_Asterisk] = Key::NumMultiply;
        t[Qt::Key_Multi_key] = Key::NumMultiply;
        t[Qt::Key_Minus] = Key::NumSubtract;
        t[Qt::Key_Plus] = Key::NumAdd;
        t[Qt::Key_Enter] = Key::NumEnter;
        t[Qt::Key_Equal] = Key::NumEqual;
        t[Qt::Key_Super_L] = Key::LeftSuper;
        // Qt's Shift, Control and Alt codes don't tell left from right, so each is reported as the
        // right-hand key.
        t[Qt::Key_Shift] = Key::RightShift;
        t[Qt::Key_Control] = Key::RightControl;
        t[Qt::Key_Alt] = Key::RightAlt;
        t[Qt::Key_Super_R] = Key::RightSuper;
        t[Qt::Key_Menu] = Key::Menu;
    });
    return table;
}

/// Qt button to engine button; -1 for the others
int mapButton(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return MouseButton::Left;
        case Qt::RightButton: return MouseButton::Right;
        case Qt::MiddleButton: return MouseButton::Middle;
        default: return -1;
    }
}

} // namespace

//------------------------------------------------------------------------------
qtInputMgr::qtInputMgr() : lifeToken(std::make_shared<int>(0)) {}

// The bridge and the run loop both hold a pointer to this object, so a manager that is still set
// up must unregister before its memory goes away.
qtInputMgr::~qtInputMgr() {
    if (this->valid) {
        this->discard();
    }
}

int
qtInputMgr::mapQtKey(int qtKey) {
    const auto& t = keyTable();
    auto it = t.find(qtKey);
    // Uses find rather than operator[], which would insert a missing key and so write to the
    // shared table.
    return it == t.end() ? 0 : it->second;
}

qtBridge*
qtInputMgr::bridge() const {
    if (this->appContext && this->appContext->platformData) {
        return this->appContext->platformData->bridge;
    }
    return nullptr;
}

double
qtInputMgr::devicePixelRatio() const {
    // the graphics module's display attributes; without graphics the
    // bridge's framebuffer ratio
    double ratio = 1.0;
    // Graphics may be absent or not yet set up, hence both checks before its attributes are read.
    Gfx* g = this->appContext ? this->appContext->gfx() : nullptr;
    if (g && g->IsValid()) {
        ratio = g->DisplayAttrs().DevicePixelRatio;
    } else if (qtBridge* b = this->bridge()) {
        int w = 0, h = 0;
        b->getFramebufferSize(&w, &h, &ratio);
    }
    // A ratio of zero or less would collapse or mirror the positions, so it counts as 1.
    return ratio > 0.0 ? ratio : 1.0;
}

glm::vec2
qtInputMgr::scalePosition(int x, int y) const {
    const double ratio = this->devicePixelRatio();
    // Rounds to whole framebuffer pixels, halves away from zero: x = 101 at ratio 1.5 gives 151.5
    // and becomes 152.
    return glm::vec2(float(int(std::round(x * ratio))), float(int(std::round(y * ratio))));
}

void
qtInputMgr::setup(const InputSetup& setup) {
    // Comes first because it sets valid, which the posted closures check before they touch a
    // device.
    inputMgrBase::setup(setup);
    // Fills the key table during set-up, so the first key press doesn't pay for it. The result is
    // of no interest.
    qtInputMgr::mapQtKey(0);
    this->keyboard.attached = true;
    this->mouse.attached = true;
    if (qtBridge* b = this->bridge()) {
        b->setInputEventListener(this);
    } else {
        Log::Warn("qtInputMgr: no Qt bridge, host input is not forwarded\n");
    }
    // The lambda captures this, so the id is kept for discard to remove it.
    this->runLoopId = this->core()->PostRunLoop()->Add([this] { this->reset(); });
}

void
qtInputMgr::discard() {
    // Zero means nothing is registered, which lets a repeated discard skip this block. The core is
    // checked because it may already have been shut down.
    if (this->runLoopId != 0) {
        Core* c = this->core();
        if (c && c->IsValid()) {
            c->PostRunLoop()->Remove(this->runLoopId);
        }
        this->runLoopId = 0;
    }
    if (qtBridge* b = this->bridge()) {
        b->setInputEventListener(nullptr);
    }
    inputMgrBase::discard();
    // closures still queued must not reach this manager any more
    this->lifeToken = std::make_shared<int>(0);
}

template<class F> void
qtInputMgr::post(F f) {
    std::weak_ptr<int> alive = this->lifeToken;
    qtInputMgr* self = this;
    this->core()->PostClosure([alive, self, f] {
        // The token is tested first: once it has expired, self may point to a destroyed manager
        // and must not be read. The token also stops closures from before a discard when a new
        // setup has made valid true again.
        if (alive.expired() || !self->valid) {
            return;
        }
        f(self);
    }, 0);
}

void
qtInputMgr::onKeyEvent(int kind, QInputEvent* event) {
    QKeyEvent* e = static_cast<QKeyEvent*>(event);
    if (!e || (kind != 0 && kind != 1)) {
        return;
    }
    // Qt owns the event and may free it when the handler returns, so the code is copied out before
    // posting.
    const int qtKey = e->key();
    this->post([qtKey, kind](qtInputMgr* self) {
        // A Qt key without a table entry is still passed on, as code 0.
        const Key::Code key = Key::Code(mapQtKey(qtKey));
        if (kind == 0) {
            self->keyboard.onKeyDown(key);
        } else {
            self->keyboard.onKeyUp(key);
        }
    });
}

void
qtInputMgr::onMouseEvent(int kind, QInputEvent* event) {
    if (!event) {
        return;
    }
    if (kind == 4) {
        QWheelEvent* w = static_cast<QWheelEvent*>(event);
        const QPoint delta = w->angleDelta();
        if (delta.x() == 0 && delta.y() == 0) {
            return;
        }
        // Qt reports 120 units for one notch of a common wheel. Dividing by a double keeps the
        // finer steps of touchpads: 60 becomes 0.5.
        const double sx = delta.x() / 120.0;
        const double sy = delta.y() / 120.0;
        this->post([sx, sy](qtInputMgr* self) {
            self->mouse.onScroll(glm::vec2(float(sx), float(sy)));
        });
        return;
    }
    QMouseEvent* e = static_cast<QMouseEvent*>(event);
    const int button = mapButton(e->button());
    // Handled before the button check below, because Qt gives move events no button and mapButton
    // turns that into -1.
    if (kind == 3) {
        const QPoint pos = e->pos();
        const int x = pos.x(), y = pos.y();
        this->post([x, y](qtInputMgr* self) {
            self->mouse.onMove(self->scalePosition(x, y));
        });
        return;
    }
    if (button < 0) {
        return;
    }
    if (kind == 0 || kind == 1) {
        const QPoint pos = e->pos();
        const int x = pos.x(), y = pos.y();
        this->post([x, y, kind, button](qtInputMgr* self) {
            // The position is set before the button changes, so subscribers told of the click find
            // the pointer where it happened.
            self->mouse.position = self->scalePosition(x, y);
            if (kind == 0) {
                self->mouse.onButtonDown(MouseButton::Code(button));
            } else {
                self->mouse.onButtonUp(MouseButton::Code(button));
            }
        });
    } else if (kind == 2) {
        // Carries no position, so mouse.position keeps the value of the latest move, press or
        // release.
        this->post([button](qtInputMgr* self) {
            self->mouse.onButtonDoubleClick(MouseButton::Code(button));
        });
    }
}

} // namespace _priv
} // namespace Oryol
