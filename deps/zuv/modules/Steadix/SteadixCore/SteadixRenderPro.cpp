/*
 * Runs one renderer per camera behind a single front object, whose compute type selects the
 * variant and the renderers in it. Renderers, lens models and maps are paired by index, and the
 * shorter list ends each loop. Callers first set up the cubes and the stabilizer, then ask for one
 * map, for all maps, or for a prepared job. An unknown compute type leaves impl null, which each
 * front method tests before doing any work.
 */
#include "Steadix/SteadixCore/SteadixRender.h"
#include "Steadix/SteadixCore/private/RendererFactory.h"

#include <opencv2/core/cuda.hpp>

namespace steadix {
namespace {

// A count of zero or less adds no renderer, so the loops over cameras do nothing and each camera
// index is out of range.
void fill(SteadixRenderProImpl& variant, int cameraCount, int computeType)
{
    for (int i = 0; i < cameraCount; ++i)
        variant.renderers.push_back(makeRenderer(computeType));
}

}  // namespace

// camera indexes the list unchecked here; SteadixRenderPro::getSteadixEquirectMap tests the range
// before forwarding.
void SteadixRenderProHostMaps::getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b,
                                                     int camera, double t, double sweep, bool horizontal)
{
    renderers[camera]->getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
}

void SteadixRenderProHostMaps::getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a,
                                                      const Quatf& b, double t, double sweep, bool horizontal)
{
    // getObj returns an untyped pointer, so this test is what makes the cast to a vector of
    // cv::Mat valid; other kinds are left untouched.
    if (maps.kind() != cv::_InputArray::STD_VECTOR_MAT)
        return;
    auto& list = *static_cast<std::vector<cv::Mat>*>(maps.getObj());
    // The processor's lenses in one run over all their rows; any other
    // renderer on its own.
    std::vector<EquirectTarget> together;
    for (size_t j = 0; j < renderers.size() && j < list.size(); ++j) {
        // The cast succeeds for the CPU renderer, not for opencl2::SteadixRender, a separate class
        // of the same name. With two ready CPU lenses, together ends up with two targets and one
        // call builds both maps. A CPU renderer lacking its cube or stabilizer takes the else
        // branch.
        auto* cpu = dynamic_cast<SteadixRender*>(renderers[j].get());
        if (cpu && cpu->stabilizer && cpu->cubeData)
            together.push_back({cpu->cubeData.get(), cpu->stabilizer.get(), &list[j]});
        else
            renderers[j]->getSteadixEquirectMap(list[j], a, b, t, sweep, horizontal);
    }
    if (!together.empty())
        buildEquirectMapsCPU(together, a, b, t, sweep, horizontal);
}

std::unique_ptr<EquirectMapsJob> SteadixRenderProImpl::prepareSteadixEquirectMaps(std::vector<cv::Mat>&,
                                                                                  const Quatf&, const Quatf&, double,
                                                                                  double, bool)
{
    // Null means that no job was prepared; the host variant overrides this.
    return nullptr;
}

std::unique_ptr<EquirectMapsJob> SteadixRenderProHostMaps::prepareSteadixEquirectMaps(std::vector<cv::Mat>& maps,
                                                                                      const Quatf& a, const Quatf& b,
                                                                                      double t, double sweep,
                                                                                      bool horizontal)
{
    // All or nothing, unlike getSteadixEquirectMaps: a single renderer that is not a CPU one, or
    // lacks its cube or stabilizer, yields null for the whole set. The targets carry raw pointers
    // and the job outlives this call, so the renderers' cubes, the stabilizer and the maps vector
    // must stay alive and in place until the job is finished. Resizing maps or replacing the
    // stabilizer meanwhile could leave those pointers dangling.
    std::vector<EquirectTarget> targets;
    for (size_t j = 0; j < renderers.size() && j < maps.size(); ++j) {
        auto* cpu = dynamic_cast<SteadixRender*>(renderers[j].get());
        if (!cpu || !cpu->stabilizer || !cpu->cubeData)
            return nullptr;
        targets.push_back({cpu->cubeData.get(), cpu->stabilizer.get(), &maps[j]});
    }
    if (targets.empty())
        return nullptr;
    return std::make_unique<EquirectMapsJob>(targets, a, b, t, sweep, horizontal);
}

