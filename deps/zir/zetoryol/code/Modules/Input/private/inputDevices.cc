//------------------------------------------------------------------------------
//  inputDevices.cc
//------------------------------------------------------------------------------
#include "Input/InputDevices.h"
#include "Core/Log.h"
#include "Input/private/inputSubscribers.h"

namespace Oryol {

namespace {
// Devices without a subscriber list still build their events, stamped by the default constructor.
InputEvent freshEvent(const _priv::inputSubscribers* subs) {
    return subs ? subs->newEvent() : InputEvent();
}
// A device without a list updates its state silently.
void notifyAll(const _priv::inputSubscribers* subs, const InputEvent& e) {
    if (subs) {
        subs->notify(e);
    }
}
void notifyKey(const _priv::inputSubscribers* subs, int32_t type, Key::Code key) {
    InputEvent e = freshEvent(subs);
    e.Type = type;
    e.KeyCode = key;
    notifyAll(subs, e);
}
} // namespace

//------------------------------------------------------------------------------
void
Keyboard::onKeyDown(Key::Code key) {
    // The down mark lasts until reset, while pressed lasts until the key goes up. State is set
    // before the notice, so a subscriber that looks at the keyboard finds it up to date.
    this->down.set(key);
    this->pressed.set(key);
    notifyKey(this->subscribers, InputEvent::KeyDown, key);
}

void
Keyboard::onKeyUp(Key::Code key) {
    // The down mark stays, so a key pressed and released within one frame shows both down and up,
    // but not pressed.
    this->up.set(key);
    this->pressed.clear(key);
    notifyKey(this->subscribers, InputEvent::KeyUp, key);
}

void
Keyboard::onKeyRepeat(Key::Code key) {
    // Held keys are already marked as pressed, so a repeat leaves that alone.
    this->repeat.set(key);
    notifyKey(this->subscribers, InputEvent::KeyRepeat, key);
}

void
Keyboard::onChar(wchar_t c) {
    // The text keeps a closing zero, so its array needs room for MaxNumChars + 1. Characters
    // beyond the limit are left out of the text but are still sent as events.
    if (this->textCount < MaxNumChars) {
        this->text[this->textCount++] = c;
        this->text[this->textCount] = 0;
    }
    InputEvent e = freshEvent(this->subscribers);
    e.Type = InputEvent::WChar;
    e.WCharCode = int32_t(c);
    notifyAll(this->subscribers, e);
}

void
Keyboard::reset() {
    // Pressed is left out on purpose: held keys stay held across frames.
    this->down.reset();
    this->up.reset();
    this->repeat.reset();
    this->textCount = 0;
    this->text[0] = 0;
}

//------------------------------------------------------------------------------
void
Mouse::notify(const InputEvent& e) const {
    notifyAll(this->subscribers, e);
}

void
Mouse::onMove(const glm::vec2& pos) {
    // Needs the old position, so it comes before the update. From (10, 10) to (14, 7) gives (4,
    // -3).
    this->movement = pos - this->position;
    this->position = pos;
    InputEvent e = freshEvent(this->subscribers);
    e.Type = InputEvent::MouseMove;
    e.Movement = this->movement;
    e.Position = this->position;
    this->notify(e);

    // a move with the left button held drags; the first one starts the drag
    if (this->dragging) {
        InputEvent pan = freshEvent(this->subscribers);
        pan.Type = InputEvent::Panning;
        pan.TouchPosition[0] = this->position;
        pan.TouchMovement[0] = this->movement;
        pan.TouchStartPosition[0] = this->pressPosition;
        this->notify(pan);
        // The tracker collects the pan events from which onButtonUp later asks a velocity.
        this->tracker.addEvent(pan);
    } else if (this->buttons[MouseButton::Left] & btnPressed) {
        // A press alone starts no drag, so a plain click sends no panning events. This first pan
        // event leaves TouchMovement at zero.
        this->dragging = true;
        InputEvent pan = freshEvent(this->subscribers);
        pan.Type = InputEvent::PanningStarted;
        pan.TouchPosition[0] = this->position;
        pan.TouchStartPosition[0] = this->pressPosition;
        this->notify(pan);
        this->tracker.addEvent(pan);
    }
}

PointerLockMode::Code
Mouse::onButtonDown(MouseButton::Code b) {
    // The button indexes an array below, so it is checked first.
    if (!validButton(b)) {
        return PointerLockMode::DontCare;
    }
    if (b == MouseButton::Left) {
        // A new left press while still dragging means the old drag got no release, so it is
        // cancelled before the new press point is stored.
        if (this->dragging) {
            InputEvent cancel = freshEvent(this->subscribers);
            cancel.Type = InputEvent::PanningCancelled;
            this->notify(cancel);
            this->tracker.addEvent(cancel);
        }
        this->pressPosition = this->position;
        this->dragging = false;
    }
    this->buttons[b] |= (btnDown | btnPressed);
    InputEvent e = freshEvent(this->subscribers);
    e.Type = InputEvent::MouseButtonDown;
    e.Button = b;
    this->notify(e);
    // The handler is asked after the subscribers. Its answer goes back to the platform code, which
    // applies it to the cursor.
    return this->pointerLockHandler ? this->pointerLockHandler(e) : PointerLockMode::DontCare;
}

PointerLockMode::Code
Mouse::onButtonUp(MouseButton::Code b) {
    if (!validButton(b)) {
        return PointerLockMode::DontCare;
    }
    // Drops pressed and adds up, but keeps a down mark from the same frame, so a quick click shows
    // both.
    this->buttons[b] = uint8_t((this->buttons[b] & ~btnPressed) | btnUp);
    InputEvent e = freshEvent(this->subscribers);
    e.Type = InputEvent::MouseButtonUp;
    e.Button = b;
    this->notify(e);
    // Asked before the drag is closed, because both ways out below return this answer.
    const PointerLockMode::Code lock =
        this->pointerLockHandler ? this->pointerLockHandler(e) : PointerLockMode::DontCare;
    if (b != MouseButton::Left || !this->dragging) {
        return lock;
    }
    this->dragging = false;
    InputEvent end = freshEvent(this->subscribers);
    end.Type = InputEvent::PanningEnded;
    end.TouchPosition[0] = this->position;
    end.TouchStartPosition[0] = this->pressPosition;
    this->notify(end);
    // The closing event goes to the tracker before the velocity is asked for.
    this->tracker.addEvent(end);

    float vx = 0.0f, vy = 0.0f;
    // Without a velocity the drag ends with PanningEnded and no fling follows.
    if (this->tracker.velocity(0, &vx, &vy)) {
        // Reuses the closing event, so the fling carries the same time and touch positions.
        end.Type = InputEvent::Fling;
        end.FlingEndPosition[0] = this->position;
        end.FlingStartPosition[0] = this->pressPosition;
        end.Velocity = glm::vec2(vx, vy);
        Log::Info("fling event, down position: %.2f,%.2f, up position: %.2f,%.2f, vx: %.2f, vy: %.2f\n",
                  this->pressPosition.x, this->pressPosition.y, this->position.x, this->position.y, vx, vy);
        this->notify(end);
    }
    return lock;
}

void
Mouse::onButtonDoubleClick(MouseButton::Code b) {
    // Sends a notice and nothing more: button marks and drag state stay as the ordinary button
    // events left them.
    InputEvent e = freshEvent(this->subscribers);
    e.Type = InputEvent::MouseDoubleClick;
    e.Button = b;
    this->notify(e);
}

void
Mouse::onScroll(const glm::vec2& v) {
    this->scroll = v;
    InputEvent e = freshEvent(this->subscribers);
    e.Type = InputEvent::MouseScroll;
    e.Scrolling = v;
    this->notify(e);
}

void
Mouse::reset() {
    // Held buttons survive the frame while down and up marks go. The drag flag and press point are
    // not touched, so a drag runs on across frames.
    for (auto& b : this->buttons) {
        b &= btnPressed;
    }
    this->movement = glm::vec2(0.0f);
    this->scroll = glm::vec2(0.0f);
}

//------------------------------------------------------------------------------
InputEvent
Touchpad::newEvent(int32_t type) const {
    // touchpad notices carry the time of the touch event behind them
    InputEvent e(this->time);
    e.Type = type;
    return e;
}

void
Touchpad::notify(const InputEvent& e) const {
    notifyAll(this->subscribers, e);
}

void
Touchpad::onTouchBegan(const glm::vec2& p) {
    InputEvent e = this->newEvent(InputEvent::TouchBegan);
    e.TouchPosition[0] = p;
    e.TouchStartPosition[0] = this->startPosition[0];
    this->notify(e);
}

// Stores the positions in the touchpad and in the event together. It overwrites the previous
// positions, so a caller that needs a movement must work it out first. At most two touches fit.
InputEvent
Touchpad::touchEvent(int32_t type, int numTouches, const glm::vec2* pos, const glm::vec2* start) {
    InputEvent e = this->newEvent(type);
    // one plain store a line: GCC 12's loop distribution misorders the
    // chained form (a = b = c) and stores the event's old start positions
    for (int i = 0; i < numTouches; i++) {
        this->position[i] = pos[i];
        this->startPosition[i] = start[i];
        e.TouchPosition[i] = pos[i];
        e.TouchStartPosition[i] = start[i];
    }
    return e;
}

void
Touchpad::onTapped(const glm::vec2& p) {
    this->tapped = true;
    // A tap has no path, so the same point serves as position and start.
    this->notify(this->touchEvent(InputEvent::TouchTapped, 1, &p, &p));
}

void
Touchpad::onDoubleTapped(const glm::vec2& p) {
    this->doubleTapped = true;
    this->notify(this->touchEvent(InputEvent::TouchDoubleTapped, 1, &p, &p));
}

void
Touchpad::onPanningStarted(const glm::vec2& pos, const glm::vec2& start) {
    // The started mark lasts until reset; panning itself stays set until the pan ends or is
    // cancelled.
    this->panningStarted = this->panning = true;
    InputEvent e = this->touchEvent(InputEvent::PanningStarted, 1, &pos, &start);
    this->notify(e);
    this->tracker.addEvent(e);
}

void
Touchpad::onPanning(const glm::vec2& pos, const glm::vec2& start) {
    this->panning = true;
    // Must come before touchEvent replaces the stored position. With (50, 50) stored and (53, 48)
    // arriving the movement is (3, -2).
    this->movement[0] = pos - this->position[0];
    InputEvent e = this->touchEvent(InputEvent::Panning, 1, &pos, &start);
    e.TouchMovement[0] = this->movement[0];
    this->notify(e);
    this->tracker.addEvent(e);
}

void
Touchpad::onPanningEnded(const glm::vec2& pos, const glm::vec2& start) {
    this->panning = false;
    this->panningEnded = true;
    InputEvent e = this->touchEvent(InputEvent::PanningEnded, 1, &pos, &start);
    this->notify(e);
    this->tracker.addEvent(e);

    float vx = 0.0f, vy = 0.0f;
    // As with the mouse, the fling follows PanningEnded and reuses its event. The stored position
    // is already the release point, because touchEvent has just set it.
    if (this->tracker.velocity(0, &vx, &vy)) {
        e.Type = InputEvent::Fling;
        e.FlingEndPosition[0] = this->position[0];
        e.FlingStartPosition[0] = this->startPosition[0];
        e.Velocity = glm::vec2(vx, vy);
        this->notify(e);
    } else {
        Log::Info("no velocity\n");
    }
}

void
Touchpad::onPanningCancelled() {
    // The ended mark stays unset, so polling code can tell a cancel from a normal end.
    this->panning = false;
    InputEvent e = this->newEvent(InputEvent::PanningCancelled);
    this->notify(e);
    // The tracker is told of the cancel too, as it was of the start.
    this->tracker.addEvent(e);
}

void
Touchpad::onPinchingStarted(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& s0, const glm::vec2& s1) {
    this->pinchingStarted = this->pinching = true;
    // Pinch notices are not given to the tracker, so a pinch leads to no fling.
    const glm::vec2 pos[2] = {p0, p1}, start[2] = {s0, s1};
    this->notify(this->touchEvent(InputEvent::PinchingStarted, 2, pos, start));
}

void
Touchpad::onPinching(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& s0, const glm::vec2& s1) {
    this->pinching = true;
    // Each finger's movement is taken from its own last position, again before touchEvent
    // overwrites it.
    this->movement[0] = p0 - this->position[0];
    this->movement[1] = p1 - this->position[1];
    const glm::vec2 pos[2] = {p0, p1}, start[2] = {s0, s1};
    InputEvent e = this->touchEvent(InputEvent::Pinching, 2, pos, start);
    e.TouchMovement[0] = this->movement[0];
    e.TouchMovement[1] = this->movement[1];
    this->notify(e);
}

void
Touchpad::onPinchingEnded(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& s0, const glm::vec2& s1) {
    this->pinching = false;
    // Lasts until the next reset, so code that polls once per frame can still notice the end.
    this->pinchingEnded = true;
    const glm::vec2 pos[2] = {p0, p1}, start[2] = {s0, s1};
    this->notify(this->touchEvent(InputEvent::PinchingEnded, 2, pos, start));
}

void
Touchpad::onPinchingCancelled() {
    this->pinching = false;
    this->notify(this->newEvent(InputEvent::PinchingCancelled));
}

void
Touchpad::reset() {
    // Clears the one-frame marks; panning, pinching and the positions stay, as a gesture may span
    // many frames.
    this->tapped = this->doubleTapped = false;
    this->panningStarted = this->panningEnded = false;
    this->pinchingStarted = this->pinchingEnded = false;
    this->movement[0] = this->movement[1] = glm::vec2(0.0f);
}

//------------------------------------------------------------------------------
bool
Gamepad::mapped(int button, uint32_t mask) const {
    if (button < 0 || button >= GamepadMapping::NumButtons) {
        return false;
    }
    // Translates the engine's button into a raw bit. With the default mapping, button 8 is raw bit
    // 6, so a mask of 64 answers true.
    const int bit = this->mapping.Buttons[button];
    // The sign is tested first, because -1 marks a button the pad lacks and is no valid bit
    // number.
    return bit >= 0 && rawBit(mask, bit);
}

float
Gamepad::Axis(int axis) const {
    if (axis < 0 || axis >= GamepadMapping::NumAxes) {
        return 0.0f;
    }
    const GamepadMapping::AxisMapping& m = this->mapping.Axes[axis];
    // The mapping can name a raw axis outside the stored ones, which reads as 0.
    if (m.Axis < 0 || m.Axis >= NumRawAxes) {
        return 0.0f;
    }
    // With scale and bias 0.5, a raw -0.5 becomes 0.25.
    return this->axes[m.Axis] * m.Scale + m.Bias;
}

void
Gamepad::reset() {
    // Pressed is not cleared here; updateGamepad does that itself when a pad comes or goes.
    this->down = 0;
    this->up = 0;
    for (auto& a : this->axes) {
        a = 0.0f;
    }
}

} // namespace Oryol
