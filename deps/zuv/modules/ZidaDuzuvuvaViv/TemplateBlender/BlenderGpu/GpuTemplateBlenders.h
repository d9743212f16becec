#pragma once

// The CUDA template blender that the front creates for codes 1, 5 and 10
// (the OpenCL ones live in Opencl/TemplateBlender).

#include "ZidaDuzuvuvaViv/Cuda/TemplateBlender/CudaTemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
