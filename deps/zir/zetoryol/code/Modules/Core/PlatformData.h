#pragma once
//------------------------------------------------------------------------------
//  Core/PlatformData.h
//  Reference-counted platform data of an application context: the context
//  the engine's GL context shares with, and the Qt bridge.
//------------------------------------------------------------------------------
#include "Core/RefCounted.h"

class QOpenGLContext;

namespace Oryol {
namespace _priv {

class qtBridge;

class platformDataBase : public RefCounted {
public:
    /// written by the OpenGL widget; not owned
    QOpenGLContext* shareContext = nullptr;
};

class qtPlatformData : public platformDataBase {
public:
    /// written by the bridge when it is bound to an App; not owned
    qtBridge* bridge = nullptr;
};

} // namespace _priv

class PlatformData : public _priv::qtPlatformData {
};

} // namespace Oryol
