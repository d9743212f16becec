#pragma once
//------------------------------------------------------------------------------
//  Core/Types.h
//  Basic types and constants of the engine.
//------------------------------------------------------------------------------
#include <cstdint>
#include <cstddef>

namespace Oryol {

/// index value meaning "up to the end of the text"
static const int EndOfString = -1;
/// index value meaning "not found"
static const int InvalidIndex = -1;

/// default growth parameters of the containers
static const int ORYOL_CONTAINER_DEFAULT_MIN_GROW = 16;
static const int ORYOL_CONTAINER_DEFAULT_MAX_GROW = 1 << 16;

} // namespace Oryol
