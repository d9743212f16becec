/*
 * Numbers the keyboard keys and mouse buttons as plain integers shared by events, device state and
 * the GLFW translation. Key codes run without gaps from 1, with 0 for no key, because the GLFW key
 * table hands them out by counting upwards.
 */
#pragma once
//------------------------------------------------------------------------------
//  Input/Key.h
//  Keyboard key codes.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class Key {
public:
    enum Code : int32_t {
        InvalidKey = 0,
        Space, Apostrophe, Comma, Minus, Period, Slash,
        N0, N1, N2, N3, N4, N5, N6, N7, N8, N9,
        Semicolon, Equal,
        A, B, C, D, E, F, G, H, I, J, K, L, M,
        N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
        LeftBracket, BackSlash, RightBracket, GraveAccent,
        World1, World2,
        Escape, Enter, Tab, BackSpace, Insert, Delete,
        Right, Left, Down, Up,
        PageUp, PageDown, Home, End,
        CapsLock, ScrollLock, NumLock, PrintScreen, Pause,
        F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13,
        F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25,
        Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
        NumDecimal, NumDivide, NumMultiply, NumSubtract, NumAdd, NumEnter, NumEqual,
        LeftShift, LeftControl, LeftAlt, LeftSuper,
        RightShift, RightControl, RightAlt, RightSuper,
        Menu,
        // One past the last key, so it is a bound and not a key.
        NumKeys,
    };
};
// Inserting or moving a name shifts the codes after it, and these checks then stop the build.
static_assert(Key::Menu == 120 && Key::NumKeys == 121, "key codes are fixed");
static_assert(Key::A == 19 && Key::Escape == 51 && Key::F1 == 70 && Key::Num0 == 95, "key codes are fixed");

class MouseButton {
public:
    // Middle comes before Right here while GLFW counts right before middle, so platform buttons
    // must be translated, not cast.
    enum Code : int32_t {
        Left = 0,
        Middle = 1,
        Right = 2,
        NumMouseButtons = 3,
        InvalidMouseButton = 4,
    };
};

} // namespace Oryol
