#include "Steadix/SteadixCore/private/RendererFactory.h"

#include "Steadix/CudaKernel/SteadixCuda.h"
#include "Steadix/SteadixCore/SteadixRender.h"

namespace steadix {

std::shared_ptr<SteadixRenderBase> makeRenderer(int computeType)
{
    switch (computeType) {
    case kComputeCPU: return std::make_shared<SteadixRender>();
    case kComputeCUDA: return std::make_shared<cuda::SteadixRender>();
    default: return nullptr;
    }
}

}  // namespace steadix
