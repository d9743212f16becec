//------------------------------------------------------------------------------
//  SharedPools.cc
//------------------------------------------------------------------------------
#include "Core/SharedPools.h"

ThreadPool g_projectionThreadPool(10);

namespace Oryol {

ThreadPool&
SharedThreadPool() {
    return g_sharedThreadPool;
}

ThreadPool&
ProjectionThreadPool() {
    // Returns the same object as the extern global, so tasks given to either name share one set of
    // workers.
    return g_projectionThreadPool;
}

} // namespace Oryol
