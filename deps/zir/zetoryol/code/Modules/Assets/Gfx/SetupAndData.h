#pragma once
//------------------------------------------------------------------------------
//  Assets/Gfx/SetupAndData.h
//  A resource setup together with the bytes it is created from.
//------------------------------------------------------------------------------
#include "Core/Containers/Buffer.h"

namespace Oryol {

template<class SETUP> class SetupAndData {
public:
    SetupAndData() {}
    SetupAndData(const SETUP& setup, Buffer&& data) : Setup(setup), Data(std::move(data)) {}
    SetupAndData(SetupAndData&& rhs) = default;
    SetupAndData& operator=(SetupAndData&& rhs) = default;

    SETUP Setup;
    Buffer Data;
};

} // namespace Oryol
