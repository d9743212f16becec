/*
 * Keeps what the application polls: host notices enter through the on* methods, and const queries
 * read the stored flags and positions until the next reset. Keys are held as bit sets, mouse
 * buttons as one flag byte each and gamepad buttons as 32-bit masks, so one control can carry
 * several flags at once. Keyboard, Mouse and Touchpad each hold a subscribers pointer that starts
 * as null and has to be set from outside. Sensors and Gamepad have no notices; their public fields
 * are written directly.
 */
#pragma once
//------------------------------------------------------------------------------
//  Input/InputDevices.h
//  The state of an application's input devices: keyboard, mouse,
//  touchpad, motion sensors and gamepads. The on* notices change the state
//  and report the change to the subscribers; reset clears the per-frame
//  flags after every frame. Render thread only.
//------------------------------------------------------------------------------
#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include "Core/String/StringAtom.h"
#include "Input/GamepadMapping.h"
#include "Input/InputEvent.h"
#include "Input/Key.h"
#include "Input/private/velocityTracker.h"

namespace Oryol {

namespace _priv { class inputSubscribers; }

/// 121-bit key set
struct KeyBits {
    // The upper part of a key code picks the word and the lower six bits pick the bit: key 70 is
    // word 1 (70 >> 6), bit 6 (70 & 63).
    uint64_t bits[2] = {0, 0};
    // The 1 is widened to 64 bits before the shift, since shifting a plain int by 32 or more is
    // undefined.
    void set(int key) { if (valid(key)) bits[key >> 6] |= (uint64_t(1) << (key & 63)); }
    void clear(int key) { if (valid(key)) bits[key >> 6] &= ~(uint64_t(1) << (key & 63)); }
    bool test(int key) const { return valid(key) && 0 != (bits[key >> 6] & (uint64_t(1) << (key & 63))); }
    bool any() const { return 0 != (bits[0] | bits[1]); }
    void reset() { bits[0] = bits[1] = 0; }
    // Guards the array access in set, clear and test: a code out of range is ignored by the first
    // two and reads as not set. Two words hold 128 keys, so bits has to grow if NumKeys ever
    // exceeds that.
    static bool valid(int key) { return key >= 0 && key < Key::NumKeys; }
};

class Keyboard {
public:
    static const int MaxNumChars = 128;

    // The key queries do not look at this flag; they answer from the bit sets alone.
    bool Attached() const { return this->attached; }
    bool KeyDown(Key::Code key) const { return this->down.test(key); }
    bool KeyUp(Key::Code key) const { return this->up.test(key); }
    bool KeyPressed(Key::Code key) const { return this->pressed.test(key); }
    bool KeyRepeat(Key::Code key) const { return this->repeat.test(key); }
    bool AnyKeyDown() const { return this->down.any(); }
    bool AnyKeyUp() const { return this->up.any(); }
    bool AnyKeyPressed() const { return this->pressed.any(); }
    bool AnyKeyRepeat() const { return this->repeat.any(); }
    // Points into this object, so the text changes with later input; copy it to keep it.
    const wchar_t* CapturedText() const { return this->text; }
    int CapturedTextCount() const { return this->textCount; }

    void onKeyDown(Key::Code key);
    void onKeyUp(Key::Code key);
    void onKeyRepeat(Key::Code key);
    void onChar(wchar_t c);
    void reset();

    bool attached = false;
    // Not owned: there is no destructor that frees it, so whoever sets it manages its lifetime.
    _priv::inputSubscribers* subscribers = nullptr;
    // Four independent sets, so a key can be in several of them during the same frame.
    KeyBits down, up, pressed, repeat;
    int32_t textCount = 0;
    // One element longer than MaxNumChars, which leaves room for a terminating zero after 128
    // characters.
    wchar_t text[MaxNumChars + 1] = {};
};

/// what a mouse-button handler asks of the pointer
struct PointerLockMode {
    enum Code { DontCare, Enable, Disable };
};

class Mouse {
public:
    /// answers a button-down or button-up event with a pointer-lock request
    typedef std::function<PointerLockMode::Code(const InputEvent&)> PointerLockHandler;

    Mouse() : tracker("int2") {}

    bool Attached() const { return this->attached; }
    // The range check comes first and short-circuits, so an invalid code answers false without
    // reading past the array.
    bool ButtonDown(MouseButton::Code b) const { return validButton(b) && (this->buttons[b] & btnDown); }
    bool ButtonUp(MouseButton::Code b) const { return validButton(b) && (this->buttons[b] & btnUp); }
    bool ButtonPressed(MouseButton::Code b) const { return validButton(b) && (this->buttons[b] & btnPressed); }
    // This and the two getters below return references to the live members, so a caller that needs
    // the value of this frame later has to copy it.
    const glm::vec2& Position() const { return this->position; }
    const glm::vec2& Movement() const { return this->movement; }
    const glm::vec2& Scroll() const { return this->scroll; }

    void onMove(const glm::vec2& pos);
    /// both report the button to the subscribers and return the pointer
    /// lock the handler asks for (DontCare without one)
    PointerLockMode::Code onButtonDown(MouseButton::Code b);
    PointerLockMode::Code onButtonUp(MouseButton::Code b);
    void onButtonDoubleClick(MouseButton::Code b);
    void onScroll(const glm::vec2& v);
    void reset();

    // Single bits that can be combined in one byte: a value of 5 (1 | 4) makes ButtonDown and
    // ButtonPressed true and ButtonUp false.
    enum : uint8_t { btnDown = 1, btnUp = 2, btnPressed = 4 };
    static bool validButton(int b) { return b >= 0 && b < MouseButton::NumMouseButtons; }

