#include "Steadix/SteadixCore/SteadixRender.h"
#include "Steadix/SteadixCore/private/RendererFactory.h"

#include <opencv2/core/cuda.hpp>

namespace steadix {
namespace {

// Variants whose maps are host matrices (CPU and OpenCL 2).
class HostMapVariant : public SteadixRenderProImpl {
public:
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera, double t,
                               double sweep, bool horizontal) override
    {
        renderers[camera]->getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    }
    void getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b, double t,
                                double sweep, bool horizontal) override
    {
        if (maps.kind() != cv::_InputArray::STD_VECTOR_MAT)
            return;
        auto& list = *static_cast<std::vector<cv::Mat>*>(maps.getObj());
        for (size_t j = 0; j < renderers.size() && j < list.size(); ++j)
            renderers[j]->getSteadixEquirectMap(list[j], a, b, t, sweep, horizontal);
    }
};

// Device-matrix variants (CUDA, OpenCL): each element of the caller's
// vector is handed on as it is.
class DeviceMapVariant : public SteadixRenderProImpl {
public:
    void getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera, double t,
                               double sweep, bool horizontal) override
    {
        renderers[camera]->getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
    }
    void getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b, double t,
                                double sweep, bool horizontal) override
    {
        if (maps.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
            auto& list = *static_cast<std::vector<cv::cuda::GpuMat>*>(maps.getObj());
            for (size_t j = 0; j < renderers.size() && j < list.size(); ++j)
                renderers[j]->getSteadixEquirectMap(list[j], a, b, t, sweep, horizontal);
        } else if (maps.kind() == cv::_InputArray::STD_VECTOR_UMAT) {
            // Copies of the headers: the maps must already be allocated.
            auto list = *static_cast<std::vector<cv::UMat>*>(maps.getObj());
            for (size_t j = 0; j < renderers.size() && j < list.size(); ++j)
                renderers[j]->getSteadixEquirectMap(list[j], a, b, t, sweep, horizontal);
        }
    }
};

}  // namespace

SteadixRenderPro::SteadixRenderPro(int cameraCount, int computeType)
{
    std::shared_ptr<SteadixRenderProImpl> variant;
    if (computeType == kComputeCPU || computeType == kComputeOpenCL2)
        variant = std::make_shared<HostMapVariant>();
    else if (computeType == kComputeCUDA || computeType == kComputeOpenCL)
        variant = std::make_shared<DeviceMapVariant>();
    else
        return;
    for (int i = 0; i < cameraCount; ++i) {
        std::shared_ptr<SteadixRenderBase> r = makeRenderer(computeType);
        if (!r)
            return;  // this build has no renderer of the type
        variant->renderers.push_back(std::move(r));
    }
    impl = std::move(variant);
}

void SteadixRenderPro::setupCubeData(const std::vector<std::shared_ptr<FisheyeImageModel>>& models,
                                     const Mat3f& adjust, int cubeWidth, float cubeFocal)
{
    if (!impl)
        return;
    for (size_t j = 0; j < impl->renderers.size() && j < models.size(); ++j)
        if (models[j])
            impl->renderers[j]->setupCubeData(*models[j], adjust, cubeWidth, cubeFocal);
}

void SteadixRenderPro::setupCubeData(const std::string& offset, const Mat3f& adjust, int cubeWidth, float cubeFocal)
{
    std::vector<std::shared_ptr<FisheyeImageModel>> models;
    parseFisheyeModels(offset, models);
    setupCubeData(models, adjust, cubeWidth, cubeFocal);
}

void SteadixRenderPro::setStabilizer(const Stabilizer& stabilizer)
{
    if (!impl)
        return;
    for (auto& r : impl->renderers)
        r->stabilizer = stabilizer;
}

void SteadixRenderPro::getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera,
                                             double t, double sweep, bool horizontal)
{
    if (!impl || camera < 0 || camera >= static_cast<int>(impl->renderers.size()))
        return;
    impl->getSteadixEquirectMap(map, a, b, camera, t, sweep, horizontal);
}

void SteadixRenderPro::getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a, const Quatf& b,
                                              double t, double sweep, bool horizontal)
{
    if (impl)
        impl->getSteadixEquirectMaps(maps, a, b, t, sweep, horizontal);
}

}  // namespace steadix
