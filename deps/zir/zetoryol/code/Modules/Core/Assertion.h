#pragma once
//------------------------------------------------------------------------------
//  Core/Assertion.h
//  Engine assertions: checked in every build; a failed one is reported
//  through Oryol::Log::AssertMsg and then aborts the process.
//------------------------------------------------------------------------------
#include <cstdlib>
#include "Core/Log.h"

#define o_assert(cond) \
    do { if (!(cond)) { \
        Oryol::Log::AssertMsg(#cond, nullptr, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
        std::abort(); } } while (0)

#define o_assert_msg(cond, msg) \
    do { if (!(cond)) { \
        Oryol::Log::AssertMsg(#cond, msg, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
        std::abort(); } } while (0)

#define o_assert2 o_assert_msg
#define o_assert_dbg o_assert

/// logs an error line and aborts
#define o_error(...) \
    do { Oryol::Log::Error(__VA_ARGS__); std::abort(); } while (0)
