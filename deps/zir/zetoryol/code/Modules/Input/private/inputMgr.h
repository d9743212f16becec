#pragma once
//------------------------------------------------------------------------------
//  Input/private/inputMgr.h
//  The input manager of this platform.
//------------------------------------------------------------------------------
#include "Input/private/qt/qtInputMgr.h"

namespace Oryol {
namespace _priv {

class inputMgr : public qtInputMgr {};

} // namespace _priv
} // namespace Oryol
