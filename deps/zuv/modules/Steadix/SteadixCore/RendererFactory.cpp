/*
 * Turns a compute type into a new renderer behind the common base pointer, or null when the number
 * has none, so the result needs a test before use.
 */
#include "Steadix/SteadixCore/private/RendererFactory.h"

#include "Steadix/CudaKernel/SteadixCuda.h"
#include "Steadix/SteadixCore/SteadixRender.h"
#include "Steadix/SteadixCore/SteadixRenderCL.h"
#include "Steadix/SteadixCore/SteadixRenderCL2.h"

namespace steadix {

std::shared_ptr<SteadixRenderBase> makeRenderer(int computeType)
{
    switch (computeType) {
    case kComputeCPU: return std::make_shared<SteadixRender>();
    case kComputeCUDA: return std::make_shared<cuda::SteadixRender>();
    case kComputeOpenCL: return std::make_shared<opencl::SteadixRender>();
    case kComputeOpenCL2: return std::make_shared<opencl2::SteadixRender>();
    // The types are 0, 1, 2 and 4, so 3 ends here too.
    default: return nullptr;
    }
}

}  // namespace steadix
