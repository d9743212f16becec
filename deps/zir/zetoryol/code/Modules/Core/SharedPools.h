#pragma once
//------------------------------------------------------------------------------
//  Core/SharedPools.h
//  The two process-wide worker pools of the image-processing code, ten
//  workers each. Both are built at load time and start their threads on
//  their first task, so a run that never stitches never creates them.
//------------------------------------------------------------------------------
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

/// cube-map face to sphere projection of the geometry routines
extern ThreadPool g_projectionThreadPool;

namespace Oryol {

/// per-band blending and wrap-around remaps of the stitching library
ThreadPool& SharedThreadPool();
/// cube-map face to sphere projection
ThreadPool& ProjectionThreadPool();

} // namespace Oryol