void SteadixRenderProDeviceMaps::getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b,
                                                       int camera, double t, double sweep, bool horizontal)
{
    renderers[camera]->getSteadixEquirectMap(map, a, b, t, sweep, horizontal);
}

void SteadixRenderProDeviceMaps::getSteadixEquirectMaps(cv::InputOutputArrayOfArrays maps, const Quatf& a,
                                                        const Quatf& b, double t, double sweep, bool horizontal)
{
    // The kind again decides which cast is valid. Device maps are built one renderer after
    // another, and any other kind falls through with no work done.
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

SteadixRenderPro_CPU::SteadixRenderPro_CPU(int cameraCount) { fill(*this, cameraCount, kComputeCPU); }
SteadixRenderPro_OPENCL2::SteadixRenderPro_OPENCL2(int cameraCount) { fill(*this, cameraCount, kComputeOpenCL2); }
SteadixRenderPro_CUDA::SteadixRenderPro_CUDA(int cameraCount) { fill(*this, cameraCount, kComputeCUDA); }
SteadixRenderPro_OPENCL::SteadixRenderPro_OPENCL(int cameraCount) { fill(*this, cameraCount, kComputeOpenCL); }

SteadixRenderPro::SteadixRenderPro(int cameraCount, int computeType)
{
    switch (computeType) {
    case kComputeCUDA: impl = std::make_shared<SteadixRenderPro_CUDA>(cameraCount); break;
    case kComputeCPU: impl = std::make_shared<SteadixRenderPro_CPU>(cameraCount); break;
    case kComputeOpenCL: impl = std::make_shared<SteadixRenderPro_OPENCL>(cameraCount); break;
    case kComputeOpenCL2: impl = std::make_shared<SteadixRenderPro_OPENCL2>(cameraCount); break;
    default: break;  // no variant: every operation does nothing
    }
}

void SteadixRenderPro::setupCubeData(const std::vector<std::shared_ptr<FisheyeImageModel>>& models,
                                     const Mat3f& adjust, int cubeWidth, float cubeFocal)
{
    if (!impl)
        return;
    // A null model skips its camera, which keeps the cube it had: for models {m0, null} and two
    // cameras, only renderer 0 is rebuilt. Models beyond the camera count are ignored.
    for (size_t j = 0; j < impl->renderers.size() && j < models.size(); ++j)
        if (models[j])
            impl->renderers[j]->setupCubeData(*models[j], adjust, cubeWidth, cubeFocal);
}

void SteadixRenderPro::setupCubeData(const std::string& offset, const Mat3f& adjust, int cubeWidth, float cubeFocal)
{
    std::vector<std::shared_ptr<FisheyeImageModel>> models;
    // If parsing yields no models, the overload below loops zero times and the earlier cubes
    // remain.
    parseFisheyeModels(offset, models);
    setupCubeData(models, adjust, cubeWidth, cubeFocal);
}

void SteadixRenderPro::setStabilizer(const Stabilizer& stabilizer)
{
    if (!impl)
        return;
    // The renderers all share this one stabilizer; a renderer created later would not have it.
    for (auto& r : impl->renderers)
        r->stabilizer = stabilizer;
}

void SteadixRenderPro::getSteadixEquirectMap(cv::InputOutputArray map, const Quatf& a, const Quatf& b, int camera,
                                             double t, double sweep, bool horizontal)
{
    // With two cameras, 0 and 1 pass, while -1 and 2 return with the map untouched. The variants
    // index without a check and rely on this.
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

std::unique_ptr<EquirectMapsJob> SteadixRenderPro::prepareSteadixEquirectMaps(std::vector<cv::Mat>& maps,
                                                                              const Quatf& a, const Quatf& b,
                                                                              double t, double sweep, bool horizontal)
{
    return impl ? impl->prepareSteadixEquirectMaps(maps, a, b, t, sweep, horizontal) : nullptr;
}

}  // namespace steadix