    bool attached = false;
    glm::vec2 position{0.0f};
    glm::vec2 movement{0.0f};
    glm::vec2 scroll{0.0f};
    glm::vec2 pressPosition{0.0f};
    bool dragging = false;
    _priv::inputSubscribers* subscribers = nullptr;
    uint8_t buttons[MouseButton::NumMouseButtons] = {0, 0, 0};
    _priv::VelocityTracker tracker;
    // Empty until a handler is set. Calling an empty std::function throws std::bad_function_call,
    // so it has to be tested before each call.
    PointerLockHandler pointerLockHandler;

private:
    void notify(const InputEvent& e) const;
};

class Touchpad {
public:
    Touchpad() : tracker("int2") {}

    bool Attached() const { return this->attached; }
    bool Touched() const { return this->touched; }
    bool Tapped() const { return this->tapped; }
    bool DoubleTapped() const { return this->doubleTapped; }
    bool PanningStarted() const { return this->panningStarted; }
    bool Panning() const { return this->panning; }
    bool PanningEnded() const { return this->panningEnded; }
    bool PinchingStarted() const { return this->pinchingStarted; }
    bool Pinching() const { return this->pinching; }
    bool PinchingEnded() const { return this->pinchingEnded; }
    // Masking the index keeps it inside the two-element arrays, here and in the two getters below:
    // 0 and 1 are the two touches, 2 wraps to 0, and -1 reads touch 1.
    const glm::vec2& Position(int i) const { return this->position[i & 1]; }
    const glm::vec2& Movement(int i) const { return this->movement[i & 1]; }
    const glm::vec2& StartPosition(int i) const { return this->startPosition[i & 1]; }

    void onTouchBegan(const glm::vec2& p);
    void onTapped(const glm::vec2& p);
    void onDoubleTapped(const glm::vec2& p);
    void onPanningStarted(const glm::vec2& pos, const glm::vec2& start);
    void onPanning(const glm::vec2& pos, const glm::vec2& start);
    void onPanningEnded(const glm::vec2& pos, const glm::vec2& start);
    void onPanningCancelled();
    void onPinchingStarted(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& s0, const glm::vec2& s1);
    void onPinching(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& s0, const glm::vec2& s1);
    void onPinchingEnded(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& s0, const glm::vec2& s1);
    void onPinchingCancelled();
    void reset();

    bool attached = false;
    // Two entries per array, one for each finger of a pinch; gestures with one finger need only
    // the first.
    glm::vec2 position[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 movement[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    glm::vec2 startPosition[2] = {glm::vec2(0.0f), glm::vec2(0.0f)};
    bool touched = false;
    bool tapped = false;
    bool doubleTapped = false;
    bool panningStarted = false;
    bool panning = false;
    bool panningEnded = false;
    bool pinchingStarted = false;
    bool pinching = false;
    bool pinchingEnded = false;
    _priv::inputSubscribers* subscribers = nullptr;
    int64_t time = 0;
    _priv::VelocityTracker tracker;

private:
    InputEvent newEvent(int32_t type) const;
    /// stores the positions of the first numTouches touches and returns an
    /// event of type that carries them
    InputEvent touchEvent(int32_t type, int numTouches, const glm::vec2* pos, const glm::vec2* start);
    void notify(const InputEvent& e) const;
};

// There is no reset here, so both vectors keep their last value from frame to frame until new ones
// are written.
class Sensors {
public:
    bool Attached() const { return this->attached; }
    const glm::vec3& Acceleration() const { return this->acceleration; }
    const glm::vec3& YawPitchRoll() const { return this->yawPitchRoll; }

    bool attached = false;
    // Starts as standard gravity in m/s² along negative Y, so a host without motion sensors reads
    // like a device at rest.
    glm::vec3 acceleration{0.0f, -9.80665f, 0.0f};
    glm::vec3 yawPitchRoll{0.0f};
};

// Buttons can be asked for in two ways: by logical number, which goes through the mapping, or by
// raw bit, which reads the same masks directly and works without a mapping.
class Gamepad {
public:
    static const int NumRawAxes = 16;

    bool ButtonDown(int button) const { return this->mapped(button, this->down); }
    bool ButtonUp(int button) const { return this->mapped(button, this->up); }
    bool ButtonPressed(int button) const { return this->mapped(button, this->pressed); }
    float Axis(int axis) const;
    bool RawButtonDown(int bit) const { return rawBit(this->down, bit); }
    bool RawButtonUp(int bit) const { return rawBit(this->up, bit); }
    bool RawButtonPressed(int bit) const { return rawBit(this->pressed, bit); }
    // An index out of range reads as 0.0, the same as an axis at rest, so callers cannot tell the
    // two apart.
    float RawAxis(int index) const { return (index >= 0 && index < NumRawAxes) ? this->axes[index] : 0.0f; }
    void reset();

    bool attached = false;
    StringAtom id;
    // One bit per raw button in each mask, which limits a gamepad to 32 raw buttons.
    uint32_t down = 0;
    uint32_t up = 0;
    uint32_t pressed = 0;
    float axes[NumRawAxes] = {};
    // A fresh mapping has -1 for each button and axis, so no logical control refers to a raw one
    // until a mapping is assigned.
    GamepadMapping mapping;

private:
    // The range is checked before the shift, because shifting a 32-bit value by 32 or more, or by
    // a negative count, is undefined. With mask 0x5, bit 2 gives true, bit 1 gives false, and -1,
    // the unmapped value in GamepadMapping, gives false too.
    static bool rawBit(uint32_t mask, int bit) { return bit >= 0 && bit < 32 && 0 != (mask & (1u << bit)); }
    bool mapped(int button, uint32_t mask) const;
};

} // namespace Oryol
